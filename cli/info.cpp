// keshlog-cli info and index: what the viewer knows of a log, as figures
// or one line per log line. index reads the log a piece at a time, its
// index carried from piece to piece; info needs no index, only what each
// line adds to the figures, and reads the file's lines where they lie,
// stretches of it side by side.
#include <algorithm>
#include <atomic>
#include <exception>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "cli/common.h"
#include "cli/info_stretch.h"
#include "cli/log_pieces.h"
#include "document/clock_format.h"
#include "document/log_document.h"
#include "document/shown_text.h"
#include "document/time_stamps.h"

namespace kesh_cli {

namespace {

// What info prints of a log, gathered piece by piece.
struct Figures {
  LogReading reading;
  kesh::LineIndexStats stats;
  std::size_t lines = 0;
  std::int64_t startTimeMs = 0;
  kesh::TimeSource timing = kesh::TimeSource::kNone;
};

void printInfo(const Figures& log, const std::string& path) {
  const kesh::LineIndexStats& stats = log.stats;
  std::printf("file: %s\n", path.c_str());
  std::printf("lines: %zu\n", log.lines);
  std::printf("bytes: %lld\n", static_cast<long long>(stats.totalBytes));
  std::printf("rma_bytes: %lld\n", static_cast<long long>(stats.rmaBytes));
  std::printf("ansi_bytes: %lld\n", static_cast<long long>(stats.ansiBytes));
  std::printf("max_raw_width: %d\n", stats.maxRawWidth);
  std::printf("max_clean_width: %d\n", stats.maxCleanWidth);
  const std::string_view encoding = kesh::codePageCharset(log.reading.page);
  std::printf("encoding: %.*s\n", static_cast<int>(encoding.size()), encoding.data());
  const std::string_view dialect = kesh::dialectName(log.reading.dialect);
  std::printf("dialect: %.*s\n", static_cast<int>(dialect.size()), dialect.data());
  const std::string_view timing = kesh::timeSourceName(log.timing);
  std::printf("timing: %.*s\n", static_cast<int>(timing.size()), timing.data());
  std::printf("start_time_ms: %lld\n", static_cast<long long>(log.startTimeMs));
  std::printf("total_time_ms: %lld\n", static_cast<long long>(stats.totalTimeMs));
  std::printf("length: %s\n", kesh::formatLength(stats.totalTimeMs / 1000).c_str());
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

// A line of the index, after its number and time: in the Kesh reading
// "BOLD COLOUR", in the terminal reading the style's SGR parameters.
// ("0" for the default, "0;1;31;44" and the like: what sgrOf puts between
// ESC '[' and 'm').
char* appendState(char* out, const kesh::LineIndexRun& run, const kesh::LogLineList& lines,
                  std::size_t index, bool terminal) {
  if (terminal) {
    // Runs of lines share a style: its text is made once for the run.
    static kesh::TermStyle last;
    static std::string params = "0";
    if (const kesh::TermStyle style = run.styleOf(lines, index); style != last) {
      const std::string sgr = kesh::sgrOf(style);
      params.assign(sgr, 2, sgr.size() - 3);
      last = style;
    }
    return std::copy(params.begin(), params.end(), out);
  }
  const kesh::ColorState state = kesh::line_word::stateOf(lines.word(index));
  out = appendNumber(out, state.bold);
  *out++ = ' ';
  return appendNumber(out, state.color);
}

// The index lines of a piece of the log, whose first line is number first.
void printIndex(const kesh::LineIndexRun& run, const kesh::LogLineList& lines,
                std::int64_t first, bool terminal) {
  // Millions of lines: format by hand into a large buffer. A style's
  // parameters are at most some 60 bytes.
  static char buffer[1 << 16];
  char* out = buffer;
  const std::size_t count = lines.count();
  for (std::size_t i = 0; i < count; ++i) {
    if (out > buffer + sizeof buffer - 160) {
      writeOutput(std::string_view(buffer, static_cast<std::size_t>(out - buffer)));
      if (std::ferror(stdout) != 0) return;  // reported at the end
      out = buffer;
    }
    out = appendNumber(out, first + static_cast<long long>(i));
    *out++ = ' ';
    out = appendNumber(out, kesh::line_word::timeOf(lines.word(i)));
    *out++ = ' ';
    out = appendState(out, run, lines, i, terminal);
    *out++ = '\n';
  }
  writeOutput(std::string_view(buffer, static_cast<std::size_t>(out - buffer)));
}


// info's figures of the whole file in a reading, and where its text lies
// (map); lone tells whether a line ends in a lone CR or LF.
Figures figuresOf(LogFile& file, const LogReading& reading, TextMap& map, bool& lone) {
  // Stretches of a few windows each, taken in turn by one thread a core:
  // their figures are joined in order.
  const std::size_t window = chunkBytes();
  const std::uint64_t stretchBytes = std::max<std::uint64_t>(4 * std::uint64_t{window}, 1);
  const auto stretches = static_cast<std::size_t>(
      std::clamp<std::uint64_t>((file.size() + stretchBytes - 1) / stretchBytes, 1, 256));
  std::vector<StretchFigures> figures(stretches);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr failure;
  std::atomic_flag failureTaken = ATOMIC_FLAG_INIT;
  const auto work = [&] {
    try {
      for (std::size_t s = next++; s < stretches && !failed; s = next++) {
        // Gathered apart and put in place at the end: neighbouring
        // stretches' figures share cache lines, and the threads would
        // fight over them at every line.
        figures[s] = stretchFigures(
            file, file.size() / stretches * s,
            s + 1 == stretches ? file.size() : file.size() / stretches * (s + 1), window, reading);
      }
    } catch (...) {
      failed = true;
      if (!failureTaken.test_and_set()) failure = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  for (std::size_t t = 1; t < std::min(cores, stretches); ++t) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no thread to spare: the others do its share
    }
  }
  work();
  for (std::thread& thread : threads) thread.join();
  if (failure) std::rethrow_exception(failure);

  Figures log;
  log.reading = reading;
  kesh::LineIndexStats& stats = log.stats;
  std::uint64_t time = 0;
  std::uint32_t firstDelay = 0;
  std::size_t cleanChars = 0;
  std::size_t rawChars = 0;
  map = TextMap{};
  lone = false;
  for (const StretchFigures& piece : figures) {
    if (piece.lines == 0) continue;
    if (log.lines == 0) {
      firstDelay = piece.firstDelayMs;
      log.startTimeMs = piece.startTimeMs;
    }
    log.lines += piece.lines;
    time += piece.timeMs;
    stats.maxCleanWidth = std::max(stats.maxCleanWidth, piece.stats.maxCleanWidth);
    stats.maxRawWidth = std::max(stats.maxRawWidth, piece.stats.maxRawWidth);
    stats.totalBytes += piece.stats.totalBytes;
    stats.rmaBytes += piece.stats.rmaBytes;
    stats.ansiBytes += piece.stats.ansiBytes;
    cleanChars = std::max(cleanChars, piece.cleanChars);
    rawChars = std::max(rawChars, piece.rawChars);
    lone = lone || piece.lone;
    map.unended = piece.unended;
    for (const TextMap::Place& place : piece.places)
      map.places.push_back({place.raw, map.size + place.text});
    map.size += piece.textBytes;
  }
  // The first line's delay counts unless a header time says when it came.
  stats.totalTimeMs = static_cast<std::int64_t>(time + (log.startTimeMs > 0 ? 0u : firstDelay));
  if (kesh::isMultiByte(reading.page)) {
    constexpr std::size_t kMax = std::numeric_limits<std::int32_t>::max();
    stats.maxCleanWidth = static_cast<std::int32_t>(std::min(cleanChars, kMax));
    stats.maxRawWidth = static_cast<std::int32_t>(std::min(rawChars, kMax));
  }
  return log;
}

// Where the times come from, as the window takes them: the marks, or in a
// log without marks the time stamps its lines carry; or as --timing says,
// one source only or none. The stamps' form is told from the log's first
// lines, their times by a pass over every line.
void timeFigures(LogFile& file, kesh::Timing timing, Figures& log) {
  const bool marks = log.stats.rmaBytes > 0;
  const bool mayUseMarks = timing == kesh::Timing::kMarksFirst || timing == kesh::Timing::kMarksOnly;
  if (marks && mayUseMarks) {
    log.timing = kesh::TimeSource::kMarks;
    return;
  }
  // The marks' times are not the log's times from here on.
  log.stats.totalTimeMs = 0;
  const bool mayUseStamps = timing == kesh::Timing::kStampsOnly ||
                            timing == kesh::Timing::kStampsFirst ||
                            (timing == kesh::Timing::kMarksFirst && !marks);
  if (!mayUseStamps) return;
  const std::optional<StampStart> stamps = stampStartOf(file, log.reading.dialect);
  if (!stamps) return;
  kesh::StampClock clock(stamps->form, log.reading.dialect);
  forEachChunk(file, [&](Chunk& chunk) {
    for (std::size_t i = 0; i < chunk.lines.count(); ++i) clock.add(chunk.lines.line(i));
    return true;
  });
  if (!clock.started()) return;
  log.timing = kesh::TimeSource::kStamps;
  log.startTimeMs = clock.startOfDayMs();
  log.stats.totalTimeMs = clock.timeMs();
}

// keshlog-cli info [--timing marks|stamps|none]: the figures of the single
// file argv holds.
int printFigures(int argc, char** argv) {
  kesh::Timing timing = kesh::Timing::kMarksFirst;
  std::vector<std::string> operands;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--timing" || arg.starts_with("--timing=")) {
      std::string_view name;
      if (arg.size() > 8) {
        name = arg.substr(9);
      } else {
        if (i + 1 == argc) return usage("--timing needs marks, stamps or none");
        name = argv[++i];
      }
      const auto told = kesh::parseTiming(name);
      if (!told) return usage("--timing takes marks, stamps or none");
      timing = *told;
    } else {
      operands.emplace_back(arg);
    }
  }
  if (operands.size() != 1)
    return usage(operands.empty() ? "a command and a file are needed" : "too many arguments");
  const std::string& path = operands.front();
  Figures log;
  try {
    LogFile file(path);
    // Detection reads the text as the loader holds it, every line followed
    // by CR LF. Where no line ends otherwise that is the raw bytes, and what
    // detection reads of them is known at once; else the pass over the lines
    // tells where the text lies, detection reads it from there, and only a
    // reading other than the one the pass took makes a second pass.
    const LogReading sampled = sampledReadingOf(file);
    TextMap map;
    bool lone = false;
    log = figuresOf(file, sampled, map, lone);
    if (lone && !(gEncoding && gDialect)) {
      const LogReading loaded = readingOf(file, map);
      const bool samePass =
          loaded.dialect == sampled.dialect &&
          (loaded.page == sampled.page ||
           (!kesh::isMultiByte(loaded.page) && !kesh::isMultiByte(sampled.page)));
      if (!samePass) log = figuresOf(file, loaded, map, lone);
      log.reading = loaded;
    }
    throwIfCutShort();
    timeFigures(file, timing, log);
  } catch (...) {
    reportReadError(path);
    return kCannotOpen;
  }
  printInfo(log, path);
  return outputWritten() ? 0 : kCannotWrite;
}

// Reads the single file argv holds a piece at a time, indexing each piece;
// index prints each piece's lines as it comes, info the figures at the end.
int printLog(int argc, char** argv, bool index) {
  if (argc != 1)
    return usage(argc < 1 ? "a command and a file are needed" : "too many arguments");
  const std::string path = argv[0];
  Figures log;
  try {
    LogFile file(path);
    log.reading = readingOf(file);
    const bool terminal = log.reading.dialect == kesh::Dialect::kAnsi;
    const bool multiByte = kesh::isMultiByte(log.reading.page);
    std::pair<std::int32_t, std::int32_t> widths{0, 0};
    kesh::LineIndexRun run(log.reading.dialect);
    forEachChunk(file, [&](Chunk& chunk) {
      run.add(chunk.lines);
      if (multiByte) {
        // Widths in characters, as the document counts them in such a page.
        const auto [clean, raw] =
            kesh::maxCharWidths(chunk.lines, log.reading.page, log.reading.dialect);
        widths = {std::max(widths.first, clean), std::max(widths.second, raw)};
      }
      if (!index) return true;
      printIndex(run, chunk.lines, chunk.firstLine, terminal);
      return std::ferror(stdout) == 0;
    });
    log.stats = run.stats();
    if (multiByte) {
      log.stats.maxCleanWidth = widths.first;
      log.stats.maxRawWidth = widths.second;
    }
    log.lines = run.lineCount();
    log.startTimeMs = run.startTimeMs();
  } catch (...) {
    reportReadError(path);
    return kCannotOpen;
  }
  if (!index) printInfo(log, path);
  return outputWritten() ? 0 : kCannotWrite;
}

}  // namespace

int info(int argc, char** argv) { return printFigures(argc, argv); }

int index(int argc, char** argv) { return printLog(argc, argv, true); }

}  // namespace kesh_cli
