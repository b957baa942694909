#include "playback/playback_worker.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <string_view>
#include <utility>

#include "document/escape_codes.h"

namespace kesh {

namespace {

constexpr std::string_view kRmaIntro{"\x1bp:", 3};

// Playback reads a mark's delay from 10 bytes, two fewer than the line index
// does: a 7-digit delay leaves no room for its 'm' and reads as 0.
constexpr std::size_t kPlaybackMarkWindow = 10;

// A stop request is noticed between slices, so this bounds the stop latency.
constexpr std::int64_t kSliceUs = 50'000;

using SteadyClock = std::chrono::steady_clock;

std::int64_t steadyNowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             SteadyClock::now().time_since_epoch())
      .count();
}

}  // namespace

PlaybackPacer::PlaybackPacer(const PlaybackTiming& timing)
    : timing_(timing), lastNowUs_(nowUs()) {}

std::int64_t PlaybackPacer::nowUs() const {
  if (timing_.nowUs) return timing_.nowUs();
  if (timing_.sleep) return sleptUs_;
  return steadyNowUs();
}

void PlaybackControl::changed() {
  {
    std::lock_guard lock(mutex_);
    ++generation_;
  }
  changed_.notify_all();
}

std::uint64_t PlaybackControl::generation() {
  std::lock_guard lock(mutex_);
  return generation_;
}

void PlaybackControl::sleepUnlessChanged(std::int64_t us, std::uint64_t seen) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, std::chrono::microseconds(us),
                    [this, seen] { return generation_ != seen; });
}

void PlaybackPacer::sleepUs(std::int64_t us, std::uint64_t seen) {
  if (timing_.sleep) {
    // Whole milliseconds, rounded up: waking early would only cost one more
    // slice.
    timing_.sleep(static_cast<std::int32_t>((us + 999) / 1000));
    sleptUs_ += us;
  } else if (timing_.control != nullptr) {
    timing_.control->sleepUnlessChanged(us, seen);
  } else {
    std::this_thread::sleep_until(
        SteadyClock::time_point(std::chrono::microseconds(steadyNowUs() + us)));
  }
}

void PlaybackPacer::advance(std::int32_t speedPercent, bool paused) {
  const std::int64_t now = nowUs();
  if (!paused) replayUs_ += (now - lastNowUs_) * speedPercent / 100;
  lastNowUs_ = now;
}

void PlaybackPacer::wait(std::int32_t delayMs, const std::atomic<bool>& stop) {
  if (delayMs < 1) return;
  PlaybackControl* control = timing_.control;
  deadlineUs_ += std::int64_t{delayMs} * 1000;
  std::int64_t waitedUs = 0;  // real time of this wait, pauses left out
  // The time since the last wait (handing over a line) ran at the speed of now.
  advance(control != nullptr ? std::clamp(control->speedPercent.load(), 1, 100'000) : 100,
          control != nullptr && control->paused.load());
  while (!stop.load()) {
    const std::uint64_t seen = control != nullptr ? control->generation() : 0;
    const std::int32_t speed =
        control != nullptr ? std::clamp(control->speedPercent.load(), 1, 100'000) : 100;
    const bool paused = control != nullptr && control->paused.load();
    const std::int64_t longestUs =
        control != nullptr ? control->longestWaitMs.load() * 1000 : 0;
    bool skipped = false;
    if (control != nullptr) {
      std::int32_t skips = control->skips.load();
      while (skips > 0 && !control->skips.compare_exchange_weak(skips, skips - 1)) {
      }
      skipped = skips > 0;
    }
    if (control != nullptr && control->seekLine.load() >= 0) return;
    if (skipped || (longestUs > 0 && waitedUs >= longestUs)) {
      replayUs_ = std::max(replayUs_, deadlineUs_);  // the rest is passed over
      return;
    }
    const std::int64_t left = deadlineUs_ - replayUs_;
    if (left <= 0) return;  // behind: the next line is due already
    std::int64_t sliceUs = paused ? kSliceUs : (left * 100 + speed - 1) / speed;
    if (longestUs > 0 && !paused) sliceUs = std::min(sliceUs, longestUs - waitedUs);
    const std::int64_t before = nowUs();
    sleepUs(std::min(sliceUs, kSliceUs), seen);
    if (!paused) waitedUs += nowUs() - before;
    advance(speed, paused);
  }
}

PlaybackQueue::PlaybackQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

void PlaybackQueue::push(PlaybackRequest request) {
  {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(request));
  }
  // Outside the lock: the consumer woken here takes the same mutex at once.
  if (wake_) wake_();
}

std::deque<PlaybackRequest> PlaybackQueue::takeAll() {
  std::deque<PlaybackRequest> taken;
  std::lock_guard lock(mutex_);
  taken.swap(pending_);
  return taken;
}

void waitDelay(std::int32_t delayMs, const std::atomic<bool>& stop,
               const PlaybackTiming& timing) {
  PlaybackPacer(timing).wait(delayMs, stop);
}

void playbackThread(const LogLineList& lines, std::int32_t start,
                    const std::atomic<bool>& stop, PlaybackQueue& queue,
                    const PlaybackTiming& timing, PlaybackPace pace) {
  // The window never passes a negative start; should one come, nothing above
  // the first line is read.
  std::int32_t revealed = start < 0 ? 0 : start;
  const auto count = static_cast<std::int64_t>(lines.count());
  PlaybackPacer pacer(timing);
  PlaybackControl* control = timing.control;
  std::int64_t k = revealed;
  while (!stop.load()) {
    if (control != nullptr) {
      if (const std::int64_t seek = control->seekLine.exchange(-1); seek >= 0) {
        k = std::min(seek, count);
        revealed = static_cast<std::int32_t>(k);
        // The lines before it show whole, each in the colours it has there.
        if (k > 0) {
          const std::string last(lines.line(static_cast<std::size_t>(k - 1)));
          queue.push({PlaybackRequest::Kind::kFollow, revealed, last});
          queue.push({PlaybackRequest::Kind::kLineDone, 0, last});
        }
        pacer.restart();
      }
    }
    if (k >= count) break;
    const std::string_view line = lines.line(static_cast<std::size_t>(k));
    ++k;
    if (pace == PlaybackPace::kLineTimes) {
      ++revealed;
      // A line the next one follows at once shows with it.
      if (k == count) continue;
      const std::int64_t step =
          line_word::timeOf(lines.word(static_cast<std::size_t>(k))) -
          line_word::timeOf(lines.word(static_cast<std::size_t>(k - 1)));
      if (step <= 0) continue;
      queue.push({PlaybackRequest::Kind::kFollow, revealed, std::string(line)});
      auto delayMs = static_cast<std::int32_t>(
          std::min<std::int64_t>(step, std::numeric_limits<std::int32_t>::max()));
      if (timing.scale) delayMs = timing.scale(delayMs);
      pacer.wait(delayMs, stop);
      queue.push({PlaybackRequest::Kind::kLineDone, 0, std::string(line)});
      continue;
    }
    const std::size_t mark = line.find(kRmaIntro);
    ++revealed;
    // A line without a mark costs nothing: it shows with the next marked line.
    if (mark == std::string_view::npos) continue;
    queue.push(
        {PlaybackRequest::Kind::kFollow, revealed, std::string(line.substr(0, mark))});
    std::int32_t delayMs = rmaDelay(line.substr(mark, kPlaybackMarkWindow));
    if (timing.scale) delayMs = timing.scale(delayMs);
    pacer.wait(delayMs, stop);
    queue.push({PlaybackRequest::Kind::kLineDone, 0, std::string(line)});
  }
  queue.push({PlaybackRequest::Kind::kFinish, revealed, {}});
}

ThreadStarter defaultThreadStarter() {
  return [](std::function<void()> body) { return std::thread(std::move(body)); };
}

}  // namespace kesh
