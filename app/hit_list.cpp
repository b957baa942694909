/*
 * Keeps the hits of a search and shows them as rows under a summary line with a Stop button.
 * Batches come in through HitList, which passes them to the inner view and then rewrites the
 * summary from the view's count, the search's description and a note. Painting goes from a row to
 * its hit and on to the document's line, which is read at paint time, so a row holds no text of
 * its own. Choosing a row or asking to stop leaves as a signal; the summary says the search is
 * running until finish() or clear() is called.
 */
#include "app/hit_list.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

#include "document/clock_format.h"
#include "view/console_painter.h"
#include "view/selection.h"

namespace kesh {

namespace {

// formatClock is given seconds, so the day is counted in seconds here.
constexpr std::int64_t kDaySeconds = 24 * 3600;

}  // namespace

HitListView::HitListView(const LogDocument& document, const ViewState& view,
                         const Palette& palette, const QFont& font, QWidget* parent)
    : RowListView(palette, font, parent), document_(document), view_(view) {}

// Swapping with an empty deque gives the old blocks back, which clear() on the deque need not do.
// The hits go first, so rowCount() is already 0 when the base class forgets its rows.
void HitListView::clear() {
  std::deque<SearchHit>().swap(hits_);
  forgetRows();
  emit hitsChanged();
}

void HitListView::append(const std::vector<SearchHit>& hits) {
  if (hits.empty()) return;
  // Asked before the insertion, while rowCount() still gives the old count; afterwards the new
  // rows would be counted too.
  const bool free = rowsFree();
  hits_.insert(hits_.end(), hits.begin(), hits.end());
  updateScrollRange();
  // Only a list not yet full to its bottom row shows the new ones.
  if (free) viewport()->update();
  emit hitsChanged();
}

// row must be below rowCount(), as the index is not checked. The signal carries a reference into
// hits_: it survives an append, but not a clear().
void HitListView::chooseRow(int row) {
  emit hitChosen(hits_[static_cast<std::size_t>(row)]);
}

QString HitListView::timeOf(const SearchHit& hit) const {
  if (document_.totalTimeMs() <= 0) return {};
  const auto lineIndex = static_cast<std::int64_t>(hit.line) - 1;
  if (lineIndex < 0 || static_cast<std::size_t>(lineIndex) >= document_.lineCount())
    return {};
  // As the status line's clock shows it: the header time plus the time the
  // log had run when the line began.
  const std::int64_t ms = document_.startTimeMs() + document_.lineTime(lineIndex);
  // The sum may run past midnight: a start of 82,800,000 ms and a line at 9,000,000 ms make 91,800
  // s, and the remainder of 5,400 s is shown as 01:30:00.
  return QString::fromStdString(formatClock((ms / 1000) % kDaySeconds));
}

// Text and marks share one origin, just right of the gutter, so marks must be measured from the
// text's own corner. With 8-pixel cells, 5 digits and an 8-character time, the number takes 48
// pixels, the time 72 and a spare column 8; the gutter is 128 wide and the text starts half a cell
// later, at 132.
void paintHitRow(QPainter& painter, const QRect& rect, const QFont& font,
                 const QPalette& colours, bool current, std::int32_t line, int digits,
                 const QString& time, std::string_view text, DrawContext& ctx,
                 const std::vector<QRect>& marks) {
  const ViewState& rowView = *ctx.view;
  painter.save();
  painter.setClipRect(rect);
  painter.setFont(font);
  // The gutter: the line's number in digits columns, and the time.
  const int numberWidth = (digits + 1) * rowView.charWidth;
  const int timeWidth =
      time.isEmpty() ? 0 : (static_cast<int>(time.size()) + 1) * rowView.charWidth;
  QRect gutter = rect;
  gutter.setWidth(numberWidth + timeWidth + rowView.charWidth);
  painter.fillRect(gutter,
                   colours.color(current ? QPalette::Highlight : QPalette::Window));
  painter.setPen(
      colours.color(current ? QPalette::HighlightedText : QPalette::WindowText));
  painter.drawText(QRect(gutter.left(), gutter.top(), numberWidth, gutter.height()),
                   Qt::AlignRight | Qt::AlignVCenter, QString::number(line));
  if (!time.isEmpty())
    painter.drawText(QRect(gutter.left() + numberWidth + rowView.charWidth, gutter.top(),
                           timeWidth, gutter.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, time);
  const int top = rect.top() + (rect.height() - rowView.charHeight) / 2;
  // QRect::right() is the last pixel inside the rectangle, hence the 1.
  const int left = gutter.right() + 1 + rowView.charWidth / 2;
  drawLine(painter, left, top, text, ctx);
  for (const QRect& mark : marks)
    painter.fillRect(mark.translated(left, top), hitMarkColor());
  if (current) {
    painter.setBackgroundMode(Qt::TransparentMode);
    painter.setPen(colours.color(QPalette::Highlight));
    painter.setBrush(Qt::NoBrush);
    // An outline is drawn one pixel beyond the rectangle's width and height, so it is shrunk by
    // one to stay within the clip. It comes last, so that text and marks don't cover it.
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
  }
  painter.restore();
}

void HitListView::paintRow(QPainter& painter, int row, const QRect& rect) {
  const SearchHit& hit = hits_[static_cast<std::size_t>(row)];
  const auto lineIndex = static_cast<std::size_t>(hit.line - 1);
  // A line number of 0 wraps to a huge index and is caught here as well.
  if (lineIndex >= document_.lineCount()) return;
  // The row's own view of the line: from its first column, in the pane's
  // mode, starting in the colour the line starts in.
  ViewState rowView;
  rowView.rawMode = view_.rawMode;
  rowView.charHeight = charHeight_;
  rowView.charWidth = charWidth_;
  SgrReader sgr;
  DrawContext ctx;
  ctx.view = &rowView;
  ctx.palette = &palette_;
  ctx.sgr = &sgr;
  ctx.codePage = document_.codePage();
  startRow(document_, static_cast<std::int64_t>(lineIndex), ctx);
  std::vector<QRect> marks;
  // An empty std::function throws when called, so without a marker the row is painted unmarked.
  if (marker_) {
    // With the hit's line as the top line of a view one row high, the rectangles come out relative
    // to this row, as paintHitRow expects.
    rowView.topLine = hit.line;
    marks = hitRects(document_, rowView, 1, hit.line, marker_(hit.line));
  }
  // As many digits as the log's last line has.
  const int digits = static_cast<int>(QString::number(document_.lineCount()).size());
  paintHitRow(painter, rect, font_, palette(), row == current_, hit.line, digits,
              timeOf(hit), document_.logLines().line(lineIndex), ctx, marks);
}

// The child widgets belong to this one through Qt's parenting. Stop takes no focus, so clicking it
// leaves the keyboard where it was.
HitList::HitList(const LogDocument& document, const ViewState& view,
                 const Palette& palette, const QFont& font, QWidget* parent)
    : QWidget(parent) {
  list = new HitListView(document, view, palette, font, this);
  summary = new QLabel(this);
  stopButton = new QPushButton(QStringLiteral("Stop"), this);
  stopButton->setEnabled(false);
  stopButton->setFocusPolicy(Qt::NoFocus);
  auto* top = new QHBoxLayout;
  top->setContentsMargins(4, 2, 4, 2);
  top->addWidget(summary, 1);
  top->addWidget(stopButton);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addLayout(top);
  column->addWidget(list, 1);
  connect(stopButton, &QPushButton::clicked, this, &HitList::stopRequested);
  connect(list, &HitListView::hitChosen, this, &HitList::hitChosen);
}

void HitList::start(const QString& what) {
  what_ = what;
  note_.clear();
  running_ = true;
  // This emits hitsChanged, so the note and running_ are set first: a receiver that asks running()
  // already gets the new search's state.
  list->clear();
  stopButton->setEnabled(true);
  updateSummary();
}

void HitList::append(const std::vector<SearchHit>& hits) {
  list->append(hits);
  updateSummary();
}

// what_ is kept, so the count stays in the summary with the note behind it.
void HitList::finish(const QString& note) {
  running_ = false;
  note_ = note;
  stopButton->setEnabled(false);
  updateSummary();
}

void HitList::clear(const QString& note) {
  list->clear();
  // Must come before finish(), whose summary shows the bare note only when what_ is empty.
  what_.clear();
  finish(note);
}

// Builds, for one hit on a search described as X, "1 line with X (searching...)" while it runs,
// and "1 line with X - note" once it has finished with a note.
void HitList::updateSummary() {
  if (what_.isEmpty()) {  // emptied: the note says why
    summary->setText(note_);
    return;
  }
  const auto count = static_cast<qlonglong>(hits().size());
  QString text = QLocale::system().toString(count) +
                 (count == 1 ? QStringLiteral(" line") : QStringLiteral(" lines")) +
                 QStringLiteral(" with ") + what_;
  if (running_) text += QStringLiteral(" (searching...)");
  if (!note_.isEmpty()) text += QStringLiteral(" - ") + note_;
  summary->setText(text);
}

void HitList::keyPressEvent(QKeyEvent* event) {
  // Esc stops the search; with none running it hands the keys back to the
  // pane.
  if (event->key() == Qt::Key_Escape) {
    // running_ doesn't change here; it stays true until finish() or clear(), so another Esc before
    // then asks again.
    if (running_) {
      emit stopRequested();
    } else if (QWidget* focus = QApplication::focusWidget(); focus != nullptr) {
      focus->clearFocus();
    }
    // Esc is used up in both cases and doesn't go on to the parent widget.
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace kesh
