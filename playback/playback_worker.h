// Timed playback: the worker that reveals a log's lines at the pace its RMA
// marks recorded, and the queue through which it hands its requests to the
// thread that shows them. Nothing here knows about windows: the window and
// keshlog-cli play are two consumers of the same requests.
#pragma once

#include <atomic>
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
  void Push(PlaybackRequest request);
  std::deque<PlaybackRequest> TakeAll();

 private:
  std::mutex mutex_;
  std::deque<PlaybackRequest> pending_;
  std::function<void()> wake_;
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
};

// Waits out a playback's delays against absolute deadlines: each wait ends
// at the start plus every delay so far, so the time a sleep oversleeps, or a
// line takes to hand over, comes off the next wait instead of adding up over
// a long replay. A wait sleeps in slices of at most 50 ms and returns early
// once stop is set; a delay below 1 waits nothing.
class PlaybackPacer {
 public:
  // The replay starts now.
  explicit PlaybackPacer(const PlaybackTiming& timing);

  void Wait(std::int32_t delayMs, const std::atomic<bool>& stop);

 private:
  std::int64_t NowUs() const;
  void SleepUs(std::int64_t us);

  const PlaybackTiming& timing_;
  std::int64_t sleptUs_ = 0;  // the clock of a sleep without a clock of its own
  std::int64_t deadlineUs_ = 0;
};

// One wait of delayMs from now, as the first wait of a replay.
void WaitDelay(std::int32_t delayMs, const std::atomic<bool>& stop,
               const PlaybackTiming& timing);

// The worker's body: reveals lines from start (0-based, the first hidden
// line) to the end of lines, or until stop is set, and ends with kFinish.
void PlaybackThread(const LogLineList& lines, std::int32_t start,
                    const std::atomic<bool>& stop, PlaybackQueue& queue,
                    const PlaybackTiming& timing);

// Starts a thread; may throw std::system_error. Injectable so that a test can
// make the start fail.
using ThreadStarter = std::function<std::thread(std::function<void()>)>;
ThreadStarter DefaultThreadStarter();

}  // namespace kesh
