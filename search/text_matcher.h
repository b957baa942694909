// The plain search's way of looking at lines: '|'-separated alternatives,
// tried in order on each line as the view shows it.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "document/log_lines.h"
#include "search/caseless_word.h"
#include "search/line_scan.h"
#include "search/search_engine.h"

namespace kesh {

// One '|'-separated part of a plain search text; when case is ignored in a
// code page other than Windows-1251, with the matcher of its case forms.
struct Alternative {
  std::string_view text;
  std::optional<CaselessWord> caseless;
};

// The alternatives of pattern, empty ones dropped; they look into pattern.
std::vector<Alternative> splitAlternatives(std::string_view pattern,
                                           const SearchScope& scope);

// The testers of one plain search over the lines [first, last] (0-based);
// null when the pattern has no alternative at all.
TesterFactory textTesters(const LogLineList& lines, const SearchScope& scope,
                          std::string_view pattern, std::size_t first, std::size_t last);

}  // namespace kesh
