#include "app/pane_keys.h"

#include <QKeyEvent>
#include <cstddef>

#include "app/view_model.h"

namespace kesh {

namespace {

// Key codes handleKey acts on, in the platform's numbering.
enum VirtualKey : int {
  kVkEscape = 27,
  kVkPageUp = 33,
  kVkPageDown = 34,
  kVkEnd = 35,
  kVkHome = 36,
  kVkLeft = 37,
  kVkUp = 38,
  kVkRight = 39,
  kVkDown = 40,
  kVkDigit0 = 48,
  kVkDigit9 = 57,
  kVkShift = 16,
  kVkControl = 17,
  kVkMenu = 18,  // Alt
  kVkF7 = 118,
};

}  // namespace

int virtualKeyCode(const QKeyEvent& event) {
  const int key = event.key();
  const bool keypad = (event.modifiers() & Qt::KeypadModifier) != 0;
  if (key >= Qt::Key_0 && key <= Qt::Key_9)
    return (keypad ? 96 : kVkDigit0) + (key - Qt::Key_0);  // keypad digits are other keys
  // The digit row with Shift, AltGr or a layout whose row gives other
  // characters first (% for 5, & for 1): the key is still that digit's, as
  // the X and evdev key codes 10-19 ("1" to "0") tell.
  if (const quint32 code = event.nativeScanCode(); !keypad && code >= 10 && code <= 19)
    return kVkDigit0 + static_cast<int>((code - 9) % 10);
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return 65 + (key - Qt::Key_A);
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return 112 + (key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Backspace:
      return 8;
    case Qt::Key_Tab:
      return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return 13;
    case Qt::Key_Shift:
      return 16;
    case Qt::Key_Control:
      return 17;
    case Qt::Key_Alt:
      return 18;
    case Qt::Key_Pause:
      return 19;
    case Qt::Key_Escape:
      return kVkEscape;
    case Qt::Key_Space:
      return 32;
    case Qt::Key_PageUp:
      return kVkPageUp;
    case Qt::Key_PageDown:
      return kVkPageDown;
    case Qt::Key_End:
      return kVkEnd;
    case Qt::Key_Home:
      return kVkHome;
    case Qt::Key_Left:
      return kVkLeft;
    case Qt::Key_Up:
      return kVkUp;
    case Qt::Key_Right:
      return kVkRight;
    case Qt::Key_Down:
      return kVkDown;
    case Qt::Key_Insert:
      return 45;
    case Qt::Key_Delete:
      return 46;
    default:
      return 0;
  }
}

PaneKeys::PaneKeys(ViewModel& view, Actions actions)
    : view_(view), actions_(std::move(actions)) {}

void PaneKeys::handleKey(int key, bool ctrl) {
  switch (key) {
    case kVkEscape:
      escape();
      break;
    case kVkPageUp:
      view_.scrollBy(-view_.rows());
      break;
    case kVkPageDown:
      view_.scrollBy(view_.rows());
      break;
    case kVkEnd:
      view_.scrollToEnd();
      break;
    case kVkHome:
      view_.scrollTo(1);
      break;
    case kVkLeft:
      view_.scrollColumnBy(ctrl ? -ViewModel::kColumnPage : -1);
      break;
    case kVkUp:
      view_.scrollBy(-1);
      break;
    case kVkRight:
      view_.scrollColumnBy(ctrl ? ViewModel::kColumnPage : 1);
      break;
    case kVkDown:
      view_.scrollBy(1);
      break;
    case kVkF7:
      actions_.find();
      break;
    case kVkShift:
    case kVkControl:
    case kVkMenu:
      // A modifier alone is half of a key still to come (Alt opens the
      // menus, Ctrl+C copies): it stops nothing.
      break;
    default:
      actions_.stopPlayback();
      break;
  }
  ViewState& state = view_.state();
  if (!state.playbackActive && key >= kVkDigit0 && key <= kVkDigit9) {
    // A bookmark keeps the top line less one (0: none set, the first line).
    const auto slot = static_cast<std::size_t>(key - kVkDigit0);
    if (ctrl)
      state.bookmarks[slot] = view_.topLine() - 1;
    else
      view_.scrollTo(state.bookmarks[slot] + 1);
  }
}

void PaneKeys::escape() {
  // One thing at a time: the replay, Find all's search, the marks of the
  // last search; with none of them, the window closes.
  if (view_.state().playbackActive || actions_.playbackRunning())
    actions_.stopPlayback();
  else if (actions_.findAllRunning())
    actions_.stopFindAll();
  else if (actions_.marksShown())
    actions_.clearMarks();
  else
    actions_.close();
}

}  // namespace kesh
