// The text of a line as the pane shows it outside raw mode: the codes
// stripped (stripCodes), and every cursor-forward sequence (ESC '[' n 'C')
// drawn as n blanks where it stood. Copy and the HTML page give this text,
// so a table aligned with cursor moves keeps its columns.
//
// The count is read as the pane reads it: decimal digits only; an empty or
// any other parameter text moves nothing. A count above
// kMaxCursorForward gives that many blanks: more than any screen shows at
// once, and a page or clipboard text that a stray huge count cannot blow
// up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "document/code_page.h"
#include "document/log_lines.h"
#include "document/terminal_codes.h"

namespace kesh {

inline constexpr std::int64_t kMaxCursorForward = 1024;

// Appends the shown text of s, a line whose RMA marks are already removed
// (stripRma), to out: stripAnsiTo with the cursor-forward blanks.
void appendShownText(std::string_view withoutMarks, std::string& out);

// The blanks that the ANSI sequence at offset q of s, cut bytes long as
// stripAnsi removes it, draws: only a cursor-forward with a count does.
std::int64_t cursorForwardBlanks(std::string_view s, std::size_t q, std::size_t cut);

// Every cursor-forward blank of a line whose marks are already removed:
// shownText is stripCodes plus this many blanks.
std::int64_t shownBlanks(std::string_view withoutMarks);

// The shown text of a stored line.
std::string shownText(std::string_view line);

// The 1-based column of the pane at which the character at 1-based position
// strippedColumn of stripCodes(line) shows: the position plus the blanks of
// the cursor-forward sequences before it. A position past the end counts
// every sequence of the line.
std::int64_t shownColumn(std::string_view line, std::int64_t strippedColumn,
                         CodePage page = CodePage::kWindows1251);

// The widest line in characters of a multi-byte page: outside raw mode
// (shownText) and as stored, each at most INT32_MAX.
std::pair<std::int32_t, std::int32_t> maxCharWidths(const LogLineList& lines,
                                                    CodePage page = CodePage::kUtf8);

// The same helpers in either reading of the codes. In the Kesh reading they
// are the ones above; in the terminal reading the codes are read as
// terminal_codes.h says. Marks are removed first in both.

// The text without marks and codes: what strip --codes writes and Find
// searches.
std::string cleanText(std::string_view line, Dialect dialect);
// Appends the text of s (marks already removed) without its codes to out;
// returns the bytes removed.
std::size_t stripAnsiTo(std::string_view withoutMarks, std::string& out, Dialect dialect);
// The shown text: the clean text with every cursor-forward as its blanks.
void appendShownText(std::string_view withoutMarks, std::string& out, Dialect dialect);
std::string shownText(std::string_view line, Dialect dialect);
std::int64_t shownBlanks(std::string_view withoutMarks, Dialect dialect);
std::int64_t shownColumn(std::string_view line, std::int64_t strippedColumn, CodePage page,
                         Dialect dialect);
std::pair<std::int32_t, std::int32_t> maxCharWidths(const LogLineList& lines, CodePage page,
                                                    Dialect dialect);

}  // namespace kesh
