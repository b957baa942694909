// The main window and the mouse: selecting and copying text, scrolling and
// zooming with the wheel.
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>

#include "app/form_colors.h"
#include "app/form_main.h"
#include "view/console_painter.h"
#include "view/cp1251.h"
#include "view/pb_console.h"
#include "view/selection.h"

namespace kesh {

namespace {

// How often a drag held beyond the top or bottom edge scrolls a line.
constexpr int kDragScrollMs = 50;
// One notch of a common wheel, in Qt's eighths of a degree.
constexpr int kWheelNotch = 120;
// Console font sizes reachable by zooming, in points.
constexpr int kSmallestFontSize = 4;
constexpr int kLargestFontSize = 96;

}  // namespace

void TFormMain::PBConsoleMouseDown(int x, int y, bool extend) {
  if (view_.ShownLines == 0 || view_.CharHeight <= 0 || view_.CharWidth <= 0) return;
  const std::int64_t line = std::int64_t{y / view_.CharHeight} + view_.TopLine;
  const std::int64_t column = std::int64_t{x / view_.CharWidth} + view_.LeftColumn;
  // Below the last line or right of the widest one no selection starts, and
  // a search hit stays selected.
  if (line > view_.ShownLines || column > view_.MaxWidth) return;
  view_.Selecting = true;
  // Shift+click goes on from where the last selection began.
  if (!extend || anchorLine_ == 0 || anchorLine_ > view_.ShownLines) {
    anchorLine_ = static_cast<std::int32_t>(line);
    anchorCol_ = static_cast<std::int32_t>(column);
  }
  view_.SelStartLine = anchorLine_;
  view_.SelStartCol = anchorCol_;
  view_.SelEndLine = static_cast<std::int32_t>(line);
  view_.SelEndCol = static_cast<std::int32_t>(column);
  PBConsole_->update();  // a search hit shown until now is no longer selected
}

void TFormMain::PBConsoleMouseMove(int x, int y) {
  if (view_.ShownLines == 0 || !view_.Selecting || view_.CharHeight <= 0 ||
      view_.CharWidth <= 0)
    return;
  dragPoint_ = QPoint(x, y);
  // Held beyond the top or bottom edge, the view scrolls on its own and the
  // selection follows.
  const bool beyond = y < 0 || y >= VisibleRows() * view_.CharHeight;
  if (beyond && !dragScroll_->isActive()) dragScroll_->start(kDragScrollMs);
  if (!beyond) dragScroll_->stop();
  // The division truncates toward zero, so a little above the pane is still
  // its first row.
  const auto line = static_cast<std::int32_t>(std::clamp<std::int64_t>(
      std::int64_t{y / view_.CharHeight} + view_.TopLine, 1, view_.ShownLines));
  const auto column = static_cast<std::int32_t>(std::min<std::int64_t>(
      std::int64_t{x / view_.CharWidth} + view_.LeftColumn, view_.MaxWidth));
  if (line == view_.SelEndLine && column == view_.SelEndCol) return;
  // Only the rows from the old end to the new one change their highlight;
  // they are presented again from the back buffer, nothing is drawn anew.
  const std::int32_t first = std::min(line, view_.SelEndLine);
  const std::int32_t last = std::max(line, view_.SelEndLine);
  view_.SelEndLine = line;
  view_.SelEndCol = column;
  const std::int64_t lastRow = std::int64_t{last} - view_.TopLine;
  const int top =
      static_cast<int>(std::max<std::int64_t>(0, std::int64_t{first} - view_.TopLine)) *
      view_.CharHeight;
  // The last full row's highlight reaches the bottom edge of the pane.
  const int bottom = lastRow >= VisibleRows() - 1
                         ? PBConsole_->height()
                         : static_cast<int>(lastRow + 1) * view_.CharHeight;
  if (bottom > top) PBConsole_->update(0, top, PBConsole_->width(), bottom - top);
}

void TFormMain::DragScrollTick() {
  if (!view_.Selecting) {
    dragScroll_->stop();
    return;
  }
  // Farther beyond the edge, faster.
  const int rowsBeyond = dragPoint_.y() < 0
                             ? -(1 - dragPoint_.y() / std::max(1, view_.CharHeight))
                             : 1 + (dragPoint_.y() - VisibleRows() * view_.CharHeight) /
                                       std::max(1, view_.CharHeight);
  SetVerticalPosition(SBVertical->value() + rowsBeyond);
  PBConsoleMouseMove(dragPoint_.x(), dragPoint_.y());
}

void TFormMain::PBConsoleMouseUp() {
  dragScroll_->stop();
  if (view_.ShownLines == 0) return;
  RunCommand(ActionCopy);
  view_.Selecting = false;
  ClearSelection();
  PBConsolePaint();
}

// The selection put in order, start before end, for as long as it lives: a
// selection dragged up or to the left runs from its end to its start.
class TFormMain::OrderedSelection {
 public:
  explicit OrderedSelection(TViewState& view)
      : view_(view),
        swapped_(std::pair(view.SelEndLine, view.SelEndCol) <
                 std::pair(view.SelStartLine, view.SelStartCol)) {
    if (swapped_) Swap();
  }
  ~OrderedSelection() {
    if (swapped_) Swap();
  }
  OrderedSelection(const OrderedSelection&) = delete;
  OrderedSelection& operator=(const OrderedSelection&) = delete;

 private:
  void Swap() {
    std::swap(view_.SelStartLine, view_.SelEndLine);
    std::swap(view_.SelStartCol, view_.SelEndCol);
  }
  TViewState& view_;
  bool swapped_;
};

void TFormMain::PaintSelection(QPainter& pane) {
  // The back buffer keeps the unselected image; the pane, which has just
  // been given that image, shows the selected cells with their colour bits
  // inverted.
  const QImage& buffer = PBConsole_->BackBuffer();
  pane.save();
  pane.setCompositionMode(QPainter::RasterOp_NotDestination);
  const OrderedSelection ordered(view_);
  for (const QRect& rect : SelectedRects(view_, VisibleRows(), buffer.height()))
    pane.fillRect(rect, Qt::white);
  pane.restore();
}

void TFormMain::ActionCopyExecute() {
  if (view_.SelStartLine == 0) return;
  // The bytes are Windows-1251; the clipboard carries Unicode text.
  const OrderedSelection ordered(view_);
  QGuiApplication::clipboard()->setText(
      DecodeText(SelectedText(document_, view_), document_.GetCodePage()));
}

void TFormMain::PBConsoleWheel(const QWheelEvent& wheel) {
  // Eighths of a degree add up until they make a notch, so fine-grained
  // wheels and touch pads scroll as far as common wheels.
  const bool sideways =
      (wheel.modifiers() & Qt::ShiftModifier) != 0 || wheel.angleDelta().x() != 0;
  wheelRemainder_ += sideways && wheel.angleDelta().x() != 0 ? wheel.angleDelta().x()
                                                             : wheel.angleDelta().y();
  const int notches = wheelRemainder_ / kWheelNotch;
  wheelRemainder_ %= kWheelNotch;
  if (notches == 0) return;
  if ((wheel.modifiers() & Qt::ControlModifier) != 0) {
    ZoomFont(notches);
  } else if (sideways) {
    SBHorizontal->setValue(SBHorizontal->value() -
                           notches * QApplication::wheelScrollLines());
  } else {
    SetVerticalPosition(SBVertical->value() - notches * QApplication::wheelScrollLines());
  }
}

int TFormMain::ConsoleFontSize() const {
  // Whole points; a font sized in pixels counts 96 pixels to the inch.
  return consoleFont_.pointSize() > 0 ? consoleFont_.pointSize()
                                      : (consoleFont_.pixelSize() * 72 + 48) / 96;
}

void TFormMain::ZoomFont(int steps) {
  SetConsoleFontSize(
      std::clamp(ConsoleFontSize() + steps, kSmallestFontSize, kLargestFontSize));
}

void TFormMain::SetConsoleFontSize(int points) {
  if (points == ConsoleFontSize() || points <= 0) return;
  consoleFont_.setPointSize(points);
  PBConsole_->setFont(consoleFont_);
  FormResize();
  try {
    settings_.WriteInteger(kSettingsSection, "FontSize", points);
  } catch (const SettingsError& error) {
    dialogs_->ShowError(this, QStringLiteral("Error"),
                        QString::fromLocal8Bit(error.what()));
  }
}

bool TFormMain::HandleZoomKey(const QKeyEvent& event) {
  if ((event.modifiers() & Qt::ControlModifier) == 0) return false;
  const bool keypad = (event.modifiers() & Qt::KeypadModifier) != 0;
  switch (event.key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:  // the plus key without Shift
      ZoomFont(1);
      return true;
    case Qt::Key_Minus:
      ZoomFont(-1);
      return true;
    case Qt::Key_0:
      // Ctrl and the main keyboard's 0 stores bookmark 0.
      if (!keypad) return false;
      SetConsoleFontSize(chosenFontSize_);
      return true;
    default:
      return false;
  }
}

}  // namespace kesh
