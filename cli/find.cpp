// keshlog-cli find: the window's Find, Search again and Search fight, over
// a log read a piece at a time.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/common.h"
#include "cli/find_scan.h"
#include "cli/log_pieces.h"
#include "document/clock_format.h"
#include "document/escape_codes.h"
#include "document/log_files.h"
#include "document/log_reader.h"
#include "document/shown_text.h"
#include "document/time_stamps.h"
#include "search/search_engine.h"

namespace kesh_cli {

namespace {

constexpr int kNothingFound = 1;
constexpr int kSearchFailed = 2;

struct FindOptions {
  bool regex = false;
  bool matchCase = false;
  bool raw = false;
  bool fight = false;
  bool all = false;
  bool backward = false;
  std::optional<std::int64_t> from;
  std::string pattern;
  std::vector<std::string> paths;
  // Over several logs or folders.
  std::string glob;
  bool binary = false;
  bool count = false;
  bool filesWithMatches = false;
  std::optional<std::int64_t> maxCount;
};

// The value of an option given as "--name VALUE" or "--name=VALUE" (or, for
// a short one, "-m VALUE" or "-mVALUE"); none when it is missing.
std::optional<std::string_view> optionValue(std::string_view arg, std::string_view name,
                                            int argc, char** argv, int& i) {
  const bool isLong = name.size() > 2;
  if (arg.size() > name.size()) return arg.substr(name.size() + (isLong ? 1 : 0));
  if (i + 1 == argc) return std::nullopt;
  return std::string_view(argv[++i]);
}

bool isOption(std::string_view arg, std::string_view name) {
  if (arg == name) return true;
  if (name.size() > 2) return arg.size() > name.size() && arg.starts_with(name) &&
                              arg[name.size()] == '=';
  return arg.size() > 2 && arg.starts_with(name);
}

std::optional<std::string> parseFindArguments(int argc, char** argv,
                                              FindOptions& options) {
  std::vector<std::string_view> operands;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.size() < 2 || arg[0] != '-') {
      operands.push_back(arg);
      continue;
    }
    if (arg == "--") {  // what follows is PATTERN and PATH, even "--x"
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
    } else if (arg == "--backward") {
      options.backward = true;
    } else if (arg == "--binary") {
      options.binary = true;
    } else if (arg == "--count" || arg == "-c") {
      options.count = true;
    } else if (arg == "--files-with-matches" || arg == "-l") {
      options.filesWithMatches = true;
    } else if (isOption(arg, "--from")) {
      const auto value = optionValue(arg, "--from", argc, argv, i);
      if (!value) return std::string("--from needs a value");
      const auto from = parseNumber<std::int64_t>(*value);
      if (!from || *from < 1) return std::string("--from takes a line number, 1 or more");
      options.from = *from;
    } else if (isOption(arg, "--max-count") || isOption(arg, "-m")) {
      const auto value = optionValue(arg, arg.starts_with("--") ? "--max-count" : "-m",
                                     argc, argv, i);
      if (!value) return std::string("-m needs a number");
      const auto most = parseNumber<std::int64_t>(*value);
      if (!most || *most < 0) return std::string("-m takes a number of hits, 0 or more");
      options.maxCount = *most;
    } else if (isOption(arg, "--glob")) {
      const auto value = optionValue(arg, "--glob", argc, argv, i);
      if (!value) return std::string("--glob needs a pattern");
      options.glob = *value;
    } else if (arg.starts_with("--")) {
      return "unknown option '" + std::string(arg) + "'";
    } else {
      operands.push_back(arg);  // "-x" is a pattern or a file
    }
  }
  if (options.fight && options.regex)
    return std::string("--fight and --regex exclude each other");
  const std::size_t wanted = options.fight ? 1 : 2;
  if (operands.size() < wanted)
    return std::string(options.fight ? "a file is needed"
                                     : "a pattern and a file are needed");
  if (!options.fight) {
    options.pattern = operands.front();
    operands.erase(operands.begin());
  }
  options.paths.assign(operands.begin(), operands.end());
  if (options.backward && (options.paths.size() > 1 || options.count ||
                           options.filesWithMatches || options.maxCount))
    return std::string("--backward searches one log for one hit or all");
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

// How many of the chunk's lines may be searched: line numbers are 32 bits
// wide, and the lines past the largest are left out, as the window leaves
// them.
std::int32_t searchableLines(const Chunk& chunk) {
  constexpr std::int64_t kMost = std::numeric_limits<std::int32_t>::max();
  const std::int64_t room = std::max<std::int64_t>(kMost - chunk.firstLine + 1, 0);
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(chunk.lines.count()), room));
}

// What is searched for, compiled once for every chunk.
struct Query {
  std::string_view text;
  const kesh::RegExpr* expression = nullptr;  // none for plain text

  kesh::SearchResult first(const Chunk& chunk, const kesh::SearchScope& scope) const {
    return expression != nullptr
               ? kesh::search(chunk.lines, scope, *expression)
               : kesh::search(chunk.lines, scope, text, kesh::SearchKind::kText);
  }
  bool all(const Chunk& chunk, const kesh::SearchScope& scope,
           const kesh::HitSink& onHit) const {
    const kesh::SearchStatus status =
        expression != nullptr
            ? kesh::searchAll(chunk.lines, scope, *expression, onHit)
            : kesh::searchAll(chunk.lines, scope, text, kesh::SearchKind::kText, onHit);
    return status == kesh::SearchStatus::kFound;
  }
};

// How one log is searched: in its own code page and reading of codes, the
// pattern in its bytes.
struct LogSearch {
  kesh::SearchScope scope;
  std::string pattern;
  std::optional<kesh::RegExpr> expression;
  bool marked = false;  // its lines carry timing marks
  // Searched on the calling thread alone (other logs take the other cores).
  bool alone = false;
};

// Reads what searching the log needs from a sample of it: its code page
// and reading, and whether it reads as text at all. Throws ReadFailure;
// compiling the expression throws kesh::SearchError.
LogSearch prepareSearch(LogFile& file, const FindOptions& options, bool* text = nullptr) {
  LogSearch search;
  kesh::SearchScope& scope = search.scope;
  SampleReader sample(file);
  const kesh::TextReader read = std::ref(sample);
  if (text != nullptr) *text = kesh::readsAsText(sample.size(), read);
  scope.codePage = pageOf(sample.size(), read);
  scope.dialect = dialectOf(sample.size(), read);
  kesh::forEachDetectionSlice(sample.size(), read, [&](std::string_view slice) {
    search.marked = search.marked || slice.find("\x1bp:") != std::string_view::npos;
  });
  scope.direction = options.backward ? kesh::SearchDirection::kBackward
                                     : kesh::SearchDirection::kForward;
  scope.rawMode = options.raw;
  scope.ignoreCase = !options.matchCase;
  // PATTERN comes from the terminal in UTF-8 and is converted to the log's
  // bytes; one that is no UTF-8 at all is taken as those bytes already.
  search.pattern = options.fight                ? std::string(kesh::fightPattern)
                   : isUtf8(options.pattern) ? kesh::fromUtf8(options.pattern, scope.codePage)
                                               : options.pattern;
  if (options.regex)
    search.expression.emplace(search.pattern, scope.ignoreCase, scope.codePage);
  return search;
}

// A hit as it is printed: the line's number, its bytes as stored and the
// hit's columns. False stops the search.
using LineSink = std::function<bool(std::int64_t number, std::string_view line,
                                    std::int32_t startCol, std::int32_t endCol)>;

// Searches the log as the options say (every hit when all, else the
// first), handing the hits to onLine in the search's order; whether any was
// found. Throws kesh::SearchError and ReadFailure.
bool searchFile(LogFile& file, const std::string& path, const LogSearch& search,
                const FindOptions& options, bool all, const LineSink& onLine) {
  kesh::SearchScope scope = search.scope;
  const Query query{search.pattern, search.expression ? &*search.expression : nullptr};
  bool found = false;
  bool stopped = false;
  const auto take = [&](const Chunk& chunk, const kesh::SearchHit& hit) {
    found = true;
    stopped = !onLine(chunk.firstLine + hit.line - 1,
                      chunk.lines.line(static_cast<std::size_t>(hit.line - 1)),
                      hit.startCol, hit.endCol);
    return !stopped;
  };
  // Searches the chunk from its line first (1-based in the chunk) in the
  // scope's direction; false once nothing more is to be found.
  const auto searchChunk = [&](const Chunk& chunk, std::int64_t first) {
    scope.shownLines = searchableLines(chunk);
    scope.startLine = static_cast<std::int32_t>(first);
    if (all) {
      query.all(chunk, scope, [&](const kesh::SearchHit& hit) { return take(chunk, hit); });
      return !stopped;
    }
    const kesh::SearchResult result = query.first(chunk, scope);
    if (result.status != kesh::SearchStatus::kFound) return true;
    take(chunk, result.hit);
    return false;
  };

  // Forwards the file's bytes are searched where they lie, where that way
  // covers the query.
  if (!options.backward) {
    const FindQuery find{search.pattern, query.expression, search.pattern, all,
                         options.from.value_or(1), search.alone};
    const ScanStatus scanned =
        searchLog(path, file.size(), find, scope, [&](const FoundLine& hit) {
          found = true;
          return onLine(hit.number, hit.text, hit.startCol, hit.endCol);
        });
    throwIfCutShort();
    if (scanned != ScanStatus::kNotCovered) return found;
  }
  ChunkReader reader(file, chunkBytes());
  const NextChunk next = [&reader](Chunk&& spent) { return reader.next(std::move(spent)); };
  if (!options.backward) {
    // A start past the end finds nothing, as the window's search does.
    const std::int64_t from = options.from.value_or(1);
    forEachChunk(next, [&](Chunk& chunk) {
      const std::int32_t lines = searchableLines(chunk);
      if (lines == 0) return false;
      if (chunk.firstLine + lines - 1 < from) return true;
      return searchChunk(chunk, std::max<std::int64_t>(from - chunk.firstLine + 1, 1));
    });
    return found;
  }
  // Backwards the chunks are found first, up to the start line (by
  // default, and for one past the end, the last line), and then read again
  // from the last one back.
  struct Place {
    std::uint64_t offset;
    std::size_t length;
    std::int64_t firstLine;
    std::int32_t lines;
  };
  std::vector<Place> places;
  const std::int64_t wanted = options.from.value_or(std::numeric_limits<std::int64_t>::max());
  forEachChunk(next, [&](Chunk& chunk) {
    const std::int32_t lines = searchableLines(chunk);
    if (lines == 0) return false;
    places.push_back({chunk.offset, chunk.length, chunk.firstLine, lines});
    return chunk.firstLine + lines - 1 < wanted;
  });
  if (places.empty()) return found;
  const Place& end = places.back();
  const std::int64_t last = std::min(wanted, end.firstLine + end.lines - 1);
  std::size_t left = places.size();
  forEachChunk(
      [&](Chunk&& spent) -> std::optional<Chunk> {
        if (left == 0) return std::nullopt;
        const Place& place = places[--left];
        return readChunk(file, place.offset, place.length, place.firstLine,
                         std::move(spent));
      },
      [&](Chunk& chunk) {
        return searchChunk(chunk, std::min<std::int64_t>(last - chunk.firstLine + 1,
                                                         searchableLines(chunk)));
      });
  return found;
}

// "LINE:START:END", then (with a time of day) " hh:mm:ss", a tab and the
// line as searched, in UTF-8, appended to out.
void appendHit(std::string& out, const LogSearch& search, bool raw, std::int64_t number,
               std::string_view line, std::int32_t startCol, std::int32_t endCol,
               const std::string& time = {}) {
  out += std::to_string(number) + ':' + std::to_string(startCol) + ':' +
         std::to_string(endCol);
  if (!time.empty()) out += ' ' + time;
  out += '\t';
  kesh::appendUtf8(raw ? std::string(line) : kesh::cleanText(line, search.scope.dialect),
                   search.scope.codePage, out);
  out += '\n';
}

// One log, as find has always searched it: the first hit from the start
// line (or every one, or at most -m), printed without the file's name.
int findInLog(const FindOptions& options) {
  const std::string& path = options.paths.front();
  std::optional<LogFile> file;
  std::optional<LogSearch> search;
  std::string out;
  bool found = false;
  try {
    file.emplace(path);
    search.emplace(prepareSearch(*file, options));
    const bool all = options.all || options.maxCount.has_value();
    std::int64_t left = options.maxCount.value_or(std::numeric_limits<std::int64_t>::max());
    std::int64_t hits = 0;
    if (left > 0)
      found = searchFile(*file, path, *search, options, all,
                         [&](std::int64_t number, std::string_view line,
                             std::int32_t startCol, std::int32_t endCol) {
                           ++hits;
                           if (!options.count) {
                             out.clear();
                             appendHit(out, *search, options.raw, number, line, startCol,
                                       endCol);
                             writeOutput(out);
                           }
                           return --left > 0;
                         });
    if (options.count) writeOutput(std::to_string(hits) + '\n');
    if (options.filesWithMatches && found) writeOutput(path + '\n');
  } catch (const kesh::SearchError& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "keshlog-cli: %s\n", error.what());
    return kSearchFailed;
  } catch (const ReadFailure& failure) {
    std::fflush(stdout);
    std::fprintf(stderr, "keshlog-cli: %s\n",
                 kesh::openFailureMessage(path, failure.status, failure.whyNot).c_str());
    return kCannotOpen;
  }
  if (!outputWritten()) return kCannotWrite;
  return found ? 0 : kNothingFound;
}

// The time of day each line of a log with times starts at, for lines asked
// in order, as the window's list of hits shows it: from the marks, read
// with the line index a piece at a time as far as the lines asked, or in a
// log without marks from the time stamps its lines carry.
class LineClock {
 public:
  LineClock(LogFile& file, kesh::Dialect dialect, std::optional<StampStart> stamps)
      : reader_(file, chunkBytes()), run_(dialect) {
    if (stamps) {
      stamps_.emplace(stamps->form, dialect);
      stampStartMs_ = stamps->startOfDayMs;
    }
  }

  // "hh:mm:ss" of line number (1-based); empty past the end.
  std::string timeOf(std::int64_t number) {
    while (!chunk_ || chunk_->firstLine + static_cast<std::int64_t>(chunk_->lines.count()) <=
                          number) {
      std::optional<Chunk> next = reader_.next(chunk_ ? std::move(*chunk_) : Chunk{});
      chunk_ = std::move(next);
      if (!chunk_) return {};
      if (stamps_) {
        stamped_ = 0;
      } else {
        run_.add(chunk_->lines);
      }
    }
    const auto at = static_cast<std::size_t>(number - chunk_->firstLine);
    if (!stamps_) {
      const std::int64_t ms = run_.startTimeMs() + kesh::line_word::timeOf(chunk_->lines.word(at));
      return kesh::formatClock(ms / 1000);  // hours wrap at a day
    }
    for (; stamped_ <= at; ++stamped_) stampMs_ = stamps_->add(chunk_->lines.line(stamped_));
    return kesh::formatClock((stampStartMs_ + stampMs_) / 1000);
  }

 private:
  ChunkReader reader_;
  kesh::LineIndexRun run_;
  std::optional<kesh::StampClock> stamps_;
  std::optional<Chunk> chunk_;
  std::size_t stamped_ = 0;  // lines of the chunk the stamps were read of
  std::int64_t stampMs_ = 0;
  std::int64_t stampStartMs_ = 0;
};

// What one log of several gave: its output, and how its search went.
struct LogOutcome {
  std::string out;
  bool found = false;
  bool failed = false;
  bool done = false;
};

// Several logs, or the logs under folders: each searched whole (or for at
// most -m hits) on a core of its own, in its own code page and reading, its
// hits printed as FILE:LINE:START:END with the time of day where its lines
// carry marks, the files in the order listed. A file that cannot be read is
// named on standard error and the search goes on.
int findInLogs(const FindOptions& options) {
  const std::vector<kesh::LogFileEntry> files = kesh::listLogFiles(options.paths, options.glob);
  std::vector<LogOutcome> outcomes(files.size());
  std::mutex lock;
  std::condition_variable turn;
  std::size_t printing = 0;  // the first file whose output is not all out
  std::atomic<std::size_t> nextFile{0};
  // What a file's search holds before its turn to print comes, at most:
  // beyond it the search waits.
  constexpr std::size_t kHeldOutput = std::size_t{4} << 20;

  // Called with the lock held: prints what may be printed, in order.
  const auto printReady = [&] {
    while (printing < outcomes.size()) {
      LogOutcome& outcome = outcomes[printing];
      writeOutput(outcome.out);
      outcome.out.clear();
      outcome.out.shrink_to_fit();
      if (!outcome.done) break;
      ++printing;
    }
    turn.notify_all();
  };
  const auto emit = [&](std::size_t k, std::string& text) {
    std::unique_lock hold(lock);
    LogOutcome& outcome = outcomes[k];
    outcome.out += text;
    text.clear();
    if (printing == k) {
      printReady();
      return;
    }
    turn.wait(hold, [&] { return printing == k || outcome.out.size() < kHeldOutput; });
    if (printing == k) printReady();
  };

  const bool screens = !options.regex && !options.fight && !gEncoding &&
                       std::all_of(options.pattern.begin(), options.pattern.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  const auto searchOne = [&](std::size_t k) {
    const kesh::LogFileEntry& entry = files[k];
    std::string text;
    bool failed = false;
    bool found = false;
    if (!entry.why.empty()) {
      const std::lock_guard hold(lock);
      std::fprintf(stderr, "keshlog-cli: cannot open %s: %s\n", entry.path.c_str(),
                   entry.why.c_str());
      failed = true;
    } else {
      try {
        // Telling a log's code page costs more than searching a few
        // megabytes of it. Plain text of ASCII characters alone is the same
        // bytes, and matches the same characters, in every code page: a
        // first search in one of them tells whether there is anything to
        // find (in a double-byte page perhaps inside a character, which the
        // search in the log's own page then leaves out). That first search
        // need not even look closer at the lines its prefilter stops in, nor
        // know the log's reading of codes: the prefilter passes by only
        // lines that cannot show the text in either reading.
        bool worthIt = true;
        if (screens) {
          kesh::SearchScope scope;
          scope.codePage = kesh::CodePage::kWindows1251;
          scope.rawMode = options.raw;
          scope.ignoreCase = !options.matchCase;
          FindQuery quick{options.pattern, nullptr, options.pattern, false,
                          options.from.value_or(1)};
          quick.alone = true;
          quick.screen = true;
          // (A log that does not open is told of below.)
          worthIt = searchLog(entry.path, std::numeric_limits<std::uint64_t>::max(), quick,
                              scope, [](const FoundLine&) { return false; }) !=
                    ScanStatus::kNotFound;
          throwIfCutShort();
        }
        std::optional<LogFile> opened;
        bool isText = true;
        LogSearch search;
        if (worthIt) {
          opened.emplace(entry.path);
          search = prepareSearch(*opened, options, &isText);
        }
        search.alone = true;
        if (worthIt && (isText || options.binary)) {
          LogFile& file = *opened;
          std::optional<LineClock> clock;
          const bool listing = options.count || options.filesWithMatches;
          if (!listing) {
            if (search.marked) {
              clock.emplace(file, search.scope.dialect, std::nullopt);
            } else if (const auto stamps = stampStartOf(file, search.scope.dialect)) {
              clock.emplace(file, search.scope.dialect, stamps);
            }
          }
          std::int64_t left =
              options.maxCount.value_or(std::numeric_limits<std::int64_t>::max());
          std::int64_t hits = 0;
          if (left > 0)
            found = searchFile(
                file, entry.path, search, options, true,
                [&](std::int64_t number, std::string_view line, std::int32_t startCol,
                    std::int32_t endCol) {
                  ++hits;
                  if (options.filesWithMatches) return false;
                  if (!listing) {
                    text += entry.path + ':';
                    appendHit(text, search, options.raw, number, line, startCol, endCol,
                              clock ? clock->timeOf(number) : std::string());
                    if (text.size() >= 65536) emit(k, text);
                  }
                  return --left > 0;
                });
          if (options.filesWithMatches && found) text += entry.path + '\n';
          if (options.count && found) text += entry.path + ':' + std::to_string(hits) + '\n';
        }
      } catch (const kesh::SearchError& error) {
        const std::lock_guard hold(lock);
        std::fprintf(stderr, "keshlog-cli: %s: %s\n", entry.path.c_str(), error.what());
        failed = true;
      } catch (...) {
        const std::lock_guard hold(lock);
        reportReadError(entry.path);
        failed = true;
      }
    }
    std::unique_lock hold(lock);
    LogOutcome& outcome = outcomes[k];
    outcome.out += text;
    outcome.found = found;
    outcome.failed = failed;
    outcome.done = true;
    if (printing == k) printReady();
  };

  // The expression is compiled once up front, so that one that does not
  // compile is told once rather than for every file.
  if (options.regex) {
    try {
      kesh::RegExpr(options.pattern, !options.matchCase,
                    isUtf8(options.pattern) ? kesh::CodePage::kUtf8
                                            : kesh::CodePage::kWindows1251);
    } catch (const kesh::SearchError& error) {
      std::fprintf(stderr, "keshlog-cli: %s\n", error.what());
      return kSearchFailed;
    }
  }
  const std::size_t workers = std::min<std::size_t>(
      std::max(1u, std::thread::hardware_concurrency()), std::max<std::size_t>(files.size(), 1));
  std::vector<std::thread> threads;
  for (std::size_t w = 0; w + 1 < workers; ++w)
    threads.emplace_back([&] {
      for (std::size_t k; (k = nextFile.fetch_add(1)) < files.size();) searchOne(k);
    });
  for (std::size_t k; (k = nextFile.fetch_add(1)) < files.size();) searchOne(k);
  for (std::thread& thread : threads) thread.join();

  bool found = false;
  bool failed = false;
  for (const LogOutcome& outcome : outcomes) {
    found = found || outcome.found;
    failed = failed || outcome.failed;
  }
  if (!outputWritten()) return kCannotWrite;
  if (failed) return kSearchFailed;
  return found ? 0 : kNothingFound;
}

// Whether the paths ask for find over several logs: more than one, or a
// folder.
bool severalLogs(const FindOptions& options) {
  if (options.paths.size() != 1) return true;
  std::error_code error;
  return std::filesystem::is_directory(options.paths.front(), error);
}

}  // namespace

int find(int argc, char** argv) {
  FindOptions options;
  if (const auto problem = parseFindArguments(argc, argv, options))
    return usage(problem->c_str());
  return severalLogs(options) ? findInLogs(options) : findInLog(options);
}

}  // namespace kesh_cli
