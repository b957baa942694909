// The pane in the terminal reading and in cells: backgrounds, every kind of
// colour, rows that look the same however the view came to them, and wide,
// combining and right-to-left characters in their cells. Colours are read
// back from pixels of the back buffer.
#include <gtest/gtest.h>

#include <QApplication>
#include <set>
#include <filesystem>
#include <string>
#include <vector>

#include "document/shown_text.h"
#include "support/temp_dir.h"
#include "view/console_painter.h"

// Spliced into literals: ESC "[1m" is the three bytes ESC '[' '1' 'm'.
#define ESC "\x1b"

namespace kesh {
namespace {

const std::string kReal = KESH_SOURCE_DIR "/../shared/fixtures/real/";

void ensureApplication() {
  static int argc = 1;
  static char name[] = "terminal_paint_test";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
}

class TerminalPaint : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureApplication();
    font_ = consoleFont();
    font_.setStyleStrategy(QFont::NoAntialias);  // ink is exactly the text colour
    measureCell(font_, view_.charHeight, view_.charWidth);
    palette_.entries[7] = 0x00A0B0C0;  // apart from every other colour used
  }

  void load(const std::vector<std::string>& lines, Dialect dialect = Dialect::kAnsi) {
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\r\n";
    document_.forceDialect(dialect);
    ASSERT_EQ(document_.loadLog(dir_.write("log.txt", bytes)), LoadStatus::kLoaded);
    fitToLoadedLog(view_, document_);
  }

  QImage paint(int cols = 24, int rows = 3) {
    QImage image(cols * view_.charWidth, rows * view_.charHeight, QImage::Format_RGB32);
    PaintInput in;
    in.document = &document_;
    in.view = &view_;
    in.palette = &palette_;
    in.visibleRows = rows;
    paintBackBuffer(image, font_, in, sgr_);
    return image;
  }

  // The colour of a cell's background: its top left pixel, which no glyph
  // of the console font inks.
  QRgb background(const QImage& image, int col, int row) const {
    return image.pixel(col * view_.charWidth, row * view_.charHeight);
  }

  // The colours of a cell's pixels other than its background.
  std::set<QRgb> ink(const QImage& image, int col, int row) const {
    const QRgb bg = background(image, col, row);
    std::set<QRgb> colours;
    for (int y = row * view_.charHeight; y < (row + 1) * view_.charHeight; ++y)
      for (int x = col * view_.charWidth; x < (col + 1) * view_.charWidth; ++x)
        if (image.pixel(x, y) != bg) colours.insert(image.pixel(x, y));
    return colours;
  }

  QRgb rgb(ColorValue value) const { return toQColor(value).rgb(); }
  QRgb entry(int n) const { return rgb(palette_.entries[static_cast<std::size_t>(n)]); }

  QImage cells(const QImage& image, int row, int firstCol, int count) const {
    return image.copy(firstCol * view_.charWidth, row * view_.charHeight,
                      count * view_.charWidth, view_.charHeight);
  }

  testing::TempDir dir_;
  QFont font_;
  LogDocument document_;
  ViewState view_;
  Palette palette_;
  SgrReader sgr_;
};

TEST_F(TerminalPaint, DrawsTextAndBackgroundColoursOfEveryKind) {
  struct Case {
    const char* why;
    std::string line;  // the cell looked at is the first 'X'
    QRgb fg;
    QRgb bg;
  };
  const Palette p;
  const std::vector<Case> cases = {
      {"a background code", ESC "[45mX", entry(7), entry(5)},
      {"three parts: bold, background, colour", ESC "[1;40;32mX", entry(10), entry(0)},
      {"black on white", ESC "[30;47mX", entry(0), entry(7)},
      {"bright codes", ESC "[93;104mX", entry(11), entry(12)},
      {"256 colours: cube and grey ramp", ESC "[38;5;196;48;5;240mX", rgb(0x0000FF),
       rgb(0x585858)},
      {"256 colours from the palette", ESC "[38;5;9mX", entry(9), entry(0)},
      {"true colour", ESC "[38;2;10;20;30;48;2;200;100;50mX", rgb(0x1E140A),
       rgb(0x3264C8)},
      {"reverse", ESC "[7mX", entry(0), entry(7)},
      {"reverse of colours", ESC "[31;42;7mX", entry(2), entry(1)},
      {"defaults again", ESC "[31;42m" ESC "[39;49mX", entry(7), entry(0)},
      {"blink is bright", ESC "[5;34mX", entry(12), entry(0)},
      {"unknown codes change nothing", ESC "[33;53;63mX", entry(3), entry(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    load({c.line});
    const QImage image = paint();
    EXPECT_EQ(background(image, 0, 0), c.bg);
    EXPECT_EQ(ink(image, 0, 0), std::set<QRgb>{c.fg});
    EXPECT_EQ(background(image, 1, 0), entry(0));  // the pane's own after the text
  }
}

TEST_F(TerminalPaint, CursorForwardBlanksTakeTheBackgroundAndLinesAreDrawn) {
  load({ESC "[41m" ESC "[2Cb", ESC "[4;32mu" ESC "[24mn"});
  const QImage image = paint();
  EXPECT_EQ(background(image, 0, 0), entry(1));
  EXPECT_TRUE(ink(image, 1, 0).empty());
  EXPECT_EQ(ink(image, 2, 0), std::set<QRgb>{entry(7)});
  // The underline reaches across the cell; after 24 it is gone.
  const int underlineRow = [&] {
    for (int y = 2 * view_.charHeight - 1; y >= view_.charHeight; --y)
      if (image.pixel(0, y) == entry(2) && image.pixel(view_.charWidth - 1, y) == entry(2))
        return y;
    return -1;
  }();
  ASSERT_GE(underlineRow, 0);
  EXPECT_NE(image.pixel(view_.charWidth, underlineRow), entry(2));
}

// A sequence cut off by the end of its line changes nothing, and every row
// starts in the state the index gives its line, from above or below alike.
TEST_F(TerminalPaint, ARowLooksTheSameFromAboveAndBelow) {
  const std::vector<std::string> log = {
      ESC "[1;33;44mstart", "middle" ESC "[0;3", "after", ESC "[0mplain", "end"};
  for (const Dialect dialect : {Dialect::kAnsi, Dialect::kKesh}) {
    SCOPED_TRACE(dialectName(dialect));
    load(log, dialect);
    view_.topLine = 1;
    const QImage fromTop = paint(24, 5);
    for (std::int32_t top = 5; top >= 2; --top) {
      view_.topLine = top;
      const QImage scrolled = paint(24, 1);
      EXPECT_EQ(cells(scrolled, 0, 0, 24), cells(fromTop, top - 1, 0, 24)) << top;
    }
    if (dialect == Dialect::kAnsi) {
      EXPECT_EQ(background(fromTop, 0, 2), entry(4));  // "after": still on blue
      EXPECT_EQ(ink(fromTop, 0, 2), std::set<QRgb>{entry(11)});
      EXPECT_EQ(background(fromTop, 0, 3), entry(0));
    }
  }
}

// Hidden columns at the left, and long lines read in slices: the cells are
// those of the plain text they stand for.
TEST_F(TerminalPaint, ShowsTheSameCellsAsThePlainText) {
  std::string longLine;
  for (int i = 0; longLine.size() < 60'000; ++i)
    longLine += ESC "[3" + std::to_string(i % 7 + 1) + "mword ";
  const std::string plainLong = shownText(longLine, Dialect::kAnsi);
  longLine += ESC "]0;title" ESC "\\";  // a control string past the view
  struct Case {
    std::string line;
    std::int32_t leftColumn;
    std::string plain;
  };
  const std::vector<Case> cases = {
      {"ab" ESC "[3Ccd", 3, "   cd"},
      {ESC "[?25lab" ESC "(Bcd" ESC "]2;x\x07" "ef", 2, "bcdef"},
      {"ab" ESC "[12", 1, "ab"},
      {longLine, 25'001, plainLong.substr(25'000, 24)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 40));
    load({ESC "[0m" + c.plain});
    view_.leftColumn = 1;
    const QImage plain = paint(24, 1);
    load({ESC "[0m" + c.line});
    view_.leftColumn = c.leftColumn;
    const QImage image = paint(24, 1);
    // Only the text: the colours of the long line differ from the plain one.
    for (int col = 0; col < 24; ++col)
      EXPECT_EQ(ink(image, col, 0).empty(), ink(plain, col, 0).empty()) << col;
  }
  view_.leftColumn = 1;
}

// Wide characters take two cells, combining marks none, and a line that
// starts with a right-to-left letter is drawn left to right like any other.
TEST_F(TerminalPaint, CharactersTakeTheirCellsInOrder) {
  struct Case {
    const char* why;
    std::string line;  // UTF-8
    std::string same;  // cells 2 to 12 show as in this line
  };
  const std::vector<Case> cases = {
      {"a wide character", "\xe4\xb8\xad" "x[12] ab", "  x[12] ab"},
      {"a combining mark", "e\xcc\x81" "Yx[12] ab", "eYx[12] ab"},
      {"Hebrew first", "\xd7\x90\xd7\x91 [12] ab", "   [12] ab"},
      {"Arabic first", "\xd8\xa7\xd9\x84 [12] ab", "   [12] ab"},
      {"a stray Thaana letter", "\xde\x9f\xef\xbf\xbd [12] ab", "   [12] ab"},
  };
  for (const Dialect dialect : {Dialect::kAnsi, Dialect::kKesh}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.why) + ", " + std::string(dialectName(dialect)));
      load({c.same, c.line}, dialect);
      ASSERT_EQ(document_.codePage(), CodePage::kUtf8);
      const QImage image = paint(24, 2);
      EXPECT_EQ(cells(image, 1, 2, 10), cells(image, 0, 2, 10));
      EXPECT_FALSE(ink(image, 0, 1).empty());
    }
  }
  // The wide glyph starts in the first of its cells.
  document_.forceCodePage(CodePage::kUtf8);
  load({"\xe4\xb8\xad|"});
  const QImage image = paint(24, 1);
  EXPECT_FALSE(ink(image, 0, 0).empty());
  EXPECT_FALSE(ink(image, 2, 0).empty());
  EXPECT_TRUE(ink(image, 3, 0).empty());
}

// Widths of real logs count cells: a Chinese character takes two.
TEST(TerminalWidths, RealChineseLogsAreMeasuredInCells) {
  if (!std::filesystem::exists(kReal))
    GTEST_SKIP() << "no real fixtures beside the repository";
  struct Case {
    const char* file;
    CodePage page;
    std::int32_t width;  // the widest line in cells, codes read as a terminal does
  };
  const Case cases[] = {
      {"pkuxkx_map_gbk_bg.txt", CodePage::kGb18030, 126},
      {"pkuxkx_assistant_raw_timestamped_utf8_256.log", CodePage::kUtf8, 130},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    LogDocument document;
    document.forceCodePage(c.page);
    document.forceDialect(Dialect::kAnsi);
    ASSERT_EQ(document.loadLog(kReal + c.file), LoadStatus::kLoaded);
    EXPECT_EQ(document.maxCleanWidth(), c.width);
  }
}

}  // namespace
}  // namespace kesh
