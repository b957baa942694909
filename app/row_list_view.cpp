/*
 * Shows a scrolling list of rows of equal height and handles its current row, mouse, keys and
 * wheel. How many rows there are, how one is painted and what choosing one does come from
 * rowCount(), paintRow() and chooseRow(). The scroll bar's value is the index of the top row,
 * which painting, clicks and setCurrentRow all use, so its range has to be renewed through
 * updateScrollRange() when the rows, the font or the height change.
 */
#include "app/row_list_view.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

#include "view/console_painter.h"
#include "view/selection.h"

namespace kesh {

namespace {

// Qt reports wheel turns in eighths of a degree; a usual notch is 15 degrees.
constexpr int kWheelNotch = 120;

}  // namespace

RowListView::RowListView(const Palette& palette, const QFont& font, QWidget* parent)
    : QAbstractScrollArea(parent), palette_(palette), font_(font) {
  // The keys stay with the pane until the list is clicked: a window that
  // becomes active gives the focus to the first control Tab reaches.
  setFocusPolicy(Qt::ClickFocus);
  measureCell(font_, charHeight_, charWidth_);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  verticalScrollBar()->setSingleStep(1);
}

void RowListView::setCurrentRow(int row) {
  // An empty list leaves clamp no valid range. Otherwise a row beyond either end is allowed, and
  // the keys count on that.
  if (rowCount() == 0) return;
  current_ = std::clamp(row, 0, rowCount() - 1);
  // Into view, as the keys move it.
  QScrollBar* bar = verticalScrollBar();
  // Scrolls no further than needed: with 10 rows in view from row 5, going to row 20 makes 11 the
  // top row and 20 the last.
  if (current_ < bar->value())
    bar->setValue(current_);
  else if (current_ >= bar->value() + rowsInView())
    bar->setValue(current_ - rowsInView() + 1);
  viewport()->update();
}

void RowListView::fontChanged() {
  measureCell(font_, charHeight_, charWidth_);
  updateScrollRange();
  viewport()->update();
}

// At least 1, because other methods divide by it.
int RowListView::rowHeight() const { return std::max(1, charHeight_ + 2); }

int RowListView::rowsInView() const {
  return std::max(1, viewport()->height() / rowHeight());
}

void RowListView::updateScrollRange() {
  QScrollBar* bar = verticalScrollBar();
  bar->setPageStep(rowsInView());
  // With 100 rows and 12 in view the top row goes up to 88, so the last row stops at the bottom
  // edge.
  bar->setRange(0, std::max(0, rowCount() - rowsInView()));
}

bool RowListView::rowsFree() const {
  // True while there is blank room below the last row: 8 rows where 12 fit.
  return rowCount() < verticalScrollBar()->value() + rowsInView();
}

void RowListView::forgetRows() {
  // No row is current now: Enter does nothing, and Down goes to row 0.
  current_ = -1;
  updateScrollRange();
  viewport()->update();
}

void RowListView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  updateScrollRange();
}

void RowListView::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(viewport());
  painter.fillRect(viewport()->rect(), toQColor(palette_.entries[0]));
  const int height = rowHeight();
  const int first = verticalScrollBar()->value();
  // One more than the full rows, for a row cut off by the bottom edge.
  const int last = std::min(rowCount(), first + viewport()->height() / height + 1);
  for (int row = first; row < last; ++row)
    paintRow(painter, row, QRect(0, (row - first) * height, viewport()->width(), height));
}

void RowListView::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  if (event->button() != Qt::LeftButton) return;
  const int row = verticalScrollBar()->value() +
                  static_cast<int>(event->position().y()) / rowHeight();
  // A click below the last row is dropped here; setCurrentRow would move it to the last row.
  if (row < 0 || row >= rowCount()) return;
  setCurrentRow(row);
  chooseRow(row);
}

void RowListView::keyPressEvent(QKeyEvent* event) {
  // One row less than the view, so that a row of the old page stays visible.
  const int page = std::max(1, rowsInView() - 1);
  switch (event->key()) {
    case Qt::Key_Up:
      setCurrentRow(current_ - 1);
      return;
    case Qt::Key_Down:
      setCurrentRow(current_ + 1);
      return;
    case Qt::Key_PageUp:
      setCurrentRow(current_ - page);
      return;
    case Qt::Key_PageDown:
      setCurrentRow(current_ + page);
      return;
    case Qt::Key_Home:
      setCurrentRow(0);
      return;
    case Qt::Key_End:
      setCurrentRow(rowCount() - 1);
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (current_ >= 0) chooseRow(current_);
      return;
    default:
      QAbstractScrollArea::keyPressEvent(event);
  }
}

void RowListView::wheelEvent(QWheelEvent* event) {
  // Fine wheels send parts of a notch, which add up here: 90 and then 50 make 140, one notch with
  // 20 kept. The remainder keeps its sign, so turning back cancels it.
  wheelRemainder_ += event->angleDelta().y();
  const int notches = wheelRemainder_ / kWheelNotch;
  wheelRemainder_ %= kWheelNotch;
  verticalScrollBar()->setValue(verticalScrollBar()->value() -
                                notches * QApplication::wheelScrollLines());
  event->accept();
}

}  // namespace kesh
