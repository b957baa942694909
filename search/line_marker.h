// Every place a search shows in one line, for marking them all in view: the
// search finds one hit a line, the view marks each of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/log_lines.h"
#include "search/search_engine.h"
#include "search/text_matcher.h"

namespace kesh {

class LineMarker {
 public:
  // The scope's rawMode, ignoreCase, codePage and dialect say how lines are
  // looked at, as the search looks at them. Throws SearchError for an expression
  // that does not compile.
  LineMarker(const SearchScope& scope, std::string_view text, SearchKind kind);
  ~LineMarker();
  LineMarker(LineMarker&&) noexcept;
  LineMarker& operator=(LineMarker&&) noexcept;

  // The hits of line (1-based) left to right, none overlapping another, as
  // the search places its hit: each alternative of a plain text wherever it
  // stands (of two that start together the longer), every non-empty match
  // of a regular expression after the one before. At most maxHits.
  std::vector<SearchHit> hitsIn(const LogLineList& lines, std::int32_t line,
                                std::size_t maxHits = 100'000) const;

  // How the marker looks at lines: a view that looks at them otherwise
  // needs another marker.
  const SearchScope& scope() const { return scope_; }

  // Whether there is anything to mark: a plain text of only '|' has not.
  bool empty() const { return alternatives_.empty() && !expression_; }

 private:
  using Span = std::pair<std::size_t, std::size_t>;
  std::vector<Span> textSpans(std::string_view text, std::size_t maxHits) const;

  SearchScope scope_;
  // On the heap, so that the alternatives that look into it stay valid when
  // the marker moves.
  std::unique_ptr<const std::string> pattern_;
  std::vector<Alternative> alternatives_;
  std::unique_ptr<RegExpr> expression_;
};

}  // namespace kesh
