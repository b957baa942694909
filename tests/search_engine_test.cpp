// The plain and regular-expression searches on small logs, checked against
// the selection they should make; backwards, wrapping, stopping; the fast
// paths on a big random log against the rules line by line; the Find
// dialog's history.
#include "search/search_engine.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <gtest/gtest.h>
#include <pcre2.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "document/escape_codes.h"
#include "document/shown_text.h"
#include "document/substring_search.h"
#include "search/candidate_scan.h"
#include "search/char_tables.h"
#include "search/regex_literal.h"
#include "search/regex_matcher.h"
#include "support/lines_as_loaded.h"
#include "support/naive_reference.h"

namespace kesh {
namespace {

// Windows-1251 bytes: "гоблин", "ГОБЛИН", "ёжик", "ЁЖИК".
const std::string kGoblinSmall = "\xe3\xee\xe1\xeb\xe8\xed";
const std::string kGoblinCapital = "\xc3\xce\xc1\xcb\xc8\xcd";
const std::string kHedgehogSmall = "\xb8\xe6\xe8\xea";
const std::string kHedgehogCapital = "\xa8\xc6\xc8\xca";

const std::vector<std::string> kLines = {
    "The goblin hits you.",                                // 1
    "\x1b[1;31mYou MAUL the goblin\x1b[0m.",               // 2
    "a [bracket] line",                                    // 3
    kGoblinSmall + " wounds",                              // 4
    "go\x1b[0mblin split",                                 // 5
    "\x1bp:120m" + kHedgehogSmall + " waits",              // 6
    "Bob says 'Hello \x1b[1;33mthere\x1b[0m.'",            // 7
    "\x1b[0;32m<4\x1bp:25m78hp \x1b[0;36m14m\x1b[0;37m>",  // 8: shows "<478hp 14m>"
};

SearchScope scopeOf(const LogLineList& lines, std::int32_t startLine, bool raw = false,
                    bool ignoreCase = true) {
  SearchScope scope;
  scope.startLine = startLine;
  scope.shownLines = static_cast<std::int32_t>(lines.count());
  scope.rawMode = raw;
  scope.ignoreCase = ignoreCase;
  return scope;
}

struct Case {
  const char* name;
  std::string pattern;
  std::int32_t startLine;
  bool raw;
  bool ignoreCase;
  std::optional<SearchHit> expected;
};

TEST(SearchText, PlacesTheSelection) {
  const LogLineList lines = linesAsLoaded(kLines);
  const std::vector<Case> cases = {
      {"first alternative wins over a left-more one", "hits|goblin", 1, false, true,
       SearchHit{1, 12, 16}},
      {"empty alternatives are dropped", "||goblin||", 1, false, true,
       SearchHit{1, 5, 11}},
      {"bars only", "|", 1, false, true, std::nullopt},
      {"several bars only", "|||", 1, false, true, std::nullopt},
      {"empty text", "", 1, false, true, std::nullopt},
      {"one character", "y", 1, false, false, SearchHit{1, 17, 18}},
      {"clean columns skip the codes", "goblin", 2, false, true, SearchHit{2, 14, 20}},
      {"raw columns count the codes", "goblin", 2, true, true, SearchHit{2, 21, 27}},
      {"escape sequence in clean view", "\x1b[0m", 1, false, true, std::nullopt},
      {"escape sequence in raw view", "\x1b[0m", 1, true, true, SearchHit{2, 27, 31}},
      {"text joined by stripping, clean", "goblin split", 1, false, true,
       SearchHit{5, 1, 13}},
      {"text joined by stripping, raw", "goblin split", 1, true, true, std::nullopt},
      {"latin folded", "maul", 1, false, true, SearchHit{2, 5, 9}},
      {"latin exact", "maul", 1, false, false, std::nullopt},
      {"'[' folds with '{'", "{BRACKET}", 1, false, true, SearchHit{3, 3, 12}},
      {"'[' exact", "{bracket}", 1, false, false, std::nullopt},
      {"cyrillic folded", kGoblinCapital, 1, false, true, SearchHit{4, 1, 7}},
      {"cyrillic exact", kGoblinCapital, 1, false, false, std::nullopt},
      {"hit on the start line", "goblin", 5, false, true, SearchHit{5, 1, 7}},
      {"no wrap-around", "hits", 2, false, true, std::nullopt},
      {"start line past the log", "waits", 9, false, true, std::nullopt},
      {"start line zero counts from the top", "hits", 0, false, true,
       SearchHit{1, 12, 16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(
        findText(lines, scopeOf(lines, c.startLine, c.raw, c.ignoreCase), c.pattern),
        c.expected);
  }
}

TEST(SearchText, StopsAtTheShownLines) {
  const LogLineList lines = linesAsLoaded(kLines);
  EXPECT_EQ(findText(lines, {1, 5, false, true}, "waits"), std::nullopt);
  EXPECT_EQ(findText(lines, {6, 5, false, true}, "waits"), std::nullopt);
  EXPECT_EQ(findText(lines, {6, 6, false, true}, "waits"), (SearchHit{6, 6, 11}));
}

// A log read as terminal output is searched in its clean text: codes of any
// length, control strings and two-byte escapes gone, a cursor-forward
// leaving no blanks (the view adds them with shownColumn). The Kesh reading
// of the same lines leaves junk that hides the words.
TEST(SearchText, TheTerminalReadingSearchesItsCleanText) {
  const LogLineList lines = linesAsLoaded({
      "\x1b[1;4;6;5;7;54;47mKil\x1b[0;1;4;6;5;7;54;47mdory arrives.",
      "\x1b]0;Kildory's title\x07You see \x1b(BKildory.",
      "a\x1b[5CKildory",
  });
  struct TerminalCase {
    const char* name;
    SearchKind kind;
    SearchDirection direction;
    std::int32_t startLine;
    std::optional<SearchHit> expected;
  };
  const std::vector<TerminalCase> cases = {
      {"a word cut by long codes", SearchKind::kText, SearchDirection::kForward, 1,
       SearchHit{1, 1, 8}},
      {"not in a title, after an escape", SearchKind::kText, SearchDirection::kForward, 2,
       SearchHit{2, 9, 16}},
      {"after a cursor-forward", SearchKind::kText, SearchDirection::kBackward, 3,
       SearchHit{3, 2, 9}},
      {"regex, a word cut by long codes", SearchKind::kRegExpr, SearchDirection::kForward,
       1, SearchHit{1, 1, 8}},
      {"regex, not in a title", SearchKind::kRegExpr, SearchDirection::kForward, 2,
       SearchHit{2, 9, 16}},
      {"regex backwards", SearchKind::kRegExpr, SearchDirection::kBackward, 3,
       SearchHit{3, 2, 9}},
  };
  for (const TerminalCase& c : cases) {
    SCOPED_TRACE(c.name);
    SearchScope scope = scopeOf(lines, c.startLine);
    scope.direction = c.direction;
    scope.dialect = Dialect::kAnsi;
    const SearchResult result = search(lines, scope, "kildory", c.kind);
    ASSERT_EQ(result.status, SearchStatus::kFound);
    EXPECT_EQ(result.hit, *c.expected);
  }
  // The view places the hit after the blanks.
  EXPECT_EQ(shownColumn(lines.line(2), 2, CodePage::kWindows1251, Dialect::kAnsi), 7);
  // Every line shows it in the terminal reading; the Kesh one hides the
  // first behind junk and shows the title of the second.
  for (const Dialect dialect : kAllDialects) {
    SearchScope scope = scopeOf(lines, 1);
    scope.dialect = dialect;
    std::vector<std::int32_t> found;
    searchAll(lines, scope, "Kildory", SearchKind::kText, [&](const SearchHit& hit) {
      found.push_back(hit.line);
      return true;
    });
    EXPECT_EQ(found, (dialect == Dialect::kAnsi ? std::vector<std::int32_t>{1, 2, 3}
                                                : std::vector<std::int32_t>{2, 3}))
        << dialectName(dialect);
  }
}

// Each line is matched alone, as the view shows it; the hit is the leftmost
// non-empty match.
TEST(SearchRegExpr, MatchesEachLineAsTheViewShowsIt) {
  const LogLineList lines = linesAsLoaded(kLines);
  const std::vector<Case> cases = {
      {"'.' stops at the line end", "hits.*", 1, false, true, SearchHit{1, 12, 21}},
      {"a match never reaches the next line", "you\\.\\s+", 1, false, true, std::nullopt},
      {"'^' anchors at each line's start", "^go", 1, false, true, SearchHit{5, 1, 3}},
      {"'$' anchors at each line's end", "split$", 1, false, true, SearchHit{5, 8, 13}},
      {"'^' before the code in clean view", "^You", 1, false, true, SearchHit{2, 1, 4}},
      {"'^' sees the code in raw view", "^You", 1, true, true, std::nullopt},
      {"speech across colour codes", "says '[^']*'", 1, false, true, SearchHit{7, 5, 24}},
      {"the same with the codes in raw view", "says '[^']*'", 1, true, true,
       SearchHit{7, 5, 35}},
      {"a number with a timing mark inside", "[0-9]+hp", 1, false, true,
       SearchHit{8, 2, 7}},
      {"a word cut by a timing mark", "478hp", 1, false, true, SearchHit{8, 2, 7}},
      {"a word cut by a colour code", "goblin split", 1, false, true,
       SearchHit{5, 1, 13}},
      {"the same in raw view", "goblin split", 1, true, true, std::nullopt},
      {"an empty match is no hit", "x*", 1, false, true, std::nullopt},
      {"an empty alternative gives way", "(|goblin)", 1, false, true,
       SearchHit{1, 5, 11}},
      {"the leftmost match, whichever alternative", "hits|goblin", 1, false, true,
       SearchHit{1, 5, 11}},
      {"match on the start line", "g.blin", 2, false, true, SearchHit{2, 14, 20}},
      {"exact case", "MAUL", 1, false, false, SearchHit{2, 5, 9}},
      {"exact case misses", "maul", 1, false, false, std::nullopt},
      {"cyrillic folded", kGoblinCapital, 1, false, true, SearchHit{4, 1, 7}},
      {"cyrillic exact", kGoblinCapital, 1, false, false, std::nullopt},
      {"yo folded", kHedgehogCapital, 1, false, true, SearchHit{6, 1, 5}},
      {"cyrillic letters are word characters", "\\w{6} wounds", 1, false, true,
       SearchHit{4, 1, 14}},
      {"cyrillic letters are alphabetic", "[[:alpha:]]{4} waits", 1, false, true,
       SearchHit{6, 1, 11}},
      {"a lookbehind sees the line before the match", "(?<=MAUL )the", 1, false, true,
       SearchHit{2, 10, 13}},
      {"but not the line before", "(?<=you\\.\\r\\n)\\x1b\\[1", 2, true, true,
       std::nullopt},
      {"escape matched raw", "\\x1bp:\\d+m", 1, true, true, SearchHit{6, 1, 8}},
      {"escape absent from clean text", "\\x1bp:\\d+m", 1, false, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(
        findRegExpr(lines, scopeOf(lines, c.startLine, c.raw, c.ignoreCase), c.pattern),
        c.expected);
  }
}

// The code page's last byte folds like every other letter (Windows-1251
// "я"/"Я", KOI8-R "Ъ"/"ъ", Windows-1252 "ÿ"/"Ÿ"): as the whole match, its
// first byte or its last, written as a byte or as an escape, on a short log
// and on one long enough for the search to pass lines by their rare bytes.
TEST(SearchRegExpr, FoldsTheCodePagesLastByte) {
  struct FoldCase {
    const char* name;
    CodePage page;
    std::string expression;
    std::string line;
    std::int32_t startCol, endCol;
  };
  const std::vector<FoldCase> cases = {
      {"alone", CodePage::kWindows1251, "\xff", "x \xdf", 3, 4},
      {"alone, escaped", CodePage::kWindows1251, "\\xff", "x \xdf", 3, 4},
      {"last", CodePage::kWindows1251, "\xec\xee\xff", "\xcc\xce\xdf!", 1, 4},
      {"last, in a class", CodePage::kWindows1251, "\xec\xee[\xff]", "\xcc\xce\xdf!", 1,
       4},
      {"first", CodePage::kWindows1251, "\xff\xe1", "a \xdf\xc1", 3, 5},
      {"an alternative", CodePage::kWindows1251, "qqq|\xff", "a \xdf", 3, 4},
      {"a class", CodePage::kWindows1251, "[\xff\xfe]\\d",
       "a \xdf"
       "1",
       3, 5},
      {"capital in the expression", CodePage::kWindows1251, "\xcc\xce\xdf",
       "\xec\xee\xff", 1, 4},
      {"KOI8-R", CodePage::kKoi8R, "a\xff", "A\xdf", 1, 3},
      {"Windows-1252", CodePage::kWindows1252, "a\\xff", "A\x9f", 1, 3},
  };
  for (const FoldCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::size_t filler : {0, 5'000}) {
      std::vector<std::string> text(filler, "nothing to see here");
      text.push_back(c.line);
      const LogLineList lines = linesAsLoaded(text);
      const SearchHit expected{static_cast<std::int32_t>(text.size()), c.startCol,
                               c.endCol};
      for (const bool raw : {false, true}) {
        SearchScope scope = scopeOf(lines, 1, raw);
        scope.codePage = c.page;
        EXPECT_EQ(findRegExpr(lines, scope, c.expression), expected) << filler << raw;
      }
    }
  }
}

TEST(SearchRegExpr, CountsUtf8Characters) {
  // "ёж" ESC[1m "ёжик", then "Ёжик" in colour: "ё" takes two bytes.
  const LogLineList lines =
      linesAsLoaded({"\xd1\x91\xd0\xb6 \x1b[1m\xd1\x91\xd0\xb6\xd0\xb8\xd0\xba",
                     "\x1b[31m\xd0\x81\xd0\xb6\xd0\xb8\xd0\xba!"});
  SearchScope scope = scopeOf(lines, 1);
  scope.codePage = CodePage::kUtf8;
  EXPECT_EQ(findRegExpr(lines, scope, "\xd1\x91\\w+\xd0\xba"), (SearchHit{1, 4, 8}));
  scope.startLine = 2;
  EXPECT_EQ(findRegExpr(lines, scope, "\\w+!$"), (SearchHit{2, 1, 6}));
  scope.rawMode = true;
  EXPECT_EQ(findRegExpr(lines, scope, "\\w+!$"), (SearchHit{2, 3, 11}));  // "31mЁжик!"
}

TEST(SearchRegExpr, ThatDoesNotCompileThrowsTheEngineMessage) {
  const LogLineList lines = linesAsLoaded(kLines);
  try {
    findRegExpr(lines, scopeOf(lines, 1), "ab(c");
    FAIL() << "no error";
  } catch (const SearchError& error) {
    const std::string what = error.what();
    EXPECT_NE(what.find("parenthesis"), std::string::npos) << what;
    EXPECT_NE(what.find(" at offset 4"), std::string::npos) << what;
  }
}

// An expression that runs away is stopped with an error, whether it runs
// long at one place, a little at many, or over one long line; the budget is
// for the whole search.
TEST(SearchRegExpr, RunawayExpressionsEndWithAnError) {
  const std::string twentyA(20, 'a');
  struct Runaway {
    const char* name;
    std::string expression;
    std::vector<std::string> lines;
    bool error;  // else: nothing found, at once
  };
  // The expressions of the first and the last case need a byte (the 'b',
  // the 'c') that no line holds; the engine sees that and is done at once.
  const std::string threeMb(3'000'000, 'a');
  const std::vector<Runaway> cases = {
      {"backtracking without end at one place",
       "(a+)+$",
       {std::string(200, 'a') + "b"},
       true},
      {"nested repeats over lines without the byte they need", "(a+)+b",
       std::vector<std::string>(2000, twentyA), false},
      {"nested repeats over 2,000 lines", "(a+)+b",
       std::vector<std::string>(2000, twentyA + "!b"), true},
      {"a possessive group over one 3 MB line", "(a|b)*+[cd]", {threeMb}, true},
      {"the same needing one more byte", "(a|b)*+c\\d", {threeMb + "c"}, true},
      {"a possessive group needing a byte the line lacks", "(a|b)*+c", {threeMb}, false},
  };
  for (const Runaway& c : cases) {
    SCOPED_TRACE(c.name);
    const LogLineList lines = linesAsLoaded(c.lines);
    try {
      EXPECT_EQ(findRegExpr(lines, scopeOf(lines, 1), c.expression), std::nullopt);
      EXPECT_FALSE(c.error) << "no error";
    } catch (const SearchError& error) {
      EXPECT_TRUE(c.error) << error.what();
      EXPECT_EQ(error.what(), kTooLongMessage);
    }
  }
}

// An expression that keeps a backtracking point for every character needs
// more of the engine's stack the longer the line: on a line of megabytes the
// search still finds its match, and the view still marks it.
TEST(SearchRegExpr, LongLinesThatNeedADeepStackStillMatch) {
  std::string line;
  while (line.size() < 1'500'000) line += "a b ";
  const LogLineList lines = linesAsLoaded({"no match!", line});
  const auto end = static_cast<std::int32_t>(line.size()) + 1;
  for (const char* expression : {"^(\\w|\\s)+$", "^(?:(\\w)\\s?)+$", "^(a|\\s|b)+$"}) {
    SCOPED_TRACE(expression);
    EXPECT_EQ(findRegExpr(lines, scopeOf(lines, 1), expression), (SearchHit{2, 1, end}));
    const RegExpr compiled(expression, true, CodePage::kWindows1251);
    EXPECT_EQ(regexSpans(compiled, line, 4),
              (std::vector<std::pair<std::size_t, std::size_t>>{{0, line.size()}}));
  }
}

struct DirectedCase {
  const char* name;
  std::string pattern;
  SearchKind kind;
  SearchDirection direction;
  std::int32_t startLine;
  bool wrap;
  SearchStatus status;
  SearchHit hit;
  bool wrapped;
};

// Backwards a search finds the last line that has a hit, placed as forwards;
// wrapping goes on from the other end and says so.
TEST(SearchDirections, BackwardsAndWrapping) {
  const LogLineList lines = linesAsLoaded(kLines);
  constexpr auto kText = SearchKind::kText;
  constexpr auto kRegex = SearchKind::kRegExpr;
  constexpr auto kDown = SearchDirection::kForward;
  constexpr auto kUp = SearchDirection::kBackward;
  constexpr auto kFound = SearchStatus::kFound;
  constexpr auto kNone = SearchStatus::kNotFound;
  const std::vector<DirectedCase> cases = {
      {"backwards from the end",
       "goblin",
       kText,
       kUp,
       8,
       false,
       kFound,
       {5, 1, 7},
       false},
      {"backwards from a start past the end",
       "goblin",
       kText,
       kUp,
       99,
       false,
       kFound,
       {5, 1, 7},
       false},
      {"backwards takes the start line",
       "goblin",
       kText,
       kUp,
       2,
       false,
       kFound,
       {2, 14, 20},
       false},
      {"backwards places as forwards",
       "hits|goblin",
       kText,
       kUp,
       1,
       false,
       kFound,
       {1, 12, 16},
       false},
      {"backwards, regex",
       "goblin|hits",
       kRegex,
       kUp,
       4,
       false,
       kFound,
       {2, 14, 20},
       false},
      {"backwards, regex, leftmost",
       "goblin|hits",
       kRegex,
       kUp,
       1,
       false,
       kFound,
       {1, 5, 11},
       false},
      {"backwards without wrapping", "waits", kText, kUp, 5, false, kNone, {}, false},
      {"backwards wrapping from the bottom",
       "waits",
       kText,
       kUp,
       5,
       true,
       kFound,
       {6, 6, 11},
       true},
      {"backwards wrapping from line 0",
       "says",
       kRegex,
       kUp,
       0,
       true,
       kFound,
       {7, 5, 9},
       true},
      {"forwards wrapping to the top",
       "hits",
       kText,
       kDown,
       2,
       true,
       kFound,
       {1, 12, 16},
       true},
      {"forwards wrapping from past the end",
       "hits",
       kRegex,
       kDown,
       9,
       true,
       kFound,
       {1, 12, 16},
       true},
      {"a hit before the end needs no wrap",
       "hits",
       kText,
       kDown,
       1,
       true,
       kFound,
       {1, 12, 16},
       false},
      {"forwards wrapping up to the line before the start",
       "says",
       kText,
       kDown,
       8,
       true,
       kFound,
       {7, 5, 9},
       true},
      {"nothing anywhere", "troll", kRegex, kDown, 4, true, kNone, {}, false},
  };
  for (const DirectedCase& c : cases) {
    SCOPED_TRACE(c.name);
    SearchScope scope = scopeOf(lines, c.startLine);
    scope.direction = c.direction;
    scope.wrap = c.wrap;
    const SearchResult result = search(lines, scope, c.pattern, c.kind);
    EXPECT_EQ(result.status, c.status);
    if (c.status == kFound) {
      EXPECT_EQ(result.hit, c.hit);
    }
    EXPECT_EQ(result.wrapped, c.wrapped);
  }
}

// Every hit in turn, one a line, in the direction's order, going on from
// the other end when wrapping; the sink may stop it.
TEST(SearchAll, HandsOnEveryHitInOrder) {
  const LogLineList lines = linesAsLoaded(kLines);
  const auto all = [&](SearchScope scope, std::string_view text, SearchKind kind,
                       std::size_t stopAfter = 99) {
    std::vector<std::int32_t> found;
    const SearchStatus status =
        searchAll(lines, scope, text, kind, [&](const SearchHit& hit) {
          found.push_back(hit.line);
          return found.size() < stopAfter;
        });
    EXPECT_EQ(status, found.empty() ? SearchStatus::kNotFound : SearchStatus::kFound);
    return found;
  };
  using Lines = std::vector<std::int32_t>;
  SearchScope scope = scopeOf(lines, 1);
  EXPECT_EQ(all(scope, "goblin", SearchKind::kText), (Lines{1, 2, 5}));
  EXPECT_EQ(all(scope, "o", SearchKind::kRegExpr), (Lines{1, 2, 4, 5, 7}));
  EXPECT_EQ(all(scope, "o", SearchKind::kRegExpr, 2), (Lines{1, 2}));
  scope.startLine = 4;
  scope.wrap = true;
  EXPECT_EQ(all(scope, "goblin", SearchKind::kText), (Lines{5, 1, 2}));
  scope.direction = SearchDirection::kBackward;
  EXPECT_EQ(all(scope, "goblin|says", SearchKind::kRegExpr), (Lines{2, 1, 7, 5}));
  scope.wrap = false;
  EXPECT_EQ(all(scope, "troll", SearchKind::kText), Lines{});
}

// A search told to stop ends as cancelled, between lines or in the middle
// of a long one, and counts the lines it went through.
TEST(SearchControl, CancelsAndCountsProgress) {
  const LogLineList lines = linesAsLoaded(kLines);
  SearchControl control;
  SearchScope scope = scopeOf(lines, 3);
  scope.control = &control;
  scope.wrap = true;
  EXPECT_EQ(search(lines, scope, "troll", SearchKind::kText).status,
            SearchStatus::kNotFound);
  EXPECT_EQ(control.linesTotal.load(), 8);
  EXPECT_EQ(control.linesDone.load(), 8);

  control.cancel = true;
  for (const SearchKind kind : {SearchKind::kText, SearchKind::kRegExpr}) {
    EXPECT_EQ(search(lines, scope, "goblin", kind).status, SearchStatus::kCancelled);
    EXPECT_EQ(
        searchAll(lines, scope, "goblin", kind, [](const SearchHit&) { return true; }),
        SearchStatus::kCancelled);
  }

  // A runaway on one long line, stopped from another thread long before its
  // budget is spent.
  control.cancel = false;
  const LogLineList longLine = linesAsLoaded({std::string(3'000'000, 'a')});
  SearchScope longScope = scopeOf(longLine, 1);
  longScope.control = &control;
  std::thread stopper([&control] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    control.cancel = true;
  });
  const SearchResult result =
      search(longLine, longScope, "(a|b)*+[cd]", SearchKind::kRegExpr);
  stopper.join();
  EXPECT_EQ(result.status, SearchStatus::kCancelled);
}

// What every match of an expression holds, for passing lines by: read
// cautiously, never a run that some match lacks.
TEST(RequiredLiteral, TakesOnlyWhatEveryMatchHolds) {
  struct LiteralCase {
    std::string expression;
    std::string literal;
    bool ignoreCase = false;
    bool utf8 = false;
  };
  const std::vector<LiteralCase> cases = {
      {"NOSUCHWORD", "NOSUCHWORD"},
      {"says '[^']*'", "says '"},
      {"[0-9]+hp", "hp"},
      {"ab+cd", "cd"},  // b may repeat: "abcd" need not stand
      {"abc?de", "ab"},
      {"abc*d", "ab"},
      {"ab{2,3}cd", "cd"},
      {"ab{,3}cd", "cd"},  // a quantifier in newer engines, letters in older ones
      {"a{b|cd", ""},      // not a quantifier: '|' is at the top
      {"one|two", ""},
      {"(one|two) three", " three"},
      {"x(?:a|b)*yz", "yz"},
      {"[]|(]abc", "abc"},
      {"[^]x]abcd", "abcd"},
      {"[[:alpha:]]]xy", "xy"},
      {"\\Qa|b\\E+c", "a|"},
      {"\\x{41}bc", "bc"},
      {"\\d{2}xyz", "xyz"},
      {"\\k<n>xy", "xy"},
      {"a\\.b\\*", "a.b*"},
      {"\\x41bc", "bc"},
      {"\\pLxy\\p{Lu}", "xy"},
      {"\\babc\\b", "abc"},
      {"(?#a|b)wxyz", "wxyz"},
      {"(?#[)|x]abc", ""},
      {"(?i)abc", ""},
      {"(?x) a b c", ""},
      {"abc(?x: d)", ""},
      {"(*UTF)abc", ""},
      {"ab(?:(*ACCEPT))cd", ""},
      {"kiss", "kiss", true},
      {"kiss", "i", true, true},  // Kelvin sign and long s fold with k and s
      {"\xe3\xee\xe1goblin", "\xe3\xee\xe1goblin"},
      {"\xe3\xee\xe1goblin", "goblin", true},
      {"\xd0\xb3oblin", "oblin", false, true},
  };
  for (const LiteralCase& c : cases) {
    SCOPED_TRACE(c.expression);
    EXPECT_EQ(requiredLiteral(c.expression, c.ignoreCase, c.utf8), c.literal);
  }
}

// The engine alone on one line's text (the interpreter, no filter, no
// windows), for the rules to match lines with.
naive::NaiveLineMatch plainEngine(const std::string& expression, bool ignoreCase) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
  pcre2_set_character_tables(context, cp1251CharacterTables());
  const std::shared_ptr<pcre2_code> code(
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expression.data()), expression.size(),
                    ignoreCase ? PCRE2_CASELESS : 0u, &error, &offset, context),
      pcre2_code_free);
  pcre2_compile_context_free(context);
  const std::shared_ptr<pcre2_match_data> data(
      pcre2_match_data_create_from_pattern(code.get(), nullptr), pcre2_match_data_free);
  return
      [code, data](
          std::string_view text) -> std::optional<std::pair<std::size_t, std::size_t>> {
        static constexpr char kEmpty[1] = {};
        const int rc = pcre2_match(
            code.get(), reinterpret_cast<PCRE2_SPTR>(text.empty() ? kEmpty : text.data()),
            text.size(), 0, PCRE2_NOTEMPTY, data.get(), nullptr);
        if (rc < 0) return std::nullopt;
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
        return std::pair(ovector[0], ovector[1]);
      };
}

// The plain search of the rules, line by line over the lines' texts.
std::optional<SearchHit> naiveFindText(const std::vector<std::string>& texts,
                                       const SearchScope& scope,
                                       const std::vector<std::string>& alternatives) {
  const bool up = scope.direction == SearchDirection::kBackward;
  const auto shown = std::min(scope.shownLines, static_cast<std::int32_t>(texts.size()));
  for (std::int32_t i = up ? std::min(scope.startLine, shown)
                           : std::max(scope.startLine, 1);
       up ? i >= 1 : i <= shown; i += up ? -1 : 1) {
    const std::string& text = texts[static_cast<std::size_t>(i - 1)];
    for (const std::string& alternative : alternatives) {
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

struct AgreementPattern {
  std::string text;
  SearchKind kind;
  std::vector<std::string> alternatives;  // of a plain text
};

// A big random log of filler pieces with a few planted ones, searched with
// each pattern in both views, both cases and both directions, every hit in
// turn; each hit must be the one trying every line by the rules gives, the
// clean text read in dialect.
void expectFastPathsAgree(const std::vector<std::string>& filler,
                          const std::vector<std::string>& planted,
                          const std::vector<AgreementPattern>& patterns,
                          Dialect dialect) {
  std::mt19937 random(7);
  std::vector<std::string> lines;
  std::size_t total = 0;
  while (total < 4'000'000) {
    std::string line;
    const std::size_t n = random() % 8 == 0 ? 40'000 : random() % 12;
    for (std::size_t k = 0; k < n; ++k) {
      line += filler[random() % filler.size()];
      if (random() % 200'000 == 0) line += planted[random() % planted.size()];
    }
    total += line.size() + 2;
    lines.push_back(std::move(line));
  }
  const LogLineList log = linesAsLoaded(lines);
  const auto shown = static_cast<std::int32_t>(lines.size()) - 3;
  // The texts of the clean view once: the strip helpers have their own
  // comparison with the rules, and the rules' copy-and-cut strip takes long
  // on lines of thousands of codes.
  std::vector<std::string> cleanLines;
  for (const std::string& line : lines)
    cleanLines.push_back(dialect == Dialect::kKesh ? stripCodes(line)
                                                   : cleanText(line, dialect));
  std::size_t hits = 0;
  for (const AgreementPattern& pattern : patterns) {
    for (const bool raw : {false, true}) {
      for (const bool fold : {false, true}) {
        const naive::NaiveLineMatch engine = pattern.kind == SearchKind::kRegExpr
                                                 ? plainEngine(pattern.text, fold)
                                                 : nullptr;
        const std::vector<std::string>& texts = raw ? lines : cleanLines;
        for (const auto direction :
             {SearchDirection::kForward, SearchDirection::kBackward}) {
          const bool up = direction == SearchDirection::kBackward;
          SearchScope scope{up ? shown : 1, shown, raw, fold};
          scope.direction = direction;
          scope.dialect = dialect;
          // Every hit in turn, as the window's Search again goes through them.
          for (int k = 0; k < 12; ++k) {
            SCOPED_TRACE(naive::inQuotes(pattern.text) + " raw " + std::to_string(raw) +
                         " fold " + std::to_string(fold) + " up " + std::to_string(up) +
                         " from " + std::to_string(scope.startLine));
            const SearchResult result = search(log, scope, pattern.text, pattern.kind);
            std::optional<SearchHit> expected;
            if (engine) {
              if (const auto hit = naive::naiveFindRegExpr(texts, scope.startLine, shown,
                                                           true, up, engine))
                expected = SearchHit{hit->line, hit->startCol, hit->endCol};
            } else {
              expected = naiveFindText(texts, scope, pattern.alternatives);
            }
            ASSERT_EQ(result.status == SearchStatus::kFound, expected.has_value());
            if (!expected) break;
            ASSERT_EQ(result.hit, *expected);
            ++hits;
            scope.startLine = result.hit.line + (up ? -1 : 1);
          }
        }
      }
    }
  }
  EXPECT_GT(hits, 200u);
}

// The searches skip lines by their rare bytes or by what an expression
// needs, cut long lines into windows and big logs into pieces on every core;
// they must give what trying every line in turn by the rules gives, also
// when hits lie far apart and when codes cut a word, in both directions.
TEST(SearchAgreement, FastPathsAgreeWithTryingEveryLine) {
  const std::vector<std::string> filler = {"ab",         "AB",      "x",        "Xy",
                                           "[",          "{",       "\xe0",     "\xc0",
                                           "\x1b[1;31m", "\x1b[0m", "\x1bp:5m", " "};
  const std::vector<std::string> planted = {"zq",   "ZQ",    "z\x1b[0mq", "z\x1bp:9mQ",
                                            "zQx[", "\xfaq", "\xdaQ"};
  const std::vector<AgreementPattern> patterns = {
      {"zq|", SearchKind::kText, {"zq"}},
      {"Q|zq", SearchKind::kText, {"Q", "zq"}},
      {"x[|\xfaq|", SearchKind::kText, {"x[", "\xfaq"}},
      {"\x1b[0mq|zQX{", SearchKind::kText, {"\x1b[0mq", "zQX{"}},
      {"abx[ab|yab{|XYX", SearchKind::kText, {"abx[ab", "yab{", "XYX"}},
      {"zq", SearchKind::kRegExpr, {}},
      {"zqx\\[", SearchKind::kRegExpr, {}},
      {"[z\xfa]q", SearchKind::kRegExpr, {}},
      {"[zZ][qQ]x?", SearchKind::kRegExpr, {}},
      {"\\x1b\\[0mq", SearchKind::kRegExpr, {}},
      {"\xdaQ\\s*$", SearchKind::kRegExpr, {}},
  };
  expectFastPathsAgree(filler, planted, patterns, Dialect::kKesh);
}

// The same in the terminal reading, whose codes the skipping must not trip
// over: sequences far longer than the Kesh reading's window, control strings
// up to BEL, two-byte escapes, private and cut sequences, cursor-forwards
// (which Find searches without their blanks), lone ESCs; and words cut by
// each of them. Both readings of the one log must agree with the rules.
TEST(SearchAgreement, FastPathsAgreeInBothReadingsOfTerminalCodes) {
  const std::vector<std::string> filler = {"ab",
                                           "AB",
                                           "x",
                                           "Xy",
                                           "[",
                                           "{",
                                           "\xe0",
                                           " ",
                                           "\x1b[1;4;6;5;7;54;47m",
                                           "\x1b[0m",
                                           "\x1b]0;t\x07",
                                           "\x1b(B",
                                           "\x1b[?25h",
                                           "\x1b[3C",
                                           "\x1b[2;3",
                                           "\x1b",
                                           "\x1bp:5m",
                                           "\x1bM",
                                           "\x1b[38;2;1;2;3m"};
  const std::vector<std::string> planted = {"zq",
                                            "ZQ",
                                            "z\x1b[1;4;6;5;7;54;47mq",
                                            "z\x1b]2;x\x07Q",
                                            "z\x1b(Bq",
                                            "z\x1b[5Cq",
                                            "z\x1bp:9mQ",
                                            "zQx[",
                                            "\xfaq",
                                            "z\x1b[2;3\x01q"};
  const std::vector<AgreementPattern> patterns = {
      {"zq|", SearchKind::kText, {"zq"}},
      {"Q|zq", SearchKind::kText, {"Q", "zq"}},
      {"x[|\xfaq|", SearchKind::kText, {"x[", "\xfaq"}},
      {"zQX{|yab{|XYX", SearchKind::kText, {"zQX{", "yab{", "XYX"}},
      {"zq", SearchKind::kRegExpr, {}},
      {"[zZ][qQ]x?", SearchKind::kRegExpr, {}},
      {"z\\x01q", SearchKind::kRegExpr, {}},
      {"Q\\s*$", SearchKind::kRegExpr, {}},
  };
  for (const Dialect dialect : kAllDialects) {
    SCOPED_TRACE(std::string(dialectName(dialect)));
    expectFastPathsAgree(filler, planted, patterns, dialect);
  }
}

// The skipping scan compares many bytes at a time for small sets and looks
// each byte up for big ones; both must stop at the first member, wherever
// the range begins and ends.
TEST(ByteSetTest, NextStopsAtTheFirstMember) {
  std::mt19937 random(11);
  std::string text(3000, '.');
  for (char& c : text) c = static_cast<char>('a' + random() % 26);
  for (const std::size_t setSize : {1u, 2u, 3u, 5u, 8u, 9u, 20u}) {
    ByteSet set;
    while (set.size() < setSize)
      set.add(static_cast<unsigned char>(0x80 + random() % 128));
    std::string sparse = text;
    for (int k = 0; k < 12; ++k)
      sparse[random() % sparse.size()] = static_cast<char>(0x80 + random() % 128);
    for (int trial = 0; trial < 300; ++trial) {
      const std::size_t from = random() % sparse.size();
      const std::size_t to = from + random() % (sparse.size() - from + 1);
      std::size_t expected = from;
      while (expected < to && !set.contains(static_cast<unsigned char>(sparse[expected])))
        ++expected;
      ASSERT_EQ(set.next(sparse.data(), from, to), expected)
          << "set of " << setSize << " from " << from << " to " << to;
    }
  }
}

TEST(ByteSetTest, RareBytesTakesTheRarestOfEachWordInBothCases) {
  ByteCounts counts{};
  for (const char c : std::string("eeeeeeettttaaaqz"))
    ++counts[static_cast<unsigned char>(c)];
  const ByteSet folded = rareBytes({"tea", "eQ"}, counts, true);
  EXPECT_EQ(folded.size(), 4u);  // a and A for "tea", Q and q for "eQ"
  EXPECT_TRUE(folded.contains('a') && folded.contains('A'));
  EXPECT_TRUE(folded.contains('q') && folded.contains('Q'));
  const ByteSet exact = rareBytes({"tea", "eQ"}, counts, false);
  EXPECT_EQ(exact.size(), 2u);  // 'Q' was never seen
  EXPECT_TRUE(exact.contains('a') && exact.contains('Q'));
}

TEST(RememberSearchTest, KeepsSevenMostRecentFirst) {
  std::vector<std::string> history;
  for (const char* text : {"1", "2", "3", "4", "5", "6", "7", "8"})
    rememberSearch(history, text);
  EXPECT_EQ(history, (std::vector<std::string>{"8", "7", "6", "5", "4", "3", "2"}));
}

TEST(RememberSearchTest, AnEntryGivenInAnotherCaseMovesUpAndKeepsItsText) {
  std::vector<std::string> history;
  for (const std::string& text : {std::string("goblin"), kGoblinSmall, kHedgehogSmall,
                                  std::string("[a]"), std::string("troll")})
    rememberSearch(history, text);
  rememberSearch(history, "GoBLiN");
  EXPECT_EQ(history.front(), "goblin");
  rememberSearch(history, kGoblinCapital);
  EXPECT_EQ(history.front(), kGoblinSmall);
  rememberSearch(history, kHedgehogCapital);
  EXPECT_EQ(history.front(), kHedgehogSmall);
  EXPECT_EQ(history.size(), 5u);
  // Unlike the plain search, the history tells '[' from '{'.
  rememberSearch(history, "{a}");
  EXPECT_EQ(history.front(), "{a}");
  EXPECT_EQ(history.size(), 6u);
}

}  // namespace
}  // namespace kesh
