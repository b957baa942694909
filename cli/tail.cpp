#include "cli/tail.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "cli/common.h"
#include "cli/log_pieces.h"
#include "cli/term_pass.h"
#include "document/log_document.h"
#include "document/strip_lines.h"

namespace kesh_cli {

namespace {

constexpr int kInterrupted = kInterruptedBase + SIGINT;
// How often -f looks at the file: often enough to seem immediate, seldom
// enough to cost nothing.
constexpr long kLookIntervalNs = 100'000'000;

std::atomic<bool> gStopTail{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void onInterrupt(int) { gStopTail.store(true); }

int tailUsage(const char* problem) {
  std::fprintf(stderr, "keshlog-cli: %s\nusage: keshlog-cli tail [-n N] [-f] FILE\n",
               problem);
  return kUsageError;
}

// Writes lines with their marks removed, each ending in CR LF as the log
// stores them; to a terminal in UTF-8, into a pipe in the log's own bytes.
// A log read as terminal output keeps only its colours and cursor-forwards
// (as blanks); in the Kesh reading the lines go out as they are.
class TailPrinter {
 public:
  explicit TailPrinter(const kesh::LogDocument& doc)
      : doc_(&doc), toTerminal_(::isatty(STDOUT_FILENO) == 1) {}
  // For lines read without a document, in the given page and reading.
  TailPrinter(kesh::CodePage page, kesh::Dialect dialect)
      : page_(page), dialect_(dialect), toTerminal_(::isatty(STDOUT_FILENO) == 1) {}

  // Starts at line first, in the colour state the log has there.
  void startAt(std::size_t first) {
    next_ = first;
    const auto index = static_cast<std::int64_t>(first);
    if (doc_->dialect() == kesh::Dialect::kAnsi)
      startIn(doc_->lineStyle(index));
    else
      startIn(doc_->lineAttr(index));
  }

  // Starts in a style of the terminal reading, or a colour state of the
  // Kesh reading.
  void startIn(const kesh::TermStyle& style) {
    if (!style.isDefault()) writeOutput(kesh::sgrOf(style));
  }
  void startIn(const kesh::ColorState& state) {
    if (state != kesh::ColorState{}) {
      const std::string colour =
          "\x1b[" + std::to_string(state.bold) + ";3" + std::to_string(state.color) + "m";
      writeOutput(colour);
    }
  }

  // Every line of the document up to end.
  void printUpTo(std::size_t end) {
    page_ = doc_->codePage();
    dialect_ = doc_->dialect();
    for (; next_ < end; ++next_) print(doc_->logLines().line(next_));
  }

  void print(std::string_view text) {
    line_.clear();
    if (dialect_ == kesh::Dialect::kAnsi) {
      marksGone_.clear();
      kesh::stripRmaTo(text, marksGone_);
      appendPassedOn(marksGone_, line_);
    } else {
      kesh::stripRmaTo(text, line_);
    }
    line_ += "\r\n";
    std::string_view bytes = line_;
    if (toTerminal_ && page_ != kesh::CodePage::kUtf8) {
      utf8_.clear();
      kesh::appendUtf8(bytes, page_, utf8_);
      bytes = utf8_;
    }
    writeOutput(bytes);
  }

 private:
  const kesh::LogDocument* doc_ = nullptr;
  kesh::CodePage page_ = kesh::CodePage::kWindows1251;
  kesh::Dialect dialect_ = kesh::Dialect::kKesh;
  const bool toTerminal_;
  std::size_t next_ = 0;
  std::string marksGone_;
  std::string line_;
  std::string utf8_;
};

// The last count lines of the log without following it, read a piece at a
// time: a first pass indexes the whole log and keeps the places of the
// last pieces, the second reads those again from the index as it stood
// before them and prints.
int printTail(const std::string& path, std::size_t count,
              std::optional<kesh::CodePage> encoding) {
  struct Place {
    std::uint64_t offset;
    std::size_t length;
    std::int64_t firstLine;
    std::size_t lines;
    kesh::LineIndexRun before;
  };
  try {
    LogFile file(path);
    LogReading reading = readingOf(file, !encoding, true);
    if (encoding) reading.page = *encoding;
    kesh::LineIndexRun run(reading.dialect);
    std::deque<Place> places;
    std::size_t kept = 0;  // lines in places
    forEachChunk(file, [&](Chunk& chunk) {
      places.push_back({chunk.offset, chunk.length, chunk.firstLine, chunk.lines.count(), run});
      kept += chunk.lines.count();
      run.add(chunk.lines);
      // A piece whose lines all lie before the last count is not needed.
      while (places.size() > 1 && kept - places.front().lines >= count) {
        kept -= places.front().lines;
        places.pop_front();
      }
      return true;
    });
    const std::size_t total = run.lineCount();
    const std::size_t first = total > count ? total - count : 0;
    TailPrinter printer(reading.page, reading.dialect);
    Chunk chunk;
    bool started = false;
    for (Place& place : places) {
      chunk = readChunk(file, place.offset, place.length, place.firstLine, std::move(chunk));
      kesh::LineIndexRun& index = place.before;
      index.add(chunk.lines);
      const auto at = static_cast<std::size_t>(place.firstLine - 1);
      for (std::size_t i = first > at ? first - at : 0; i < chunk.lines.count(); ++i) {
        if (!started) {
          if (reading.dialect == kesh::Dialect::kAnsi)
            printer.startIn(index.styleOf(chunk.lines, i));
          else
            printer.startIn(kesh::line_word::stateOf(chunk.lines.word(i)));
          started = true;
        }
        printer.print(chunk.lines.line(i));
      }
      if (std::ferror(stdout) != 0) break;  // reported at the end
    }
  } catch (...) {
    reportReadError(path);
    return kCannotOpen;
  }
  return outputWritten() ? 0 : kCannotWrite;
}

// Loads the log and, for -f, starts following it from what was read; a file
// that grew while it was read is read again.
bool loadForTail(kesh::LogDocument& doc, const std::string& path, bool follow) {
  for (int attempt = 0;; ++attempt) {
    if (!loaded(path, [&](std::string& whyNot) { return doc.loadLog(path, &whyNot); }))
      return false;
    if (!follow || doc.startFollowing()) return true;
    if (attempt == 5) {
      std::fprintf(stderr, "keshlog-cli: cannot follow %s: it keeps changing\n",
                   path.c_str());
      return false;
    }
  }
}

int followLog(kesh::LogDocument& doc, TailPrinter& printer, const std::string& path) {
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  while (!gStopTail.load()) {
    const timespec pause{0, kLookIntervalNs};
    ::nanosleep(&pause, nullptr);
    switch (doc.readAppended()) {
      case kesh::FollowChange::kNone:
      case kesh::FollowChange::kGone:  // a rotation may bring a new one
      case kesh::FollowChange::kAppended:
        break;
      case kesh::FollowChange::kReplaced:
        std::fprintf(stderr,
                     "keshlog-cli: %s was replaced; following it from the start\n",
                     path.c_str());
        std::fputs("\x1b[0m", stdout);
        if (!loadForTail(doc, path, true)) return kCannotOpen;
        printer.startAt(0);
        break;
    }
    printer.printUpTo(doc.lineCount() - (doc.lastLineOpen() ? 1 : 0));
    if (!outputWritten()) return kCannotWrite;
  }
  // The log may have left a colour on; give the terminal back plain.
  std::fputs("\x1b[0m", stdout);
  std::fflush(stdout);
  return kInterrupted;
}

}  // namespace

int tail(int argc, char** argv, std::optional<kesh::CodePage> encoding) {
  std::size_t count = 10;
  bool follow = false;
  std::string path;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-f" || arg == "--follow") {
      follow = true;
    } else if (arg.starts_with("-n")) {
      std::string_view number = arg.substr(2);
      if (number.empty()) {
        if (i + 1 == argc) return tailUsage("-n needs a number");
        number = argv[++i];
      }
      const auto result =
          std::from_chars(number.data(), number.data() + number.size(), count);
      if (result.ec != std::errc() || result.ptr != number.data() + number.size())
        return tailUsage("-n needs a number of lines");
    } else if (!path.empty() || (arg.size() > 1 && arg[0] == '-')) {
      const std::string problem = "unexpected argument '" + std::string(arg) + "'";
      return tailUsage(problem.c_str());
    } else {
      path = arg;
    }
  }
  if (path.empty()) return tailUsage("tail needs a file");
  if (!follow) return printTail(path, count, encoding);

  kesh::LogDocument doc;
  doc.forceCodePage(encoding);
  doc.forceDialect(gDialect);
  if (!loadForTail(doc, path, follow)) return kCannotOpen;
  TailPrinter printer(doc);
  // Without -f the last line is printed as it stands; with it, a line still
  // without its line break waits for the rest.
  const std::size_t end = doc.lineCount() - (doc.lastLineOpen() ? 1 : 0);
  printer.startAt(end > count ? end - count : 0);
  printer.printUpTo(end);
  if (!outputWritten()) return kCannotWrite;
  if (!follow) return 0;
  return followLog(doc, printer, path);
}

}  // namespace kesh_cli
