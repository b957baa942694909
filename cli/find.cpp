// keshlog-cli find: the window's Find, Search again and Search fight.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/common.h"
#include "document/escape_codes.h"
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

int find(const FindOptions& options) {
  kesh::LogLineList lines;
  if (!loadLines(lines, options.path)) return kCannotOpen;
  kesh::SearchScope scope;
  scope.shownLines = static_cast<std::int32_t>(
      std::min<std::size_t>(lines.count(), std::numeric_limits<std::int32_t>::max()));
  // Forwards a start past the end finds nothing, as the window's search
  // does; backwards it starts at the last line, which is also the default.
  scope.startLine = static_cast<std::int32_t>(std::min<std::int64_t>(
      options.from.value_or(options.backward ? scope.shownLines : 1),
      std::int64_t{scope.shownLines} + 1));
  scope.direction = options.backward ? kesh::SearchDirection::kBackward
                                     : kesh::SearchDirection::kForward;
  scope.rawMode = options.raw;
  scope.ignoreCase = !options.matchCase;
  scope.codePage = pageOf(lines.bytes());
  scope.dialect = dialectOf(lines.bytes());
  // PATTERN comes from the terminal in UTF-8 and is converted to the log's
  // bytes; one that is no UTF-8 at all is taken as those bytes already.
  const std::string converted = isUtf8(options.pattern)
                                    ? kesh::fromUtf8(options.pattern, scope.codePage)
                                    : options.pattern;
  const std::string_view pattern = options.fight ? kesh::fightPattern : converted;

  std::string out;
  const auto print = [&](const kesh::SearchHit& hit) {
    const std::string_view line = lines.line(static_cast<std::size_t>(hit.line - 1));
    out.clear();
    out += std::to_string(hit.line) + ':' + std::to_string(hit.startCol) + ':' +
           std::to_string(hit.endCol) + '\t';
    kesh::appendUtf8(
        options.raw ? std::string(line) : kesh::cleanText(line, scope.dialect),
        scope.codePage, out);
    out += '\n';
    writeOutput(out);
    return options.all;
  };
  bool found = false;
  try {
    const auto kind =
        options.regex ? kesh::SearchKind::kRegExpr : kesh::SearchKind::kText;
    if (options.all) {
      found = kesh::searchAll(lines, scope, pattern, kind, print) ==
              kesh::SearchStatus::kFound;
    } else {
      const kesh::SearchResult result = kesh::search(lines, scope, pattern, kind);
      found = result.status == kesh::SearchStatus::kFound;
      if (found) print(result.hit);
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

int find(int argc, char** argv) {
  FindOptions options;
  if (const auto problem = parseFindArguments(argc, argv, options))
    return usage(problem->c_str());
  return find(options);
}

}  // namespace kesh_cli
