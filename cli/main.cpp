// keshlog-cli: the log core without a window, for scripts, tests and
// benchmarks.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#include "cli/play_keys.h"
#include "cli/tail.h"
#include "document/clock_format.h"
#include "document/code_page.h"
#include "document/escape_codes.h"
#include "document/file_write.h"
#include "document/log_document.h"
#include "document/log_reader.h"
#include "document/strip_lines.h"
#include "document/view_state.h"
#include "export/html_export.h"
#include "playback/playback_worker.h"
#include "search/search_engine.h"

namespace {

constexpr int kUsageError = 2;
constexpr int kCannotOpen = 2;
constexpr int kCannotWrite = 2;        // the output could not be written, by any command
constexpr int kRewriteFailed = 2;      // html and strip: OUT could not be written
constexpr int kInterruptedBase = 128;  // + the signal's number, as a shell reports it

constexpr const char* kUsage =
    "usage: keshlog-cli COMMAND [OPTIONS] FILE\n"
    "\n"
    "Reads a MUD session log and prints what the viewer knows of it.\n"
    "\n"
    "commands:\n"
    "  info FILE    the log's size, widths, header time and running time\n"
    "  index FILE   one line per log line: N TIME BOLD COLOUR\n"
    "               (line number, start time in ms from the log's start,\n"
    "               colour state at the line's start)\n"
    "  play [--speed F] [--max-wait MS] [--from N] FILE\n"
    "               replays the log at the pace of its timing marks, colours\n"
    "               and all, with the marks removed; Ctrl+C stops it; on a\n"
    "               terminal Space pauses, + and - change the speed, Right\n"
    "               skips the wait, q stops\n"
    "               --speed F     F times as fast (default 1; 0: no waits)\n"
    "               --max-wait MS wait at most MS milliseconds per mark\n"
    "               --from N      start at line N (default 1)\n"
    "  find [--regex] [--case] [--raw] [--fight] [--from N] [--all] PATTERN FILE\n"
    "               the window's Find: prints each hit as LINE:START:END, a tab\n"
    "               and the line as searched, in UTF-8; exits 0 when something\n"
    "               was found, 1 when nothing was\n"
    "               --regex  PATTERN is a regular expression\n"
    "               --case   match case (ignored by default)\n"
    "               --raw    search the lines with their codes, as raw view does\n"
    "               --fight  the fight words of Search fight (no PATTERN)\n"
    "               --from N start at line N (default 1)\n"
    "               --all    every hit, each search from the line after the last\n"
    "  html [--force] IN OUT\n"
    "               writes the HTML page of the log IN to OUT, as the window's\n"
    "               Save as does with the HTML file type\n"
    "  strip --rma|--ansi|--codes [--force] IN OUT\n"
    "               writes IN to OUT without its timing marks, its colour\n"
    "               sequences or both, every line followed by CR LF\n"
    "               (OUT may be IN: the old file is replaced only once the\n"
    "               new one is whole)\n"
    "               --force  when OUT is IN and IN changed since it was read\n"
    "                        (a client still logging into it), write anyway,\n"
    "                        into the file itself, losing what was added;\n"
    "                        without it such a file is left as it is (exit 2)\n"
    "  tail [-n N] [-f] FILE\n"
    "               the last N lines (default 10) with their colours and\n"
    "               without timing marks; -f goes on printing the lines\n"
    "               appended to FILE until Ctrl+C (exit 130)\n"
    "\n"
    "options:\n"
    "  --encoding NAME  (any command) read the log in this code page instead\n"
    "               of the one detected: windows-1251, koi8-r, cp866,\n"
    "               windows-1252 or utf-8; find's PATTERN, typed in UTF-8,\n"
    "               is converted to it\n"
    "  --help       show this help and exit\n"
    "  --version    show the version and exit\n";

// --encoding, taken out of the arguments before a command reads them.
std::optional<kesh::CodePage> gEncoding;

// The code page of a log: the one forced, else the one its bytes suggest.
kesh::CodePage pageOf(std::string_view bytes) {
  return gEncoding ? *gEncoding : kesh::detectCodePage(bytes);
}

// Whether everything written to standard output reached it: a full disk, a
// closed descriptor or a reader gone all count. Reports a failure.
bool outputWritten() {
  errno = 0;
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return true;
  const int error = errno != 0 ? errno : EIO;
  std::fprintf(stderr, "keshlog-cli: cannot write the output: %s\n",
               std::strerror(error));
  return false;
}

int usage(const char* problem) {
  if (problem != nullptr) std::fprintf(stderr, "keshlog-cli: %s\n", problem);
  std::fputs(kUsage, stderr);
  return kUsageError;
}

bool load(kesh::LogDocument& doc, kesh::ViewState& view, const std::string& path) {
  std::string whyNot;
  doc.forceCodePage(gEncoding);
  if (doc.loadLog(path, view, &whyNot)) return true;
  std::fprintf(stderr, "keshlog-cli: %s\n",
               kesh::openFailureMessage(path, whyNot).c_str());
  return false;
}

// The lines alone, for the commands that need no line index.
bool loadLines(kesh::LogLineList& lines, const std::string& path) {
  std::string whyNot;
  if (kesh::readLogLines(path, lines, whyNot)) return true;
  std::fprintf(stderr, "keshlog-cli: %s\n",
               kesh::openFailureMessage(path, whyNot).c_str());
  return false;
}

void printInfo(const kesh::LogDocument& doc, const std::string& path) {
  std::printf("file: %s\n", path.c_str());
  std::printf("lines: %zu\n", doc.lineCount());
  std::printf("bytes: %lld\n", static_cast<long long>(doc.totalBytes()));
  std::printf("rma_bytes: %lld\n", static_cast<long long>(doc.rmaBytes()));
  std::printf("ansi_bytes: %lld\n", static_cast<long long>(doc.ansiBytes()));
  std::printf("max_raw_width: %d\n", doc.maxRawWidth());
  std::printf("max_clean_width: %d\n", doc.maxCleanWidth());
  const std::string_view encoding = kesh::codePageCharset(doc.getCodePage());
  std::printf("encoding: %.*s\n", static_cast<int>(encoding.size()), encoding.data());
  std::printf("start_time_ms: %lld\n", static_cast<long long>(doc.startTimeMs()));
  std::printf("total_time_ms: %lld\n", static_cast<long long>(doc.totalTimeMs()));
  std::printf("length: %s\n", kesh::formatLength(doc.totalTimeMs() / 1000).c_str());
}

// Appends the decimal form of value to out.
char* appendNumber(char* out, long long value) {
  char digits[24];
  int n = 0;
  const bool negative = value < 0;
  unsigned long long v = negative ? 0ull - static_cast<unsigned long long>(value)
                                  : static_cast<unsigned long long>(value);
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  if (negative) *out++ = '-';
  while (n > 0) *out++ = digits[--n];
  return out;
}

void printIndex(const kesh::LogDocument& doc) {
  // Millions of lines: format by hand into a large buffer.
  static char buffer[1 << 16];
  char* out = buffer;
  const std::size_t count = doc.lineCount();
  for (std::size_t i = 0; i < count; ++i) {
    if (out > buffer + sizeof buffer - 80) {
      const auto size = static_cast<std::size_t>(out - buffer);
      if (std::fwrite(buffer, 1, size, stdout) != size) return;  // reported at the end
      out = buffer;
    }
    const auto index = static_cast<std::int64_t>(i);
    const kesh::ColorState state = doc.lineAttr(index);
    out = appendNumber(out, static_cast<long long>(i) + 1);
    *out++ = ' ';
    out = appendNumber(out, doc.lineTime(index));
    *out++ = ' ';
    out = appendNumber(out, state.bold);
    *out++ = ' ';
    out = appendNumber(out, state.color);
    *out++ = '\n';
  }
  std::fwrite(buffer, 1, static_cast<std::size_t>(out - buffer), stdout);
}

// keshlog-cli play ---------------------------------------------------------

struct PlayOptions {
  double speed = 1.0;
  std::optional<std::int32_t> maxWaitMs;
  std::int64_t from = 1;
  std::string path;
};

// A number as the options take it: digits (and for the speed a fraction or an
// exponent) with nothing before or after, so that "-1", " 2" and "3x" fail.
template <typename T>
std::optional<T> parseNumber(std::string_view text) {
  if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
  T value{};
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end) return std::nullopt;
  if constexpr (std::is_floating_point_v<T>) {
    if (!std::isfinite(value)) return std::nullopt;
  }
  return value;
}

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
    if (name != "--speed" && name != "--max-wait" && name != "--from")
      return "unknown option '" + std::string(name) + "'";
    if (!value) {
      if (i + 1 == argc) return std::string(name) + " needs a value";
      value = argv[++i];
    }
    if (name == "--speed") {
      const auto speed = parseNumber<double>(*value);
      if (!speed) return "--speed takes a number, 0 or more";
      options.speed = *speed;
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

// Set by Ctrl+C (or SIGTERM, SIGHUP) and polled by the worker between its
// 50 ms sleeps. A signal handler may only store to a lock-free atomic.
std::atomic<bool> gStopPlayback{false};
std::atomic<int> gStopSignal{0};
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

void onInterrupt(int number) {
  gStopSignal.store(number);
  gStopPlayback.store(true);
}

// Writes what the worker reveals. The worker speaks only of marked lines, so
// the lines before each of them (which have no mark) come out with it. Every
// line is written with its marks removed and ends in CR LF, as the log
// stores it; written whole, the output is the log without its marks.
class PlayPrinter {
 public:
  // The text goes to a terminal in UTF-8; into a pipe or a file the bytes
  // stay the log's own.
  PlayPrinter(const kesh::LogLineList& lines, std::size_t first, kesh::CodePage page)
      : lines_(lines),
        next_(first),
        toUtf8_(page != kesh::CodePage::kUtf8 && ::isatty(STDOUT_FILENO) == 1),
        page_(page) {}

  // Line count - 1 begins: its text before its first mark.
  void follow(std::int32_t count, std::string_view before) {
    const std::size_t shown = revealed(count);
    if (open_ || shown <= next_) return;  // out of order: nothing sane to show
    const std::size_t line = shown - 1;
    wholeLinesUpTo(line);
    stripped_.clear();
    kesh::stripRmaTo(lines_.Line(line), stripped_);
    // Removing the mark may join a trailing ESC or "ESC p" of the text before
    // it into a further mark, which then goes too. Write only what the
    // stripped line keeps, so that the line comes out the same either way.
    shown_ = static_cast<std::size_t>(
        std::mismatch(before.begin(), before.end(), stripped_.begin(), stripped_.end())
            .first -
        before.begin());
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
      kesh::stripRmaTo(lines_.Line(next_), scratch_);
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
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  }

  const kesh::LogLineList& lines_;
  std::size_t next_;  // the first line not yet written in full
  const bool toUtf8_;
  const kesh::CodePage page_;
  std::string utf8_;
  bool open_ = false;      // line next_ is written up to its first mark
  std::string stripped_;   // the open line without its marks
  std::size_t shown_ = 0;  // bytes of stripped_ written so far
  std::string scratch_;
};

int play(const PlayOptions& options) {
  kesh::LogDocument doc;
  kesh::ViewState view;
  if (!load(doc, view, options.path)) return kCannotOpen;
  const kesh::LogLineList& lines = doc.logLines();
  const auto first = static_cast<std::size_t>(
      std::min<std::uint64_t>(static_cast<std::uint64_t>(options.from - 1),
                              std::min<std::uint64_t>(lines.count(), INT32_MAX)));

  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  // Whatever ends the playback, the terminal gets its colours back.
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) sigaction(number, &action, nullptr);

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
  std::thread worker;
  try {
    worker = kesh::defaultThreadStarter()([&] {
      kesh::playbackThread(lines, static_cast<std::int32_t>(first), gStopPlayback, queue,
                           timing);
    });
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "keshlog-cli: cannot start the playback: %s\n", error.what());
    return 1;
  }

  PlayPrinter printer(lines, first, doc.getCodePage());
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

// keshlog-cli find ---------------------------------------------------------

constexpr int kNothingFound = 1;
constexpr int kSearchFailed = 2;

struct FindOptions {
  bool regex = false;
  bool matchCase = false;
  bool raw = false;
  bool fight = false;
  bool all = false;
  std::int64_t from = 1;
  std::string pattern;
  std::string path;
};

std::optional<std::string> parseFindArguments(int argc, char** argv,
                                              FindOptions& options) {
  std::vector<std::string_view> operands;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.size() < 2 || arg.substr(0, 2) != "--") {
      operands.push_back(arg);
      continue;
    }
    if (arg == "--") {  // what follows is PATTERN and FILE, even "--x"
      for (++i; i < argc; ++i) operands.push_back(argv[i]);
      break;
    }
    if (arg == "--regex") {
      options.regex = true;
    } else if (arg == "--case") {
      options.matchCase = true;
    } else if (arg == "--raw") {
      options.raw = true;
    } else if (arg == "--fight") {
      options.fight = true;
    } else if (arg == "--all") {
      options.all = true;
    } else if (arg == "--from" || arg.substr(0, 7) == "--from=") {
      std::string_view value;
      if (arg.size() > 6) {
        value = arg.substr(7);
      } else {
        if (i + 1 == argc) return std::string("--from needs a value");
        value = argv[++i];
      }
      const auto from = parseNumber<std::int64_t>(value);
      if (!from || *from < 1) return std::string("--from takes a line number, 1 or more");
      options.from = *from;
    } else {
      return "unknown option '" + std::string(arg) + "'";
    }
  }
  if (options.fight && options.regex)
    return std::string("--fight and --regex exclude each other");
  const std::size_t wanted = options.fight ? 1 : 2;
  if (operands.size() < wanted)
    return std::string(options.fight ? "a file is needed"
                                     : "a pattern and a file are needed");
  if (operands.size() > wanted) return std::string("too many arguments");
  if (!options.fight) options.pattern = operands.front();
  options.path = operands.back();
  return std::nullopt;
}

bool isUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const std::size_t n = kesh::utf8Length(p, end);
    if (n == 1 && *p >= 0x80) return false;
    p += n;
  }
  return true;
}

int find(const FindOptions& options) {
  kesh::LogLineList lines;
  if (!loadLines(lines, options.path)) return kCannotOpen;
  kesh::SearchScope scope;
  scope.shownLines = static_cast<std::int32_t>(
      std::min<std::size_t>(lines.count(), std::numeric_limits<std::int32_t>::max()));
  // A start past the end finds nothing, as the window's search does.
  scope.startLine = static_cast<std::int32_t>(
      std::min<std::int64_t>(options.from, std::int64_t{scope.shownLines} + 1));
  scope.rawMode = options.raw;
  scope.ignoreCase = !options.matchCase;
  scope.codePage = pageOf(lines.bytes());
  // PATTERN comes from the terminal in UTF-8 and is converted to the log's
  // bytes; one that is no UTF-8 at all is taken as those bytes already.
  const std::string converted = isUtf8(options.pattern)
                                    ? kesh::fromUtf8(options.pattern, scope.codePage)
                                    : options.pattern;
  const std::string_view pattern = options.fight ? kesh::fightPattern : converted;

  bool found = false;
  std::string out;
  try {
    std::optional<kesh::RegExpr> expression;
    if (options.regex) expression.emplace(pattern, scope.ignoreCase, scope.codePage);
    for (;;) {
      const auto hit = expression ? kesh::findRegExpr(lines, scope, *expression)
                                  : kesh::findText(lines, scope, pattern);
      if (!hit) break;
      found = true;
      const std::string_view line = lines.Line(static_cast<std::size_t>(hit->line - 1));
      out.clear();
      out += std::to_string(hit->line) + ':' + std::to_string(hit->startCol) + ':' +
             std::to_string(hit->endCol) + '\t';
      kesh::appendUtf8(options.raw ? std::string(line) : kesh::stripCodes(line),
                       scope.codePage, out);
      out += '\n';
      std::fwrite(out.data(), 1, out.size(), stdout);
      if (!options.all || hit->line >= scope.shownLines) break;
      scope.startLine = hit->line + 1;
    }
  } catch (const kesh::SearchError& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "keshlog-cli: %s\n", error.what());
    return kSearchFailed;
  }
  if (!outputWritten()) return kCannotWrite;
  return found ? 0 : kNothingFound;
}

}  // namespace

// keshlog-cli html / strip -----------------------------------------------

namespace {

// Whether out is the file in, read when it had the given stamp, and no
// longer as it was then: a program appended to it or replaced it.
bool changedSinceRead(const std::string& in, const std::string& out,
                      const std::optional<kesh::FileStamp>& stamp) {
  const std::optional<kesh::FileStamp> now = kesh::readFileStamp(out);
  if (!stamp || !now) return false;
  const std::optional<kesh::FileStamp> inNow = kesh::readFileStamp(in);
  const bool same = now->sameFile(*stamp) || (inNow && now->sameFile(*inNow));
  return same && *now != *stamp;
}

}  // namespace

int rewrite(std::string_view command, int argc, char** argv) {
  std::vector<std::string_view> operands;
  std::optional<kesh::StripKind> kind;
  bool force = false;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--force") {
      force = true;
    } else if (command == "strip" &&
               (arg == "--rma" || arg == "--ansi" || arg == "--codes")) {
      if (kind) return usage("strip takes one of --rma, --ansi and --codes");
      kind = arg == "--rma"    ? kesh::StripKind::kRma
             : arg == "--ansi" ? kesh::StripKind::kAnsi
                               : kesh::StripKind::kCodes;
    } else if (arg.size() > 2 && arg.substr(0, 2) == "--") {
      const std::string problem = "unknown option '" + std::string(arg) + "'";
      return usage(problem.c_str());
    } else {
      operands.push_back(arg);
    }
  }
  if (command == "strip" && !kind) return usage("strip needs --rma, --ansi or --codes");
  if (operands.size() != 2)
    return usage(operands.size() < 2 ? "an input and an output file are needed"
                                     : "too many arguments");
  const std::string in(operands[0]);
  const std::string out(operands[1]);

  // Stamped before reading, so that what is appended meanwhile counts.
  const std::optional<kesh::FileStamp> stamp = kesh::readFileStamp(in);
  kesh::LogLineList lines;
  if (!loadLines(lines, in)) return kCannotOpen;
  const kesh::CodePage page = pageOf(lines.bytes());
  std::string_view stripped;
  if (command == "strip") {
    kesh::stripLinesInPlace(lines, *kind);
    stripped = lines.bytes();
  }
  kesh::WriteMode mode = kesh::WriteMode::kReplace;
  if (changedSinceRead(in, out, stamp)) {
    if (!force) {
      std::fprintf(stderr,
                   "keshlog-cli: %s changed since it was read; not written (--force "
                   "writes it anyway)\n",
                   out.c_str());
      return kRewriteFailed;
    }
    mode = kesh::WriteMode::kInPlace;
  }
  std::string why;
  // The page is made while it is written, a few megabytes at a time.
  const bool written =
      command == "html"
          ? kesh::writeFileAtomically(
                out,
                [&lines, page](const kesh::PieceSink& put) {
                  return kesh::streamHtmlPage(lines, put, kesh::kHtmlRoundBytes, page);
                },
                &why, mode)
          : kesh::writeFileAtomically(out, std::span(&stripped, 1), &why, mode);
  if (!written) {
    std::fprintf(stderr, "keshlog-cli: cannot write %s: %s\n", out.c_str(), why.c_str());
    return kRewriteFailed;
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("keshlog-cli %s\n", KESH_VERSION);
    return 0;
  }
  if (argc < 2) return usage("a command and a file are needed");
  // --encoding NAME applies to every command; it is taken out before the
  // command reads its arguments (up to a "--" that ends the options).
  std::vector<char*> args(argv, argv + argc);
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--") break;
    if (arg != "--encoding" && !arg.starts_with("--encoding=")) continue;
    std::string_view name = arg.size() > 10 ? arg.substr(11) : std::string_view();
    std::size_t taken = 1;
    if (arg.size() == 10) {
      if (i + 1 == args.size()) return usage("--encoding needs a name");
      name = args[i + 1];
      taken = 2;
    }
    gEncoding = kesh::parseCodePage(name);
    if (!gEncoding) {
      const std::string problem = "unknown encoding '" + std::string(name) +
                                  "'; known: " + std::string(kesh::codePageNames());
      return usage(problem.c_str());
    }
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
               args.begin() + static_cast<std::ptrdiff_t>(i + taken));
    --i;
  }
  argc = static_cast<int>(args.size());
  argv = args.data();
  const std::string_view command = argv[1];
  if (command == "play") {
    PlayOptions options;
    if (const auto problem = parsePlayArguments(argc - 2, argv + 2, options))
      return usage(problem->c_str());
    return play(options);
  }
  if (command == "find") {
    FindOptions options;
    if (const auto problem = parseFindArguments(argc - 2, argv + 2, options))
      return usage(problem->c_str());
    return find(options);
  }
  if (command == "html" || command == "strip")
    return rewrite(command, argc - 2, argv + 2);
  if (command == "tail") return kesh_cli::tail(argc - 2, argv + 2, gEncoding);
  if (command != "info" && command != "index") {
    const std::string problem = "unknown command '" + std::string(command) + "'";
    return usage(problem.c_str());
  }
  if (argc != 3)
    return usage(argc < 3 ? "a command and a file are needed" : "too many arguments");
  const std::string path = argv[2];

  kesh::LogDocument doc;
  kesh::ViewState view;
  if (!load(doc, view, path)) return kCannotOpen;
  if (command == "info")
    printInfo(doc, path);
  else
    printIndex(doc);
  return outputWritten() ? 0 : kCannotWrite;
}
