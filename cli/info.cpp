// keshlog-cli info and index: what the viewer knows of a log, as figures
// or one line per log line. The log is read a piece at a time, its index
// carried from piece to piece.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <utility>

#include "cli/common.h"
#include "cli/log_pieces.h"
#include "document/clock_format.h"
#include "document/shown_text.h"

namespace kesh_cli {

namespace {

// What info prints of a log, gathered piece by piece.
struct Figures {
  LogReading reading;
  kesh::LineIndexStats stats;
  std::size_t lines = 0;
  std::int64_t startTimeMs = 0;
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

int info(int argc, char** argv) { return printLog(argc, argv, false); }

int index(int argc, char** argv) { return printLog(argc, argv, true); }

}  // namespace kesh_cli
