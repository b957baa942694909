// The terminal reading of a log's codes: what stays of a line, what its
// sequences do to the style, the index of line styles, and how a log tells
// which reading it wants.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "document/log_document.h"
#include "document/shown_text.h"
#include "document/strip_lines.h"
#include "document/term_index.h"
#include "document/terminal_codes.h"
#include "support/naive_reference.h"
#include "support/naive_terminal.h"
#include "support/temp_dir.h"
#include "support/term_style_names.h"

namespace kesh {
namespace {

struct StripCase {
  std::string_view line;
  std::string_view clean;  // termStripTo
  std::string_view shown;  // termShownTo
};

TEST(TerminalReading, KeepsTextAndRemovesEverySequenceWhole) {
  const StripCase cases[] = {
      {"plain", "plain", "plain"},
      // Any number of parameter bytes: the Kesh window of 10 does not apply.
      {"\x1b[1;4;6;5;7;54;47mKildory\x1b[0m rubs", "Kildory rubs", "Kildory rubs"},
      {"a\x1b[2Ssouth", "asouth", "asouth"},
      {"\x1b[40;59Hx", "x", "x"},
      {"\x1b[?25lx\x1b[>4;2m", "x", "x"},
      // Cut by the line end, by a control byte or a byte >= 0x7F: the
      // cutting byte stays.
      {"you\x1b[0;3", "you", "you"},
      {"\x1b[0;37\rYou", "\rYou", "\rYou"},
      {"\x1b[1\xe9x", "\xe9x", "\xe9x"},
      // A typed letter after a lost sequence is that sequence's final.
      {"\x1b[exa scab", "xa scab", "xa scab"},
      // Control strings, up to BEL or ESC backslash or the end.
      {"a\x1b]0;title\x07" "b", "ab", "ab"},
      {"a\x1b]8;;http://x\x1b\\link", "alink", "alink"},
      {"a\x1bPdata", "a", "a"},
      // Two-byte escapes, with and without intermediates; lone ESCs.
      {"a\x1b(Bb\x1b" "7c\x1b" "=d", "abcd", "abcd"},
      {"a\x1b\x1b[31mb\x1b", "ab", "ab"},
      {"a\x1b\x01" "b", "a\x01" "b", "a\x01" "b"},
      {"\x1b[1z<SUPPORT>\x1b[I", "<SUPPORT>", "<SUPPORT>"},
      // Cursor forward: its count as blanks where the page shows it.
      {"a\x1b[3Cb\x1b[Cc\x1b[0Cd", "abcd", "a   b c d"},
      {"a\x1b[?3Cb", "ab", "ab"},
  };
  for (const StripCase& c : cases) {
    std::string clean, shown;
    const std::size_t removed = termStripTo(c.line, clean);
    termShownTo(c.line, shown);
    EXPECT_EQ(clean, c.clean) << ::testing::PrintToString(std::string(c.line));
    EXPECT_EQ(shown, c.shown) << ::testing::PrintToString(std::string(c.line));
    EXPECT_EQ(removed, c.line.size() - clean.size());
  }
}

// Random lines of the bytes that matter against the stepwise reading.
TEST(TerminalReading, AgreesWithTheStepwiseReading) {
  const std::string_view pieces[] = {
      "\x1b", "[", "]", "P", "\\", "\x07", "m", "C", ";", ":", "0", "1", "2", "3", "4",
      "5", "7", "8", "9", "38", "48", "?", " ", "(", "\r", "\xe9", "\x7f", "a", "255",
      "\x01", "@", "~"};
  unsigned seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  for (int round = 0; round < 20000; ++round) {
    std::string line;
    const unsigned length = next() % 24;
    for (unsigned k = 0; k < length; ++k) line += pieces[next() % std::size(pieces)];
    TermStyle start;
    applySgr(round % 3 == 0 ? "1;4;33;41" : "", start);
    const naive::NaiveTermLine expected =
        naive::naiveTermLine(line, naive::naiveStyleOf(start));
    std::string clean, shown;
    termStripTo(line, clean);
    termShownTo(line, shown);
    ASSERT_EQ(clean, expected.clean) << ::testing::PrintToString(line);
    ASSERT_EQ(shown, expected.shown) << ::testing::PrintToString(line);
    struct {
      TermStyle style;
      void text(std::string_view) {}
      void sgr(std::string_view params) { applySgr(params, style); }
      void forward(std::int64_t) {}
    } sink{start};
    readTermLine(line, sink);
    ASSERT_EQ(naive::naiveStyleOf(sink.style), expected.style)
        << ::testing::PrintToString(line);
    ASSERT_EQ(lineEffect(line).applyTo(start), sink.style) << ::testing::PrintToString(line);
  }
}

TermStyle styleAfter(std::string_view params, TermStyle start = {}) {
  applySgr(params, start);
  return start;
}

TEST(TerminalReading, SgrSetsEveryField) {
  using namespace term_colour;
  using namespace term_attr;
  EXPECT_EQ(styleAfter("1;40;32"), (TermStyle{kBasic | 2, kBasic | 0, kBold}));
  EXPECT_EQ(styleAfter("45"), (TermStyle{kDefault, kBasic | 5, 0}));
  EXPECT_EQ(styleAfter("38;5;112;48;5;181"), (TermStyle{kIndexed | 112, kIndexed | 181, 0}));
  EXPECT_EQ(styleAfter("38;2;255;128;1"), (TermStyle{kRgb | 0x0180FF, kDefault, 0}));
  EXPECT_EQ(styleAfter("38:2::255:128:1"), (TermStyle{kRgb | 0x0180FF, kDefault, 0}));
  EXPECT_EQ(styleAfter("91;103"), (TermStyle{kBasic | 9, kBasic | 11, 0}));
  EXPECT_EQ(styleAfter("2;3;4;5;7;8;9").attrs,
            kFaint | kItalic | kUnderline | kBlink | kReverse | kConceal | kStrike);
  EXPECT_EQ(styleAfter("22;24;27", styleAfter("1;4;7;31")), (TermStyle{kBasic | 1, 0, 0}));
  EXPECT_EQ(styleAfter("39;49", styleAfter("31;41")), TermStyle{});
  EXPECT_EQ(styleAfter("", styleAfter("1;31")), TermStyle{});
  EXPECT_EQ(styleAfter("0;0", styleAfter("1;31")), TermStyle{});
  // Unknown parameters (a client's own markers) change nothing.
  EXPECT_EQ(styleAfter("35;63"), (TermStyle{kBasic | 5, 0, 0}));
  EXPECT_EQ(styleAfter("53;45"), (TermStyle{0, kBasic | 5, 0}));
  // A 38 that does not read leaves the rest to be read.
  EXPECT_EQ(styleAfter("38;5;300;41"), (TermStyle{0, kBasic | 1, 0}));
}

TEST(TerminalReading, EffectsComposeAsTheStylesDo) {
  const std::string_view runs[] = {"1;31", "0", "44", "22;7", "38;5;9", "0;32;1", "27;49"};
  for (std::string_view a : runs) {
    for (std::string_view b : runs) {
      SgrEffect first, second;
      applySgr(a, first);
      applySgr(b, second);
      const TermStyle start = styleAfter("4;33;41");
      EXPECT_EQ(first.then(second).applyTo(start), styleAfter(b, styleAfter(a, start)))
          << a << " then " << b;
    }
  }
}

TEST(TerminalReading, LooksUseThePaletteAndThe256Table) {
  const Palette palette;
  EXPECT_EQ(lookOf(styleAfter("1;40;32"), palette).fg, palette.entries[10]);
  EXPECT_EQ(lookOf(styleAfter("1;40;32"), palette).bg, palette.entries[0]);
  EXPECT_FALSE(lookOf(styleAfter("1;40;32"), palette).bgIsDefault);
  EXPECT_EQ(lookOf(styleAfter("1"), palette).fg, palette.entries[15]);
  EXPECT_EQ(lookOf(styleAfter("30;47;7"), palette).fg, palette.entries[7]);
  EXPECT_EQ(lookOf(styleAfter("30;47;7"), palette).bg, palette.entries[0]);
  EXPECT_EQ(lookOf(styleAfter("38;5;16"), palette).fg, 0x000000u);
  EXPECT_EQ(lookOf(styleAfter("38;5;196"), palette).fg, 0x0000FFu);
  EXPECT_EQ(lookOf(styleAfter("38;5;232"), palette).fg, 0x080808u);
  EXPECT_EQ(lookOf(styleAfter("38;5;4"), palette).fg, palette.entries[4]);
  // Concealed text stays visible, dimmed.
  EXPECT_NE(lookOf(styleAfter("8"), palette).fg, palette.entries[0]);
}

TEST(TerminalReading, SgrOfGivesTheStyleBack) {
  for (std::string_view params :
       {"", "1;40;32", "38;5;112;48;2;1;2;3", "2;3;4;5;7;8;9;97;104"}) {
    const TermStyle style = styleAfter(params);
    const std::string sgr = sgrOf(style);
    ASSERT_TRUE(sgr.starts_with("\x1b[") && sgr.ends_with("m")) << sgr;
    EXPECT_EQ(styleAfter(std::string_view(sgr).substr(2, sgr.size() - 3), styleAfter("31")),
              style)
        << params;
  }
}

TEST(TerminalReading, TheDialectFollowsMarksAndTheHeader) {
  EXPECT_EQ(detectDialect("Start logging: Mon Dec 14 12:00:00 2026\r\nx\r\n"), Dialect::kKesh);
  EXPECT_EQ(detectDialect("You see\x1bp:120m a rat\r\n"), Dialect::kKesh);
  EXPECT_EQ(detectDialect("\x1b[1;40;32mNodeka\x1b[0m\n"), Dialect::kAnsi);
  EXPECT_EQ(detectDialect(""), Dialect::kAnsi);
  EXPECT_EQ(parseDialect("Kesh"), Dialect::kKesh);
  EXPECT_EQ(parseDialect("ansi"), Dialect::kAnsi);
  EXPECT_EQ(parseDialect("auto"), std::nullopt);
}

// The style each line starts in is the one the lines above leave, however
// the index cut the log into pieces (a log of megabytes is read on every core).
void expectStylesCarryOn(int lineCount, std::size_t padding) {
  std::string bytes;
  std::vector<TermStyle> expected;
  TermStyle style;
  const std::string_view params[] = {"31", "", "1;44", "38;5;200", "0", "7", "27;49"};
  const std::string pad(padding, '.');
  for (int i = 0; i < lineCount; ++i) {
    expected.push_back(style);
    std::string line = "line " + std::to_string(i) + pad;
    if (i % 3 == 0) {
      const std::string_view p = params[static_cast<std::size_t>(i / 3 + i / 1000) % 7];
      line += "\x1b[" + std::string(p) + "m tail";
      applySgr(p, style);
    }
    if (i % 5 == 0) line = "\x1bp:10m" + line;
    bytes += line + "\r\n";
  }
  testing::TempDir dir;
  const std::string path = dir.write("term.log", bytes);
  LogDocument doc;
  doc.forceDialect(Dialect::kAnsi);
  ASSERT_EQ(doc.loadLog(path), LoadStatus::kLoaded);
  EXPECT_EQ(doc.dialect(), Dialect::kAnsi);
  for (std::size_t i = 0; i < expected.size(); ++i)
    ASSERT_EQ(doc.lineStyle(static_cast<std::int64_t>(i)), expected[i]) << i;
  EXPECT_EQ(doc.lineTime(lineCount - 1), ((lineCount - 2) / 5 + 1) * 10);
  // Appended lines go on from the last line's style.
  doc.appendBytes("\x1b[32mmore\r\nafter\r\n");
  EXPECT_EQ(doc.lineStyle(lineCount), style);
  applySgr("32", style);
  EXPECT_EQ(doc.lineStyle(lineCount + 1), style);
}

TEST(TerminalIndex, LineStylesCarryOnAndKeepTheTimes) {
  expectStylesCarryOn(3000, 0);
  expectStylesCarryOn(200000, 40);  // about 12 MB
}

// A line is read without its marks, wherever they hide: in front, after a
// cut sequence, inside a title string, or made by joining across a removed
// one.
TEST(TerminalIndex, MarksAreRemovedBeforeTheCodesAreRead) {
  const std::string lines[] = {
      "\x1b[31mred \x1b]0;ti\x1bp:5mtle\x07 \x1b[1mbold",
      "\x1b[4\x1bp:7m4munder",
      "a\x1b\x1bp:1mp:2m[42mgreen back",
      "\x1bp:9m\x1b[7mrev \x1bp:3m\x1b[27mplain",
      "no mark \x1b[33mhere",
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(::testing::PrintToString(line));
    const naive::NaiveTermLine expected =
        naive::naiveTermLine(naive::naiveStripRma(line), naive::NaiveStyle{});
    SgrEffect effect;
    std::string scratch;
    const LineFacts facts = scanTermLine(line, effect, scratch);
    EXPECT_EQ(naive::naiveStyleOf(effect.applyTo(TermStyle{})), expected.style);
    EXPECT_EQ(facts.rmaBytes, line.size() - naive::naiveStripRma(line).size());
    EXPECT_EQ(facts.ansiBytes, naive::naiveStripRma(line).size() - expected.clean.size());
  }
}

TEST(TerminalIndex, StripAndWidthsCountWhatTheReadingRemoves) {
  testing::TempDir dir;
  const std::string path = dir.write("widths.log", "\x1b[1;4;6;5;7;54;47mKildory\x1b[0m rubs\r\na\x1b[5Cb\r\n\x1bp:5mx\x1b[31my\r\n");
  LogDocument doc;
  ASSERT_EQ(doc.loadLog(path), LoadStatus::kLoaded);
  EXPECT_EQ(doc.dialect(), Dialect::kKesh);  // a mark
  doc.setDialect(Dialect::kAnsi);
  EXPECT_EQ(doc.maxCleanWidth(), 12);
  EXPECT_EQ(doc.ansiBytes(), 22 + 4 + 5);
  ASSERT_TRUE(doc.removeAnsi());
  EXPECT_EQ(doc.logLines().line(0), "Kildory rubs");
  EXPECT_EQ(doc.logLines().line(1), "ab");
  EXPECT_EQ(doc.logLines().line(2), "\x1bp:5mxy");
  EXPECT_EQ(doc.totalTimeMs(), 5);
}

}  // namespace
}  // namespace kesh
