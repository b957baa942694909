// The escape helpers on hand-picked inputs: one table per helper, each row a
// case the log format defines on purpose or a quirk that old logs rely on.

#include "document/escape_codes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "document/clock_format.h"
#include "document/palette.h"
#include "document/substring_search.h"
#include "support/naive_reference.h"

// Spliced into literals: ESC "[1m" is the three bytes ESC '[' '1' 'm'.
#define ESC "\x1b"

namespace kesh {
namespace {

using naive::inQuotes;

TEST(ParseInteger, ReadsDecimalAndHexadecimalForms) {
  struct Row {
    std::string text;
    std::optional<std::int32_t> value;
  };
  const Row rows[] = {
      {"0", 0},
      {"250", 250},
      {"007", 7},
      {"   42", 42},
      {"+7", 7},
      {"-7", -7},
      {"-0", 0},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"00000000002147483647", INT32_MAX},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"+2147483648", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"$FF", 255},
      {"$ff", 255},
      {"xA", 10},
      {"X1f", 31},
      {"0x10", 16},
      {"0X10", 16},
      {"  $10", 16},
      {"$FFFFFFFF", -1},
      {"0xFFFFFFFF", -1},
      {"$80000000", INT32_MIN},
      {"$000000001", 1},
      {"$100000000", std::nullopt},
      // Failures: nothing to read, a sign or prefix without digits, a byte
      // that does not belong, trailing text.
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {"$", std::nullopt},
      {"0x", std::nullopt},
      {"x", std::nullopt},
      {"- 7", std::nullopt},
      {"--7", std::nullopt},
      {"-$1", std::nullopt},
      {"-0x1", std::nullopt},
      {"$-1", std::nullopt},
      {"$G", std::nullopt},
      {"0x0x1", std::nullopt},
      {"12x4", std::nullopt},
      {"1e3", std::nullopt},
      {"42 ", std::nullopt},
      {"1 2", std::nullopt},
      {"\t1", std::nullopt},  // only 0x20 counts as a blank
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "text " << inQuotes(row.text));
    EXPECT_EQ(parseInteger(row.text), row.value);
  }
}

TEST(CharPosFrom, FindsTheFirstByteAtOrAfterStart) {
  EXPECT_EQ(charPosFrom('a', "", 1), 0u);
  EXPECT_EQ(charPosFrom('a', "abca", 1), 1u);
  EXPECT_EQ(charPosFrom('a', "abca", 2), 4u);
  EXPECT_EQ(charPosFrom('c', "abc", 3), 3u);
  EXPECT_EQ(charPosFrom('a', "abc", 4), 0u);
}

TEST(CutToChar, SplitsALineIntoPiecesThatBeginWithTheByte) {
  struct Row {
    std::string line;
    std::vector<std::string> chunks;  // from repeated calls until s is empty
  };
  const Row rows[] = {
      {"", {""}},
      {"plain", {"plain"}},
      {ESC, {ESC}},
      {"a" ESC, {"a", ESC}},
      {ESC "[1m", {ESC "[1m"}},
      {ESC ESC "x", {ESC, ESC "x"}},
      {"ab" ESC "[1mcd" ESC "[0m", {"ab", ESC "[1mcd", ESC "[0m"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "line " << inQuotes(row.line));
    std::string s = row.line;
    for (const std::string& chunk : row.chunks) EXPECT_EQ(cutToChar(s, kEsc), chunk);
    EXPECT_EQ(s, "");
  }
}

TEST(CountSeqParams, CountsDigitsSemicolonsAndQuestionMarks) {
  struct Row {
    std::string s;
    std::size_t start;
    std::size_t count;
  };
  const Row rows[] = {
      {"12;3?m", 1, 5},
      {"12;3?m", 3, 3},
      {"12;3?m", 6, 0},
      {"12;3?m", 7, 0},  // past the end
      {"", 1, 0},
      {"123", 3, 1},
      {"x12", 1, 0},
      {"x12", 2, 2},
      // The bytes next to the parameter set: ':' and '<' lie between '9'
      // and '?', '/' just below '0', '>' and '@' around '?'.
      {"0123456789;?:", 1, 12},
      {"9/", 1, 1},
      {"9<", 1, 1},
      {"9>", 1, 1},
      {"?@", 1, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << inQuotes(row.s) << " from " << row.start);
    EXPECT_EQ(countSeqParams(row.s, row.start), row.count);
  }
}

TEST(LastPos, GivesTheStartOfTheLastOccurrence) {
  struct Row {
    std::string sub;
    std::string s;
    std::size_t pos;
  };
  const Row rows[] = {
      {ESC "[", ESC "[1ma" ESC "[2mb" ESC "[3mc", 11},
      {ESC "[", "ab" ESC "[", 3},
      {"a", "abca", 4},
      {"aa", "aaa", 2},  // overlapping: the later start wins
      {"abc", "abc", 1},
      {"x", "abc", 0},
      {"abcd", "abc", 0},
      {"", "abc", 0},
      {"a", "", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << inQuotes(row.sub) << " in " << inQuotes(row.s));
    EXPECT_EQ(lastPos(row.sub, row.s), row.pos);
  }
}

struct StripRow {
  std::string input;
  std::string stripped;
};

TEST(StripAnsi, RemovesSequencesAsFarAsTheirFirstTenBytesReach) {
  const StripRow rows[] = {
      {"", ""},
      {"plain text", "plain text"},
      {ESC "[1;32mHello" ESC "[0m", "Hello"},
      {ESC "[31mred" ESC "[0m plain", "red plain"},
      {ESC "[1m" ESC "[2mA" ESC "[3m", "A"},
      {ESC "[?25hA", "A"},  // any final character goes
      {ESC "[5Cab", "ab"},
      {ESC "[", ""},
      {"ab" ESC "[", "ab"},
      {ESC "[Hello", "ello"},      // 'H' is taken as the final character
      {ESC "[" ESC "[1m", "[1m"},  // and so is a second ESC
      // Eight parameter bytes fit the window; the rest of a longer run stays.
      {ESC "[12345678mX", "X"},
      {ESC "[123456789mX", "mX"},
      {ESC "[123456789012mX", "012mX"},
      {ESC "[1;2;3;4;5;6m", ";6m"},
      // A lone ESC stays, and so does a sequence that a removal joins before
      // the place where the search goes on.
      {"a" ESC "x" ESC, "a" ESC "x" ESC},
      {"x" ESC ESC "[1m[2m", "x" ESC "[2m"},
      {"[1mX", "[1mX"},
      {ESC "p:12m", ESC "p:12m"},
  };
  for (const StripRow& row : rows) {
    SCOPED_TRACE(testing::Message() << "input " << inQuotes(row.input));
    EXPECT_EQ(inQuotes(stripAnsi(row.input)), inQuotes(row.stripped));
    const std::size_t removed = row.input.size() - row.stripped.size();
    EXPECT_EQ(ansiRemovedBytes(row.input), removed);
    // The writing form appends, and never joins a sequence with what out
    // already holds.
    std::string out = "pre" ESC;
    EXPECT_EQ(stripAnsiTo(row.input, out), removed);
    EXPECT_EQ(inQuotes(out), inQuotes("pre" ESC + row.stripped));
  }
}

TEST(StripRma, RemovesMarksAsFarAsTheirFirstTwelveBytesReach) {
  const StripRow rows[] = {
      {"", ""},
      {ESC "p:250mText", "Text"},
      {"a" ESC "p:5mb" ESC "p:10mc", "abc"},
      {ESC "p:m", ""},
      {ESC "p:", ""},
      {"ab" ESC "p:", "ab"},
      {ESC "p: 25m", "25m"},  // the blank is the byte after the digits
      {ESC "p:1;2?mX", "X"},  // the run is read like an ANSI parameter run
      {ESC "p:12" ESC "[1m", "[1m"},
      // Nine digits fit the window; the rest of a longer run stays.
      {ESC "p:123456789mX", "X"},
      {ESC "p:1234567890mX", "mX"},
      {ESC "p:1234567890123m", "123m"},
      // A lone ESC, or 'p' without ':', stays.
      {"a" ESC "p" ESC "x" ESC, "a" ESC "p" ESC "x" ESC},
      {"p:1mX", "p:1mX"},
      {":5mX", ":5mX"},
      {ESC "[1m", ESC "[1m"},
      // The search starts over after every removal, so marks that a removal
      // joins go as well, whether the join falls after the ESC or after 'p'.
      {"x" ESC ESC "p:1mp:2m", "x"},
      {ESC ESC ESC "p:1mp:2mp:3m", ""},
      {ESC "p" ESC "p:1m:2mY", "Y"},
  };
  for (const StripRow& row : rows) {
    SCOPED_TRACE(testing::Message() << "input " << inQuotes(row.input));
    EXPECT_EQ(inQuotes(stripRma(row.input)), inQuotes(row.stripped));
    const std::size_t removed = row.input.size() - row.stripped.size();
    // What out already holds is not part of the text: a mark is never
    // joined across its end.
    for (const std::string prefix : {"pre" ESC, "pre" ESC "p"}) {
      SCOPED_TRACE(testing::Message() << "appended to " << inQuotes(prefix));
      std::string out = prefix;
      EXPECT_EQ(stripRmaTo(row.input, out), removed);
      EXPECT_EQ(inQuotes(out), inQuotes(prefix + row.stripped));
    }
  }
}

TEST(StripCodes, RemovesMarksFirstThenSequences) {
  const StripRow rows[] = {
      {"", ""},
      {ESC "[1;32mHello" ESC "[0m", "Hello"},
      {ESC "p:100m" ESC "[1;31mHi", "Hi"},
      // Only stripping the marks first empties these: the other order would
      // take the mark's ESC as the sequence's final character, or would not
      // see the sequence that removing the mark joins.
      {ESC "[" ESC "p:5mm", ""},
      {"x" ESC ESC "p:1m[2m", "x"},
  };
  for (const StripRow& row : rows) {
    SCOPED_TRACE(testing::Message() << "input " << inQuotes(row.input));
    EXPECT_EQ(inQuotes(stripCodes(row.input)), inQuotes(row.stripped));
  }
}

TEST(RmaDelay, ReadsTheTextBetweenTheColonAndTheFirstM) {
  struct Row {
    std::string text;
    std::size_t window;  // bytes passed, 0 for all of them
    std::int32_t delay;
  };
  const Row rows[] = {
      {ESC "p:250m", 0, 250},
      {ESC "p:250mText", 12, 250},
      {ESC "p:1m2m", 0, 1},
      {ESC "p: 25m", 0, 25},  // leading blanks are skipped
      {ESC "p:-40m", 0, 0},   // a pause is never negative
      {ESC "p:-5000m", 0, 0},
      {ESC "p:+40m", 0, 40},
      {ESC "p:$1Fm", 0, 31},
      {ESC "p:m", 0, 0},
      {ESC "p:12x4m", 0, 0},
      {ESC "p:25 m", 0, 0},
      {ESC "p:250", 0, 0},
      {ESC "p:2147483648m", 0, 0},
      // The line index passes 12 bytes: eight digits still end in 'm', nine
      // do not.
      {ESC "p:12345678m", 12, 12345678},
      {ESC "p:123456789m", 12, 0},
      {ESC "p:123456789m", 0, 123456789},
  };
  for (const Row& row : rows) {
    const std::string text = row.window > 0 ? row.text.substr(0, row.window) : row.text;
    SCOPED_TRACE(testing::Message() << "text " << inQuotes(text));
    EXPECT_EQ(rmaDelay(text), row.delay);
  }
}

TEST(CharString, RepeatsTheByte) {
  EXPECT_EQ(charString('x', 3), "xxx");
  EXPECT_EQ(charString(' ', 0), "");
  EXPECT_EQ(charString(' ', -5), "");
}

TEST(FormatClock, ShowsHoursWrappedAtADay) {
  struct Row {
    std::int64_t seconds;
    const char* text;
  };
  const Row rows[] = {
      {0, "00:00:00"},
      {59, "00:00:59"},
      {61, "00:01:01"},
      {3599, "00:59:59"},
      {3600, "01:00:00"},
      {86399, "23:59:59"},
      {86400, "00:00:00"},
      {25 * 3600 + 61, "01:01:01"},
      {100 * 3600, "04:00:00"},
      {INT32_MAX, "03:14:07"},
      {std::int64_t{INT32_MAX} * 3, "09:42:21"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.seconds);
    EXPECT_EQ(formatClock(row.seconds), row.text);
  }
}

// A length counts every hour: a log of 32 days is 768 hours long.
TEST(FormatLength, ShowsEveryHour) {
  struct Row {
    std::int64_t seconds;
    const char* text;
  };
  const Row rows[] = {
      {0, "00:00:00"},
      {86399, "23:59:59"},
      {86400, "24:00:00"},
      {768 * 3600 + 4, "768:00:04"},
      {std::int64_t{INT32_MAX} + 1, "596523:14:08"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.seconds);
    EXPECT_EQ(formatLength(row.seconds), row.text);
  }
}

TEST(Palette, DefaultsAreTheSixteenConsoleColours) {
  const std::array<ColorValue, 16> expected = {
      0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xC0C0C0,
      0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
  EXPECT_EQ(Palette{}.entries, expected);
}

TEST(Palette, OutOfRangeStatesGetTheFixedGrey) {
  Palette palette;
  palette.entries[7] = 0x123456;  // the fixed grey must not follow entry 7
  EXPECT_EQ(palette.colorOf({0, 0}), 0x000000u);
  EXPECT_EQ(palette.colorOf({0, 7}), 0x123456u);
  EXPECT_EQ(palette.colorOf({1, 4}), 0xFF0000u);
  for (const ColorState state : {ColorState{2, 0}, ColorState{-1, 7}, ColorState{0, 8},
                                 ColorState{0, -1}, ColorState{1, -48}}) {
    SCOPED_TRACE(testing::Message()
                 << "bold " << state.bold << " colour " << state.color);
    EXPECT_EQ(palette.colorOf(state), kOutOfRangeColor);
  }
}

TEST(ParseLineState, TakesSingleDigitsAtFixedPlaces) {
  struct Row {
    std::string params;
    ColorState state;
  };
  const Row rows[] = {
      {"", {0, 7}},
      {"0", {0, 7}},
      {"1", {1, 7}},
      {"5", {5, 7}},
      {"35", {1, 5}},  // two bytes without ';' are always bold
      {"34", {1, 4}},
      {"?5", {1, 5}},
      {"3?", {1, '?' - 48}},
      {"123", {0, 7}},
      {"1;33", {1, 3}},
      {"01;32", {0, 3}},  // the places are fixed, whatever the numbers
      {"1;3", {1, -48}},  // past the end reads as byte 0
      {"31;1", {3, 1}},
      {";", {';' - 48, -48}},
      {"0;1;32", {1, 2}},
      {"1;;2", {';' - 48, -48}},
      {"1;2;3;4", {0, 7}},
      {"\xff", {207, 7}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "params " << inQuotes(row.params));
    const ColorState state = parseLineState(row.params);
    EXPECT_EQ(state.bold, row.state.bold);
    EXPECT_EQ(state.color, row.state.color);
  }
}

TEST(SgrReader, CarriesTheBoldOfThePreviousSequence) {
  constexpr int kGrey = -1;  // the fixed out-of-range colour
  struct Step {
    std::string params;
    int entry;  // palette entry expected, or kGrey
    std::int32_t lastBold;
  };
  // Distinct entries, none of them the fixed grey, so a result names its entry.
  Palette palette;
  for (std::size_t i = 0; i < palette.entries.size(); ++i) {
    palette.entries[i] = 0xA00000 + static_cast<ColorValue>(i);
  }
  const std::vector<std::vector<Step>> scenarios = {
      {{"", 7, 0}},
      {{"1", 15, 1}, {"32", 10, 1}},
      {{"1;31", 9, 1}, {"34", 12, 1}},
      {{"0;31", 1, 0}, {"34", 4, 0}},
      {{"0;1;32", 10, 1}, {"1;2;3;4", 7, 0}},
      // A bold out of range is kept and greys the two-byte sequences that
      // follow, until a sequence sets bold 0 or 1 again.
      {{"4", kGrey, 4}, {"32", kGrey, 4}, {"0", 7, 0}, {"32", 2, 0}},
      {{"31;1", kGrey, 3}, {"32", kGrey, 3}},
      {{"1;3", kGrey, 1}, {"33", 11, 1}},
      {{"38", kGrey, 0}},
  };
  for (const std::vector<Step>& scenario : scenarios) {
    SgrReader reader;
    testing::Message trace;
    trace << "after";
    for (const Step& step : scenario) {
      trace << " " << inQuotes(step.params);
      SCOPED_TRACE(trace);
      const ColorValue expected =
          step.entry == kGrey ? kOutOfRangeColor
                              : palette.entries[static_cast<std::size_t>(step.entry)];
      EXPECT_EQ(reader.sgrToColor(step.params, palette), expected);
      EXPECT_EQ(reader.sgrLastBold, step.lastBold);
    }
  }
}

struct SearchRow {
  std::string source;
  std::string pattern;
  std::size_t start;
  std::size_t pos;
};

TEST(FindFrom, FindsTheFirstMatchAtOrAfterStart) {
  const SearchRow rows[] = {
      {"abcabc", "bc", 1, 2},
      {"abcabc", "bc", 3, 5},
      {"abcabc", "bc", 5, 5},
      // Past the last place where a match can begin.
      {"abcabc", "bc", 6, 0},
      {"abcabc", "abc", 4, 4},
      {"abcabc", "abc", 5, 0},
      {"aaa", "aa", 2, 2},
      {ESC "[1m" ESC "[2m", ESC "[", 2, 5},
      {"aBc", "bc", 1, 0},
      {"", "ab", 1, 0},
      {"a", "ab", 1, 0},
      {"abc", "", 1, 0},
  };
  for (const SearchRow& row : rows) {
    SCOPED_TRACE(testing::Message() << inQuotes(row.pattern) << " in "
                                    << inQuotes(row.source) << " from " << row.start);
    EXPECT_EQ(findFrom(row.source, row.pattern, row.start), row.pos);
  }
}

TEST(FindFromNoCase, IgnoresBit0x20OfEveryByte) {
  const SearchRow rows[] = {
      {"xABC", "abc", 1, 2},
      {"abcABC", "bc", 3, 5},
      {"abc", "ABC", 2, 0},
      {"[x", "{X", 1, 1},  // bytes that are no letters fold as well
      {"a@", "`", 1, 2},
      {"\xC0", "\xE0", 1, 1},  // Windows-1251 capital and small A
      {"x\xE0\xFF", "\xC0\xDF", 1, 2},
      {"\xA8", "\xB8", 1, 0},  // capital and small IO differ in another bit
      {"", "a", 1, 0},
      {"ab", "abc", 1, 0},
      {"abc", "c", 4, 0},
  };
  for (const SearchRow& row : rows) {
    SCOPED_TRACE(testing::Message() << inQuotes(row.pattern) << " in "
                                    << inQuotes(row.source) << " from " << row.start);
    EXPECT_EQ(findFromNoCase(row.source, row.pattern, row.start), row.pos);
  }
}

}  // namespace
}  // namespace kesh
