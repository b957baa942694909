/*
 * Finds the places in one line that a search would mark, for plain text or a regular expression.
 * The constructor prepares one of the two forms, and hitsIn picks the path by whether an
 * expression was built. Escape codes are stripped first unless the scope is raw, so spans are byte
 * offsets into the text as shown. Only at the end do they become 1-based columns.
 */
#include "search/line_marker.h"

#include <algorithm>
#include <utility>

#include "document/code_page.h"
#include "document/escape_codes.h"
#include "document/shown_text.h"
#include "document/substring_search.h"
#include "search/regex_matcher.h"

namespace kesh {

LineMarker::LineMarker(const SearchScope& scope, std::string_view text, SearchKind kind)
    : scope_(scope) {
  // The copied scope stays with the marker, so it drops the pointer to the caller's search
  // control.
  scope_.control = nullptr;
  if (kind == SearchKind::kRegExpr) {
    expression_ = std::make_unique<RegExpr>(text, scope.ignoreCase, scope.codePage);
    return;
  }
  pattern_ = std::make_unique<const std::string>(text);
  // The split must run on the marker's own copy, since the alternatives keep looking into it.
  alternatives_ = splitAlternatives(*pattern_, scope_);
}

LineMarker::~LineMarker() = default;
LineMarker::LineMarker(LineMarker&&) noexcept = default;
LineMarker& LineMarker::operator=(LineMarker&&) noexcept = default;

std::vector<LineMarker::Span> LineMarker::textSpans(std::string_view text,
                                                    std::size_t maxHits) const {
  std::vector<Span> spans;
  for (const Alternative& alternative : alternatives_) {
    const std::size_t size = alternative.text.size();
    std::size_t from = 0;
    for (std::size_t found = 0; found < maxHits;) {
      std::size_t at = std::string_view::npos;
      if (alternative.caseless) {
        at = alternative.caseless->find(text, from);
      } else {
        // These finders count columns from 1 and return 0 for no match, hence the shifts by one.
        const std::size_t col = scope_.ignoreCase
                                    ? findFromNoCase(text, alternative.text, from + 1)
                                    : findFrom(text, alternative.text, from + 1);
        if (col != 0) at = col - 1;
      }
      if (at == std::string_view::npos) break;
      // In GBK and Big5 the bytes may belong to other characters.
      if (!isWholeCharacters(text, at, at + size, scope_.codePage)) {
        // Only one byte on, because a true hit may overlap the rejected one; rejected places don't
        // count towards maxHits.
        from = at + 1;
        continue;
      }
      spans.emplace_back(at, at + size);
      from = at + size;
      ++found;
    }
  }
  // Left to right; of two that start together the longer, and none that
  // overlaps the one kept before it.
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
    // For "ab|abc" in "abcd", (0,3) sorts before (0,2), which is then dropped because 0 < 3.
    return a.first != b.first ? a.first < b.first : a.second > b.second;
  });
  std::vector<Span> kept;
  for (const Span& span : spans) {
    if (!kept.empty() && span.first < kept.back().second) continue;
    kept.push_back(span);
    if (kept.size() == maxHits) break;
  }
  return kept;
}

std::vector<SearchHit> LineMarker::hitsIn(const LogLineList& lines, std::int32_t line,
                                          std::size_t maxHits) const {
  std::vector<SearchHit> hits;
  if (line < 1 || static_cast<std::size_t>(line) > lines.count() || empty()) return hits;
  std::string_view text = lines.line(static_cast<std::size_t>(line - 1));
  // Declared out here because text may become a view into it and is read until the end.
  std::string clean;
  if (!scope_.rawMode && text.find(kEsc) != std::string_view::npos) {
    clean = cleanText(text, scope_.dialect);
    text = clean;
  }
  const std::vector<Span> spans =
      expression_ ? regexSpans(*expression_, text, maxHits) : textSpans(text, maxHits);
  hits.reserve(spans.size());
  // In UTF-8 the columns count characters; the spans come left to right, so
  // the count goes on from the one before.
  std::size_t counted = 0;
  std::size_t columns = 0;
  for (const auto& [first, second] : spans) {
    std::size_t start = first;
    std::size_t end = second;
    if (isMultiByte(scope_.codePage)) {
      // With a two-byte letter before "ab", a hit on "b" at bytes 3 to 4 gets columns 3 to 4: two
      // characters precede it.
      columns += countColumns(text.substr(counted, first - counted), scope_.codePage);
      start = columns;
      end = start + countColumns(text.substr(first, second - first), scope_.codePage);
      columns = end;
      counted = second;
    }
    hits.push_back(SearchHit{line, static_cast<std::int32_t>(start + 1),
                             static_cast<std::int32_t>(end + 1)});
  }
  return hits;
}

}  // namespace kesh
