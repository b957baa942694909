// The playback worker, first with a recording sleep so that the exact
// requests and wait slices can be compared, then on real threads the way the
// window runs it: a consumer woken by the queue, and stops at random moments.

#include "playback/playback_worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Spliced into literals: ESC "p:120m" is the mark of a 120 ms pause.
#define ESC "\x1b"

namespace kesh {

void PrintTo(const PlaybackRequest& r, std::ostream* os) {
  static constexpr const char* kNames[] = {"Follow", "LineDone", "Finish"};
  *os << kNames[static_cast<int>(r.kind)] << "(" << r.count << ", \"";
  for (const char c : r.text) {
    if (c == '\x1b') {
      *os << "<ESC>";
    } else {
      *os << c;
    }
  }
  *os << "\")";
}

namespace {

using Requests = std::vector<PlaybackRequest>;
using Slices = std::vector<std::int32_t>;

PlaybackRequest follow(std::int32_t count, std::string text) {
  return {PlaybackRequest::Kind::kFollow, count, std::move(text)};
}
PlaybackRequest lineDone(std::string text) {
  return {PlaybackRequest::Kind::kLineDone, 0, std::move(text)};
}
PlaybackRequest finish(std::int32_t count) {
  return {PlaybackRequest::Kind::kFinish, count, {}};
}

LogLineList makeLines(const std::vector<std::string>& texts) {
  PodArray<char> bytes;
  PackedStarts starts;
  for (const std::string& t : texts) {
    starts.push_back(bytes.size());
    bytes.append(t.data(), t.size());
    bytes.append("\r\n", 2);
  }
  starts.push_back(bytes.size());
  LogLineList lines;
  lines.assign(std::move(bytes), std::move(starts));
  return lines;
}

Requests drain(PlaybackQueue& queue) {
  const std::deque<PlaybackRequest> taken = queue.takeAll();
  return {taken.begin(), taken.end()};
}

// A sleep that records the slices it is asked for instead of sleeping, and
// can raise the stop flag once a given number of slices has gone by.
struct RecordingTiming {
  std::atomic<bool> stop{false};
  Slices slices;
  std::size_t stopAfter = SIZE_MAX;
  PlaybackTiming timing;

  RecordingTiming() {
    timing.sleep = [this](std::int32_t ms) {
      slices.push_back(ms);
      if (slices.size() >= stopAfter) stop = true;
    };
  }
};

TEST(PlaybackWaitDelay, SleepsInFiftyMillisecondSlices) {
  struct Row {
    std::int32_t delayMs;
    Slices slices;
  };
  const Row rows[] = {
      {-5, {}},        {0, {}},       {1, {1}},        {49, {49}},
      {50, {50}},      {51, {50, 1}}, {100, {50, 50}}, {120, {50, 50, 20}},
      {INT32_MIN, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.delayMs);
    RecordingTiming rec;
    waitDelay(row.delayMs, rec.stop, rec.timing);
    EXPECT_EQ(rec.slices, row.slices);
  }
}

TEST(PlaybackWaitDelay, StopSkipsTheRestOfTheWait) {
  struct Row {
    std::int32_t delayMs;
    std::size_t stopAfter;  // slices before the stop; 0: stopped from the start
    Slices slices;
  };
  const Row rows[] = {
      {120, 1, {50}},      // no second slice
      {120, 2, {50, 50}},  // no remainder
      {30, 0, {}},         // a remainder alone is skipped too
      {200, 0, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message()
                 << row.delayMs << " ms, stop after " << row.stopAfter);
    RecordingTiming rec;
    rec.stopAfter = row.stopAfter;
    rec.stop = row.stopAfter == 0;
    waitDelay(row.delayMs, rec.stop, rec.timing);
    EXPECT_EQ(rec.slices, row.slices);
  }
}

// Each wait ends at the start plus all the delays so far, so a sleep that
// oversleeps makes the next wait shorter: the error never exceeds one
// oversleep, however long the replay.
TEST(PlaybackPacer, OversleepingDoesNotAddUp) {
  struct Row {
    std::int64_t oversleepUs;
    std::vector<std::int32_t> delays;
    Slices slices;
  };
  const Row rows[] = {
      {7'000, {120, 120, 120}, {50, 50, 6, 50, 50, 50, 50, 5}},
      {0, {120, 30}, {50, 50, 20, 30}},
      // Far behind after a sleep that took 190 ms: the next line is due at
      // once, and the one after waits only what is left.
      {150'000, {40, 60, 100, 500}, {40, 10, 50, 50}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.oversleepUs);
    std::atomic<bool> stop{false};
    std::int64_t nowUs = 1'000'000;
    Slices slices;
    PlaybackTiming timing;
    timing.nowUs = [&] { return nowUs; };
    timing.sleep = [&](std::int32_t ms) {
      slices.push_back(ms);
      nowUs += std::int64_t{ms} * 1000 + row.oversleepUs;
    };
    PlaybackPacer pacer(timing);
    std::int64_t totalMs = 0;
    for (const std::int32_t delay : row.delays) {
      pacer.wait(delay, stop);
      totalMs += delay;
      EXPECT_GE(nowUs, 1'000'000 + totalMs * 1000);
    }
    EXPECT_EQ(slices, row.slices);
    EXPECT_LE(nowUs - 1'000'000 - totalMs * 1000, row.oversleepUs);
  }
}

// The viewer's controls against a fake clock: the speed, a pause, a skip
// and the longest wait, each changed at a chosen slice of the replay.
TEST(PlaybackPacer, SpeedPauseSkipAndTheLongestWait) {
  struct Row {
    const char* what;
    std::int32_t speedPercent;
    std::int64_t longestWaitMs;
    std::vector<std::int32_t> delays;
    // Called after each slice with its number (1-based); changes the control.
    std::function<void(PlaybackControl&, std::size_t)> act;
    Slices slices;
  };
  const auto none = [](PlaybackControl&, std::size_t) {};
  const Row rows[] = {
      {"four times as fast", 400, 0, {120, 80}, none, {30, 20}},
      {"a quarter as fast", 25, 0, {20}, none, {50, 30}},
      {"the longest wait cuts a wait short; the next keeps its length",
       100,
       120,
       {5000, 100},
       none,
       {50, 50, 20, 50, 50}},
      {"paused for three slices: the wait is longer by them",
       100,
       0,
       {100},
       [](PlaybackControl& c, std::size_t n) { c.paused = n == 1 || n < 4; },
       {50, 50, 50, 50, 50}},
      {"a skip ends the wait in progress, the next is whole",
       100,
       0,
       {1000, 60},
       [](PlaybackControl& c, std::size_t n) {
         if (n == 2) ++c.skips;
       },
       {50, 50, 50, 10}},
      {"twice as fast from the second slice on",
       100,
       0,
       {250},
       [](PlaybackControl& c, std::size_t n) {
         if (n == 1) c.speedPercent = 200;
       },
       {50, 50, 50}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::atomic<bool> stop{false};
    PlaybackControl control;
    control.speedPercent = row.speedPercent;
    control.longestWaitMs = row.longestWaitMs;
    Slices slices;
    PlaybackTiming timing;
    timing.control = &control;
    timing.sleep = [&](std::int32_t ms) {
      slices.push_back(ms);
      row.act(control, slices.size());
    };
    PlaybackPacer pacer(timing);
    for (const std::int32_t delay : row.delays) pacer.wait(delay, stop);
    EXPECT_EQ(slices, row.slices);
  }
}

TEST(PlaybackThread, RequestsAndWaitsForEachLog) {
  struct Row {
    const char* what;
    std::vector<std::string> lines;
    std::int32_t start;
    Requests requests;
    Slices slices;
  };
  const std::string twoMarks = "ab" ESC "p:70mcd" ESC "p:900mef";
  const std::string notAMark = "a" ESC "px" ESC "[1m" ESC "p:60mb";
  const Row rows[] = {
      {"no marks: every line at once, nothing but the finish",
       {"one", "two", "three"},
       1,
       {finish(3)},
       {}},
      {"a mark at the very start: nothing shows before it",
       {ESC "p:120mhello"},
       0,
       {follow(1, ""), lineDone(ESC "p:120mhello"), finish(1)},
       {50, 50, 20}},
      {"two marks in a line: only the first is waited for",
       {twoMarks},
       0,
       {follow(1, "ab"), lineDone(twoMarks), finish(1)},
       {50, 20}},
      {"ESC p without ':' and a colour code are not marks",
       {notAMark},
       0,
       {follow(1, "a" ESC "px" ESC "[1m"), lineDone(notAMark), finish(1)},
       {50, 10}},
      {"unmarked lines count without a request",
       {"top", "x", "y" ESC "p:10mz", "w", "v" ESC "p:5mu", "t"},
       1,
       {follow(3, "y"), lineDone("y" ESC "p:10mz"), follow(5, "v"),
        lineDone("v" ESC "p:5mu"), finish(6)},
       {10, 5}},
      {"a log shorter than the view: the start is the end",
       {"a" ESC "p:100mb", "c"},
       2,
       {finish(2)},
       {}},
      {"an empty log", {}, 0, {finish(0)}, {}},
      {"a negative delay waits nothing",
       {"a" ESC "p:-5mb"},
       0,
       {follow(1, "a"), lineDone("a" ESC "p:-5mb"), finish(1)},
       {}},
      {"six digits still read; seven leave the 'm' outside the 10 bytes",
       {ESC "p:000070m", ESC "p:0000070m"},
       0,
       {follow(1, ""), lineDone(ESC "p:000070m"), follow(2, ""),
        lineDone(ESC "p:0000070m"), finish(2)},
       {50, 20}},
      {"a mark cut off by the line's end waits nothing",
       {"x" ESC "p:99"},
       0,
       {follow(1, "x"), lineDone("x" ESC "p:99"), finish(1)},
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const LogLineList lines = makeLines(row.lines);
    RecordingTiming rec;
    PlaybackQueue queue;
    playbackThread(lines, row.start, rec.stop, queue, rec.timing);
    EXPECT_EQ(drain(queue), row.requests);
    EXPECT_EQ(rec.slices, row.slices);
  }
}

TEST(PlaybackThread, ScaleTransformsTheDelayRead) {
  const LogLineList lines = makeLines({"a" ESC "p:400mb", "c" ESC "p:1234567m"});
  RecordingTiming rec;
  std::vector<std::int32_t> asked;
  rec.timing.scale = [&asked](std::int32_t ms) {
    asked.push_back(ms);
    return ms / 4;
  };
  PlaybackQueue queue;
  playbackThread(lines, 0, rec.stop, queue, rec.timing);
  EXPECT_EQ(asked, (std::vector<std::int32_t>{400, 0}));
  EXPECT_EQ(rec.slices, (Slices{50, 50}));
  EXPECT_EQ(drain(queue).size(), 5u);
}

// Times from stamps: each line shows whole, then the wait until the next
// line's time; a line the next follows at once shows with it, and marks
// are not read.
TEST(PlaybackThread, LineTimesWaitUntilTheNextLinesTime) {
  LogLineList lines = makeLines({"a", "b" ESC "p:900m", "c", "d", "e"});
  const std::int64_t times[] = {0, 120, 120, 220, 220};
  for (std::size_t i = 0; i < lines.count(); ++i)
    lines.setWord(i, line_word::make(ColorState{0, 7}, static_cast<std::uint64_t>(times[i])));
  RecordingTiming rec;
  PlaybackQueue queue;
  playbackThread(lines, 0, rec.stop, queue, rec.timing, PlaybackPace::kLineTimes);
  EXPECT_EQ(drain(queue), (Requests{follow(1, "a"), lineDone("a"), follow(3, "c"),
                                    lineDone("c"), finish(5)}));
  EXPECT_EQ(rec.slices, (Slices{50, 50, 20, 50, 50}));
}

TEST(PlaybackThread, ASeekGoesOnFromItsLineBackwardsOrForwards) {
  // Four marked lines of 200 ms. The seek comes in the second slice of a
  // wait (the replay may be paused then), ends that wait, shows every line
  // before its own whole and waits the next line's delay in full.
  const std::vector<std::string> texts = {"a" ESC "p:200mA", "b" ESC "p:200mB",
                                          "c" ESC "p:200mC", "d" ESC "p:200mD"};
  const LogLineList lines = makeLines(texts);
  struct Row {
    const char* what;
    std::int32_t start;
    std::int64_t seek;  // asked for in the second slice
    bool paused;
    Requests requests;
    std::size_t slices;  // each of 50 ms
  };
  const Row rows[] = {
      {"backwards to the first line",
       2,
       0,
       false,
       {follow(3, "c"), lineDone(texts[2]), follow(1, "a"), lineDone(texts[0]),
        follow(2, "b"), lineDone(texts[1]), follow(3, "c"), lineDone(texts[2]),
        follow(4, "d"), lineDone(texts[3]), finish(4)},
       2 + 4 * 4},
      {"forwards, while paused",
       0,
       2,
       true,
       {follow(1, "a"), lineDone(texts[0]), follow(2, texts[1]), lineDone(texts[1]),
        follow(3, "c"), lineDone(texts[2]), follow(4, "d"), lineDone(texts[3]),
        finish(4)},
       2 + 1 + 2 * 4},
      {"past the end: every line shown, the replay over",
       0,
       99,
       false,
       {follow(1, "a"), lineDone(texts[0]), follow(4, texts[3]), lineDone(texts[3]),
        finish(4)},
       2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    PlaybackControl control;
    RecordingTiming rec;
    rec.timing.control = &control;
    rec.timing.sleep = [&](std::int32_t ms) {
      rec.slices.push_back(ms);
      if (rec.slices.size() == 2) {
        control.paused = row.paused;
        control.seekLine = row.seek;
      }
      // A paused replay goes on once the seek is seen.
      if (rec.slices.size() == 3) control.paused = false;
    };
    PlaybackQueue queue;
    playbackThread(lines, row.start, rec.stop, queue, rec.timing);
    EXPECT_EQ(drain(queue), row.requests);
    EXPECT_EQ(control.seekLine.load(), -1);
    // The wait cut short by the seek took two slices; every later wait is
    // whole (200 ms: 50 four times), a paused slice counting nothing.
    EXPECT_EQ(rec.slices, Slices(row.slices, 50));
  }
}

TEST(PlaybackThread, StopDuringADelayCountsTheLineWaitedOn) {
  const std::string first = "a" ESC "p:200mb";
  const LogLineList lines = makeLines({"above", first, "plain", "c" ESC "p:100md", "e"});
  RecordingTiming rec;
  rec.stopAfter = 2;
  PlaybackQueue queue;
  playbackThread(lines, 1, rec.stop, queue, rec.timing);
  // The cut-short line still completes, and the lines after it are not read.
  EXPECT_EQ(drain(queue), (Requests{follow(2, "a"), lineDone(first), finish(2)}));
  EXPECT_EQ(rec.slices, (Slices{50, 50}));
}

TEST(PlaybackThread, StopBeforeTheFirstLineFinishesAtTheStart) {
  const LogLineList lines = makeLines({"a" ESC "p:10mb", "c", "d" ESC "p:10me"});
  RecordingTiming rec;
  rec.stop = true;
  PlaybackQueue queue;
  playbackThread(lines, 0, rec.stop, queue, rec.timing);
  EXPECT_EQ(drain(queue), (Requests{finish(0)}));
  EXPECT_TRUE(rec.slices.empty());
}

// A log of marked and unmarked lines whose delays, as read, are a few ms.
std::vector<std::string> mixedLog(std::size_t lineCount, std::mt19937& rng) {
  std::vector<std::string> texts;
  std::uniform_int_distribution<int> kind(0, 3);
  std::uniform_int_distribution<int> delay(0, 4);
  for (std::size_t i = 0; i < lineCount; ++i) {
    std::string t = "line " + std::to_string(i);
    if (kind(rng) != 0) t += ESC "p:" + std::to_string(delay(rng)) + "m after";
    texts.push_back(std::move(t));
  }
  return texts;
}

// What a playback from start asks for when it is never stopped.
Requests unstoppedRequests(const std::vector<std::string>& texts, std::int32_t start) {
  Requests expected;
  std::int32_t count = start;
  for (std::size_t k = static_cast<std::size_t>(start); k < texts.size(); ++k) {
    ++count;
    const std::size_t mark = texts[k].find(ESC "p:");
    if (mark == std::string::npos) continue;
    expected.push_back(follow(count, texts[k].substr(0, mark)));
    expected.push_back(lineDone(texts[k]));
  }
  expected.push_back(finish(count));
  return expected;
}

// The consumer side of the window: a thread woken through the queue's wake
// that takes everything pending and records it in order.
class WokenConsumer {
 public:
  WokenConsumer() : queue_([this] { wake(); }) {}

  PlaybackQueue& queue() { return queue_; }

  void start() {
    thread_ = std::thread([this] { run(); });
  }

  // Ends the consumer's thread and takes what it has not yet taken, as the
  // window does once the worker has been joined.
  Requests stopAndDrain() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    woken_.notify_one();
    thread_.join();
    Requests rest = drain(queue_);
    seen_.insert(seen_.end(), rest.begin(), rest.end());
    return seen_;
  }

  // Blocks until a kFinish has been taken; false if none came in time.
  bool waitForFinish(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    return finished_.wait_for(lock, limit, [this] { return sawFinish_; });
  }

  int wakes() const { return wakes_.load(); }

 private:
  void wake() {
    ++wakes_;
    {
      std::lock_guard lock(mutex_);
      pending_ = true;
    }
    woken_.notify_one();
  }

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      woken_.wait(lock, [this] { return pending_ || quit_; });
      if (quit_) return;
      pending_ = false;
      lock.unlock();
      Requests taken = drain(queue_);
      const bool finish = std::any_of(taken.begin(), taken.end(), [](const auto& r) {
        return r.kind == PlaybackRequest::Kind::kFinish;
      });
      seen_.insert(seen_.end(), taken.begin(), taken.end());
      lock.lock();
      if (finish) {
        sawFinish_ = true;
        finished_.notify_all();
      }
    }
  }

  PlaybackQueue queue_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable woken_;
  std::condition_variable finished_;
  bool pending_ = false;
  bool quit_ = false;
  bool sawFinish_ = false;
  std::atomic<int> wakes_{0};
  Requests seen_;  // the consumer thread's alone until it is joined
};

TEST(PlaybackThread, RunsToTheEndOnItsOwnThread) {
  std::mt19937 rng(7);
  const std::vector<std::string> texts = mixedLog(40, rng);
  const LogLineList lines = makeLines(texts);
  std::atomic<bool> stop{false};
  const PlaybackTiming timing;  // real sleeps, delays as read
  WokenConsumer consumer;
  consumer.start();
  std::thread worker = defaultThreadStarter()(
      [&] { playbackThread(lines, 3, stop, consumer.queue(), timing); });
  const bool finished = consumer.waitForFinish(std::chrono::seconds(20));
  worker.join();
  const Requests seen = consumer.stopAndDrain();
  ASSERT_TRUE(finished);
  EXPECT_EQ(seen, unstoppedRequests(texts, 3));
  EXPECT_EQ(consumer.wakes(), static_cast<int>(seen.size()));
}

// Checks a stopped playback's requests against the unstopped ones: a prefix
// of them that never ends between a kFollow and its kLineDone, then exactly
// one kFinish whose count lies between the last line asked for and the next
// marked line, which the worker never reached.
void expectStoppedPlayback(const Requests& seen, const Requests& full,
                           std::int32_t start) {
  ASSERT_FALSE(seen.empty());
  ASSERT_EQ(seen.back().kind, PlaybackRequest::Kind::kFinish);
  const std::size_t n = seen.size() - 1;
  ASSERT_LT(n, full.size());
  ASSERT_TRUE(std::equal(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(n),
                         full.begin()));
  ASSERT_EQ(n % 2, 0u) << "a kFollow without its kLineDone";
  const std::int32_t low = n == 0 ? start : seen[n - 2].count;
  const std::int32_t high =
      full[n].kind == PlaybackRequest::Kind::kFinish ? full[n].count : full[n].count - 1;
  EXPECT_GE(seen.back().count, low);
  EXPECT_LE(seen.back().count, high);
}

TEST(PlaybackThread, StartAndStopManyTimes) {
  constexpr int kRuns = 500;
  std::mt19937 rng(2024);
  const std::vector<std::string> texts = mixedLog(120, rng);
  const LogLineList lines = makeLines(texts);
  const auto lineCount = static_cast<std::int32_t>(texts.size());
  std::uniform_int_distribution<std::int32_t> startAt(0, lineCount);
  std::uniform_int_distribution<int> pauseUs(0, 3000);
  PlaybackTiming timing;
  // Delays of 0-4 ms as read, slept as 0-2 ms: short enough for many runs,
  // long enough that stops land both in a wait and between lines.
  timing.scale = [](std::int32_t ms) { return ms / 2; };
  std::chrono::steady_clock::duration slowestStop{};

  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE(run);
    const std::int32_t start = startAt(rng);
    std::atomic<bool> stop{false};
    WokenConsumer consumer;
    consumer.start();
    std::thread worker = defaultThreadStarter()(
        [&] { playbackThread(lines, start, stop, consumer.queue(), timing); });
    std::this_thread::sleep_for(std::chrono::microseconds(pauseUs(rng)));
    const auto stopAt = std::chrono::steady_clock::now();
    stop = true;
    worker.join();
    slowestStop = std::max(slowestStop, std::chrono::steady_clock::now() - stopAt);
    const Requests seen = consumer.stopAndDrain();
    expectStoppedPlayback(seen, unstoppedRequests(texts, start), start);
    if (HasFatalFailure() || HasNonfatalFailure()) break;
  }
  RecordProperty(
      "slowest_stop_us",
      static_cast<int>(
          std::chrono::duration_cast<std::chrono::microseconds>(slowestStop).count()));
}

}  // namespace
}  // namespace kesh
