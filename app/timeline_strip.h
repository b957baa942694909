// The strip along the pane that shows the whole session at a glance: the
// lines of each stretch of time as a small histogram (idle gaps flat, fights
// dense), the fight lines in red, the hits of the last Find all and the
// current one, the bookmarks, the part of the log in view and, during a
// replay, where the replay is. A click or a drag goes to that time; hovering
// tells the time of day and the line there. A log without times is drawn
// along its lines instead.
//
// What it paints comes from the session's timeline (made on a worker) and
// the view's state: a paint costs the buckets and the marks, never a walk
// over the lines.
#pragma once

#include <QObject>
#include <QWidget>
#include <array>
#include <cstdint>
#include <deque>

#include "document/palette.h"
#include "document/timeline.h"
#include "search/search_engine.h"

namespace kesh {

class LogSession;

class TimelineStrip : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 26;

  TimelineStrip(LogSession& session, const Palette& palette, QWidget* parent = nullptr);

  // The hits of the last Find all, as its list holds them now.
  void setHits(const std::deque<SearchHit>& hits);
  // The timeline was made anew: the hits are placed on it again.
  void timelineChanged();

  // Where a point of the strip is on the axis, and the first 1-based line
  // at or after it (0 when the log has none there or cannot be read now).
  std::int64_t keyAt(int x) const;
  std::int32_t lineAt(int x) const;
  // The x of a key, for tests and the marks.
  int xOf(std::int64_t key) const;

  QSize sizeHint() const override;

 signals:
  // A click or a drag on the strip chose the 1-based line.
  void chosen(std::int32_t line);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  const Timeline& timeline() const;
  // Where the 1-based line is on the axis; -1 when it cannot be told now.
  std::int64_t keyOfLine(std::int32_t line) const;
  void choose(int x);
  void placeHits(std::size_t from);

  LogSession& session_;
  const Palette& palette_;
  const std::deque<SearchHit>* hits_ = nullptr;
  // The buckets that hold a hit, and the hits placed so far.
  std::array<bool, Timeline::kBuckets> hitBuckets_{};
  std::size_t placedHits_ = 0;
  std::int32_t lastChosen_ = 0;
};

// Shows the time of day of the line under the mouse in the pane, in a tip
// after the usual short delay, when the log has times.
class LineTimeTips : public QObject {
  Q_OBJECT

 public:
  // Watches pane, the console that shows session's view.
  LineTimeTips(LogSession& session, QWidget* pane);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  LogSession& session_;
};

// The text of a tip: the time of day of a point of the axis and its line
// ("10:49:13  line 1234"), or the line alone along the lines.
QString timelineTip(Timeline::Axis axis, std::int64_t timeOfDayMs, std::int32_t line);

}  // namespace kesh
