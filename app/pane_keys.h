// The keys the console pane acts on, by the platform's virtual-key codes:
// Page Up/Down, the arrows, Home and End scroll (Ctrl+Left/Right by a
// page), a digit goes to its bookmark and Ctrl+digit sets it, F7 finds,
// and Esc stops one thing at a time before it closes the window. Any
// other key stops a replay.
#pragma once

#include <functional>

class QKeyEvent;

namespace kesh {

class ViewModel;

// The platform's virtual-key code of a Qt key event, as PaneKeys takes
// it: Esc 27, Page Up 33 ... Down 40, digits 48..57 of the main keyboard,
// letters 65..90, F1 112 ... F12 123; 0 for a key without one.
int virtualKeyCode(const QKeyEvent& event);

class PaneKeys {
 public:
  // What the keys ask of the window.
  struct Actions {
    std::function<bool()> playbackRunning;  // the replay's worker runs
    std::function<void()> stopPlayback;
    std::function<bool()> findAllRunning;
    std::function<void()> stopFindAll;
    std::function<bool()> marksShown;  // the last search's hits are marked
    std::function<void()> clearMarks;
    std::function<void()> close;
    std::function<void()> find;  // the Find command
  };

  // view is the window's: the keys move it, and the digits keep its
  // bookmarks.
  PaneKeys(ViewModel& view, Actions actions);

  // key is a virtual-key code (Esc 27, Page Up 33 ... F7 118).
  void handleKey(int key, bool ctrl);

 private:
  void escape();

  ViewModel& view_;
  Actions actions_;
};

}  // namespace kesh
