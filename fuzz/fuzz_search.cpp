// The plain search (alternatives, case folding, raw or stripped lines)
// against trying every line by the rules, and the regular-expression search
// with any expression over any text: an error is an error, never a crash or
// a hang.
//
// Input: a flags byte (raw, case, regex, and repeat when bits 8, 16, 32 all are set), the
// pattern's length, the start line, the pattern, then the log.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "document/escape_codes.h"
#include "document/log_lines.h"
#include "document/pod_array.h"
#include "fuzz/fuzz_support.h"
#include "search/search_engine.h"
#include "support/naive_reference.h"

using namespace kesh;

namespace {

std::optional<SearchHit> naiveFindText(const std::vector<std::string>& lines,
                                       const SearchScope& scope,
                                       std::string_view pattern) {
  std::vector<std::string_view> alternatives;
  std::size_t from = 0;
  while (from <= pattern.size()) {
    std::size_t bar = pattern.find('|', from);
    if (bar == std::string_view::npos) bar = pattern.size();
    if (bar > from) alternatives.push_back(pattern.substr(from, bar - from));
    from = bar + 1;
  }
  for (std::int32_t i = std::max(scope.startLine, 1);
       i <= scope.shownLines && i <= static_cast<std::int32_t>(lines.size()); ++i) {
    const std::string& raw = lines[static_cast<std::size_t>(i - 1)];
    const std::string text = scope.rawMode ? raw : naive::naiveStripCodes(raw);
    for (const std::string_view alternative : alternatives) {
      const std::size_t col = scope.ignoreCase
                                  ? naive::naiveFindFromNoCase(text, alternative, 1)
                                  : naive::naiveFindFrom(text, alternative, 1);
      if (col != 0)
        return SearchHit{i, static_cast<std::int32_t>(col),
                         static_cast<std::int32_t>(col + alternative.size())};
    }
  }
  return std::nullopt;
}

// The lines, copies times over, as the loader would hold them.
LogLineList linesOf(const std::vector<std::string>& lines, std::size_t copies) {
  std::string once;
  for (const std::string& line : lines) once.append(line).append("\r\n");
  PodArray<char> bytes;
  bytes.reserve(once.size() * copies);
  PodArray<std::uint64_t> starts;
  starts.reserve(lines.size() * copies + 1);
  for (std::size_t c = 0; c < copies; ++c) {
    std::uint64_t start = bytes.size();
    for (const std::string& line : lines) {
      starts.push_back(start);
      start += line.size() + 2;
    }
    bytes.append(once.data(), once.size());
  }
  starts.push_back(bytes.size());
  LogLineList list;
  list.assign(std::move(bytes), std::move(starts));
  return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint8_t flags = data[0];
  const std::size_t patternSize = std::min<std::size_t>(data[1] % 48, size - 3);
  const std::string_view pattern(reinterpret_cast<const char*>(data) + 3, patternSize);
  const std::string_view text(reinterpret_cast<const char*>(data) + 3 + patternSize,
                              size - 3 - patternSize);
  // The lines are made here, not loaded: the loader has a target of its
  // own, and reading a file each run would cost most of the run.
  // Repeated past 64 KiB the search skips lines by their rare bytes. The
  // lines of the repeated log are those of one copy over and over, so the
  // reference needs only as many copies as put every one of them at or
  // after the start line.
  const std::vector<std::string> copy = naive::naiveSplit(text);
  // A repeated log costs twenty times a plain one, and once found, such
  // inputs would fill the corpus: only one in eight of those that ask for
  // it (by a hash of the log, so that a run is repeatable) gets it.
  constexpr std::uint8_t kRepeat = 8 | 16 | 32;
  std::uint32_t hash = 2166136261u;
  for (const char c : text) hash = (hash ^ static_cast<std::uint8_t>(c)) * 16777619u;
  const bool repeated = (flags & kRepeat) == kRepeat && hash % 8 == 0 && !copy.empty();
  std::size_t copyBytes = 0;
  for (const std::string& line : copy) copyBytes += line.size() + 2;
  const std::size_t copies = repeated ? (70'000 + copyBytes - 1) / copyBytes : 1;
  const LogLineList lines = linesOf(copy, copies);
  std::vector<std::string> reference = copy;
  const std::size_t wanted = static_cast<std::size_t>(data[2] % 16) + copy.size();
  while (repeated && reference.size() < wanted)
    reference.insert(reference.end(), copy.begin(), copy.end());
  SearchScope scope;
  scope.rawMode = (flags & 1) != 0;
  scope.ignoreCase = (flags & 2) == 0;
  scope.shownLines = static_cast<std::int32_t>(lines.count());
  scope.startLine = data[2] % 16;

  if ((flags & 4) == 0) {
    const auto hit = findText(lines, scope, pattern);
    fuzz::check(hit == naiveFindText(reference, scope, pattern),
                "FindText against every line");
    return 0;
  }
  try {
    RegExpr expression(pattern, scope.ignoreCase);
    const auto hit = findRegExpr(lines, scope, expression);
    if (hit) {
      fuzz::check(
          hit->line >= std::max(scope.startLine, 1) && hit->line <= scope.shownLines,
          "regex hit in the scope");
      fuzz::check(hit->startCol >= 1 && hit->endCol >= hit->startCol,
                  "regex hit columns");
    }
  } catch (const SearchError&) {
    // A pattern that does not compile, or a match that ran into its limits.
  }
  return 0;
}
