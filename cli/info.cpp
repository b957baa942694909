// keshlog-cli info and index: what the viewer knows of a log, as figures
// or one line per log line.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "cli/common.h"
#include "document/clock_format.h"

namespace kesh_cli {

namespace {

void printInfo(const kesh::LogDocument& doc, const std::string& path) {
  std::printf("file: %s\n", path.c_str());
  std::printf("lines: %zu\n", doc.lineCount());
  std::printf("bytes: %lld\n", static_cast<long long>(doc.totalBytes()));
  std::printf("rma_bytes: %lld\n", static_cast<long long>(doc.rmaBytes()));
  std::printf("ansi_bytes: %lld\n", static_cast<long long>(doc.ansiBytes()));
  std::printf("max_raw_width: %d\n", doc.maxRawWidth());
  std::printf("max_clean_width: %d\n", doc.maxCleanWidth());
  const std::string_view encoding = kesh::codePageCharset(doc.codePage());
  std::printf("encoding: %.*s\n", static_cast<int>(encoding.size()), encoding.data());
  const std::string_view dialect = kesh::dialectName(doc.dialect());
  std::printf("dialect: %.*s\n", static_cast<int>(dialect.size()), dialect.data());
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

// A line of the index, after its number and time: in the Kesh reading
// "BOLD COLOUR", in the terminal reading the style's SGR parameters.
// ("0" for the default, "0;1;31;44" and the like: what sgrOf puts between
// ESC '[' and 'm').
char* appendState(char* out, const kesh::LogDocument& doc, std::int64_t index) {
  if (doc.dialect() == kesh::Dialect::kAnsi) {
    // Runs of lines share a style: its text is made once for the run.
    static kesh::TermStyle last;
    static std::string params = "0";
    if (const kesh::TermStyle style = doc.lineStyle(index); style != last) {
      const std::string sgr = kesh::sgrOf(style);
      params.assign(sgr, 2, sgr.size() - 3);
      last = style;
    }
    return std::copy(params.begin(), params.end(), out);
  }
  const kesh::ColorState state = doc.lineAttr(index);
  out = appendNumber(out, state.bold);
  *out++ = ' ';
  return appendNumber(out, state.color);
}

void printIndex(const kesh::LogDocument& doc) {
  // Millions of lines: format by hand into a large buffer. A style's
  // parameters are at most some 60 bytes.
  static char buffer[1 << 16];
  char* out = buffer;
  const std::size_t count = doc.lineCount();
  for (std::size_t i = 0; i < count; ++i) {
    if (out > buffer + sizeof buffer - 160) {
      writeOutput(std::string_view(buffer, static_cast<std::size_t>(out - buffer)));
      if (std::ferror(stdout) != 0) return;  // reported at the end
      out = buffer;
    }
    const auto index = static_cast<std::int64_t>(i);
    out = appendNumber(out, static_cast<long long>(i) + 1);
    *out++ = ' ';
    out = appendNumber(out, doc.lineTime(index));
    *out++ = ' ';
    out = appendState(out, doc, index);
    *out++ = '\n';
  }
  writeOutput(std::string_view(buffer, static_cast<std::size_t>(out - buffer)));
}

// Runs one of the two on the single file argv holds.
template <typename Print>
int printLog(int argc, char** argv, Print print) {
  if (argc != 1)
    return usage(argc < 1 ? "a command and a file are needed" : "too many arguments");
  const std::string path = argv[0];
  kesh::LogDocument doc;
  if (!load(doc, path)) return kCannotOpen;
  print(doc, path);
  return outputWritten() ? 0 : kCannotWrite;
}

}  // namespace

int info(int argc, char** argv) { return printLog(argc, argv, printInfo); }

int index(int argc, char** argv) {
  return printLog(argc, argv, [](const kesh::LogDocument& doc, const std::string&) {
    printIndex(doc);
  });
}

}  // namespace kesh_cli
