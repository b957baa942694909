// The plain and regular-expression searches on small logs, checked against
// the selection they should make, and the Find dialog's history.
#include "search/search_engine.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "document/escape_codes.h"
#include "document/log_document.h"
#include "document/substring_search.h"
#include "search/candidate_scan.h"
#include "support/temp_dir.h"

namespace kesh {
namespace {

using testing::TempDir;

// Windows-1251 bytes: "гоблин", "ГОБЛИН", "ёжик", "ЁЖИК".
const std::string kGoblinSmall = "\xe3\xee\xe1\xeb\xe8\xed";
const std::string kGoblinCapital = "\xc3\xce\xc1\xcb\xc8\xcd";
const std::string kHedgehogSmall = "\xb8\xe6\xe8\xea";
const std::string kHedgehogCapital = "\xa8\xc6\xc8\xca";

const std::vector<std::string> kLines = {
    "The goblin hits you.",                    // 1
    "\x1b[1;31mYou MAUL the goblin\x1b[0m.",   // 2
    "a [bracket] line",                        // 3
    kGoblinSmall + " wounds",                  // 4
    "go\x1b[0mblin split",                     // 5
    "\x1bp:120m" + kHedgehogSmall + " waits",  // 6
};

class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override { load(kLines); }

  void load(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\r\n";
    ViewState view;
    ASSERT_TRUE(doc_.loadLog(dir_.write("log.txt", bytes), view));
    ASSERT_EQ(doc_.lineCount(), lines.size());
  }

  const LogLineList& logLines() const { return doc_.logLines(); }
  std::int32_t count() const { return static_cast<std::int32_t>(doc_.lineCount()); }

  TempDir dir_;
  LogDocument doc_;
};

struct Case {
  const char* name;
  std::string pattern;
  std::int32_t startLine;
  bool raw;
  bool ignoreCase;
  std::optional<SearchHit> expected;
};

TEST_F(SearchTest, FindTextPlacesTheSelection) {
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
      {"start line past the log", "waits", 7, false, true, std::nullopt},
      {"start line zero counts from the top", "hits", 0, false, true,
       SearchHit{1, 12, 16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SearchScope scope{c.startLine, count(), c.raw, c.ignoreCase};
    EXPECT_EQ(findText(logLines(), scope, c.pattern), c.expected);
  }
}

TEST_F(SearchTest, FindTextStopsAtTheShownLines) {
  EXPECT_EQ(findText(logLines(), {1, 5, false, true}, "waits"), std::nullopt);
  EXPECT_EQ(findText(logLines(), {6, 5, false, true}, "waits"), std::nullopt);
  EXPECT_EQ(findText(logLines(), {6, 6, false, true}, "waits"), (SearchHit{6, 6, 11}));
}

TEST_F(SearchTest, FindRegExprFindsTheMatchedTextAgain) {
  const std::vector<Case> cases = {
      {"match placed in the clean text", "MAUL\\s+the", 1, false, true,
       SearchHit{2, 5, 13}},
      {"match on the start line", "g.blin", 2, false, true, SearchHit{2, 14, 20}},
      {"first match from the start line on", "goblin|hits", 2, false, true,
       SearchHit{2, 14, 20}},
      {"exact case", "MAUL", 1, false, false, SearchHit{2, 5, 9}},
      {"exact case misses", "maul", 1, false, false, std::nullopt},
      {"match spanning a line break", "you\\.\\s+", 1, false, true, std::nullopt},
      {"empty match", "x*", 1, false, true, std::nullopt},
      {"cyrillic folded", kGoblinCapital, 1, false, true, SearchHit{4, 1, 7}},
      {"cyrillic exact", kGoblinCapital, 1, false, false, std::nullopt},
      {"yo folded", kHedgehogCapital, 1, false, true, SearchHit{6, 1, 5}},
      {"cyrillic letters are word characters", "\\w{6} wounds", 1, false, true,
       SearchHit{4, 1, 14}},
      {"cyrillic letters are alphabetic", "[[:alpha:]]{4} waits", 1, false, true,
       SearchHit{6, 1, 11}},
      // The subject starts before the start line, so the lookbehind sees
      // the end of line 1.
      {"lookbehind sees the text before", "(?<=you\\.\\r\\n)\\x1b\\[1", 2, true, true,
       SearchHit{2, 1, 4}},
      {"escape matched raw, placed raw", "\\x1bp:\\d+m", 1, true, true,
       SearchHit{6, 1, 8}},
      {"escape matched raw, absent from clean text", "\\x1bp:\\d+m", 1, false, true,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SearchScope scope{c.startLine, count(), c.raw, c.ignoreCase};
    EXPECT_EQ(findRegExpr(logLines(), scope, c.pattern), c.expected);
  }
}

TEST_F(SearchTest, RegExprThatDoesNotCompileThrowsTheEngineMessage) {
  try {
    findRegExpr(logLines(), {1, count(), false, true}, "ab(c");
    FAIL() << "no error";
  } catch (const SearchError& error) {
    const std::string what = error.what();
    EXPECT_NE(what.find("parenthesis"), std::string::npos) << what;
    EXPECT_NE(what.find(" at offset 4"), std::string::npos) << what;
  }
}

// An expression that backtracks without end is stopped and reported, and
// does not hold the window.
TEST_F(SearchTest, RunawayBacktrackingIsAnError) {
  load({std::string(200, 'a') + "b"});
  try {
    findRegExpr(logLines(), {1, count(), false, true}, "(a+)+$");
    FAIL() << "no error";
  } catch (const SearchError& error) {
    EXPECT_STREQ(error.what(), "match limit exceeded");
  }
}

TEST_F(SearchTest, CompiledRegExprSearchesAgainFromEachLine) {
  RegExpr expression("goblin", true);
  std::vector<std::int32_t> found;
  std::int32_t start = 1;
  while (const auto hit =
             findRegExpr(logLines(), {start, count(), false, true}, expression)) {
    found.push_back(hit->line);
    start = hit->line + 1;
  }
  // Line 5 shows "goblin" only once its colour code is stripped, and the
  // expression searches the raw bytes.
  EXPECT_EQ(found, (std::vector<std::int32_t>{1, 2}));
}

// The plain search skips lines by their rarest byte; it must give what
// trying every line in turn gives, also when hits lie far apart (it scans
// the log a window at a time) and when codes split a word.
TEST_F(SearchTest, FindTextAgreesWithTryingEveryLine) {
  std::mt19937 random(7);
  const std::vector<std::string> filler = {"ab",         "AB",      "x",        "Xy",
                                           "[",          "{",       "\xe0",     "\xc0",
                                           "\x1b[1;31m", "\x1b[0m", "\x1bp:5m", " "};
  const std::vector<std::string> planted = {"zq",   "ZQ",    "z\x1b[0mq", "z\x1bp:9mQ",
                                            "zQx[", "\xfaq", "\xdaQ"};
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
  load(lines);

  const auto naive =
      [&](const SearchScope& scope,
          const std::vector<std::string>& alts) -> std::optional<SearchHit> {
    for (std::int32_t i = std::max(scope.startLine, 1); i <= scope.shownLines; ++i) {
      const std::string& raw = lines[static_cast<std::size_t>(i - 1)];
      const std::string text = scope.rawMode ? raw : stripCodes(raw);
      for (const std::string& alt : alts) {
        const std::size_t col =
            scope.ignoreCase ? findFromNoCase(text, alt, 1) : findFrom(text, alt, 1);
        if (col != 0)
          return SearchHit{i, static_cast<std::int32_t>(col),
                           static_cast<std::int32_t>(col + alt.size())};
      }
    }
    return std::nullopt;
  };
  const std::vector<std::vector<std::string>> patterns = {{"zq"},
                                                          {"Q", "zq"},
                                                          {"x[", "\xfaq"},
                                                          {"\x1b[0mq", "zQX{"},
                                                          {"abx[ab", "yab{", "XYX"}};
  std::size_t hits = 0;
  for (const auto& alts : patterns) {
    std::string pattern;
    for (const std::string& alt : alts) pattern += alt + "|";
    for (const bool raw : {false, true}) {
      for (const bool fold : {false, true}) {
        // Every hit in turn, as keshlog-cli find --all goes through them.
        SearchScope scope{1, count() - 3, raw, fold};
        for (int k = 0; k < 40; ++k) {
          SCOPED_TRACE(pattern + " raw " + std::to_string(raw) + " fold " +
                       std::to_string(fold) + " from " + std::to_string(scope.startLine));
          const auto hit = findText(logLines(), scope, pattern);
          ASSERT_EQ(hit, naive(scope, alts));
          if (!hit) break;
          ++hits;
          scope.startLine = hit->line + 1;
        }
      }
    }
  }
  EXPECT_GT(hits, 100u);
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
