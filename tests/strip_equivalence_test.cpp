// The single-pass escape helpers against the slow, literal versions in
// support/naive_reference, on many random byte strings made of the bytes that
// sequences and marks are built from; and the helpers on very long lines, to
// show they stay linear where the literal rules are quadratic.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "document/escape_codes.h"
#include "document/substring_search.h"
#include "support/naive_reference.h"

namespace kesh {
namespace {

using naive::inQuotes;
using naive::NaiveColor;
using naive::naiveCountSeqParams;
using naive::naiveFindFrom;
using naive::naiveFindFromNoCase;
using naive::NaiveIndex;
using naive::naiveLastPos;
using naive::naiveLineIndex;
using naive::naiveParseInteger;
using naive::naiveParseLineState;
using naive::naiveRmaDelay;
using naive::naiveStripAnsi;
using naive::naiveStripCodes;
using naive::naiveStripRma;

constexpr std::uint32_t kSeed = 0x4B455348;
constexpr int kRounds = 200'000;
constexpr std::size_t kMaxShortLen = 40;

// Bytes that make up sequences and marks, what looks like them, and a few
// bytes that parseInteger gives a meaning to.
constexpr std::string_view kEscapeAlphabet = "\x1b[p:mC0123456789;?xaF$- ";

// Random strings over an alphabet, with a whole introducer (ESC '[' or
// ESC 'p' ':') now and then, so that sequences, marks and the joins between
// them are common. Draws with rng() % n, not a distribution, so that a seed
// gives the same strings with every standard library.
class ByteStrings {
 public:
  ByteStrings(std::uint32_t seed, std::string_view alphabet, unsigned introducerOdds)
      : rng_(seed), alphabet_(alphabet), introducerOdds_(introducerOdds) {}

  std::size_t below(std::size_t n) { return n == 0 ? 0 : rng_() % n; }

  std::string next(std::size_t len) {
    std::string s;
    s.reserve(len + 2);
    while (s.size() < len) {
      const std::size_t pick = introducerOdds_ > 0 ? below(introducerOdds_) : 1;
      if (pick == 0) {
        s += below(2) == 0 ? "\x1b[" : "\x1bp:";
      } else {
        s += alphabet_[below(alphabet_.size())];
      }
    }
    s.resize(len);  // may cut an introducer short, which is worth having too
    return s;
  }

  std::string nextShort() { return next(below(kMaxShortLen + 1)); }

 private:
  std::mt19937 rng_;
  std::string_view alphabet_;
  unsigned introducerOdds_;
};

std::string show(const std::string& s) { return inQuotes(s); }
std::string show(std::size_t n) { return std::to_string(n); }
std::string show(std::int32_t n) { return std::to_string(n); }
std::string show(std::optional<std::int32_t> n) {
  return n ? std::to_string(*n) : std::string("nothing");
}
std::string show(NaiveColor c) {
  std::string text = "{";
  text += std::to_string(c.bold);
  text += ", ";
  text += std::to_string(c.color);
  text += "}";
  return text;
}

// The first difference between production and naive results for one input.
class FirstMismatch {
 public:
  template <typename T>
  FirstMismatch& check(const char* what, const T& got, const T& want) {
    if (message_.empty() && !(got == want)) {
      message_ = what;
      message_ += " differs from the naive version\n  got:  ";
      message_ += show(got);
      message_ += "\n  want: ";
      message_ += show(want);
    }
    return *this;
  }

  explicit operator bool() const { return !message_.empty(); }

  // Reports the difference with the input that shows it.
  void report(const testing::Message& input) const {
    ADD_FAILURE() << message_ << "\n  for:  " << input;
  }

 private:
  std::string message_;
};

NaiveColor asNaive(ColorState state) { return {state.bold, state.color}; }

TEST(StripEquivalence, StripHelpersMatchNaive) {
  ByteStrings strings(kSeed, kEscapeAlphabet, 8);
  for (int round = 0; round < kRounds; ++round) {
    const std::string s = strings.nextShort();
    const std::string ansi = naiveStripAnsi(s);
    FirstMismatch mismatch;
    mismatch.check("StripAnsi", stripAnsi(s), ansi)
        .check("StripRma", stripRma(s), naiveStripRma(s))
        .check("StripCodes", stripCodes(s), naiveStripCodes(s))
        .check("AnsiRemovedBytes", ansiRemovedBytes(s), s.size() - ansi.size());
    if (mismatch) {
      mismatch.report(testing::Message() << inQuotes(s));
      return;  // one input is enough to go on
    }
  }
}

TEST(StripEquivalence, WritingFormsAppendToWhatOutHolds) {
  ByteStrings strings(kSeed + 1, kEscapeAlphabet, 8);
  for (int round = 0; round < kRounds; ++round) {
    // A prefix that often ends like the start of a mark or sequence, which
    // must not join with the text that follows.
    std::string prefix = strings.next(strings.below(4));
    const std::size_t ending = strings.below(4);
    if (ending == 1) prefix += "\x1b";
    if (ending == 2) prefix += "\x1bp";
    const std::string s = strings.nextShort();
    const std::string ansi = naiveStripAnsi(s);
    const std::string rma = naiveStripRma(s);
    std::string ansiOut = prefix;
    std::string rmaOut = prefix;
    const std::size_t ansiRemoved = stripAnsiTo(s, ansiOut);
    const std::size_t rmaRemoved = stripRmaTo(s, rmaOut);
    FirstMismatch mismatch;
    mismatch.check("StripAnsiTo's text", ansiOut, prefix + ansi)
        .check("StripAnsiTo's count", ansiRemoved, s.size() - ansi.size())
        .check("StripRmaTo's text", rmaOut, prefix + rma)
        .check("StripRmaTo's count", rmaRemoved, s.size() - rma.size());
    if (mismatch) {
      mismatch.report(testing::Message()
                      << inQuotes(s) << " appended to " << inQuotes(prefix));
      return;
    }
  }
}

TEST(StripEquivalence, ReadersMatchNaive) {
  ByteStrings strings(kSeed + 2, kEscapeAlphabet, 8);
  const std::string ansiIntro = "\x1b[";
  const std::string rmaIntro = "\x1bp:";
  for (int round = 0; round < kRounds; ++round) {
    const std::string s = strings.nextShort();
    const std::string marked = rmaIntro + s;
    const std::string window = marked.substr(0, 12);  // as the line index passes it
    const std::string sub = strings.next(1 + strings.below(3));
    const std::size_t start = 1 + strings.below(s.size() + 2);

    // The parameter text of the last sequence, as the line index takes it.
    std::string lastParams;
    if (const std::size_t c = naiveLastPos(ansiIntro, s); c > 0) {
      lastParams = s.substr(c + 1, naiveCountSeqParams(s, c + 2));
    }

    FirstMismatch mismatch;
    mismatch.check("RmaDelay", rmaDelay(s), naiveRmaDelay(s))
        .check("RmaDelay after ESC p:", rmaDelay(marked), naiveRmaDelay(marked))
        .check("RmaDelay of 12 bytes from ESC p:", rmaDelay(window),
               naiveRmaDelay(window))
        .check("ParseInteger", parseInteger(s), naiveParseInteger(s))
        .check("LastPos of ESC [", lastPos(ansiIntro, s), naiveLastPos(ansiIntro, s))
        .check("LastPos of a random sub", lastPos(sub, s), naiveLastPos(sub, s))
        .check("CountSeqParams from a random start", countSeqParams(s, start),
               naiveCountSeqParams(s, start))
        .check("ParseLineState", asNaive(parseLineState(s)), naiveParseLineState(s))
        .check("ParseLineState of the last sequence", asNaive(parseLineState(lastParams)),
               naiveParseLineState(lastParams));
    if (mismatch) {
      mismatch.report(testing::Message() << inQuotes(s) << " (sub " << inQuotes(sub)
                                         << ", start " << start << ")");
      return;
    }
  }
}

TEST(StripEquivalence, NumbersMatchNaive) {
  // Short texts that are mostly numbers, so that the signs, prefixes and
  // digit counts near the 32-bit limits come up often.
  ByteStrings strings(kSeed + 3, " +-$xX0123456789000999aFfFg", 0);
  for (int round = 0; round < kRounds; ++round) {
    const std::string s = strings.next(strings.below(14));
    FirstMismatch mismatch;
    mismatch.check("ParseInteger", parseInteger(s), naiveParseInteger(s));
    if (mismatch) {
      mismatch.report(testing::Message() << inQuotes(s));
      return;
    }
  }
}

TEST(StripEquivalence, SearchesMatchNaive) {
  ByteStrings strings(kSeed + 4, "\x1b[p:mAaBb{`@0", 8);
  for (int round = 0; round < kRounds; ++round) {
    const std::string source = strings.nextShort();
    const std::string pattern = strings.next(1 + strings.below(3));
    const std::size_t start = 1 + strings.below(source.size() + 3);
    FirstMismatch mismatch;
    mismatch
        .check("FindFrom", findFrom(source, pattern, start),
               naiveFindFrom(source, pattern, start))
        .check("FindFromNoCase", findFromNoCase(source, pattern, start),
               naiveFindFromNoCase(source, pattern, start));
    if (mismatch) {
      mismatch.report(testing::Message() << inQuotes(pattern) << " in "
                                         << inQuotes(source) << " from " << start);
      return;
    }
  }
}

TEST(StripEquivalence, LongLinesMatchNaive) {
  // The literal stripRma searches from the front after every mark, which is
  // quadratic: the lines hold a thousand or so introducers each, not tens of
  // thousands, to keep the naive side quick in a sanitizer build too.
  ByteStrings strings(kSeed + 5, kEscapeAlphabet, 100);
  for (int line = 0; line < 2; ++line) {
    const std::string s = strings.next(100'000);
    SCOPED_TRACE(line);
    const std::string ansi = naiveStripAnsi(s);
    // Compared as a whole: a failure message of 100 KB would help nobody.
    EXPECT_TRUE(stripAnsi(s) == ansi);
    EXPECT_TRUE(stripRma(s) == naiveStripRma(s));
    EXPECT_TRUE(stripCodes(s) == naiveStripCodes(s));
    EXPECT_EQ(ansiRemovedBytes(s), s.size() - ansi.size());
    EXPECT_EQ(lastPos("\x1b[", s), naiveLastPos("\x1b[", s));
  }
}

TEST(StripEquivalence, MillionSequencesInOneLine) {
  // 10 MB: a colour sequence or a mark every ten bytes, each followed by
  // text, half of them of each kind.
  const std::string colour = "\x1b[0;32m";  // 7 bytes
  const std::string mark = "\x1bp:12m";     // 6 bytes
  constexpr std::size_t kPairs = 500'000;
  std::string line;
  std::string text;  // the line without them
  line.reserve(kPairs * 20);
  for (std::size_t i = 0; i < kPairs; ++i) {
    line += colour;
    line += "abc";
    line += mark;
    line += "defg";
    text += "abcdefg";
  }
  ASSERT_EQ(line.size(), 10'000'000u);

  EXPECT_EQ(stripAnsi(line).size(), line.size() - kPairs * colour.size());
  EXPECT_EQ(ansiRemovedBytes(line), kPairs * colour.size());
  EXPECT_EQ(stripRma(line).size(), line.size() - kPairs * mark.size());
  EXPECT_TRUE(stripCodes(line) == text);
  std::string out = "x";
  EXPECT_EQ(stripRmaTo(line, out), kPairs * mark.size());
  EXPECT_EQ(out.size(), 1 + line.size() - kPairs * mark.size());
  EXPECT_EQ(lastPos(colour, line), line.size() - 20 + 1);
}

TEST(StripEquivalence, NestedJoinsInOneLine) {
  // Half a million ESC bytes, then as many times the rest of a mark: each
  // removal joins the next mark, which the literal rule finds only by
  // searching from the front again.
  constexpr std::size_t kDepth = 500'000;
  std::string marks(kDepth, '\x1b');
  for (std::size_t i = 0; i < kDepth; ++i) marks += "p:1m";
  EXPECT_TRUE(stripRma(marks).empty());
  std::string out = "\x1b";
  EXPECT_EQ(stripRmaTo(marks, out), marks.size());
  EXPECT_TRUE(out == "\x1b");

  // The same shape of sequences: the search goes on where the removed one
  // began, so only the innermost goes.
  std::string sequences(kDepth, '\x1b');
  for (std::size_t i = 0; i < kDepth; ++i) sequences += "[1m";
  const std::string stripped = stripAnsi(sequences);
  EXPECT_EQ(stripped.size(), sequences.size() - 4);
  EXPECT_TRUE(stripped == std::string(kDepth - 1, '\x1b') + sequences.substr(kDepth + 3));
  EXPECT_EQ(ansiRemovedBytes(sequences), 4u);
}

// The line index reference, worked by hand on a few lines, so that the tests
// that compare the real index with it rest on something checked.
TEST(NaiveReference, LineIndexWorkedByHand) {
  const std::vector<std::string> lines = {
      "\x1bp:100mhello",                   // 12 bytes, delay 100
      "\x1b[1;31mred\x1bp:250m\x1b[5C",    // 21 bytes, delay 250
      "plain",                             // keeps the state
      "\x1b[0;32mgreen\x1bp:1234567890m",  // 26 bytes, delay 0
      "",
  };
  // Line 1 ends in a cursor-forward sequence with text "5": bold 5,
  // colour 7, packed as the low four bits of 47 in the top byte.
  constexpr std::uint64_t kState7 = std::uint64_t{0x07} << 56;
  constexpr std::uint64_t kState15 = std::uint64_t{0x0F} << 56;
  constexpr std::uint64_t kState2 = std::uint64_t{0x02} << 56;
  const NaiveIndex index = naiveLineIndex(lines, 0);
  EXPECT_EQ(index.words,
            (std::vector<std::uint64_t>{kState7, kState7 + 100, kState15 + 350,
                                        kState15 + 350, kState2 + 350}));
  EXPECT_EQ(index.totalTimeMs, 350);
  EXPECT_EQ(index.maxRawWidth, 26);
  // "red" and five cursor-forward blanks; "greenm" (ten digits leave the "m")
  // takes 6.
  EXPECT_EQ(index.maxCleanWidth, 8);
  EXPECT_EQ(index.totalBytes, 12 + 21 + 5 + 26 + 0 + 5 * 2);
  EXPECT_EQ(index.rmaBytes, 7 + 7 + 13);
  EXPECT_EQ(index.ansiBytes, 11 + 7);

  // A header time drops the first line's delay.
  const NaiveIndex withHeader = naiveLineIndex(lines, 1);
  EXPECT_EQ(withHeader.words,
            (std::vector<std::uint64_t>{kState7, kState7, kState15 + 250, kState15 + 250,
                                        kState2 + 250}));
  EXPECT_EQ(withHeader.totalTimeMs, 250);

  // A negative delay counts as 0.
  const NaiveIndex negative = naiveLineIndex({"\x1bp:-5m", "x"}, 0);
  EXPECT_EQ(negative.words, (std::vector<std::uint64_t>{kState7, kState7}));
  EXPECT_EQ(negative.totalTimeMs, 0);

  // A running time past 32 bits keeps every bit, and the colour stays.
  std::vector<std::string> longLines(45, "\x1bp:99999999m\x1b[1;31m");
  const NaiveIndex longIndex = naiveLineIndex(longLines, 0);
  EXPECT_EQ(longIndex.words.back(), (std::uint64_t{0x09} << 56) + 44 * 99'999'999ull);
  EXPECT_EQ(longIndex.totalTimeMs, 45 * 99'999'999ll);

  const NaiveIndex empty = naiveLineIndex({}, 0);
  EXPECT_TRUE(empty.words.empty());
  EXPECT_EQ(empty.totalBytes, 0);
}

}  // namespace
}  // namespace kesh
