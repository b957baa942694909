// The regular-expression search's way of looking at lines: the expression
// matched against each line's text alone, under a budget of work for the
// whole search.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "document/log_lines.h"
#include "search/line_scan.h"
#include "search/search_engine.h"

namespace kesh {

// The testers of one search with expression over the lines [first, last]
// (0-based); expression must outlive them.
TesterFactory regexTesters(const LogLineList& lines, const SearchScope& scope,
                           const RegExpr& expression, std::size_t first,
                           std::size_t last);

// The non-empty matches of expression in text one after another, left to
// right, as byte offsets [first, second); at most maxSpans. A match the
// engine gives up on (its limits) ends the list.
std::vector<std::pair<std::size_t, std::size_t>> regexSpans(const RegExpr& expression,
                                                            std::string_view text,
                                                            std::size_t maxSpans);

}  // namespace kesh
