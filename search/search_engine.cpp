/*
 * Turns a search scope into one or two line ranges, builds the matching kind of line tester for
 * them, and hands both to the scanner, for the first hit or for every hit. Each entry point takes
 * the same path: work out the ranges, publish the progress total, make the tester factory, run the
 * scan. The forms taking a pattern as text compile a regular expression first and pass on to the
 * forms taking a compiled one. No state is kept between calls; the search history helper at the
 * end works on the caller's own list.
 */
#include "search/search_engine.h"

#include <algorithm>
#include <array>

#include "search/char_tables.h"
#include "search/line_scan.h"
#include "search/regex_matcher.h"
#include "search/text_matcher.h"

namespace kesh {

namespace {

// The lines a scope covers, 0-based: from the start line to the end in the
// scope's direction, and when it wraps the rest from the other end.
struct ScopeRanges {
  // Either range is empty when it would hold no line; the two never overlap, so a wrapped search
  // tries no line twice.
  std::optional<LineRange> main;
  std::optional<LineRange> wrapped;
  std::size_t shown = 0;  // lines 0 .. shown - 1 may be searched
  std::size_t lineCount() const {
    return (main ? main->count() : 0) + (wrapped ? wrapped->count() : 0);
  }
};

ScopeRanges rangesOf(const LogLineList& lines, const SearchScope& scope) {
  ScopeRanges ranges;
  const std::int64_t shown =
      std::min<std::int64_t>(scope.shownLines, static_cast<std::int64_t>(lines.count()));
  // Leaves both ranges empty and shown at 0, a state testersFor has to catch before it computes
  // shown - 1.
  if (shown <= 0) return ranges;
  ranges.shown = static_cast<std::size_t>(shown);
  // Takes 1-based inclusive line numbers; first must be at least 1, or the unsigned conversion
  // would wrap round.
  const auto range = [&](std::int64_t first, std::int64_t last) {
    return LineRange{static_cast<std::size_t>(first - 1),
                     static_cast<std::size_t>(last - 1), scope.direction};
  };
  if (scope.direction == SearchDirection::kForward) {
    const std::int64_t from = std::max<std::int64_t>(scope.startLine, 1);
    if (from <= shown) ranges.main = range(from, shown);
    if (scope.wrap && std::min(from - 1, shown) >= 1)
      ranges.wrapped = range(1, std::min(from - 1, shown));
  } else {
    const std::int64_t from = std::min<std::int64_t>(scope.startLine, shown);
    if (from >= 1) ranges.main = range(1, from);
    if (scope.wrap && std::max<std::int64_t>(from + 1, 1) <= shown)
      ranges.wrapped = range(std::max<std::int64_t>(from + 1, 1), shown);
  }
  return ranges;
}

// Resets the counters so that a control can serve several searches, but leaves cancel alone, so a
// request made before the start still stands. The total counts both ranges, so a search that finds
// its hit early ends below it.
void startProgress(SearchControl* control, const ScopeRanges& ranges) {
  if (control == nullptr) return;
  control->linesDone.store(0, std::memory_order_relaxed);
  control->linesTotal.store(static_cast<std::int64_t>(ranges.lineCount()),
                            std::memory_order_relaxed);
}

SearchResult runSearch(const LogLineList& lines, const SearchScope& scope,
                       const ScopeRanges& ranges, const TesterFactory& makeTester) {
  SearchResult result;
  for (const auto& [range, wrapped] :
       {std::pair(ranges.main, false), std::pair(ranges.wrapped, true)}) {
    if (!range) continue;
    const ScanOutcome outcome = scanForHit(lines, *range, makeTester, scope.control);
    // Only a range without a hit leads on to the next one; a cancelled scan ends the search here,
    // before the wrapped range is touched.
    if (outcome.status == SearchStatus::kNotFound) continue;
    result.status = outcome.status;
    result.hit = outcome.hit;
    result.wrapped = wrapped && outcome.status == SearchStatus::kFound;
    return result;
  }
  return result;
}

SearchStatus runSearchAll(const LogLineList& lines, const SearchScope& scope,
                          const ScopeRanges& ranges, const TesterFactory& makeTester,
                          const HitSink& onHit) {
  // One tester serves both ranges, whereas runSearch passes the factory itself to the scanner.
  const std::unique_ptr<LineTester> tester = makeTester();
  bool any = false;
  bool stopped = false;
  // Notes the hit before asking onHit, so a caller that stops at the very first hit still gets
  // kFound.
  const HitSink sink = [&](const SearchHit& hit) {
    any = true;
    stopped = !onHit(hit);
    return !stopped;
  };
  for (const auto& range : {ranges.main, ranges.wrapped}) {
    if (!range) continue;
    // Cancelling outranks hits already handed on: the result is kCancelled even when onHit has
    // seen some.
    if (scanAllHits(lines, *range, *tester, scope.control, sink) ==
        SearchStatus::kCancelled)
      return SearchStatus::kCancelled;
    // Without this check the wrapped range would still be scanned after onHit had asked to stop.
    if (stopped) break;
  }
  return any ? SearchStatus::kFound : SearchStatus::kNotFound;
}

// The testers for a search, or null when it can find nothing.
TesterFactory testersFor(const LogLineList& lines, const SearchScope& scope,
                         const ScopeRanges& ranges, std::string_view text,
                         const RegExpr* expression) {
  // Must come first: with no lines shown, shown - 1 below would wrap round to the largest size_t.
  // It also catches a start line past the end without wrapping, where shown is not 0.
  if (ranges.lineCount() == 0) return nullptr;
  // The bounds given are all the shown lines, not just the ranges, so one factory fits both the
  // main and the wrapped part.
  if (expression != nullptr)
    return regexTesters(lines, scope, *expression, 0, ranges.shown - 1);
  return textTesters(lines, scope, text, 0, ranges.shown - 1);
}

}  // namespace

SearchResult search(const LogLineList& lines, const SearchScope& scope,
                    std::string_view text, SearchKind kind) {
  // The temporary expression lives until the inner search returns. It is compiled before
  // startProgress runs, so a SearchError from compiling leaves the control's counters as they
  // were.
  if (kind == SearchKind::kRegExpr)
    return search(lines, scope, RegExpr(text, scope.ignoreCase, scope.codePage));
  const ScopeRanges ranges = rangesOf(lines, scope);
  startProgress(scope.control, ranges);
  const TesterFactory makeTester = testersFor(lines, scope, ranges, text, nullptr);
  // An empty factory means no lines to search or a pattern such as "||" with no alternative in it;
  // the default result is kNotFound.
  if (!makeTester) return {};
  return runSearch(lines, scope, ranges, makeTester);
}

SearchResult search(const LogLineList& lines, const SearchScope& scope,
                    const RegExpr& expression) {
  const ScopeRanges ranges = rangesOf(lines, scope);
  startProgress(scope.control, ranges);
  const TesterFactory makeTester = testersFor(lines, scope, ranges, {}, &expression);
  if (!makeTester) return {};
  return runSearch(lines, scope, ranges, makeTester);
}

SearchStatus searchAll(const LogLineList& lines, const SearchScope& scope,
                       std::string_view text, SearchKind kind, const HitSink& onHit) {
  if (kind == SearchKind::kRegExpr)
    return searchAll(lines, scope, RegExpr(text, scope.ignoreCase, scope.codePage),
                     onHit);
  const ScopeRanges ranges = rangesOf(lines, scope);
  startProgress(scope.control, ranges);
  const TesterFactory makeTester = testersFor(lines, scope, ranges, text, nullptr);
  if (!makeTester) return SearchStatus::kNotFound;
  return runSearchAll(lines, scope, ranges, makeTester, onHit);
}

SearchStatus searchAll(const LogLineList& lines, const SearchScope& scope,
                       const RegExpr& expression, const HitSink& onHit) {
  const ScopeRanges ranges = rangesOf(lines, scope);
  startProgress(scope.control, ranges);
  const TesterFactory makeTester = testersFor(lines, scope, ranges, {}, &expression);
  if (!makeTester) return SearchStatus::kNotFound;
  return runSearchAll(lines, scope, ranges, makeTester, onHit);
}

std::optional<SearchHit> findText(const LogLineList& lines, const SearchScope& scope,
                                  std::string_view pattern) {
  const SearchResult result = search(lines, scope, pattern, SearchKind::kText);
  // Not found and cancelled look the same to the caller, and whether the hit came after wrapping
  // is lost; search() tells these apart.
  if (result.status != SearchStatus::kFound) return std::nullopt;
  return result.hit;
}

std::optional<SearchHit> findRegExpr(const LogLineList& lines, const SearchScope& scope,
                                     std::string_view expression) {
  return findRegExpr(lines, scope, RegExpr(expression, scope.ignoreCase, scope.codePage));
}

std::optional<SearchHit> findRegExpr(const LogLineList& lines, const SearchScope& scope,
                                     const RegExpr& expression) {
  const SearchResult result = search(lines, scope, expression);
  if (result.status != SearchStatus::kFound) return std::nullopt;
  return result.hit;
}

void rememberSearch(std::vector<std::string>& history, const std::string& text) {
  // Compares byte by byte through cp1251ToLower, whatever the log's code page; entries of
  // different length never match.
  const auto sameButCase = [&text](const std::string& entry) {
    return std::equal(entry.begin(), entry.end(), text.begin(), text.end(),
                      [](char a, char b) {
                        return cp1251ToLower(static_cast<unsigned char>(a)) ==
                               cp1251ToLower(static_cast<unsigned char>(b));
                      });
  };
  const auto found = std::find_if(history.begin(), history.end(), sameButCase);
  // Rotating moves the entry to the front and keeps the order of the others: with the match at c,
  // a b c d becomes c a b d.
  if (found == history.end())
    history.insert(history.begin(), text);
  else
    std::rotate(history.begin(), found, found + 1);
  // Drops entries from the old end, and also shortens a list that was already too long when passed
  // in.
  if (history.size() > kSearchHistoryMax) history.resize(kSearchHistoryMax);
}

}  // namespace kesh
