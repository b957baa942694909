// Timed playback: the worker that reveals a log's lines at the pace its RMA
// marks recorded, and the queue through which it hands its requests to the
// thread that shows them. Nothing here knows about windows: the window and
// keshlog-cli play are two consumers of the same requests.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "document/log_lines.h"

namespace kesh {

// What the worker asks the consumer to do, in the order it asks.
struct PlaybackRequest {
  enum class Kind { kFollow, kLineDone, kFinish };
  Kind kind = Kind::kFinish;
  std::int32_t count = 0;  // kFollow, kFinish: lines revealed so far
  std::string text;        // kFollow: the line before its first mark;
                           // kLineDone: the whole raw line
  friend bool operator==(const PlaybackRequest&, const PlaybackRequest&) = default;
};

// A mutex-guarded FIFO. The worker pushes and never waits for the consumer;
// wake (if set) is called after every push, on the worker's thread, to tell
// the consumer that something is pending. The consumer takes everything
// pending at once and performs it in order.
class PlaybackQueue {
 public:
  explicit PlaybackQueue(std::function<void()> wake = {});
  void push(PlaybackRequest request);
  std::deque<PlaybackRequest> takeAll();

 private:
  std::mutex mutex_;
  std::deque<PlaybackRequest> pending_;
  std::function<void()> wake_;
};

// What the viewer may change while a replay runs. The worker reads it
// between slices of its waits; Changed() wakes a worker that sleeps, so a
// change reaches the wait in progress at once.
struct PlaybackControl {
  // How fast the replay runs, in percent of the recorded pace (25 is a
  // quarter, 1600 sixteen times as fast).
  std::atomic<std::int32_t> speedPercent{100};
  // The longest any one wait lasts, in ms of real time; 0: no limit.
  std::atomic<std::int64_t> longestWaitMs{0};
  // While set the replay stands still; the time paused is not counted.
  std::atomic<bool> paused{false};
  // Each request ends the wait in progress (or the next one) at once.
  std::atomic<std::int32_t> skips{0};
  // The replay goes on from this 0-based line, the lines before it shown
  // (a seek, backwards too); -1 when none is asked for. It ends the wait in
  // progress.
  std::atomic<std::int64_t> seekLine{-1};

  // To be called after every change.
  void changed();
  // Sleeps up to us microseconds, or until Changed() is called after the
  // generation seen was read.
  void sleepUnlessChanged(std::int64_t us, std::uint64_t seen);
  std::uint64_t generation();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t generation_ = 0;
};

// How delays are waited: the sleep primitive and the clock it is measured by
// (tests replace them), and the transform keshlog-cli applies (speed factor,
// cap). The window uses the defaults: real sleeps on the steady clock, delays
// as read. A test that replaces sleep but not now gets a clock that moves by
// exactly what sleep was asked for.
struct PlaybackTiming {
  std::function<void(std::int32_t ms)> sleep;       // default: a real sleep
  std::function<std::int64_t()> nowUs;              // default: the steady clock
  std::function<std::int32_t(std::int32_t)> scale;  // default: identity
  PlaybackControl* control = nullptr;               // default: none
};

// Waits out a playback's delays against absolute deadlines: each wait ends
// at the start plus every delay so far, so the time a sleep oversleeps, or a
// line takes to hand over, comes off the next wait instead of adding up over
// a long replay. A wait sleeps in slices of at most 50 ms and returns early
// once stop is set; a delay below 1 waits nothing.
//
// With a control the deadlines are on the replay's own clock, which runs at
// the chosen speed and stands still while paused; a wait that is skipped, or
// cut short by the longest wait, moves that clock on to its deadline, so the
// waits after it keep their length.
class PlaybackPacer {
 public:
  // The replay starts now.
  explicit PlaybackPacer(const PlaybackTiming& timing);

  void wait(std::int32_t delayMs, const std::atomic<bool>& stop);
  // After a seek: the next wait is counted from now, in full.
  void restart() { deadlineUs_ = replayUs_; }

 private:
  std::int64_t nowUs() const;
  void sleepUs(std::int64_t us, std::uint64_t seen);
  // Moves the replay's clock on by the real time since the last look.
  void advance(std::int32_t speedPercent, bool paused);

  const PlaybackTiming& timing_;
  std::int64_t sleptUs_ = 0;  // the clock of a sleep without a clock of its own
  std::int64_t lastNowUs_ = 0;
  std::int64_t replayUs_ = 0;    // the replay's clock
  std::int64_t deadlineUs_ = 0;  // on the replay's clock
};

// One wait of delayMs from now, as the first wait of a replay.
void waitDelay(std::int32_t delayMs, const std::atomic<bool>& stop,
               const PlaybackTiming& timing);

// What a replay waits for: the delays of the RMA marks in the lines, or the
// times in the lines' words (times from stamps), each line shown whole
// and followed by the wait until the next line's time.
enum class PlaybackPace { kMarks, kLineTimes };

// The worker's body: reveals lines from start (0-based, the first hidden
// line) to the end of lines, or until stop is set, and ends with kFinish.
// A seek the control asks for shows the lines before its line at once (a
// kFollow and a kLineDone of the line before it) and goes on from there.
void playbackThread(const LogLineList& lines, std::int32_t start,
                    const std::atomic<bool>& stop, PlaybackQueue& queue,
                    const PlaybackTiming& timing, PlaybackPace pace = PlaybackPace::kMarks);

// Starts a thread; may throw std::system_error. Injectable so that a test can
// make the start fail.
using ThreadStarter = std::function<std::thread(std::function<void()>)>;
ThreadStarter defaultThreadStarter();

}  // namespace kesh
