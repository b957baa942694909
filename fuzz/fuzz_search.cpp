// The plain search (alternatives, case folding, raw or stripped lines)
// against trying every line by the rules, and the regular-expression search
// with any expression over any text: an error is an error, never a crash or
// a hang.
//
// Input: a flags byte (raw, case, regex, repeat), the pattern's length, the
// start line, the pattern, then the log.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "document/escape_codes.h"
#include "document/log_document.h"
#include "fuzz/fuzz_support.h"
#include "search/search_engine.h"
#include "support/naive_reference.h"

using namespace kesh;

namespace {

std::optional<SearchHit> NaiveFindText(const std::vector<std::string>& lines,
                                       const SearchScope& scope, std::string_view pattern) {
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
    const std::string text = scope.rawMode ? raw : naive::NaiveStripCodes(raw);
    for (const std::string_view alternative : alternatives) {
      const std::size_t col = scope.ignoreCase
                                  ? naive::NaiveFindFromNoCase(text, alternative, 1)
                                  : naive::NaiveFindFrom(text, alternative, 1);
      if (col != 0)
        return SearchHit{i, static_cast<std::int32_t>(col),
                         static_cast<std::int32_t>(col + alternative.size())};
    }
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint8_t flags = data[0];
  const std::size_t patternSize = std::min<std::size_t>(data[1] % 48, size - 3);
  const std::string_view pattern(reinterpret_cast<const char*>(data) + 3, patternSize);
  std::string text(reinterpret_cast<const char*>(data) + 3 + patternSize,
                   size - 3 - patternSize);
  // Repeated past 64 KiB the search skips lines by their rare bytes and
  // cuts the log in pieces.
  if ((flags & 8) != 0 && !text.empty()) {
    text += "\r\n";
    const std::string once = text;
    while (text.size() < 80'000) text += once;
  }
  TLogDocument doc;
  TViewState view;
  fuzz::Check(doc.LoadLog(fuzz::WriteScratch(text), view), "loads");
  SearchScope scope;
  scope.rawMode = (flags & 1) != 0;
  scope.ignoreCase = (flags & 2) == 0;
  scope.shownLines = static_cast<std::int32_t>(doc.LineCount());
  scope.startLine = data[2] % 16;

  if ((flags & 4) == 0) {
    const auto hit = FindText(doc.LogLines(), scope, pattern);
    fuzz::Check(hit == NaiveFindText(naive::NaiveSplit(text), scope, pattern),
                "FindText against every line");
    return 0;
  }
  try {
    RegExpr expression(pattern, scope.ignoreCase);
    const auto hit = FindRegExpr(doc.LogLines(), scope, expression);
    if (hit) {
      fuzz::Check(hit->line >= std::max(scope.startLine, 1) && hit->line <= scope.shownLines,
                  "regex hit in the scope");
      fuzz::Check(hit->startCol >= 1 && hit->endCol >= hit->startCol, "regex hit columns");
    }
  } catch (const SearchError&) {
    // A pattern that does not compile, or a match that ran into its limits.
  }
  return 0;
}
