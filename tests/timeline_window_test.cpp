// The timeline strip in the window: shown for a log with times, a click on
// it moves the view to that time, and during a replay seeks the replay
// there, backwards too.

#include <gtest/gtest.h>

#include <QTest>
#include <chrono>
#include <thread>

#include "app/main_window.h"
#include "app/timeline_job.h"
#include "app/timeline_strip.h"
#include "support/window_fixture.h"

namespace kesh {
namespace {

using namespace window_test;

// The point of the axis (a time, or a 0-based line) under x.
std::int64_t keyUnder(const TimelineStrip& strip, const Timeline& timeline, int x) {
  return timeline.end() * x / strip.width();
}

void clickStrip(TimelineStrip& strip, int x) {
  QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(x, strip.height() / 2));
}

TEST(TimelineStrip, ShownForALogWithTimesAndAClickMovesTheView) {
  const TempLog log(timedLog(250));
  Window w(log.path());
  TimelineStrip& strip = *w.window.timelineStrip();
  const Timeline& timeline = w.window.session().timeline().timeline();
  ASSERT_TRUE(waitFor([&] { return timeline.lineCount() == 250; }));
  EXPECT_TRUE(strip.isVisible());
  EXPECT_TRUE(w.window.timelineAction->isChecked());
  ASSERT_GT(strip.width(), 100);
  EXPECT_EQ(timeline.axis(), Timeline::Axis::kTime);
  // Line n (1-based, n >= 2) starts (n - 2) s after the first.
  const int x = strip.width() / 4;
  const std::int64_t key = keyUnder(strip, timeline, x);
  clickStrip(strip, x);
  EXPECT_EQ(w.window.view().topLine, 2 + (key + 999) / 1000);
  // A drag goes on moving it, backwards too.
  QTest::mousePress(&strip, Qt::LeftButton, {}, QPoint(x, 5));
  QTest::mouseMove(&strip, QPoint(strip.width() / 8, 5));
  const std::int64_t back = keyUnder(strip, timeline, strip.width() / 8);
  EXPECT_EQ(w.window.view().topLine, 2 + (back + 999) / 1000);
  QTest::mouseRelease(&strip, Qt::LeftButton, {}, QPoint(strip.width() / 8, 5));

  // Hidden by the menu, and so kept for the next log.
  w.window.runCommand(w.window.timelineAction);
  EXPECT_FALSE(strip.isVisible());
  EXPECT_FALSE(w.window.timelineAction->isChecked());
  w.window.runCommand(w.window.timelineAction);
  EXPECT_TRUE(strip.isVisible());
}

TEST(TimelineStrip, ALogWithoutTimesIsDrawnAlongItsLinesWhenAskedFor) {
  std::string text;
  for (int i = 1; i <= 400; ++i) text += "line " + std::to_string(i) + "\r\n";
  const TempLog log(text);
  Window w(log.path());
  TimelineStrip& strip = *w.window.timelineStrip();
  EXPECT_FALSE(strip.isVisible());  // on by default only for a log with times
  w.window.runCommand(w.window.timelineAction);
  ASSERT_TRUE(strip.isVisible());
  const Timeline& timeline = w.window.session().timeline().timeline();
  ASSERT_TRUE(waitFor([&] { return timeline.lineCount() == 400; }));
  EXPECT_EQ(timeline.axis(), Timeline::Axis::kLines);
  QTest::qWait(10);
  const int x = strip.width() / 3;
  clickStrip(strip, x);
  EXPECT_EQ(w.window.view().topLine, keyUnder(strip, timeline, x) + 1);
}

TEST(TimelineStrip, AClickSeeksARunningReplayBackwardsAndForwards) {
  // A minute between lines; on the fake clock a minute passes in 2.4 s.
  const TempLog log(markedLog(300, 60000));
  Window w(log.path());
  PlaybackTiming timing;
  timing.sleep = [](std::int32_t) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  };
  w.window.setPlaybackTiming(timing);
  TimelineStrip& strip = *w.window.timelineStrip();
  const Timeline& timeline = w.window.session().timeline().timeline();
  ASSERT_TRUE(waitFor([&] { return timeline.lineCount() == 300; }));
  ASSERT_TRUE(strip.isVisible());
  pressKey(w.window, Qt::Key_F9);
  ASSERT_TRUE(w.window.view().playbackActive);
  // Line i (0-based) starts i minutes in: a seek there shows the lines
  // before it and the start of line i itself, and waits its minute.
  for (const int x : {strip.width() * 3 / 4, strip.width() / 3}) {
    const std::int64_t key = keyUnder(strip, timeline, x);
    const std::int64_t line = (key + 59'999) / 60'000;
    clickStrip(strip, x);
    ASSERT_TRUE(waitFor([&] { return w.window.view().shownLines == line + 1; }))
        << w.window.view().shownLines << " for " << line + 1;
    EXPECT_TRUE(w.window.view().playbackActive);
    EXPECT_EQ(w.window.view().topLine, w.window.viewModel().lastTopLine());
  }
  pressKey(w.window, Qt::Key_Escape);
  EXPECT_FALSE(w.window.view().playbackActive);
  EXPECT_EQ(w.window.view().shownLines, 300);
}

TEST(TimelineStrip, TipsTellTheTimeOfDayAndTheLine) {
  EXPECT_EQ(
      timelineTip(Timeline::Axis::kTime, (10 * 3600 + 49 * 60 + 13) * 1000 + 500, 1234),
      "10:49:13  line 1234");
  EXPECT_EQ(timelineTip(Timeline::Axis::kLines, 0, 77), "Line 77");
}

}  // namespace
}  // namespace kesh
