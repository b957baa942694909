// keshlog-cli: the log core without a window, for scripts, tests and
// benchmarks.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "document/clock_format.h"
#include "document/log_document.h"
#include "document/view_state.h"

namespace {

constexpr int kUsageError = 2;
constexpr int kCannotOpen = 2;

constexpr const char* kUsage =
    "usage: keshlog-cli COMMAND FILE\n"
    "\n"
    "Reads a MUD session log and prints what the viewer knows of it.\n"
    "\n"
    "commands:\n"
    "  info FILE    the log's size, widths, header time and running time\n"
    "  index FILE   one line per log line: N TIME BOLD COLOUR\n"
    "               (line number, start time in ms from the log's start,\n"
    "               colour state at the line's start)\n"
    "\n"
    "options:\n"
    "  --help       show this help and exit\n"
    "  --version    show the version and exit\n";

int Usage(const char* problem) {
  if (problem != nullptr) std::fprintf(stderr, "keshlog-cli: %s\n", problem);
  std::fputs(kUsage, stderr);
  return kUsageError;
}

bool Load(kesh::TLogDocument& doc, kesh::TViewState& view, const std::string& path) {
  std::string whyNot;
  if (doc.LoadLog(path, view, &whyNot)) return true;
  std::fprintf(stderr, "keshlog-cli: cannot open %s: %s\n", path.c_str(), whyNot.c_str());
  return false;
}

void PrintInfo(const kesh::TLogDocument& doc, const std::string& path) {
  std::printf("file: %s\n", path.c_str());
  std::printf("lines: %zu\n", doc.LineCount());
  std::printf("bytes: %lld\n", static_cast<long long>(doc.TotalBytes()));
  std::printf("rma_bytes: %lld\n", static_cast<long long>(doc.RmaBytes()));
  std::printf("ansi_bytes: %lld\n", static_cast<long long>(doc.AnsiBytes()));
  std::printf("max_raw_width: %d\n", doc.MaxRawWidth());
  std::printf("max_clean_width: %d\n", doc.MaxCleanWidth());
  std::printf("start_time_ms: %d\n", doc.StartTimeMs());
  std::printf("total_time_ms: %d\n", doc.TotalTimeMs());
  std::printf("length: %s\n", kesh::FormatClock(doc.TotalTimeMs() / 1000).c_str());
}

// Appends the decimal form of value to out.
char* AppendNumber(char* out, long long value) {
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

void PrintIndex(const kesh::TLogDocument& doc) {
  // Millions of lines: format by hand into a large buffer.
  static char buffer[1 << 16];
  char* out = buffer;
  const std::size_t count = doc.LineCount();
  for (std::size_t i = 0; i < count; ++i) {
    if (out > buffer + sizeof buffer - 80) {
      std::fwrite(buffer, 1, static_cast<std::size_t>(out - buffer), stdout);
      out = buffer;
    }
    const auto index = static_cast<std::int64_t>(i);
    const kesh::ColorState state = doc.LineAttr(index);
    out = AppendNumber(out, static_cast<long long>(i) + 1);
    *out++ = ' ';
    out = AppendNumber(out, doc.LineTime(index));
    *out++ = ' ';
    out = AppendNumber(out, state.bold);
    *out++ = ' ';
    out = AppendNumber(out, state.color);
    *out++ = '\n';
  }
  std::fwrite(buffer, 1, static_cast<std::size_t>(out - buffer), stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("keshlog-cli %s\n", KESH_VERSION);
    return 0;
  }
  if (argc != 3)
    return Usage(argc < 3 ? "a command and a file are needed" : "too many arguments");
  const std::string_view command = argv[1];
  const std::string path = argv[2];
  if (command != "info" && command != "index") {
    const std::string problem = "unknown command '" + std::string(command) + "'";
    return Usage(problem.c_str());
  }

  kesh::TLogDocument doc;
  kesh::TViewState view;
  if (!Load(doc, view, path)) return kCannotOpen;
  if (command == "info")
    PrintInfo(doc, path);
  else
    PrintIndex(doc);
  if (std::fflush(stdout) != 0) {
    std::fprintf(stderr, "keshlog-cli: cannot write the output: %s\n",
                 std::strerror(errno));
    return 1;
  }
  return 0;
}
