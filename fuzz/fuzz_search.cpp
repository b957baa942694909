// The plain search (alternatives, case folding, raw or stripped lines) and
// the regular-expression search (each line alone, with what lets it pass
// lines by and cut long ones into windows) against trying every line by the
// rules, forwards and backwards, and the marks of the hit's line; with any
// expression over any text, an error is an error, never a crash or a hang.
//
// Input: a flags byte (raw, case, regex, backward; and repeat when bits 8,
// 16, 32 all are set), the pattern's length, the start line, the pattern,
// then the log.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "document/escape_codes.h"
#include "document/log_lines.h"
#include "fuzz/fuzz_support.h"
#include "search/char_tables.h"
#include "search/line_marker.h"
#include "search/search_engine.h"
#include "support/lines_as_loaded.h"
#include "support/naive_reference.h"

using namespace kesh;

namespace {

std::optional<SearchHit> naiveFindText(const std::vector<std::string>& lines,
                                       const SearchScope& scope,
                                       std::string_view pattern) {
  std::vector<std::string_view> alternatives;
  std::size_t from = 0;
  while (from <= pattern.size()) {
    std::size_t bar = pattern.find('|', from);
    if (bar == std::string_view::npos) bar = pattern.size();
    if (bar > from) alternatives.push_back(pattern.substr(from, bar - from));
    from = bar + 1;
  }
  const bool up = scope.direction == SearchDirection::kBackward;
  const std::int32_t last =
      std::min(scope.shownLines, static_cast<std::int32_t>(lines.size()));
  for (std::int32_t i = up ? std::min(scope.startLine, last)
                           : std::max(scope.startLine, 1);
       up ? i >= 1 : i <= last; i += up ? -1 : 1) {
    const std::string& raw = lines[static_cast<std::size_t>(i - 1)];
    const std::string text = scope.rawMode ? raw : naive::naiveStripCodes(raw);
    for (const std::string_view alternative : alternatives) {
      const std::size_t col = scope.ignoreCase
                                  ? naive::naiveFindFromNoCase(text, alternative, 1)
                                  : naive::naiveFindFrom(text, alternative, 1);
      if (col != 0)
        return SearchHit{i, static_cast<std::int32_t>(col),
                         static_cast<std::int32_t>(col + alternative.size())};
    }
  }
  return std::nullopt;
}

// The engine alone on one line's text: the interpreter, from the line's
// start, with a limit of its own and none of its shortcuts (they do not
// fold byte 0xFF). Sets gaveUp when that limit ends a match.
naive::NaiveLineMatch plainEngine(std::string_view expression, bool ignoreCase,
                                  bool& gaveUp) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
  pcre2_set_character_tables(context, cp1251CharacterTables());
  const std::shared_ptr<pcre2_code> code(
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expression.data()), expression.size(),
                    (ignoreCase ? PCRE2_CASELESS : 0u) | PCRE2_NO_START_OPTIMIZE, &error,
                    &offset, context),
      pcre2_code_free);
  pcre2_compile_context_free(context);
  if (!code) return nullptr;
  const std::shared_ptr<pcre2_match_data> data(
      pcre2_match_data_create_from_pattern(code.get(), nullptr), pcre2_match_data_free);
  const std::shared_ptr<pcre2_match_context> limits(pcre2_match_context_create(nullptr),
                                                    pcre2_match_context_free);
  pcre2_set_match_limit(limits.get(), 100'000);
  pcre2_set_depth_limit(limits.get(), 10'000);
  return
      [code, data, limits, &gaveUp](
          std::string_view text) -> std::optional<std::pair<std::size_t, std::size_t>> {
        static constexpr char kEmpty[1] = {};
        const int rc = pcre2_match(
            code.get(), reinterpret_cast<PCRE2_SPTR>(text.empty() ? kEmpty : text.data()),
            text.size(), 0, PCRE2_NOTEMPTY, data.get(), limits.get());
        if (rc < 0 && rc != PCRE2_ERROR_NOMATCH) gaveUp = true;
        if (rc < 0) return std::nullopt;
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
        return std::pair(ovector[0], ovector[1]);
      };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint8_t flags = data[0];
  const std::size_t patternSize = std::min<std::size_t>(data[1] % 48, size - 3);
  const std::string_view pattern(reinterpret_cast<const char*>(data) + 3, patternSize);
  const std::string_view text(reinterpret_cast<const char*>(data) + 3 + patternSize,
                              size - 3 - patternSize);
  // The lines are made here, not loaded: the loader has a target of its
  // own, and reading a file each run would cost most of the run.
  // Repeated past 64 KiB the search skips lines by their rare bytes. The
  // lines of the repeated log are those of one copy over and over, so
  // forwards the reference needs only as many copies as put every one of
  // them at or after the start line.
  const std::vector<std::string> copy = naive::naiveSplit(text);
  // A repeated log costs twenty times a plain one, and once found, such
  // inputs would fill the corpus: only one in eight of those that ask for
  // it (by a hash of the log, so that a run is repeatable) gets it.
  constexpr std::uint8_t kRepeat = 8 | 16 | 32;
  std::uint32_t hash = 2166136261u;
  for (const char c : text) hash = (hash ^ static_cast<std::uint8_t>(c)) * 16777619u;
  const bool repeated = (flags & kRepeat) == kRepeat && hash % 8 == 0 && !copy.empty();
  std::size_t copyBytes = 0;
  for (const std::string& line : copy) copyBytes += line.size() + 2;
  const std::size_t copies = repeated ? (70'000 + copyBytes - 1) / copyBytes : 1;
  const LogLineList lines = linesAsLoaded(copy, copies);
  SearchScope scope;
  scope.rawMode = (flags & 1) != 0;
  scope.ignoreCase = (flags & 2) == 0;
  scope.direction =
      (flags & 64) != 0 ? SearchDirection::kBackward : SearchDirection::kForward;
  scope.shownLines = static_cast<std::int32_t>(lines.count());
  // Backwards the start is near the end, so that the repeated log is gone
  // through from its end; the reference then needs every copy.
  const bool up = scope.direction == SearchDirection::kBackward;
  scope.startLine = up ? scope.shownLines - data[2] % 16 : data[2] % 16;
  std::vector<std::string> reference = copy;
  const std::size_t wanted =
      up ? lines.count() : static_cast<std::size_t>(data[2] % 16) + copy.size();
  while (repeated && reference.size() < wanted)
    reference.insert(reference.end(), copy.begin(), copy.end());

  if ((flags & 4) == 0) {
    const auto hit = findText(lines, scope, pattern);
    fuzz::check(hit == naiveFindText(reference, scope, pattern),
                "FindText against every line");
    return 0;
  }
  std::optional<SearchHit> hit;
  try {
    const RegExpr expression(pattern, scope.ignoreCase);
    hit = findRegExpr(lines, scope, expression);
  } catch (const SearchError&) {
    // A pattern that does not compile, or a search that ran into its budget.
    return 0;
  }
  bool gaveUp = false;
  const naive::NaiveLineMatch engine = plainEngine(pattern, scope.ignoreCase, gaveUp);
  fuzz::check(engine != nullptr, "an expression that compiles compiles again");
  const auto expected = naive::naiveFindRegExpr(
      reference, scope.startLine, scope.shownLines, scope.rawMode, up, engine);
  if (gaveUp) return 0;
  fuzz::check(hit.has_value() == expected.has_value(), "regex found against every line");
  if (hit)
    fuzz::check(hit->line == expected->line && hit->startCol == expected->startCol &&
                    hit->endCol == expected->endCol,
                "regex hit against every line");
  if (hit) {
    // The marks of the hit's line begin with the hit, one after another.
    const LineMarker marker(scope, pattern, SearchKind::kRegExpr);
    const std::vector<SearchHit> marks = marker.hitsIn(lines, hit->line);
    fuzz::check(marks.empty() || marks.front() == *hit, "the first mark is the hit");
    for (std::size_t i = 1; i < marks.size(); ++i)
      fuzz::check(
          marks[i].startCol >= marks[i - 1].endCol && marks[i].endCol > marks[i].startCol,
          "marks one after another");
  }
  return 0;
}
