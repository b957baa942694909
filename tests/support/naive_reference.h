// Slow, literal versions of the escape helpers and of the line index, for
// tests to compare the real ones with.
//
// Each function follows the stepwise rules of the log format as written:
// 1-based positions, a string that is copied and cut after every removal,
// searches that start over. Nothing here calls the production helpers, so a
// shortcut taken there (a single pass, a memchr scan, a parallel index) is
// checked against the plain rules and not against itself. Keep it that way:
// simple enough to read against the rules line by line, never fast.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kesh::naive {

// Position of the first occurrence of pattern in source at or after start,
// or 0; 0 at once when start - 1 > length of source - length of pattern.
// An empty pattern is never found.
std::size_t naiveFindFrom(std::string_view source, std::string_view pattern,
                          std::size_t start);

// The same, comparing each byte with bit 0x20 cleared.
std::size_t naiveFindFromNoCase(std::string_view source, std::string_view pattern,
                                std::size_t start);

std::optional<std::int32_t> naiveParseInteger(std::string_view text);

std::size_t naiveCountSeqParams(std::string_view s, std::size_t start);

std::size_t naiveLastPos(std::string_view sub, std::string_view s);

std::string naiveStripAnsi(std::string_view s);
std::string naiveStripRma(std::string_view s);
std::string naiveStripCodes(std::string_view s);

// naiveStripCodes, but a removed sequence ESC '[' digits 'C' leaves that many
// blanks, at most 1024; any other parameter text, or none, leaves none.
std::string naiveShownText(std::string_view s);

// A negative pause counts as 0.
std::int32_t naiveRmaDelay(std::string_view t);

struct NaiveColor {
  std::int32_t bold = 0;
  std::int32_t color = 7;
  friend bool operator==(const NaiveColor&, const NaiveColor&) = default;
};

// The line index's reading of a colour sequence's parameter text.
NaiveColor naiveParseLineState(std::string_view params);

// Everything the line index computes from a list of lines.
struct NaiveIndex {
  std::vector<std::uint64_t> words;  // one attribute word per line
  std::int32_t maxCleanWidth = 0;
  std::int32_t maxRawWidth = 0;
  std::int64_t totalTimeMs = 0;
  std::int64_t totalBytes = 0;
  std::int64_t rmaBytes = 0;
  std::int64_t ansiBytes = 0;
};

// The line index of lines, one line at a time in file order. startTimeMs is
// the header time; when it is above 0 the first line's mark is not counted.
NaiveIndex naiveLineIndex(const std::vector<std::string>& lines,
                          std::int64_t startTimeMs);

// s in quotes for a failure message: ESC as \e, other control and high bytes
// as \xHH, backslash and quote escaped.
std::string inQuotes(std::string_view s);

// The split as the rules state it: a line ends at CR LF, a lone CR or a lone
// LF; a break at the very end adds no line; a byte 0 is an ordinary byte.
std::vector<std::string> naiveSplit(std::string_view bytes);

// The header time of a log's lines, from the naive helpers.
std::int64_t naiveHeaderTime(const std::vector<std::string>& lines);

// A search hit as the rules place it: 1-based line, 1-based byte columns,
// the end column exclusive.
struct NaiveHit {
  std::int32_t line = 0;
  std::int32_t startCol = 0;
  std::int32_t endCol = 0;
  friend bool operator==(const NaiveHit&, const NaiveHit&) = default;
};

// The 0-based byte span of the leftmost non-empty match of a regular
// expression in a line's text alone, as the engine gives it.
using NaiveLineMatch =
    std::function<std::optional<std::pair<std::size_t, std::size_t>>(std::string_view)>;

// The regular-expression search as the rules state it: lines start (1 when
// lower) up to shown, or backwards start (shown when higher) down to 1; a
// line's text is the raw line or naiveStripCodes of it, matched alone; the
// first line in that order whose text matches gives the hit, the match's
// span.
std::optional<NaiveHit> naiveFindRegExpr(const std::vector<std::string>& lines,
                                         std::int32_t start, std::int32_t shown, bool raw,
                                         bool backward, const NaiveLineMatch& match);

// One log line converted for the HTML page as the rules state it, step by
// step; nullopt when the page leaves the line out.
std::optional<std::string> naiveHtmlLine(std::string_view line);

}  // namespace kesh::naive
