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

#include "app/colors_dialog.h"
#include "app/hit_list.h"
#include "app/main_window.h"
#include "view/console_painter.h"
#include "view/console_view.h"
#include "view/text_codec.h"
#include "view/selection.h"

namespace kesh {

namespace {

// How often a drag held beyond the top or bottom edge scrolls a line.
constexpr int kDragScrollMs = 50;
// One notch of a common wheel, in Qt's eighths of a degree.
constexpr int kWheelNotch = 120;
// consoleView font sizes reachable by zooming, in points.
constexpr int kSmallestFontSize = 4;
constexpr int kLargestFontSize = 96;

}  // namespace

void MainWindow::consoleMousePress(int x, int y, bool extend) {
  // A click on the pane takes the keys back from the list of hits.
  if (QWidget* focus = QApplication::focusWidget();
      focus != nullptr && focus->window() == this)
    focus->clearFocus();
  if (view_.shownLines == 0 || view_.charHeight <= 0 || view_.charWidth <= 0) return;
  const std::int64_t line = std::int64_t{y / view_.charHeight} + view_.topLine;
  const std::int64_t column = std::int64_t{x / view_.charWidth} + view_.leftColumn;
  // Below the last line or right of the widest one no selection starts, and
  // a search hit stays selected.
  if (line > view_.shownLines || column > view_.maxWidth) return;
  view_.selecting = true;
  // Shift+click goes on from where the last selection began.
  if (!extend || anchorLine_ == 0 || anchorLine_ > view_.shownLines) {
    anchorLine_ = static_cast<std::int32_t>(line);
    anchorCol_ = static_cast<std::int32_t>(column);
  }
  view_.selStartLine = anchorLine_;
  view_.selStartCol = anchorCol_;
  view_.selEndLine = static_cast<std::int32_t>(line);
  view_.selEndCol = static_cast<std::int32_t>(column);
  consoleView_->update();  // a search hit shown until now is no longer selected
}

void MainWindow::consoleMouseMove(int x, int y) {
  if (view_.shownLines == 0 || !view_.selecting || view_.charHeight <= 0 ||
      view_.charWidth <= 0)
    return;
  dragPoint_ = QPoint(x, y);
  // Held beyond the top or bottom edge, the view scrolls on its own and the
  // selection follows.
  const bool beyond = y < 0 || y >= visibleRows() * view_.charHeight;
  if (beyond && !dragScroll_->isActive()) dragScroll_->start(kDragScrollMs);
  if (!beyond) dragScroll_->stop();
  // The division truncates toward zero, so a little above the pane is still
  // its first row.
  const auto line = static_cast<std::int32_t>(std::clamp<std::int64_t>(
      std::int64_t{y / view_.charHeight} + view_.topLine, 1, view_.shownLines));
  const auto column = static_cast<std::int32_t>(std::min<std::int64_t>(
      std::int64_t{x / view_.charWidth} + view_.leftColumn, view_.maxWidth));
  if (line == view_.selEndLine && column == view_.selEndCol) return;
  // Only the rows from the old end to the new one change their highlight;
  // they are presented again from the back buffer, nothing is drawn anew.
  const std::int32_t first = std::min(line, view_.selEndLine);
  const std::int32_t last = std::max(line, view_.selEndLine);
  view_.selEndLine = line;
  view_.selEndCol = column;
  const std::int64_t lastRow = std::int64_t{last} - view_.topLine;
  const int top =
      static_cast<int>(std::max<std::int64_t>(0, std::int64_t{first} - view_.topLine)) *
      view_.charHeight;
  // The last full row's highlight reaches the bottom edge of the pane.
  const int bottom = lastRow >= visibleRows() - 1
                         ? consoleView_->height()
                         : static_cast<int>(lastRow + 1) * view_.charHeight;
  if (bottom > top) consoleView_->update(0, top, consoleView_->width(), bottom - top);
}

void MainWindow::dragScrollTick() {
  if (!view_.selecting) {
    dragScroll_->stop();
    return;
  }
  // Farther beyond the edge, faster.
  const int rowsBeyond = dragPoint_.y() < 0
                             ? -(1 - dragPoint_.y() / std::max(1, view_.charHeight))
                             : 1 + (dragPoint_.y() - visibleRows() * view_.charHeight) /
                                       std::max(1, view_.charHeight);
  setVerticalPosition(verticalScrollBar->value() + rowsBeyond);
  consoleMouseMove(dragPoint_.x(), dragPoint_.y());
}

void MainWindow::consoleMouseRelease() {
  dragScroll_->stop();
  if (view_.shownLines == 0) return;
  runCommand(copyAction);
  view_.selecting = false;
  clearSelection();
  repaintConsole();
}

// The selection put in order, start before end, for as long as it lives: a
// selection dragged up or to the left runs from its end to its start.
class MainWindow::OrderedSelection {
 public:
  explicit OrderedSelection(ViewState& view)
      : view_(view),
        swapped_(std::pair(view.selEndLine, view.selEndCol) <
                 std::pair(view.selStartLine, view.selStartCol)) {
    if (swapped_) swap();
  }
  ~OrderedSelection() {
    if (swapped_) swap();
  }
  OrderedSelection(const OrderedSelection&) = delete;
  OrderedSelection& operator=(const OrderedSelection&) = delete;

 private:
  void swap() {
    std::swap(view_.selStartLine, view_.selEndLine);
    std::swap(view_.selStartCol, view_.selEndCol);
  }
  ViewState& view_;
  bool swapped_;
};

void MainWindow::paintSelection(QPainter& pane) {
  // The back buffer keeps the unselected image; the pane, which has just
  // been given that image, shows the selected cells with their colour bits
  // inverted.
  const QImage& buffer = consoleView_->backBuffer();
  pane.save();
  pane.setCompositionMode(QPainter::RasterOp_NotDestination);
  const OrderedSelection ordered(view_);
  for (const QRect& rect : selectedRects(view_, visibleRows(), buffer.height()))
    pane.fillRect(rect, Qt::white);
  pane.restore();
}

void MainWindow::copySelection() {
  if (view_.selStartLine == 0) return;
  // The bytes are Windows-1251; the clipboard carries Unicode text.
  const OrderedSelection ordered(view_);
  // Lines end as text on this system ends them: LF, which editors and
  // terminals take as one line break each.
  QString text = decodeText(selectedText(doc(), view_), doc().codePage());
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->setText(text);
  // And the selection a middle click pastes, where the system has one.
  if (clipboard->supportsSelection()) clipboard->setText(text, QClipboard::Selection);
}

void MainWindow::consoleWheel(const QWheelEvent& wheel) {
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
    zoomFont(notches);
  } else if (sideways) {
    horizontalScrollBar->setValue(horizontalScrollBar->value() -
                                  notches * QApplication::wheelScrollLines());
  } else {
    setVerticalPosition(verticalScrollBar->value() -
                        notches * QApplication::wheelScrollLines());
  }
}

int MainWindow::consoleFontSize() const {
  // Whole points; a font sized in pixels counts 96 pixels to the inch.
  return consoleFont_.pointSize() > 0 ? consoleFont_.pointSize()
                                      : (consoleFont_.pixelSize() * 72 + 48) / 96;
}

void MainWindow::zoomFont(int steps) {
  setConsoleFontSize(
      std::clamp(consoleFontSize() + steps, kSmallestFontSize, kLargestFontSize));
}

void MainWindow::setConsoleFontSize(int points) {
  if (points == consoleFontSize() || points <= 0) return;
  consoleFont_.setPointSize(points);
  consoleView_->setFont(consoleFont_);
  if (hitList_ != nullptr) hitList_->fontChanged();
  layOutPane();
  // Zooming is for this run: the size kept in the settings file, which the
  // client reads too, is the one Options > Font chose.
}

bool MainWindow::handleZoomKey(const QKeyEvent& event) {
  if ((event.modifiers() & Qt::ControlModifier) == 0) return false;
  const bool keypad = (event.modifiers() & Qt::KeypadModifier) != 0;
  switch (event.key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:  // the plus key without Shift
      zoomFont(1);
      return true;
    case Qt::Key_Minus:
      zoomFont(-1);
      return true;
    case Qt::Key_0:
      // Ctrl and the main keyboard's 0 stores bookmark 0.
      if (!keypad) return false;
      setConsoleFontSize(chosenFontSize_);
      return true;
    default:
      return false;
  }
}

}  // namespace kesh
