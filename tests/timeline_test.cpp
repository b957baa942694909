// The timeline's buckets: along the time of a log with times and along the
// lines of one without, the fight lines among them, and the way from a
// bucket or a time back to a line.

#include "document/timeline.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "search/search_engine.h"

namespace kesh {
namespace {

struct Line {
  std::int64_t timeMs;
  std::string text;
};

LogLineList makeLines(const std::vector<Line>& lines) {
  LogLineList list;
  for (const Line& line : lines)
    list.appendLine(line.text, line_word::make(ColorState{0, 7}, line.timeMs));
  return list;
}

// The fight lines as the timeline job finds them: Search fight's words in
// the shown text, regardless of case.
void markFights(Timeline& timeline, const LogLineList& lines) {
  SearchScope scope;
  scope.shownLines = static_cast<std::int32_t>(lines.count());
  searchAll(lines, scope, fightPattern, SearchKind::kText, [&](const SearchHit& hit) {
    timeline.markFight(lines, static_cast<std::size_t>(hit.line - 1));
    return true;
  });
}

std::uint64_t totalLines(const Timeline& timeline) {
  std::uint64_t total = 0;
  for (std::size_t b = 0; b < Timeline::kBuckets; ++b) total += timeline.lines(b);
  return total;
}

TEST(Timeline, BucketsAlongTheTimeOfTheLines) {
  // A line every second for an hour: the width grows to a power of two that
  // puts the whole hour in the buckets.
  std::vector<Line> lines;
  for (std::int64_t s = 0; s <= 3600; ++s) lines.push_back({s * 1000, "x"});
  const LogLineList list = makeLines(lines);
  Timeline timeline(Timeline::Axis::kTime);
  ASSERT_TRUE(timeline.extend(list));
  EXPECT_EQ(timeline.lineCount(), 3601u);
  EXPECT_EQ(timeline.end(), 3'600'001);
  EXPECT_EQ(timeline.width(), 4096);  // 3,600,000 / 1024 = 3515.6
  EXPECT_EQ(timeline.usedBuckets(), 3'600'000u / 4096 + 1);
  EXPECT_EQ(totalLines(timeline), 3601u);
  // Bucket 1 spans 4096..8191 ms: the lines at 5 s, 6 s, 7 s and 8 s.
  EXPECT_EQ(timeline.lines(1), 4u);
  EXPECT_EQ(timeline.firstLineFrom(1), 5);
  EXPECT_EQ(timeline.bucketOf(list.word(5) & line_word::kTimeMask), 1u);
  EXPECT_EQ(timeline.firstLineFrom(timeline.usedBuckets()), -1);
}

TEST(Timeline, WithoutTimesTheLinesAreTheAxis) {
  std::vector<Line> lines(5000, Line{0, "x"});
  const LogLineList list = makeLines(lines);
  Timeline timeline(Timeline::Axis::kLines);
  ASSERT_TRUE(timeline.extend(list));
  EXPECT_EQ(timeline.end(), 5000);
  EXPECT_EQ(timeline.width(), 8);
  EXPECT_EQ(timeline.usedBuckets(), 625u);
  for (std::size_t b = 0; b < 625; ++b) ASSERT_EQ(timeline.lines(b), 8u) << b;
  EXPECT_EQ(timeline.firstLineFrom(100), 800);
  EXPECT_EQ(timeline.peak(), 8u);
}

TEST(Timeline, OneLineAndNone) {
  Timeline empty(Timeline::Axis::kTime);
  ASSERT_TRUE(empty.extend(LogLineList()));
  EXPECT_EQ(empty.end(), 0);
  EXPECT_EQ(empty.usedBuckets(), 0u);
  EXPECT_EQ(empty.firstLineFrom(0), -1);

  const LogLineList one = makeLines({{0, "only"}});
  Timeline timeline(Timeline::Axis::kTime);
  ASSERT_TRUE(timeline.extend(one));
  EXPECT_EQ(timeline.end(), 1);
  EXPECT_EQ(timeline.usedBuckets(), 1u);
  EXPECT_EQ(timeline.lines(0), 1u);
  EXPECT_EQ(timeline.firstLineFrom(0), 0);
  EXPECT_EQ(firstLineAtOrAfter(one, one.count(), 0), 0u);
  EXPECT_EQ(firstLineAtOrAfter(one, one.count(), 1), 1u);
}

TEST(Timeline, ALongIdleGapStaysEmptyAndLeadsToTheLineAfterIt) {
  // A busy minute, ten idle hours, a busy minute.
  std::vector<Line> lines;
  for (std::int64_t i = 0; i < 600; ++i) lines.push_back({i * 100, "a"});
  constexpr std::int64_t kBack = 10 * 3600 * 1000;
  for (std::int64_t i = 0; i < 600; ++i) lines.push_back({kBack + i * 100, "b"});
  const LogLineList list = makeLines(lines);
  Timeline timeline(Timeline::Axis::kTime);
  ASSERT_TRUE(timeline.extend(list));
  const std::size_t lastBusy = timeline.bucketOf(59'900);
  const std::size_t back = timeline.bucketOf(kBack);
  ASSERT_LT(lastBusy + 100, back);
  for (std::size_t b = lastBusy + 1; b < back; ++b) ASSERT_EQ(timeline.lines(b), 0u) << b;
  // A click in the gap goes to the first line after it.
  EXPECT_EQ(timeline.firstLineFrom(lastBusy + 1), 600);
  EXPECT_EQ(firstLineAtOrAfter(list, list.count(), kBack / 2), 600u);
  EXPECT_EQ(firstLineAtOrAfter(list, list.count(), kBack + 150), 602u);
  EXPECT_EQ(totalLines(timeline), 1200u);
}

TEST(Timeline, FightLinesCountInTheirBuckets) {
  const LogLineList list = makeLines({{0, "You enter the hall."},
                                      {1000, "The rat MAULS you."},
                                      {2000, "You scratch your head."},
                                      {901'200, "Your slash hits the rat."},
                                      {901'500, "Your slash misses the rat."},
                                      {1'000'000, "The rat is dead."}});
  Timeline timeline(Timeline::Axis::kTime);
  ASSERT_TRUE(timeline.extend(list));
  markFights(timeline, list);
  EXPECT_EQ(timeline.fights(timeline.bucketOf(1000)), 1u);
  EXPECT_EQ(timeline.fights(timeline.bucketOf(901'200)), 2u);
  EXPECT_EQ(timeline.fights(timeline.bucketOf(1'000'000)), 0u);
  std::uint64_t fights = 0;
  for (std::size_t b = 0; b < Timeline::kBuckets; ++b) fights += timeline.fights(b);
  EXPECT_EQ(fights, 3u);
}

TEST(Timeline, ExtendingPieceByPieceGivesWhatOnePassGives) {
  // Following adds lines to a timeline already made; the buckets merge as
  // the session grows and end as one pass over the whole log leaves them.
  std::vector<Line> lines;
  std::int64_t t = 0;
  for (int i = 0; i < 20000; ++i) {
    t += (i % 97 == 0) ? 60'000 : 250;
    lines.push_back({t, i % 13 == 0 ? "it hits you" : "quiet"});
  }
  const LogLineList whole = makeLines(lines);
  Timeline once(Timeline::Axis::kTime);
  ASSERT_TRUE(once.extend(whole));
  markFights(once, whole);

  Timeline grown(Timeline::Axis::kTime);
  LogLineList growing;
  std::size_t from = 0;
  for (std::size_t piece : {1u, 10u, 500u, 7000u, 20000u}) {
    for (std::size_t i = from; i < piece; ++i)
      growing.appendLine(lines[i].text, whole.word(i));
    ASSERT_TRUE(grown.extend(growing));
    for (std::size_t i = from; i < piece; ++i)
      if (i % 13 == 0) grown.markFight(growing, i);
    from = piece;
  }
  EXPECT_EQ(grown.width(), once.width());
  EXPECT_EQ(grown.end(), once.end());
  for (std::size_t b = 0; b < Timeline::kBuckets; ++b) {
    ASSERT_EQ(grown.lines(b), once.lines(b)) << b;
    ASSERT_EQ(grown.fights(b), once.fights(b)) << b;
    ASSERT_EQ(grown.firstLineFrom(b), once.firstLineFrom(b)) << b;
  }
}

TEST(Timeline, CancelStopsAtALineBoundary) {
  std::vector<Line> lines(200'000, Line{0, "x"});
  const LogLineList list = makeLines(lines);
  Timeline timeline(Timeline::Axis::kLines);
  const std::atomic<bool> cancel{true};
  EXPECT_FALSE(timeline.extend(list, &cancel));
  EXPECT_EQ(timeline.lineCount(), 0u);
}

}  // namespace
}  // namespace kesh
