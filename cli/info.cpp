// keshlog-cli info and index: what the viewer knows of a log, as figures
// or one line per log line.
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
      writeOutput(std::string_view(buffer, static_cast<std::size_t>(out - buffer)));
      if (std::ferror(stdout) != 0) return;  // reported at the end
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
  writeOutput(std::string_view(buffer, static_cast<std::size_t>(out - buffer)));
}

// Runs one of the two on the single file argv holds.
template <typename Print>
int printLog(int argc, char** argv, Print print) {
  if (argc != 1)
    return usage(argc < 1 ? "a command and a file are needed" : "too many arguments");
  const std::string path = argv[0];
  kesh::LogDocument doc;
  kesh::ViewState view;
  if (!load(doc, view, path)) return kCannotOpen;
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
