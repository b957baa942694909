// keshlog-cli find: the window's Find, Search again and Search fight, over
// a log read a piece at a time.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "cli/common.h"
#include "cli/find_scan.h"
#include "cli/log_pieces.h"
#include "document/escape_codes.h"
#include "document/log_reader.h"
#include "document/shown_text.h"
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
    } else if (arg == "--backward") {
      options.backward = true;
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

int find(const FindOptions& options) {
  std::optional<LogFile> file;
  kesh::SearchScope scope;
  try {
    file.emplace(options.path);
    SampleReader sample(*file);
    const kesh::TextReader read = std::ref(sample);
    scope.codePage = pageOf(sample.size(), read);
    scope.dialect = dialectOf(sample.size(), read);
  } catch (const ReadFailure& failure) {
    std::fprintf(
        stderr, "keshlog-cli: %s\n",
        kesh::openFailureMessage(options.path, failure.status, failure.whyNot).c_str());
    return kCannotOpen;
  }
  scope.direction = options.backward ? kesh::SearchDirection::kBackward
                                     : kesh::SearchDirection::kForward;
  scope.rawMode = options.raw;
  scope.ignoreCase = !options.matchCase;
  // PATTERN comes from the terminal in UTF-8 and is converted to the log's
  // bytes; one that is no UTF-8 at all is taken as those bytes already.
  const std::string converted = isUtf8(options.pattern)
                                    ? kesh::fromUtf8(options.pattern, scope.codePage)
                                    : options.pattern;
  const std::string_view pattern = options.fight ? kesh::fightPattern : converted;

  std::string out;
  const auto printLine = [&](std::int64_t number, std::string_view line,
                             std::int32_t startCol, std::int32_t endCol) {
    out.clear();
    out += std::to_string(number) + ':' + std::to_string(startCol) + ':' +
           std::to_string(endCol) + '\t';
    kesh::appendUtf8(
        options.raw ? std::string(line) : kesh::cleanText(line, scope.dialect),
        scope.codePage, out);
    out += '\n';
    writeOutput(out);
  };
  const auto print = [&](const Chunk& chunk, const kesh::SearchHit& hit) {
    printLine(chunk.firstLine + hit.line - 1,
              chunk.lines.line(static_cast<std::size_t>(hit.line - 1)), hit.startCol,
              hit.endCol);
  };

  bool found = false;
  try {
    std::optional<kesh::RegExpr> expression;
    if (options.regex) expression.emplace(pattern, scope.ignoreCase, scope.codePage);
    const Query query{pattern, expression ? &*expression : nullptr};
    // Searches the chunk from its line first (1-based in the chunk) in the
    // scope's direction; false once nothing more is to be found.
    const auto searchChunk = [&](const Chunk& chunk, std::int64_t first) {
      scope.shownLines = searchableLines(chunk);
      scope.startLine = static_cast<std::int32_t>(first);
      if (options.all) {
        found = query.all(chunk, scope, [&](const kesh::SearchHit& hit) {
          print(chunk, hit);
          return true;
        }) || found;
        return true;
      }
      const kesh::SearchResult result = query.first(chunk, scope);
      if (result.status != kesh::SearchStatus::kFound) return true;
      found = true;
      print(chunk, result.hit);
      return false;
    };

    // Forwards the file's bytes are searched where they lie, where that
    // way covers the query.
    ScanStatus scanned = ScanStatus::kNotCovered;
    if (!options.backward) {
      const FindQuery find{pattern, query.expression, pattern, options.all,
                           options.from.value_or(1)};
      scanned =
          searchLog(options.path, file->size(), find, scope, [&](const FoundLine& hit) {
            printLine(hit.number, hit.text, hit.startCol, hit.endCol);
            return true;
          });
      found = scanned == ScanStatus::kFound;
    }
    ChunkReader reader(*file, chunkBytes());
    const NextChunk next = [&reader](Chunk&& spent) {
      return reader.next(std::move(spent));
    };
    if (scanned != ScanStatus::kNotCovered) {
      // Searched already.
    } else if (!options.backward) {
      // A start past the end finds nothing, as the window's search does.
      const std::int64_t from = options.from.value_or(1);
      forEachChunk(next, [&](Chunk& chunk) {
        const std::int32_t lines = searchableLines(chunk);
        if (lines == 0) return false;
        if (chunk.firstLine + lines - 1 < from) return true;
        return searchChunk(chunk, std::max<std::int64_t>(from - chunk.firstLine + 1, 1));
      });
    } else {
      // Backwards the chunks are found first, up to the start line (by
      // default, and for one past the end, the last line), and then read
      // again from the last one back.
      struct Place {
        std::uint64_t offset;
        std::size_t length;
        std::int64_t firstLine;
        std::int32_t lines;
      };
      std::vector<Place> places;
      const std::int64_t wanted =
          options.from.value_or(std::numeric_limits<std::int64_t>::max());
      forEachChunk(next, [&](Chunk& chunk) {
        const std::int32_t lines = searchableLines(chunk);
        if (lines == 0) return false;
        places.push_back({chunk.offset, chunk.length, chunk.firstLine, lines});
        return chunk.firstLine + lines - 1 < wanted;
      });
      if (!places.empty()) {
        const Place& end = places.back();
        const std::int64_t last = std::min(wanted, end.firstLine + end.lines - 1);
        std::size_t left = places.size();
        forEachChunk(
            [&](Chunk&& spent) -> std::optional<Chunk> {
              if (left == 0) return std::nullopt;
              const Place& place = places[--left];
              return readChunk(*file, place.offset, place.length, place.firstLine,
                               std::move(spent));
            },
            [&](Chunk& chunk) {
              return searchChunk(chunk, std::min<std::int64_t>(last - chunk.firstLine + 1,
                                                               searchableLines(chunk)));
            });
      }
    }
  } catch (const kesh::SearchError& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "keshlog-cli: %s\n", error.what());
    return kSearchFailed;
  } catch (const ReadFailure& failure) {
    std::fflush(stdout);
    std::fprintf(
        stderr, "keshlog-cli: %s\n",
        kesh::openFailureMessage(options.path, failure.status, failure.whyNot).c_str());
    return kCannotOpen;
  }
  if (!outputWritten()) return kCannotWrite;
  return found ? 0 : kNothingFound;
}

}  // namespace

int find(int argc, char** argv) {
  FindOptions options;
  if (const auto problem = parseFindArguments(argc, argv, options))
    return usage(problem->c_str());
  return find(options);
}

}  // namespace kesh_cli
