// keshlog-cli play: the log replayed at the pace of its timing marks, or of
// the time stamps its lines carry.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "cli/common.h"
#include "cli/play_keys.h"
#include "cli/term_pass.h"
#include "document/escape_codes.h"
#include "playback/playback_worker.h"

namespace kesh_cli {

namespace {

struct PlayOptions {
  double speed = 1.0;
  std::optional<std::int32_t> maxWaitMs;
  std::int64_t from = 1;
  std::optional<kesh::Timing> timing;
  std::string path;
};

// Reads play's arguments; on a mistake, returns what is wrong.
std::optional<std::string> parsePlayArguments(int argc, char** argv,
                                              PlayOptions& options) {
  bool havePath = false;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.size() < 2 || arg.substr(0, 2) != "--") {
      if (havePath) return "too many arguments";
      options.path = arg;
      havePath = true;
      continue;
    }
    std::string_view name = arg;
    std::optional<std::string_view> value;
    if (const std::size_t equals = arg.find('='); equals != std::string_view::npos) {
      name = arg.substr(0, equals);
      value = arg.substr(equals + 1);
    }
    if (name != "--speed" && name != "--max-wait" && name != "--from" && name != "--timing")
      return "unknown option '" + std::string(name) + "'";
    if (!value) {
      if (i + 1 == argc) return std::string(name) + " needs a value";
      value = argv[++i];
    }
    if (name == "--speed") {
      const auto speed = parseNumber<double>(*value);
      if (!speed) return "--speed takes a number, 0 or more";
      options.speed = *speed;
    } else if (name == "--timing") {
      options.timing = kesh::parseTiming(*value);
      if (!options.timing) return "--timing takes marks, stamps or none";
    } else if (name == "--max-wait") {
      options.maxWaitMs = parseNumber<std::int32_t>(*value);
      if (!options.maxWaitMs) return "--max-wait takes whole milliseconds, 0 or more";
    } else {
      const auto from = parseNumber<std::int64_t>(*value);
      if (!from || *from < 1) return "--from takes a line number, 1 or more";
      options.from = *from;
    }
  }
  if (!havePath) return "a file is needed";
  return std::nullopt;
}

// The wait for a mark's delay: delay / speed, rounded, and no more than the
// cap; a speed of 0 waits nothing.
std::int32_t scaleDelay(std::int32_t delayMs, double speed,
                        std::optional<std::int32_t> maxWaitMs) {
  if (speed == 0) return 0;
  constexpr double kLow = std::numeric_limits<std::int32_t>::min();
  constexpr double kHigh = std::numeric_limits<std::int32_t>::max();
  const double scaled = std::clamp(std::round(delayMs / speed), kLow, kHigh);
  const auto waitMs = static_cast<std::int32_t>(scaled);
  return maxWaitMs ? std::min(waitMs, *maxWaitMs) : waitMs;
}

// Set by Ctrl+C (or Ctrl+\\, SIGTERM, SIGHUP) and polled by the worker between
// its 50 ms sleeps.
std::atomic<bool> gStopPlayback{false};
std::atomic<int> gStopSignal{0};

// The stopping signals are blocked in every thread and taken by one thread of
// their own with sigtimedwait, so no handler runs inside another thread's wait
// and a stop never depends on which thread the kernel picks.
class StopSignals {
 public:
  StopSignals() {
    sigemptyset(&set_);
    for (const int number : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) sigaddset(&set_, number);
    ::pthread_sigmask(SIG_BLOCK, &set_, nullptr);
    waiter_ = std::thread([this] {
      while (!done_.load()) {
        const timespec slice{0, 50'000'000};
        const int number = ::sigtimedwait(&set_, nullptr, &slice);
        if (number > 0) {
          gStopSignal.store(number);
          gStopPlayback.store(true);
        }
      }
    });
  }
  // The signals stay blocked: the process ends soon after, and a second
  // Ctrl+C must not cut off the colours' reset.
  ~StopSignals() {
    done_.store(true);
    waiter_.join();
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  sigset_t set_{};
  std::atomic<bool> done_{false};
  std::thread waiter_;
};

// Writes what the worker reveals. The worker speaks only of lines it waits
// on (marked ones, or with times from stamps those the next line's time
// follows later), so the lines before each of them come out with it. Every
// line is written with its marks removed and ends in CR LF, as the log
// stores it; written whole, the output is the log without its marks. A log
// read as terminal output keeps only its colours and cursor-forwards (as
// blanks) and starts in the style of its first line.
class PlayPrinter {
 public:
  // The text goes to a terminal in UTF-8; into a pipe or a file the bytes
  // stay the log's own.
  PlayPrinter(const kesh::LogDocument& doc, std::size_t first)
      : lines_(doc.logLines()),
        next_(first),
        toUtf8_(doc.codePage() != kesh::CodePage::kUtf8 && ::isatty(STDOUT_FILENO) == 1),
        page_(doc.codePage()),
        passOn_(doc.dialect() == kesh::Dialect::kAnsi) {
    if (!passOn_) return;
    if (const kesh::TermStyle style = doc.lineStyle(static_cast<std::int64_t>(first));
        !style.isDefault())
      writeOutput(kesh::sgrOf(style));
  }

  // Line count - 1 begins: its text before its first mark.
  void follow(std::int32_t count, std::string_view before) {
    const std::size_t shown = revealed(count);
    if (open_ || shown <= next_) return;  // out of order: nothing sane to show
    const std::size_t line = shown - 1;
    wholeLinesUpTo(line);
    stripped_.clear();
    kesh::stripRmaTo(lines_.line(line), stripped_);
    // Removing the mark may join a trailing ESC or "ESC p" of the text before
    // it into a further mark, which then goes too. Write only what the
    // stripped line keeps, so that the line comes out the same either way.
    shown_ = static_cast<std::size_t>(
        std::mismatch(before.begin(), before.end(), stripped_.begin(), stripped_.end())
            .first -
        before.begin());
    if (passOn_) {
      scratch_.swap(stripped_);
      stripped_.clear();
      shown_ = appendPassedOn(scratch_, stripped_, shown_);
    }
    write(std::string_view(stripped_).substr(0, shown_));
    open_ = true;
  }

  // The delay of the open line has passed: the rest of it.
  void lineDone() {
    if (!open_) return;
    write(std::string_view(stripped_).substr(shown_));
    write("\r\n");
    open_ = false;
    ++next_;
  }

  // The worker has ended with count lines revealed, the open one included.
  void finish(std::int32_t count) {
    lineDone();
    wholeLinesUpTo(revealed(count));
  }

 private:
  std::size_t revealed(std::int32_t count) const {
    return std::min(static_cast<std::size_t>(std::max(count, 0)), lines_.count());
  }

  void wholeLinesUpTo(std::size_t end) {
    for (; next_ < end; ++next_) {
      scratch_.clear();
      kesh::stripRmaTo(lines_.line(next_), scratch_);
      if (passOn_) {
        passed_.clear();
        appendPassedOn(scratch_, passed_);
        scratch_.swap(passed_);
      }
      scratch_ += "\r\n";
      write(scratch_);
    }
  }

  void write(std::string_view bytes) {
    if (toUtf8_) {
      utf8_.clear();
      kesh::appendUtf8(bytes, page_, utf8_);
      bytes = utf8_;
    }
    writeOutput(bytes);
  }

  const kesh::LogLineList& lines_;
  std::size_t next_;  // the first line not yet written in full
  const bool toUtf8_;
  const kesh::CodePage page_;
  const bool passOn_;  // the terminal reading: the codes are passed on
  std::string utf8_;
  bool open_ = false;      // line next_ is written up to its first mark
  std::string stripped_;   // the open line without its marks (passed on)
  std::size_t shown_ = 0;  // bytes of stripped_ written so far
  std::string scratch_;
  std::string passed_;
};

int play(const PlayOptions& options) {
  kesh::LogDocument doc;
  if (options.timing) doc.setTiming(*options.timing);
  if (!load(doc, options.path)) return kCannotOpen;
  const kesh::LogLineList& lines = doc.logLines();
  const auto first = static_cast<std::size_t>(
      std::min<std::uint64_t>(static_cast<std::uint64_t>(options.from - 1),
                              std::min<std::uint64_t>(lines.count(), INT32_MAX)));

  // Whatever ends the playback, the terminal gets its colours back.
  std::optional<StopSignals> stopSignals;
  try {
    stopSignals.emplace();
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "keshlog-cli: cannot start the playback: %s\n", error.what());
    return 1;
  }

  std::mutex mutex;
  std::condition_variable woken;
  bool pending = false;
  kesh::PlaybackQueue queue([&] {
    {
      std::lock_guard lock(mutex);
      pending = true;
    }
    woken.notify_one();
  });
  kesh::PlaybackTiming timing;
  timing.scale = [&options](std::int32_t delayMs) {
    return scaleDelay(delayMs, options.speed, options.maxWaitMs);
  };
  // On a terminal the keys pause, change the speed, skip a wait or stop.
  kesh::PlaybackControl control;
  timing.control = &control;
  std::optional<kesh::PlayKeys> keys;
  keys.emplace(control, gStopPlayback);
  // Times from stamps are in the words alone: each line shows whole, then
  // waits for the next one's time.
  const kesh::PlaybackPace pace = doc.timeSource() == kesh::TimeSource::kMarks
                                      ? kesh::PlaybackPace::kMarks
                                      : kesh::PlaybackPace::kLineTimes;
  std::thread worker;
  try {
    worker = kesh::defaultThreadStarter()([&] {
      kesh::playbackThread(lines, static_cast<std::int32_t>(first), gStopPlayback, queue,
                           timing, pace);
    });
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "keshlog-cli: cannot start the playback: %s\n", error.what());
    return 1;
  }

  PlayPrinter printer(doc, first);
  bool finished = false;
  bool writeFailed = false;
  while (!finished) {
    {
      std::unique_lock lock(mutex);
      woken.wait(lock, [&] { return pending; });
      pending = false;
    }
    for (const kesh::PlaybackRequest& request : queue.takeAll()) {
      switch (request.kind) {
        case kesh::PlaybackRequest::Kind::kFollow:
          printer.follow(request.count, request.text);
          break;
        case kesh::PlaybackRequest::Kind::kLineDone:
          printer.lineDone();
          break;
        case kesh::PlaybackRequest::Kind::kFinish:
          printer.finish(request.count);
          finished = true;
          break;
      }
    }
    // A reader that has gone away gets no more: stop the worker early.
    if (!writeFailed && (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)) {
      writeFailed = true;
      gStopPlayback.store(true);
    }
  }
  worker.join();
  const bool quit = keys->quit();
  keys.reset();  // the terminal's own mode again
  if (writeFailed) {
    outputWritten();
    return kCannotWrite;
  }
  if (gStopPlayback.load()) {
    // The log may have left a colour on; give the terminal back plain.
    std::fputs("\x1b[0m", stdout);
    if (!outputWritten()) return kCannotWrite;
    return quit ? 0 : kInterruptedBase + gStopSignal.load();
  }
  return 0;
}

}  // namespace

int play(int argc, char** argv) {
  PlayOptions options;
  if (const auto problem = parsePlayArguments(argc, argv, options))
    return usage(problem->c_str());
  return play(options);
}

}  // namespace kesh_cli
