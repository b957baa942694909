// Every hit of a line, as the view marks them: plain alternatives and
// regular expressions, clean and raw columns, overlaps, UTF-8 columns.
#include "search/line_marker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/lines_as_loaded.h"

namespace kesh {
namespace {

// [start, end) pairs of columns.
using Spans = std::vector<std::pair<int, int>>;

// Keeps only the two columns of each hit, in the order the marker returned them, so a whole result
// can be compared with a literal list; no hits give an empty list. Columns count from 1 and the
// end is exclusive: "goblin" after "The " is {5, 11}.
Spans spansOf(const std::vector<SearchHit>& hits) {
  Spans spans;
  for (const SearchHit& hit : hits) spans.emplace_back(hit.startCol, hit.endCol);
  return spans;
}

TEST(LineMarker, MarksEveryHitOfALine) {
  const LogLineList lines = linesAsLoaded({
      "The goblin hits the Goblin; goblins hit back.",
      "\x1b[1;31mgob\x1b[0mlin and goblin\x1b[0m",
      "aaaa",
      "hits|goblin",
  });
  struct Case {
    const char* name;
    std::string text;
    SearchKind kind;
    bool raw;
    bool ignoreCase;
    // Counts from 1, so 9 lies past the four lines loaded above and must give no hits.
    int line;
    Spans expected;
  };
  constexpr auto kText = SearchKind::kText;
  constexpr auto kRegex = SearchKind::kRegExpr;
  // Hits must come back sorted by column, not grouped by alternative. Where two alternatives start
  // together the longer wins only if it matches there: "gob|goblins" gives {5, 8} in "goblin hits"
  // but {29, 36} in "goblins".
  const std::vector<Case> cases = {
      {"every occurrence, either case",
       "goblin",
       kText,
       false,
       true,
       1,
       {{5, 11}, {21, 27}, {29, 35}}},
      {"case kept", "goblin", kText, false, false, 1, {{5, 11}, {29, 35}}},
      {"each alternative, left to right",
       "hit|goblin",
       kText,
       false,
       true,
       1,
       {{5, 11}, {12, 15}, {21, 27}, {29, 35}, {37, 40}}},
      {"the longer of two that start together",
       "gob|goblins",
       kText,
       false,
       true,
       1,
       {{5, 8}, {21, 24}, {29, 36}}},
      {"none overlapping", "aa", kText, false, true, 3, {{1, 3}, {3, 5}}},
      {"clean columns, a word cut by a code",
       "goblin",
       kText,
       false,
       true,
       2,
       {{1, 7}, {12, 18}}},
      {"raw columns", "goblin", kText, true, true, 2, {{23, 29}}},
      {"empty alternatives only", "||", kText, false, true, 1, {}},
      {"a line past the log", "goblin", kText, false, true, 9, {}},
      {"regex, every match",
       "gob\\w+",
       kRegex,
       false,
       true,
       1,
       {{5, 11}, {21, 27}, {29, 36}}},
      {"regex, anchored once", "^\\w+", kRegex, false, true, 1, {{1, 4}}},
      {"regex, empty matches are none", "x*", kRegex, false, true, 1, {}},
      {"regex, one after another", "a{2}", kRegex, false, true, 3, {{1, 3}, {3, 5}}},
      {"regex, raw view sees the codes",
       "\\x1b\\[0m",
       kRegex,
       true,
       true,
       2,
       {{11, 15}, {29, 33}}},
      {"regex, '|' is an alternation",
       "hits|goblin",
       kRegex,
       false,
       true,
       4,
       {{1, 5}, {6, 12}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SearchScope scope;
    scope.rawMode = c.raw;
    scope.ignoreCase = c.ignoreCase;
    const LineMarker marker(scope, c.text, c.kind);
    EXPECT_EQ(spansOf(marker.hitsIn(lines, c.line)), c.expected);
  }
}

// A column is a character, not a byte: the second word starts at column 4, though at the sixth
// byte. The bold code before the third word adds no columns, and its capital letter matches
// because a default scope ignores case.
TEST(LineMarker, CountsUtf8CharactersAndStopsAtTheLimit) {
  // "ёж ёжик Ёжик", each Cyrillic letter two bytes.
  const LogLineList lines =
      linesAsLoaded({"\xd1\x91\xd0\xb6 \xd1\x91\xd0\xb6\xd0\xb8\xd0\xba "
                     "\x1b[1m\xd0\x81\xd0\xb6\xd0\xb8\xd0\xba"});
  SearchScope scope;
  scope.codePage = CodePage::kUtf8;
  const std::string hedgehog = "\xd1\x91\xd0\xb6";  // "ёж"
  for (const SearchKind kind : {SearchKind::kText, SearchKind::kRegExpr}) {
    const LineMarker marker(scope, hedgehog, kind);
    EXPECT_EQ(spansOf(marker.hitsIn(lines, 1)), (Spans{{1, 3}, {4, 6}, {9, 11}}));
    // The third argument caps the hits, keeping the leftmost ones.
    EXPECT_EQ(spansOf(marker.hitsIn(lines, 1, 2)), (Spans{{1, 3}, {4, 6}}));
  }
}

// In the terminal reading the marks are where the terminal shows the words:
// long codes, a title and a two-byte escape leave no junk to push them on.
TEST(LineMarker, MarksTheCleanTextOfTheLogsReading) {
  const LogLineList lines = linesAsLoaded(
      {"\x1b]0;orc\x07\x1b[1;4;6;5;7;54;47morc\x1b(B orc\x1b[3C\x1b[0;1;4;6;5;7;54;47mo"
       "rc"});
  SearchScope scope;
  scope.dialect = Dialect::kAnsi;
  for (const SearchKind kind : {SearchKind::kText, SearchKind::kRegExpr}) {
    const LineMarker marker(scope, "orc", kind);
    EXPECT_EQ(marker.scope().dialect, Dialect::kAnsi);
    // The "orc" inside the title is no hit, and the cursor move before the last word adds no
    // columns, so that word starts at 8, right where the second ends.
    EXPECT_EQ(spansOf(marker.hitsIn(lines, 1)), (Spans{{1, 4}, {5, 8}, {8, 11}}));
  }
}

// The unclosed group is reported by the constructor itself, before any line is searched.
TEST(LineMarker, AnExpressionThatDoesNotCompileThrows) {
  EXPECT_THROW(LineMarker(SearchScope{}, "(goblin", SearchKind::kRegExpr), SearchError);
}

}  // namespace
}  // namespace kesh
