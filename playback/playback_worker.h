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

// How delays are waited: the sleep primitive (tests and the stop-latency
// benchmark may replace it) and the transform keshlog-cli applies (speed
// factor, cap). The window uses the defaults: real sleeps, delays as read.
struct PlaybackTiming {
  std::function<void(std::int32_t ms)> sleep;  // default: std::this_thread::sleep_for
  std::function<std::int32_t(std::int32_t)> scale;  // default: identity
};

// Sleeps delayMs in 50 ms slices, returning early once stop is set; a delay
// below 1 waits nothing.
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
