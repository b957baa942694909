/*
 * Draws a log as one narrow strip and converts between three measures: a pixel x, a key on the
 * timeline's axis (milliseconds or a 0-based line index) and a 1-based line. Painting goes from
 * line to key to x; clicks, drags and tips go from x to key to line. Hits are kept as flags per
 * bucket of the current timeline, so timelineChanged() has to follow a new timeline. A separate
 * event filter shows times over the pane with the same tip text.
 */
#include "app/timeline_strip.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "app/log_session.h"
#include "app/timeline_job.h"
#include "document/clock_format.h"
#include "document/log_document.h"

namespace kesh {

namespace {

// The lowest byte is red and the third is blue, so 0x0000FF is pure red.
QColor colorOf(ColorValue value) {
  return {static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
          static_cast<int>((value >> 16) & 0xFF)};
}

// Room above the bars for the hits' ticks and below them for the bookmarks.
constexpr int kTickHeight = 3;

}  // namespace

QString timelineTip(Timeline::Axis axis, std::int64_t timeOfDayMs, std::int32_t line) {
  const QString lineText = QStringLiteral("line %1").arg(line);
  if (axis != Timeline::Axis::kTime) return lineText.at(0).toUpper() + lineText.mid(1);
  return QString::fromStdString(formatClock(timeOfDayMs / 1000)) + QStringLiteral("  ") +
         lineText;
}

TimelineStrip::TimelineStrip(LogSession& session, const Palette& palette, QWidget* parent)
    : QWidget(parent), session_(session), palette_(palette) {
  setFixedHeight(kHeight);
  // Without tracking, move events come only while a button is held, which is enough for a drag.
  setMouseTracking(false);
  setCursor(Qt::PointingHandCursor);
  // Qt no longer clears the background first, so paintEvent has to fill the whole rectangle
  // itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

QSize TimelineStrip::sizeHint() const { return {200, kHeight}; }

const Timeline& TimelineStrip::timeline() const { return session_.timeline().timeline(); }

std::int64_t TimelineStrip::keyOfLine(std::int32_t line) const {
  if (!session_.readable()) return -1;
  const LogDocument& log = session_.document();
  if (line < 1 || static_cast<std::size_t>(line) > log.lineCount()) return -1;
  return timeline().keyOf(log.logLines(), static_cast<std::size_t>(line - 1));
}

std::int64_t TimelineStrip::keyAt(int x) const {
  const std::int64_t end = timeline().end();
  if (end <= 0 || width() <= 0) return 0;
  // A drag can leave the strip, so x is held to its pixels first: with end 1000 and width 200, x
  // 50 gives 250, and x 500 counts as 199 and gives 995.
  const std::int64_t key = end * std::clamp(x, 0, width() - 1) / width();
  return std::clamp<std::int64_t>(key, 0, end - 1);
}

std::int32_t TimelineStrip::lineAt(int x) const {
  const Timeline& line = timeline();
  if (line.end() <= 0 || !session_.readable()) return 0;
  const LogDocument& log = session_.document();
  const std::size_t count = log.lineCount();
  if (count == 0) return 0;
  const std::int64_t key = keyAt(x);
  // On the line axis the key already is the index; it is clamped because the timeline can be older
  // than the log.
  const std::size_t index = line.axis() == Timeline::Axis::kTime
                                ? firstLineAtOrAfter(log.logLines(), count, key)
                                : static_cast<std::size_t>(std::clamp<std::int64_t>(
                                      key, 0, static_cast<std::int64_t>(count) - 1));
  return static_cast<std::int32_t>(std::min<std::size_t>(index, count - 1) + 1);
}

int TimelineStrip::xOf(std::int64_t key) const {
  const std::int64_t end = timeline().end();
  if (end <= 0) return 0;
  // Multiplying before dividing keeps the fraction: 250 * 200 / 1000 is 50, where 250 / 1000 alone
  // would be 0.
  return static_cast<int>(key * width() / end);
}

void TimelineStrip::setHits(const std::deque<SearchHit>& hits) {
  // The list is kept by address, so it must outlive its use here. When the same list grows from 10
  // to 15, only hits 10 to 14 are placed; another list or a shorter one starts afresh.
  const bool anew = hits_ != &hits || hits.size() < placedHits_;
  hits_ = &hits;
  if (anew) {
    hitBuckets_.fill(false);
    placedHits_ = 0;
  }
  placeHits(placedHits_);
  update();
}

void TimelineStrip::timelineChanged() {
  hitBuckets_.fill(false);
  placedHits_ = 0;
  placeHits(0);
  update();
}

void TimelineStrip::placeHits(std::size_t from) {
  if (hits_ == nullptr) return;
  const Timeline& line = timeline();
  for (std::size_t i = from; i < hits_->size(); ++i) {
    const std::int64_t key = keyOfLine((*hits_)[i].line);
    if (key >= 0) hitBuckets_[line.bucketOf(key)] = true;
  }
  placedHits_ = hits_->size();
}

void TimelineStrip::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const QColor back = colorOf(palette_.entries[0]);
  painter.fillRect(rect(), back.lightness() < 40 ? QColor(28, 28, 28) : back);
  painter.setPen(QColor(70, 70, 70));
  painter.drawLine(0, 0, width(), 0);
  const Timeline& line = timeline();
  if (line.end() <= 0) return;
  const int barsTop = kTickHeight + 1;
  const int barsHeight = height() - barsTop - kTickHeight - 1;
  const int base = barsTop + barsHeight;
  // Counts on a logarithmic scale: a quiet stretch still shows beside a
  // spam of lines.
  const double peak =
      std::log1p(static_cast<double>(std::max<std::uint32_t>(line.peak(), 1)));
  // With a peak of 1000 lines, a bucket of 10 gets 18 * ln 11 / ln 1001, about 6 pixels, where a
  // linear scale would round to none. A nonzero count gets at least one pixel. The peak is taken
  // as at least 1 above, so the division does not meet zero.
  const auto barHeight = [&](std::uint32_t count) {
    if (count == 0) return 0;
    return std::max(1, static_cast<int>(std::lround(
                           barsHeight * std::log1p(static_cast<double>(count)) / peak)));
  };
  const QColor lines = colorOf(palette_.entries[8]);
  const QColor fights = colorOf(palette_.entries[9]);
  const QColor hits = colorOf(palette_.entries[11]);
  const std::size_t used = line.usedBuckets();
  for (std::size_t b = 0; b < used; ++b) {
    const int x0 = xOf(line.bucketStart(b));
    // A bucket narrower than a pixel still gets one, or its bars and its hit would have no width.
    const int x1 = std::max(x0 + 1, xOf(line.bucketStart(b + 1)));
    if (const int h = barHeight(line.lines(b)); h > 0)
      painter.fillRect(x0, base - h, x1 - x0, h, lines);
    if (const int h = barHeight(line.fights(b)); h > 0)
      painter.fillRect(x0, base - h, x1 - x0, h, fights);
    if (hitBuckets_[b]) painter.fillRect(x0, 1, x1 - x0, kTickHeight, hits);
  }
  // The marks below look up lines in the document; the bars above needed only the timeline.
  if (!session_.readable()) return;
  const ViewState& view = session_.view().state();
  // The part of the log in view.
  const std::int32_t rows = std::max(1, session_.view().rows());
  const std::int64_t top = keyOfLine(view.topLine);
  const std::int64_t bottom =
      keyOfLine(std::min(view.shownLines, view.topLine + rows - 1));
  if (top >= 0 && bottom >= 0) {
    const int x0 = xOf(top);
    // One key past the bottom takes in the last row itself, and the frame keeps two pixels however
    // long the log is.
    const int x1 = std::max(x0 + 2, xOf(bottom + 1));
    painter.fillRect(x0, 1, x1 - x0, height() - 1, QColor(255, 255, 255, 48));
    painter.setPen(QColor(255, 255, 255, 160));
    painter.drawRect(x0, 1, x1 - x0 - 1, height() - 2);
  }
  // The current hit (the selection a search made).
  if (const std::int64_t hit = keyOfLine(view.selStartLine); hit >= 0) {
    painter.setPen(hits.lighter(130));
    const int x = xOf(hit);
    painter.drawLine(x, 1, x, base);
  }
  // The bookmarks: small marks along the bottom.
  painter.setPen(Qt::NoPen);
  painter.setBrush(colorOf(palette_.entries[14]));
  for (const std::int32_t mark : view.bookmarks) {
    if (mark <= 0) continue;
    const std::int64_t key = keyOfLine(mark + 1);
    if (key < 0) continue;
    const int x = xOf(key);
    painter.drawPolygon(QPolygon({QPoint(x, height() - kTickHeight - 2),
                                  QPoint(x - 3, height()), QPoint(x + 3, height())}));
  }
  // Where the replay is.
  if (view.playbackActive) {
    if (const std::int64_t at = keyOfLine(std::max(1, view.shownLines)); at >= 0) {
      const int x = xOf(at);
      painter.fillRect(x - 1, 0, 2, height(), QColor(255, 255, 0));
    }
  }
}

void TimelineStrip::choose(int x) {
  const std::int32_t line = lineAt(x);
  // Several pixels can fall on one line; a drag across them emits it once.
  if (line <= 0 || line == lastChosen_) return;
  lastChosen_ = line;
  emit chosen(line);
}

void TimelineStrip::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // Forgetting the last line lets a new press on the same line emit again.
  lastChosen_ = 0;
  choose(event->position().toPoint().x());
}

void TimelineStrip::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return;
  choose(event->position().toPoint().x());
}

bool TimelineStrip::event(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QWidget::event(event);
  const auto* help = static_cast<QHelpEvent*>(event);
  const std::int32_t line = lineAt(help->pos().x());
  if (line <= 0) {
    QToolTip::hideText();
    event->ignore();
    return true;
  }
  // A line above 0 means that lineAt found the session readable, so the document can be asked. On
  // the line axis the sum below is not a time, but timelineTip leaves it out there.
  const std::int64_t start = session_.document().startTimeMs();
  QToolTip::showText(help->globalPos(),
                     timelineTip(timeline().axis(), start + keyAt(help->pos().x()), line),
                     this);
  return true;
}

LineTimeTips::LineTimeTips(LogSession& session, QWidget* pane)
    : QObject(pane), session_(session) {
  pane->installEventFilter(this);
}

bool LineTimeTips::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QObject::eventFilter(watched, event);
  const auto* help = static_cast<QHelpEvent*>(event);
  const ViewState& view = session_.view().state();
  // Returning true keeps the event from the pane; the height check also guards the division below.
  if (!session_.readable() || view.charHeight <= 0) return true;
  const LogDocument& log = session_.document();
  const std::int64_t line =
      std::int64_t{view.topLine} + help->pos().y() / view.charHeight;
  if (log.totalTimeMs() <= 0 || line < 1 || line > view.shownLines) {
    QToolTip::hideText();
    return true;
  }
  // lineTime takes a 0-based index and counts from the log's start.
  const std::int64_t ms = log.startTimeMs() + log.lineTime(line - 1);
  QToolTip::showText(
      help->globalPos(),
      timelineTip(Timeline::Axis::kTime, ms, static_cast<std::int32_t>(line)),
      qobject_cast<QWidget*>(watched));
  return true;
}

}  // namespace kesh
