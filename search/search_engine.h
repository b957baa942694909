// The searches behind Find, Search again and Search fight: plain text with
// '|'-separated alternatives, and regular expressions (PCRE2) over the log's
// raw bytes. Qt-free; the window and keshlog-cli find share them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "document/code_page.h"
#include "document/log_lines.h"

namespace kesh {

// The damage words of Veyra fight messages, searched by Search fight.
inline constexpr std::string_view fightPattern =
    "misses|scratches|grazes|hits|injures|wounds|mauls|decimates|devastates|maims|"
    "MUTILATES|DISEMBOWELS|DISMEMBERS|MASSACRES|MANGLES|DEMOLISHES|DEVASTATES|"
    "OBLITERATES|ANNIHILATES|ERADICATES|DOES UNSPEAKABLE THINGS";

// A hit, as the selection the window makes of it: 1-based line and columns,
// the end column exclusive, all on one line.
struct SearchHit {
  std::int32_t line = 0;
  std::int32_t startCol = 0;
  std::int32_t endCol = 0;
  friend bool operator==(const SearchHit&, const SearchHit&) = default;
};

// Where and how to search: lines startLine .. shownLines (1-based), the raw
// lines in raw mode, else the text as the view shows it (stripCodes).
struct SearchScope {
  std::int32_t startLine = 1;
  std::int32_t shownLines = 0;
  bool rawMode = false;
  // Ignoring case: in Windows-1251 bytes are compared with bit 0x20
  // cleared; in the other code pages letters match their other case.
  bool ignoreCase = true;
  // The log's code page. In UTF-8 the hit's columns count characters.
  CodePage codePage = CodePage::kWindows1251;
};

// A regular expression that does not compile: the engine's message with the
// offset at which it failed.
class SearchError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The plain search: the pattern's alternatives (split at '|', empty ones
// dropped) are tried in order on each line; the first one that occurs in a
// line is the hit, even when a later one occurs further left.
std::optional<SearchHit> findText(const LogLineList& lines, const SearchScope& scope,
                                  std::string_view pattern);

// The regular-expression search over the raw buffer (every line followed by
// CR LF), from the first byte of the start line; the matched text is then
// found again with findText, which places the hit. Throws SearchError.
std::optional<SearchHit> findRegExpr(const LogLineList& lines, const SearchScope& scope,
                                     std::string_view expression);

// A compiled regular expression (PCRE2, JIT where the platform has it, the
// code page's letters folded like the Latin ones when ignoring case; in
// UTF-8 with the engine's UTF and Unicode-property modes), for repeated
// searches with the one compilation. Throws SearchError.
class RegExpr {
 public:
  RegExpr(std::string_view expression, bool ignoreCase,
          CodePage page = CodePage::kWindows1251);
  ~RegExpr();
  RegExpr(RegExpr&&) noexcept;
  RegExpr& operator=(RegExpr&&) noexcept;

  // The first match in subject that begins at or after the 0-based byte
  // offset from; the text before from is still seen by lookbehinds and \b.
  // Throws SearchError when the engine gives up (a match limit, say).
  std::optional<std::string_view> match(std::string_view subject, std::size_t from);

 private:
  struct Compiled;
  std::unique_ptr<Compiled> compiled_;
};

// findRegExpr with an expression compiled beforehand.
std::optional<SearchHit> findRegExpr(const LogLineList& lines, const SearchScope& scope,
                                     RegExpr& expression);

// The Find dialog's history: text goes to the top (an entry equal to it but
// for case moves there, keeping its own text), at most 7 entries.
inline constexpr std::size_t kSearchHistoryMax = 7;
void rememberSearch(std::vector<std::string>& history, const std::string& text);

}  // namespace kesh
