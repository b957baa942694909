#include "app/pane_pointer.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>

#include "view/console_view.h"

namespace kesh {

namespace {

// How often a drag held beyond the top or bottom edge scrolls a line.
constexpr int kDragScrollMs = 50;
// One notch of a common wheel, in Qt's eighths of a degree.
constexpr int kWheelNotch = 120;

}  // namespace

PanePointer::PanePointer(ConsoleView* pane, ViewState& view, Actions actions)
    : QObject(pane), pane_(pane), view_(view), actions_(std::move(actions)) {
  dragScroll_ = new QTimer(this);
  connect(dragScroll_, &QTimer::timeout, this, &PanePointer::dragScrollTick);
  pane_->installEventFilter(this);
}

void PanePointer::setAnchor(std::int32_t line, std::int32_t column) {
  anchorLine_ = line;
  anchorCol_ = column;
}

void PanePointer::cancelDrag() {
  dragScroll_->stop();
  view_.selecting = false;
}

bool PanePointer::eventFilter(QObject* watched, QEvent* event) {
  if (watched != pane_) return false;
  switch (event->type()) {
    // A second quick press comes as a double-click; it starts a selection
    // like any other press.
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      // A click on the pane gives it the keys, from a list or a box.
      pane_->setFocus(Qt::MouseFocusReason);
      press(mouse->position().toPoint().x(), mouse->position().toPoint().y(),
            (mouse->modifiers() & Qt::ShiftModifier) != 0);
      return true;
    }
    case QEvent::Wheel:
      wheel(*static_cast<QWheelEvent*>(event));
      return true;
    case QEvent::MouseMove: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      move(mouse->position().toPoint().x(), mouse->position().toPoint().y());
      return true;
    }
    case QEvent::MouseButtonRelease:
      release();
      return true;
    default:
      return false;
  }
}

void PanePointer::press(int x, int y, bool extend) {
  // A click on the pane takes the keys back from the list of hits.
  if (QWidget* focus = QApplication::focusWidget();
      focus != nullptr && focus->window() == pane_->window())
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
  pane_->update();  // a search hit shown until now is no longer selected
}

void PanePointer::move(int x, int y) {
  if (view_.shownLines == 0 || !view_.selecting || view_.charHeight <= 0 ||
      view_.charWidth <= 0)
    return;
  dragPoint_ = QPoint(x, y);
  const int rows = actions_.visibleRows();
  // Held beyond the top or bottom edge, the view scrolls on its own and the
  // selection follows.
  const bool beyond = y < 0 || y >= rows * view_.charHeight;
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
  const int bottom = lastRow >= rows - 1
                         ? pane_->height()
                         : static_cast<int>(lastRow + 1) * view_.charHeight;
  if (bottom > top) pane_->update(0, top, pane_->width(), bottom - top);
}

void PanePointer::dragScrollTick() {
  if (!view_.selecting) {
    dragScroll_->stop();
    return;
  }
  // Farther beyond the edge, faster.
  const int rowsBeyond =
      dragPoint_.y() < 0
          ? -(1 - dragPoint_.y() / std::max(1, view_.charHeight))
          : 1 + (dragPoint_.y() - actions_.visibleRows() * view_.charHeight) /
                    std::max(1, view_.charHeight);
  actions_.scrollBy(rowsBeyond);
  move(dragPoint_.x(), dragPoint_.y());
}

void PanePointer::release() {
  dragScroll_->stop();
  if (view_.shownLines == 0) return;
  actions_.copy();
  view_.selecting = false;
  actions_.clearSelection();
  actions_.repaint();
}

void PanePointer::wheel(const QWheelEvent& wheel) {
  // Eighths of a degree add up until they make a notch, so fine-grained
  // wheels and touch pads scroll as far as common wheels.
  const bool sideways =
      (wheel.modifiers() & Qt::ShiftModifier) != 0 || wheel.angleDelta().x() != 0;
  wheelRemainder_ += sideways && wheel.angleDelta().x() != 0 ? wheel.angleDelta().x()
                                                             : wheel.angleDelta().y();
  const int notches = wheelRemainder_ / kWheelNotch;
  wheelRemainder_ %= kWheelNotch;
  if (notches == 0) return;
  if ((wheel.modifiers() & Qt::ControlModifier) != 0)
    actions_.zoom(notches);
  else if (sideways)
    actions_.scrollSidewaysBy(-notches * QApplication::wheelScrollLines());
  else
    actions_.scrollBy(-notches * QApplication::wheelScrollLines());
}

}  // namespace kesh
