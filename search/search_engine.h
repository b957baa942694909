// The searches behind Find, Search again and Search fight: plain text with
// '|'-separated alternatives, and regular expressions (PCRE2) matched line by
// line against the text as the view shows it. Forwards or backwards, with or
// without going on from the other end, stoppable from another thread. Qt-free;
// the window and keshlog-cli find share them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "document/code_page.h"
#include "document/log_lines.h"
#include "document/terminal_codes.h"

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

enum class SearchDirection {
  kForward,   // from the start line down to the last shown line
  kBackward,  // from the start line up to line 1
};

// Handed to a search that runs off the window's thread. The search reads
// cancel between lines (and between the pieces of a very long line) and then
// ends with SearchStatus::kCancelled; it sets linesTotal when it starts and
// adds to linesDone as it goes, for a progress note.
struct SearchControl {
  std::atomic<bool> cancel{false};
  std::atomic<std::int64_t> linesDone{0};
  std::atomic<std::int64_t> linesTotal{0};
};

// Where and how to search: from startLine (1-based) towards the end the
// direction gives, among lines 1 .. shownLines; the raw lines in raw mode,
// else each line's clean text in the log's reading of its codes (cleanText:
// marks and codes removed, a cursor-forward leaving no blanks), whose
// columns the view maps to its own with shownColumn.
struct SearchScope {
  std::int32_t startLine = 1;
  std::int32_t shownLines = 0;
  bool rawMode = false;
  // Ignoring case: in Windows-1251 the plain search compares bytes with bit
  // 0x20 cleared; a regular expression and the other code pages let letters
  // match their other case.
  bool ignoreCase = true;
  // The log's code page. In UTF-8 the hit's columns count characters.
  CodePage codePage = CodePage::kWindows1251;
  // The log's reading of its codes: what the clean text of a line is.
  Dialect dialect = Dialect::kKesh;
  SearchDirection direction = SearchDirection::kForward;
  // With nothing found up to the end, go on from the other end (the first
  // line forwards, the last one backwards) up to the line before the start.
  bool wrap = false;
  // Optional: cancelling and progress, see SearchControl.
  SearchControl* control = nullptr;
};

enum class SearchKind {
  kText,     // '|'-separated alternatives
  kRegExpr,  // a regular expression
};

enum class SearchStatus { kFound, kNotFound, kCancelled };

struct SearchResult {
  SearchStatus status = SearchStatus::kNotFound;
  SearchHit hit;         // when found
  bool wrapped = false;  // found only after going on from the other end
};

// A regular expression that does not compile (the engine's message with the
// offset at which it failed), or one that takes too long.
class SearchError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a runaway expression reports: every search has a budget of work
// that grows with the text it goes through.
inline constexpr std::string_view kTooLongMessage = "The expression takes too long";

// The one search every command goes through. Each line gets one hit at most,
// placed in that line alone:
// - plain text: the pattern's alternatives (split at '|', empty ones
//   dropped) are tried in order; the first one the line holds is the hit,
//   even when a later one stands further left;
// - a regular expression: the leftmost non-empty match in the line's text,
//   so '.' never takes a line end, '^' and '$' anchor at the line's start and
//   end, and a match never reaches into the next line.
// Forwards the hit is the one of the first line that has one, backwards of
// the last line (before or at the start line) that has one.
// Throws SearchError for an expression that does not compile or runs away.
SearchResult search(const LogLineList& lines, const SearchScope& scope,
                    std::string_view text, SearchKind kind);

// Every hit of the scope, one per line, in the direction's order (going on
// from the other end when the scope wraps), handed to onHit until it returns
// false. kFound when onHit saw at least one hit; hits already handed on stand
// when it is cancelled or throws.
using HitSink = std::function<bool(const SearchHit&)>;
SearchStatus searchAll(const LogLineList& lines, const SearchScope& scope,
                       std::string_view text, SearchKind kind, const HitSink& onHit);

// A compiled regular expression (PCRE2, JIT where the platform has it, the
// code page's letters folded like the Latin ones when ignoring case; in UTF-8
// with the engine's UTF and Unicode-property modes), for repeated searches
// with the one compilation. Throws SearchError.
class RegExpr {
 public:
  RegExpr(std::string_view expression, bool ignoreCase,
          CodePage page = CodePage::kWindows1251);
  ~RegExpr();
  RegExpr(RegExpr&&) noexcept;
  RegExpr& operator=(RegExpr&&) noexcept;

  struct Compiled;
  const Compiled& compiled() const { return *compiled_; }

 private:
  std::unique_ptr<Compiled> compiled_;
};

// search() with an expression compiled beforehand; the scope's case and code
// page are the expression's own.
SearchResult search(const LogLineList& lines, const SearchScope& scope,
                    const RegExpr& expression);

// searchAll() with an expression compiled beforehand.
SearchStatus searchAll(const LogLineList& lines, const SearchScope& scope,
                       const RegExpr& expression, const HitSink& onHit);

// The forms that give the hit alone (nothing when cancelled).
std::optional<SearchHit> findText(const LogLineList& lines, const SearchScope& scope,
                                  std::string_view pattern);
std::optional<SearchHit> findRegExpr(const LogLineList& lines, const SearchScope& scope,
                                     std::string_view expression);
std::optional<SearchHit> findRegExpr(const LogLineList& lines, const SearchScope& scope,
                                     const RegExpr& expression);

// The Find dialog's history: text goes to the top (an entry equal to it but
// for case moves there, keeping its own text), at most 7 entries.
inline constexpr std::size_t kSearchHistoryMax = 7;
void rememberSearch(std::vector<std::string>& history, const std::string& text);

}  // namespace kesh
