// The plain search's way of looking at lines: '|'-separated alternatives,
// tried in order on each line as the view shows it.
#pragma once

#include <string_view>

#include "document/log_lines.h"
#include "search/line_scan.h"
#include "search/search_engine.h"

namespace kesh {

// The testers of one plain search over the lines [first, last] (0-based);
// null when the pattern has no alternative at all.
TesterFactory textTesters(const LogLineList& lines, const SearchScope& scope,
                          std::string_view pattern, std::size_t first, std::size_t last);

}  // namespace kesh
