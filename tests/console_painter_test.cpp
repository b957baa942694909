// consoleView painting: the cell geometry, the code page, the colours and
// columns a painted line comes out in (read back from pixels of the back
// buffer), and the line walk checked against the drawing rules read
// literally on many random lines.
#include "view/console_painter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QStringDecoder>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "document/shown_text.h"
#include "support/temp_dir.h"
#include "view/console_view.h"
#include "view/text_codec.h"
#include "view/selection.h"

// Spliced into literals: ESC "[1m" is the three bytes ESC '[' '1' 'm'.
#define ESC "\x1b"

namespace kesh {
namespace {

namespace fs = std::filesystem;

void ensureApplication() {
  static int argc = 1;
  static char name[] = "console_painter_test";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
}

using testing::TempDir;

TEST(ConsoleGeometry, RowsTruncateAndColumnsRoundHalfToEven) {
  struct Row {
    int pixels, cell, rows, cols;
  };
  const Row rows[] = {
      {100, 8, 12, 12},                    // 12.5 cells: the half goes to the even 12
      {101, 8, 12, 13}, {108, 8, 13, 14},  // 13.5 cells: to the even 14
      {99, 8, 12, 12},  {96, 8, 12, 12},  {7, 8, 0, 1},    {4, 8, 0, 0},
      {0, 8, 0, 0},     {100, 0, 0, 0},   {100, -3, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.pixels) + " px, cell " + std::to_string(row.cell));
    EXPECT_EQ(visibleRows(row.pixels, row.cell), row.rows);
    EXPECT_EQ(visibleCols(row.pixels, row.cell), row.cols);
  }
}

TEST(Cp1251, DecodesEveryByteAsTheCodePageDoes) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const QString decoded = decodeCp1251(all);
  ASSERT_EQ(decoded.size(), 256);
  const std::pair<int, char16_t> spots[] = {
      {0x1B, 0x001B}, {0x41, u'A'},   {0x88, 0x20AC}, {0x98, 0x0098}, {0xA8, 0x0401},
      {0xAD, 0x00AD}, {0xB9, 0x2116}, {0xC0, 0x0410}, {0xDF, 0x042F}, {0xFF, 0x044F}};
  for (const auto& [byte, unicode] : spots)
    EXPECT_EQ(decoded[byte].unicode(), unicode) << "byte " << byte;

  // An independent converter, where the platform has one.
  QStringDecoder reference("windows-1251");
  if (!reference.isValid()) GTEST_SKIP() << "no windows-1251 converter to compare with";
  const QString expected = reference.decode(QByteArray(all.data(), 256));
  for (int b = 0; b < 256; ++b) {
    if (b != 0x98) {
      EXPECT_EQ(decoded[b], expected[b]) << "byte " << b;
    }
  }
}

// A console font without antialiasing, so every inked pixel has exactly
// the colour the text was drawn in.
QFont testFont() {
  QFont font = consoleFont();
  font.setStyleStrategy(QFont::NoAntialias);
  return font;
}

TEST(ConsoleFont, IsFixedPitchWithOneCellPerByte) {
  ensureApplication();
  const QFont font = consoleFont();
  EXPECT_TRUE(QFontInfo(font).fixedPitch()) << QFontInfo(font).family().toStdString();
  std::int32_t charHeight = 0;
  std::int32_t charWidth = 0;
  measureCell(font, charHeight, charWidth);
  EXPECT_GT(charHeight, 0);
  ASSERT_GT(charWidth, 0);

  // Every byte, control bytes and Cyrillic letters included, is drawn as a
  // glyph of the cell's width, so columns stay on the grid.
  QImage image(1, 1, QImage::Format_RGB32);
  const QFontMetrics metrics(font, &image);
  for (int b = 0; b < 256; ++b) {
    const QChar shown = screenChar(static_cast<unsigned char>(b));
    EXPECT_TRUE(metrics.inFont(shown)) << "byte " << b;
    EXPECT_EQ(metrics.horizontalAdvance(QString(shown)), charWidth) << "byte " << b;
  }
}

// Every character is drawn in the cell the selection and the copy count it
// in, far to the right too, for each fixed-pitch family, size and hinting:
// fonts whose glyphs advance by a fraction of a pixel more or less than the
// measured cell included (the Font dialog gives such fonts).
TEST(ConsoleFont, GlyphsStayInTheirCellsAtEveryColumn) {
  ensureApplication();
  constexpr int kCols = 300;
  std::string line;
  for (int col = 0; col < kCols; ++col) line += col % 3 == 0 ? '|' : ' ';
  int fonts = 0;
  for (const QString& family : QFontDatabase::families()) {
    if (!QFontDatabase::isFixedPitch(family) || QFontDatabase::isPrivateFamily(family))
      continue;
    for (const int points : {7, 10, 13, 20}) {
      for (const auto hinting : {QFont::PreferDefaultHinting, QFont::PreferNoHinting,
                                 QFont::PreferFullHinting}) {
        QFont font(family, points);
        font.setHintingPreference(hinting);
        font.setStyleStrategy(QFont::NoAntialias);
        ViewState view;
        measureCell(font, view.charHeight, view.charWidth);
        ++fonts;
        for (const CodePage page : {CodePage::kWindows1251, CodePage::kUtf8}) {
          QImage image(kCols * view.charWidth, view.charHeight, QImage::Format_RGB32);
          const Palette palette;
          image.fill(toQColor(palette.entries[0]));
          SgrReader sgr;
          DrawContext ctx;
          ctx.view = &view;
          ctx.palette = &palette;
          ctx.sgr = &sgr;
          ctx.pen = palette.entries[7];
          ctx.codePage = page;
          {
            QPainter canvas(&image);
            canvas.setFont(font);
            drawLine(canvas, 0, 0, line, ctx);
          }
          const QRgb background = toQColor(palette.entries[0]).rgb();
          auto inked = [&](int col) {
            for (int y = 0; y < image.height(); ++y)
              for (int x = col * view.charWidth; x < (col + 1) * view.charWidth; ++x)
                if (image.pixel(x, y) != background) return true;
            return false;
          };
          for (int col = 0; col < kCols; ++col)
            ASSERT_EQ(inked(col), col % 3 == 0)
                << "column " << col + 1 << ", " << font.toString().toStdString()
                << ", cell " << view.charWidth
                << (page == CodePage::kUtf8 ? ", UTF-8" : "");
        }
      }
    }
  }
  EXPECT_GT(fonts, 0) << "no fixed-pitch family installed";
}

// A log on disk, loaded, and a view of cols x rows cells over it.
class PaintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureApplication();
    font_ = testFont();
    measureCell(font_, view_.charHeight, view_.charWidth);
  }

  // The logs are read as the Kesh client shows them unless a test asks for
  // the terminal's reading.
  void load(const std::vector<std::string>& lines, Dialect dialect = Dialect::kKesh) {
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\r\n";
    document_.forceDialect(dialect);
    ASSERT_EQ(document_.loadLog(dir_.write("log.txt", bytes)), LoadStatus::kLoaded);
    fitToLoadedLog(view_, document_);
  }

  // Paints a view of cols x rows cells (plus extraHeight pixels below).
  QImage paint(int cols = 20, int rows = 3, bool maximized = false, int extraHeight = 0) {
    QImage image(cols * view_.charWidth, rows * view_.charHeight + extraHeight,
                 QImage::Format_RGB32);
    PaintInput in;
    in.document = &document_;
    in.view = &view_;
    in.palette = &palette_;
    in.visibleRows = visibleRows(image.height(), view_.charHeight);
    in.maximized = maximized;
    in.followsEnd = followsEnd_;
    in.walkCache = walkCache_;
    view_.frameInset = paintBackBuffer(image, font_, in, sgr_);
    return image;
  }

  // The colours of the inked pixels of a cell: an empty set for a blank one.
  std::set<QRgb> ink(const QImage& image, int col, int row) const {
    std::set<QRgb> colours;
    const QRgb background = toQColor(palette_.entries[0]).rgb();
    for (int y = row * view_.charHeight; y < (row + 1) * view_.charHeight; ++y)
      for (int x = col * view_.charWidth; x < (col + 1) * view_.charWidth; ++x)
        if (image.pixel(x, y) != background) colours.insert(image.pixel(x, y));
    return colours;
  }

  std::set<QRgb> entryInk(int entry) const {
    return {toQColor(palette_.entries[static_cast<std::size_t>(entry)]).rgb()};
  }

  // One row of a painted image, to compare with the same row painted from
  // the text it should show.
  QImage rowOf(const QImage& image, int row) const {
    return image.copy(0, row * view_.charHeight, image.width(), view_.charHeight);
  }

  TempDir dir_;
  QFont font_;
  LogDocument document_;
  ViewState view_;
  Palette palette_;
  SgrReader sgr_;
  bool followsEnd_ = false;
  LineWalkCache* walkCache_ = nullptr;
};

TEST_F(PaintTest, ColourSequencesSetTheColourOfTheTextAfterThem) {
  palette_.entries[7] = 0x00FF8000;  // apart from the fixed grey
  load({ESC "[1;33mgold " ESC "[0;37mtail", ESC "[31mred " ESC "[1;34mblue " ESC "[4mx"});
  const QImage image = paint();
  for (int col = 0; col < 4; ++col) EXPECT_EQ(ink(image, col, 0), entryInk(11)) << col;
  EXPECT_TRUE(ink(image, 4, 0).empty());
  for (int col = 5; col < 9; ++col) EXPECT_EQ(ink(image, col, 0), entryInk(7)) << col;
  // "31" keeps the bold of the sequence before it (0 here); '4' alone
  // reads bold 4, out of range, which gives the fixed grey.
  EXPECT_EQ(ink(image, 0, 1), entryInk(1));
  EXPECT_EQ(ink(image, 4, 1), entryInk(12));
  EXPECT_EQ(ink(image, 9, 1), std::set<QRgb>{QColor(0xC0, 0xC0, 0xC0).rgb()});
}

// Lines with sequences, marks and scrolling must show the same cells as the
// plain text they stand for.
TEST_F(PaintTest, ShowsTheSameCellsAsThePlainTextTheyStandFor) {
  struct Row {
    std::string line;
    std::int32_t leftColumn;
    std::string shown;
  };
  const Row rows[] = {
      {ESC "[5Cab", 3, "   ab"},  // five blanks and two letters, two columns hidden
      {ESC "[Cx", 1, "x"},        // an empty count is 0
      {"a" ESC "[3Cb", 1, "a   b"},
      {ESC "[2147483648Cx", 1, "x"},  // too big to read: 0
      {ESC "[2147483647Cx", 1, ""},   // far beyond the edge, and no string that long
      {ESC "[2147483647Cxyz", 2147483645, "   xyz"},
      {ESC "(Bword", 1, "word"},             // 'B' is the final: ESC ( B goes
      {"ab" ESC "[12", 1, "ab"},             // cut off at the end of the line
      {"ab" ESC, 1, "ab"},                   // a lone ESC at the end
      {"ab" ESC ESC "[0mcd", 1, "abcd"},     // a lone ESC before another sequence
      {"one" ESC "p:250mtwo", 1, "onetwo"},  // a mark between words goes
      {ESC "p:5m" ESC "[0;37mtext", 2, "ext"},
      {"abc" ESC "[0mdefgh", 5, "efgh"},  // sequences take no columns
      {ESC "[1C" ESC "p:5m" ESC "[2Cz", 1, "   z"},
      {ESC "[3" ESC "p:1m"
           "Cz",
       1, "   z"},  // the mark's removal completes the sequence
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    load({row.shown});
    view_.leftColumn = 1;
    const QImage plain = paint();
    load({row.line});
    view_.leftColumn = row.leftColumn;
    const QImage image = paint();
    EXPECT_EQ(rowOf(image, 0), rowOf(plain, 0));
  }
}

TEST_F(PaintTest, RawModeShowsEveryByteInTheDefaultColour) {
  load({ESC "[1;31mred"});
  view_.rawMode = true;
  const QImage image = paint();
  for (int col = 0; col < 10; ++col) EXPECT_EQ(ink(image, col, 0), entryInk(7)) << col;
  EXPECT_TRUE(ink(image, 10, 0).empty());

  // Escape bytes are columns: scrolled by one, the row begins at '['.
  view_.leftColumn = 2;
  const QImage scrolled = paint();
  const int w = 9 * view_.charWidth;
  EXPECT_EQ(scrolled.copy(0, 0, w, view_.charHeight),
            image.copy(view_.charWidth, 0, w, view_.charHeight));
}

TEST_F(PaintTest, TheTopLineStartsInTheColourItsLineWordRecords) {
  load({ESC "[1;32mgreen", "still green", ESC "[0mplain"});
  view_.topLine = 2;
  const QImage image = paint();
  EXPECT_EQ(ink(image, 0, 0), entryInk(10));
  EXPECT_EQ(ink(image, 0, 1), entryInk(7));

  view_.rawMode = true;  // raw text is never coloured
  EXPECT_EQ(ink(paint(), 0, 0), entryInk(7));
}

TEST_F(PaintTest, ColourAndBoldCarryOnFromTheInvisibleEndOfALine) {
  const std::string beyond(200, '.');              // far past the right edge
  load({"a" + beyond + ESC "[1;36m", "b",          // pen carries
        "c" + beyond + ESC "[0;31m", ESC "[34md",  // bold 0 carries
        "e" + beyond +
            ESC "[1;3" ESC "p:5m"
                "5m",
        ESC "[32mf",  // joined by a mark
        "g" + beyond + ESC "[1;31m" + beyond + "m" ESC "[33m", "h"});
  const QImage image = paint(20, 8);
  EXPECT_EQ(ink(image, 0, 1), entryInk(14));
  EXPECT_EQ(ink(image, 0, 3), entryInk(4));
  EXPECT_EQ(ink(image, 0, 5), entryInk(10));
  EXPECT_EQ(ink(image, 0, 7), entryInk(11));
}

// A row starts in its line's state, bold included, whatever was painted
// before it.
TEST_F(PaintTest, ALineLooksTheSameWhateverWasPaintedBefore) {
  load({ESC "[1;31mA", ESC "[34mB"});
  paint(20, 1);  // shows only the first line, which leaves bold 1
  view_.topLine = 2;
  EXPECT_EQ(ink(paint(20, 1), 0, 0), entryInk(12));

  sgr_ = SgrReader();  // a reader that has seen no bold
  EXPECT_EQ(ink(paint(20, 1), 0, 0), entryInk(12));
}

// The window keeps a walk cache from paint to paint; what it shows, and the
// colour the next line starts in, must not depend on it.
TEST_F(PaintTest, PaintsThroughTheWalkCacheAsWithout) {
  std::string line;
  for (int i = 0; line.size() < 300'000; ++i) {
    // Now and then a sequence sets the bold, to 1 or to 0; the others keep it.
    const char* bold = i % 7 == 0 ? (i % 3 == 0 ? "1;" : "0;") : "";
    line += "word" + std::to_string(i) + ESC "[" + bold + "3" + std::to_string(i % 8) +
            "m " + (i % 50 == 0 ? ESC "p:5m" ESC "[4C" : "");
  }
  load({line, ESC "[34mnext"});
  LineWalkCache cache;
  for (const std::int32_t leftColumn : {150'000, 150'000, 90'000, 260'000, 1}) {
    SCOPED_TRACE(leftColumn);
    view_.leftColumn = leftColumn;
    sgr_ = SgrReader();
    const QImage expected = paint(20, 2);
    sgr_ = SgrReader();
    walkCache_ = &cache;
    const QImage cached = paint(20, 2);
    walkCache_ = nullptr;
    EXPECT_EQ(cached, expected);
  }
  EXPECT_EQ(cache.lineCount(), 1u);
}

TEST_F(PaintTest, AMaximizedWindowGetsAFrameAndTheTextMovesRightByOnePixel) {
  load({"|A|", "|B|"});
  const QImage normal = paint(10, 2, false);
  EXPECT_EQ(view_.frameInset, 0);
  const QImage framed = paint(10, 2, true);
  EXPECT_EQ(view_.frameInset, 1);

  const QRgb grey = QColor(128, 128, 128).rgb();
  const int w = framed.width();
  const int h = framed.height();
  for (const QPoint p : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1),
                         QPoint(w - 1, h - 1), QPoint(w / 2, 0), QPoint(0, h / 2)}) {
    EXPECT_EQ(framed.pixel(p), grey) << p.x() << "," << p.y();
    EXPECT_NE(normal.pixel(p), grey) << p.x() << "," << p.y();
  }
  for (int y = 1; y < h - 1; ++y)
    for (int x = 0; x + 2 < w; ++x)
      ASSERT_EQ(framed.pixel(x + 1, y), normal.pixel(x, y)) << x << "," << y;
}

TEST_F(PaintTest, RowsWithoutALineStayBlank) {
  load({"one", "two", "three"});
  view_.shownLines = 2;  // the third line exists but is not shown yet
  const QImage image = paint(10, 4, false, view_.charHeight / 2);
  EXPECT_FALSE(ink(image, 0, 1).empty());
  const QRgb background = toQColor(palette_.entries[0]).rgb();
  for (int y = 2 * view_.charHeight; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      ASSERT_EQ(image.pixel(x, y), background) << x << "," << y;

  // A pane lower than one row shows the background only.
  const QImage low(paint(10, 0, false, view_.charHeight - 1));
  for (int y = 0; y < low.height(); ++y)
    for (int x = 0; x < low.width(); ++x) ASSERT_EQ(low.pixel(x, y), background);
}

TEST_F(PaintTest, DuringPlaybackTheLastRowShowsTheRevealedText) {
  load({"first", "second line", "sec"});
  view_.playbackActive = true;
  view_.playbackLine = "sec";
  followsEnd_ = true;
  const QImage following = paint(20, 2);
  EXPECT_EQ(rowOf(following, 1), rowOf(paint(20, 3), 2));

  followsEnd_ = false;  // scrolled up: whole lines
  EXPECT_FALSE(ink(paint(20, 2), 4, 1).empty());
}

TEST(ConsoleView, PresentsTheBackBufferThenTheOverlay) {
  ensureApplication();
  ConsoleView pane;
  EXPECT_EQ(pane.focusPolicy(), Qt::NoFocus);
  pane.resize(40, 30);
  pane.resizeBackBuffer(pane.size());
  ASSERT_EQ(pane.backBuffer().format(), QImage::Format_RGB32);
  ASSERT_EQ(pane.backBuffer().size(), QSize(40, 30));
  pane.backBuffer().fill(QColor(10, 20, 30));
  pane.setOverlay([](QPainter& painter) { painter.fillRect(0, 0, 5, 5, Qt::red); });

  const QImage shown = pane.grab().toImage();
  EXPECT_EQ(shown.pixel(20, 20), QColor(10, 20, 30).rgb());
  EXPECT_EQ(shown.pixel(2, 2), QColor(Qt::red).rgb());
  EXPECT_EQ(pane.backBuffer().pixel(2, 2), QColor(10, 20, 30).rgb());
}

// ---- The walk against the drawing rules read literally ----

struct Cell {
  char byte;
  ColorValue colour;
  friend bool operator==(const Cell&, const Cell&) = default;
};

struct WalkResult {
  std::vector<Cell> cells;
  ColorValue pen;
  std::int32_t lastBold;
};

// Records what is drawn, on a grid of charWidth pixels per column.
class RecordingSink : public ChunkSink {
 public:
  RecordingSink(std::vector<Cell>& cells, int charWidth)
      : cells_(cells), charWidth_(charWidth) {}
  int drawChunk(std::string_view bytes, ColorValue pen, int x) override {
    EXPECT_EQ(static_cast<std::size_t>(x),
              cells_.size() * static_cast<std::size_t>(charWidth_));
    for (const char b : bytes) cells_.push_back({b, pen});
    return static_cast<int>(bytes.size()) * charWidth_;
  }

 private:
  std::vector<Cell>& cells_;
  const int charWidth_;
};

// drawLine step by step on the stripped copy of the line, drawing every
// chunk in full and cutting the cells to the window afterwards.
WalkResult naiveWalk(const std::string& line, std::int64_t skip, int cols, ColorValue pen,
                     const Palette& palette, SgrReader sgr) {
  std::vector<Cell> cells;
  std::string rest = stripRma(line);
  while (!rest.empty()) {
    std::string chunk = cutToChar(rest, kEsc);
    if (chunk[0] == kEsc) {
      const std::size_t n = countSeqParams(chunk, 3);
      const std::string params = chunk.size() > 2 ? chunk.substr(2, n) : "";
      const char final = n + 3 <= chunk.size() ? chunk[n + 2] : 0;
      chunk.erase(0, std::min(n + 3, chunk.size()));
      if (final == 'C') {
        // Any count past the window draws the same cells.
        const std::int64_t count =
            std::min<std::int64_t>(parseInteger(params).value_or(0), 1000);
        chunk = charString(' ', count) + chunk;
      } else if (final == 'm') {
        pen = sgr.sgrToColor(params, palette);
      }
    }
    const std::int64_t len = static_cast<std::int64_t>(chunk.size());
    chunk.erase(0, static_cast<std::size_t>(std::min(skip, len)));
    skip = std::max<std::int64_t>(0, skip - len);
    for (const char b : chunk) cells.push_back({b, pen});
  }
  if (cells.size() > static_cast<std::size_t>(cols))
    cells.resize(static_cast<std::size_t>(cols));
  return {cells, pen, sgr.sgrLastBold};
}

WalkResult fastWalk(std::string_view line, std::int64_t skip, int right, int charWidth,
                    ColorValue pen, const Palette& palette, SgrReader sgr,
                    LineWalkCache* cache = nullptr) {
  WalkResult result;
  RecordingSink sink(result.cells, charWidth);
  std::string scratch;
  result.pen = walkLine(line, false, LineWindow{skip, 0, right, charWidth}, pen, palette,
                        sgr, sink, scratch, cache);
  result.lastBold = sgr.sgrLastBold;
  return result;
}

std::string printable(std::string_view s) {
  std::string out;
  for (const char c : s) out += c == kEsc ? std::string("<ESC>") : std::string(1, c);
  return out;
}

TEST(WalkLine, MatchesTheRulesOnRandomLines) {
  // Pieces that make sequences, marks, marks joined across a removal and
  // cut-off sequences likely.
  const std::vector<std::string> pieces = {
      ESC,   ESC, ESC "[", ESC "[", ESC "p:", "p:", "p", ":", "m", "m",  "C", "[",
      "1;3", "0", "4",     "12",    ";",      "?",  "a", "x", " ", "  ", "mm"};
  std::mt19937 random(2024);
  Palette palette;
  for (std::size_t i = 0; i < palette.entries.size(); ++i)
    palette.entries[i] = static_cast<ColorValue>(0x010101 * (i + 1));
  for (int trial = 0; trial < 40000; ++trial) {
    std::string line;
    const bool longer = trial % 10 == 0;
    const std::size_t count = random() % (longer ? 200 : 24);
    for (std::size_t i = 0; i < count; ++i) line += pieces[random() % pieces.size()];
    // A checkpoint every few bytes: later paints of the line start at them.
    LineWalkCache cache(0, 1 + random() % 6);
    for (int paint = 0; paint < 3; ++paint) {
      const std::int64_t skip = random() % (longer ? 200 : 12);
      const int charWidth = 1 + static_cast<int>(random() % 3);
      const int right = static_cast<int>(random() % 40);  // may end inside a cell
      const int cols = (right + charWidth - 1) / charWidth;
      const ColorValue pen = palette.entries[random() % 16];
      SgrReader sgr;
      sgr.sgrLastBold = static_cast<std::int32_t>(random() % 3) * 2 - 1;  // -1, 1 or 3

      const WalkResult expected = naiveWalk(line, skip, cols, pen, palette, sgr);
      for (LineWalkCache* const through :
           {static_cast<LineWalkCache*>(nullptr), &cache}) {
        const WalkResult actual =
            fastWalk(line, skip, right, charWidth, pen, palette, sgr, through);
        const std::string where = printable(line) + " skip " + std::to_string(skip) +
                                  " right " + std::to_string(right) + " / " +
                                  std::to_string(charWidth) +
                                  (through != nullptr ? ", cached" : "");
        ASSERT_EQ(actual.cells, expected.cells) << where;
        ASSERT_EQ(actual.pen, expected.pen) << where;
        ASSERT_EQ(actual.lastBold, expected.lastBold) << where;
      }
    }
  }
}

// A line of many kilobytes made of the shapes a walk can stop in: long runs
// of text (with the bytes a mark begins with), colour sequences of every
// reading, cursor moves small and huge, marks, marks whose removal joins two
// sequences, and sequences cut off by the next ESC. A dense line has short
// runs of text only.
std::string longRandomLine(std::mt19937& random, std::size_t size, bool dense) {
  // \x1b is ESC.
  const std::vector<std::string> shapes = {
      "\x1b[1;33m",
      "\x1b[0;31m",
      "\x1b[32m",
      "\x1b[4m",
      "\x1b[1m",
      "\x1b[m",
      "\x1b[1;3m",
      "\x1b[0;1;36m",
      "\x1b[3C",
      "\x1b[C",
      "\x1b[700C",
      "\x1b[2147483648C",
      "\x1b[1;2C",
      "\x1bp:250m",
      "\x1bp:m",
      "\x1b[1;3\x1bp:5m5m",
      "\x1bp\x1bp:1m:7m",
      "\x1b[3\x1bp:1mC",
      "\x1b[12\x1b",
      "\x1b\x1b[0m",
      "\x1b(B",
      "\x1b[?25h",
      "p:",
      ":",
      "m",
  };
  std::string line;
  while (line.size() < size) {
    if (random() % 1000 == 0) {
      line += ESC "[2147483647C";  // hides everything after it
    } else if (random() % 3 == 0) {
      line += shapes[random() % shapes.size()];
    } else {
      const std::size_t run =
          random() % 4 == 0 && !dense ? random() % 12000 : random() % 40;
      for (std::size_t i = 0; i < run; ++i)
        line += static_cast<char>('a' + random() % 26);
    }
  }
  return line;
}

// Paints through the cache must come out as the walk without it, at any
// column, in any order, whatever the pen and the bold before the line.
TEST(WalkLine, ACachedWalkOfALongLineMatchesTheFullWalk) {
  std::mt19937 random(77);
  Palette palette;
  for (std::size_t i = 0; i < palette.entries.size(); ++i)
    palette.entries[i] = static_cast<ColorValue>(0x010101 * (i + 1));
  std::vector<std::string> lines;
  for (const std::size_t size : {200'000, 700'000, 2'000'000})
    lines.push_back(longRandomLine(random, size, false));
  lines.push_back(longRandomLine(random, 300'000, true));
  // The same bytes again, and a prefix of a line: other keys, other walks.
  lines.push_back(lines[0]);
  lines.push_back(lines[1].substr(0, 500'000));

  LineWalkCache cache;
  LineWalkCache fine(0, 97);  // checkpoints, and span ends, in every stretch
  for (int paint = 0; paint < 240; ++paint) {
    const std::string& line = lines[random() % lines.size()];
    const std::vector<LineWalkCache::Checkpoint>& points = cache.find(line)->checkpoints;
    const std::int64_t known =
        points.empty() ? 0 : points[random() % points.size()].column;
    std::int64_t skip = 0;
    switch (random() % 8) {
      case 0:
      case 1:
        skip = static_cast<std::int64_t>(random() % line.size());
        break;
      case 2:  // right at a checkpoint, or one column off
        skip = std::max<std::int64_t>(0, known + static_cast<int>(random() % 3) - 1);
        break;
      case 3:  // between checkpoints or past the last one
      case 4:
        skip = known + static_cast<std::int64_t>(random() % 30'000);
        break;
      case 5:  // the whole line hidden
        skip = std::int64_t{1} << 40;
        break;
      default:
        break;
    }
    const int charWidth = 1 + static_cast<int>(random() % 3);
    const int right = paint % 17 == 0 ? 0 : static_cast<int>(random() % 400);
    const ColorValue pen = palette.entries[random() % 16];
    SgrReader sgr;
    sgr.sgrLastBold = static_cast<std::int32_t>(random() % 4) - 1;  // -1 to 2

    const WalkResult expected = fastWalk(line, skip, right, charWidth, pen, palette, sgr);
    for (LineWalkCache* const through : {&cache, &fine}) {
      const WalkResult actual =
          fastWalk(line, skip, right, charWidth, pen, palette, sgr, through);
      const std::string where = "paint " + std::to_string(paint) + ", line of " +
                                std::to_string(line.size()) + ", skip " +
                                std::to_string(skip) + (through == &fine ? ", fine" : "");
      ASSERT_EQ(actual.cells, expected.cells) << where;
      ASSERT_EQ(actual.pen, expected.pen) << where;
      ASSERT_EQ(actual.lastBold, expected.lastBold) << where;
    }
  }
  EXPECT_EQ(cache.lineCount(), lines.size());
  // The walks resumed from checkpoints all along the lines.
  for (const std::string& line : lines)
    EXPECT_GT(cache.find(line)->checkpoints.size(),
              line.size() / LineWalkCache::kSpacing / 2);

  const std::string shortLine(LineWalkCache::kMinLength - 1, 'x');
  EXPECT_EQ(cache.find(shortLine), nullptr);  // walked in full every time
  cache.clear();
  EXPECT_EQ(cache.lineCount(), 0u);
}

TEST(WalkLine, TheCacheForgetsTheLinesUsedLongestAgo) {
  // Lines that share one buffer are told apart by where they start.
  const std::string buffer(LineWalkCache::kMinLength + LineWalkCache::kMaxLines + 9, 'x');
  const auto lineAt = [&](std::size_t at) {
    return std::string_view(buffer).substr(at, LineWalkCache::kMinLength);
  };
  LineWalkCache cache;
  cache.find(lineAt(0))->checkpoints.push_back({});
  for (std::size_t at = 1; at < LineWalkCache::kMaxLines + 9; ++at) {
    cache.find(lineAt(at));
    cache.find(lineAt(0));  // kept in use
  }
  EXPECT_EQ(cache.lineCount(), LineWalkCache::kMaxLines);
  EXPECT_EQ(cache.find(lineAt(0))->checkpoints.size(), 1u);
  EXPECT_TRUE(cache.find(lineAt(1))->checkpoints.empty());  // forgotten and made anew
}

// Copy and the HTML page give the cells the pane draws: the drawing's walk
// over lines of whole sequences (the strip helpers and the drawing read
// cut-off and overlong ones differently, which is a matter of the strip).
TEST(ShownText, IsWhatThePaneDraws) {
  const std::vector<std::string> pieces = {ESC "[3C",
                                           ESC "[12C",
                                           ESC "[C",
                                           ESC "[1;2C",
                                           ESC "[?5C",
                                           ESC "[0;31m",
                                           ESC "[1m",
                                           ESC "[1000C",
                                           ESC "p:250m",
                                           ESC "[1" ESC
                                               "p:5m"
                                               "2C",
                                           "ab",
                                           " ",
                                           "C",
                                           "m",
                                           "[",
                                           "5",
                                           "orc"};
  std::mt19937 random(13);
  const Palette palette;
  for (int trial = 0; trial < 20000; ++trial) {
    std::string line;
    for (std::size_t i = random() % 12; i > 0; --i)
      line += pieces[random() % pieces.size()];
    const WalkResult drawn =
        fastWalk(line, 0, 1 << 20, 1, palette.entries[7], palette, SgrReader());
    std::string cells;
    for (const Cell& cell : drawn.cells) cells += cell.byte;
    ASSERT_EQ(shownText(line), cells) << printable(line);
  }
}

TEST(Selection, CopiesWhatThePaneShowsAndSelectsHitsWhereTheyShow) {
  // "Eowyn", 15 blanks, "49", 5 blanks, "the ogre": columns 1-5, 21-22 and
  // 28-35 hold text.
  const std::string gaps = "Eowyn" ESC "[15C49" ESC "[5C" ESC "[1;31mthe ogre" ESC "[0m";
  TempDir dir;
  LogDocument document;
  ViewState view;
  ASSERT_EQ(document.loadLog(dir.write("gaps.log", gaps + "\r\nnext\r\n")),
            LoadStatus::kLoaded);
  fitToLoadedLog(view, document);
  struct Case {
    const char* why;
    bool raw;
    std::int32_t sl, sc, el, ec;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"a drag over the words after the gaps", false, 1, 28, 1, 36, "the ogre"},
      {"a drag over a gap", false, 1, 4, 1, 24, "yn" + std::string(15, ' ') + "49 "},
      {"the first line to its end", false, 1, 20, 2, 3,
       " 49" + std::string(5, ' ') + "the ogre\r\nne"},
      {"raw mode keeps the bytes", true, 1, 1, 1, 6, "Eowyn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    view.rawMode = c.raw;
    view.selStartLine = c.sl;
    view.selStartCol = c.sc;
    view.selEndLine = c.el;
    view.selEndCol = c.ec;
    EXPECT_EQ(selectedText(document, view), c.text);
  }

  // A hit in the stripped text "Eowyn49the ogre" shows past the gaps before
  // it; one that spans a gap copies the blanks.
  view.rawMode = false;
  selectHit(document, view, 1, 12, 16);  // "ogre"
  EXPECT_EQ(view.selStartCol, 32);
  EXPECT_EQ(view.selEndCol, 36);
  EXPECT_EQ(selectedText(document, view), "ogre");
  selectHit(document, view, 1, 6, 10);  // "49th"
  EXPECT_EQ(selectedText(document, view), "49" + std::string(5, ' ') + "th");
  view.rawMode = true;
  selectHit(document, view, 1, 2, 4);
  EXPECT_EQ(view.selStartCol, 2);
  EXPECT_EQ(view.selEndCol, 4);
}

// "Ёж" ESC[3C "щука" in UTF-8: a column is a character, in the pane, in
// the copy and in a hit.
TEST(Selection, CopiesAndSelectsHitsInAUtf8LineByCharacters) {
  const std::string line = "\xd0\x81\xd0\xb6" ESC "[3C\xd1\x89\xd1\x83\xd0\xba\xd0\xb0!";
  TempDir dir;
  LogDocument document;
  ViewState view;
  ASSERT_EQ(document.loadLog(dir.write("utf8.log", line + "\r\n")), LoadStatus::kLoaded);
  fitToLoadedLog(view, document);
  ASSERT_EQ(document.codePage(), CodePage::kUtf8);
  EXPECT_EQ(document.maxCleanWidth(), 10);
  view.selStartLine = view.selEndLine = 1;
  view.selStartCol = 2;
  view.selEndCol = 8;
  EXPECT_EQ(selectedText(document, view), "\xd0\xb6   \xd1\x89\xd1\x83");  // "ж   щу"
  EXPECT_EQ(decodeText(selectedText(document, view), CodePage::kUtf8),
            QString::fromUtf8("\u0436   \u0449\u0443"));
  selectHit(document, view, 1, 3, 7);  // "щука" in the stripped "Ёжщука!"
  EXPECT_EQ(view.selStartCol, 6);
  EXPECT_EQ(view.selEndCol, 10);
  EXPECT_EQ(selectedText(document, view), "\xd1\x89\xd1\x83\xd0\xba\xd0\xb0");
}

// The walk hides and shows whole characters of a multi-byte page, cell by
// cell.
TEST(LineWalkUtf8, SkipsAndFillsByCharacters) {
  struct Recorder : ChunkSink {
    CodePage page;
    std::string drawn;
    int drawChunk(std::string_view bytes, ColorValue, int) override {
      drawn += bytes;
      return 10 * static_cast<int>(countColumns(bytes, page));
    }
  };
  struct Case {
    CodePage page;
    std::string line;
    std::string shown;  // two cells hidden, three shown
    std::string raw;    // the same in raw mode
    QString decoded;    // the shown text as the window decodes it
  };
  // A Chinese character takes two cells, so one is hidden and one shown.
  const std::vector<Case> cases = {
      {CodePage::kUtf8, "\xd0\x81\xd0\xb6" ESC "[1mab\xd1\x89\xd1\x83\xd0\xba",
       "ab\xd1\x89", ESC "[1", QString::fromUtf8("ab\u0449")},
      // 中文 ESC[1m ab 中文中 in GBK, and 你好 ab 你好你 in Big5.
      {CodePage::kGb18030, "\xd6\xd0\xce\xc4" ESC "[1mab\xd6\xd0\xce\xc4\xd6\xd0",
       "\xce\xc4" "a", "\xce\xc4" ESC, QString::fromUtf8("\u6587a")},
      {CodePage::kBig5, "\xa7\x41\xa6\x6e" ESC "[1mab\xa7\x41\xa6\x6e\xa7\x41",
       "\xa6\x6e" "a", "\xa6\x6e" ESC, QString::fromUtf8("\u597da")},
  };
  Palette palette;
  for (const Case& c : cases) {
    SCOPED_TRACE(codePageLabel(c.page));
    for (const bool raw : {false, true}) {
      SgrReader sgr;
      Recorder sink;
      sink.page = c.page;
      std::string scratch;
      walkLine(c.line, raw, LineWindow{2, 0, 30, 10, c.page}, 0, palette, sgr, sink,
               scratch);
      EXPECT_EQ(sink.drawn, raw ? c.raw : c.shown) << raw;
    }
    EXPECT_EQ(decodeText(c.shown, c.page), c.decoded);
  }
}

TEST(ShownText, ACountReadsAsThePaneReadsIt) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a" ESC "[2Cb", "a  b"},
      {"a" ESC "[Cb", "ab"},                  // no count: no move
      {"a" ESC "[1;2Cb" ESC "[?3Cc", "abc"},  // a count that does not read
      {"a" ESC "[0002Cb", "a  b"},
      {"a" ESC "[99999999Cb", "a" + std::string(1024, ' ') + "b"},  // at most 1024
      {"a" ESC "[2" ESC "p:10m"
       "Cb",
       "a  b"},             // a mark inside the sequence
      {"a" ESC "[2", "a"},  // cut off by the end
  };
  for (const auto& [line, shown] : cases) {
    SCOPED_TRACE(printable(line));
    EXPECT_EQ(shownText(line), shown);
  }
  // Columns of the stripped text "abc" in "a", 3 blanks, "b", 2 blanks, "c".
  const std::string line = "a" ESC "[3Cb" ESC "[2Cc";
  for (const auto& [stripped, shown] :
       std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 1}, {2, 5}, {3, 8}, {4, 9}})
    EXPECT_EQ(shownColumn(line, stripped), shown) << stripped;
}

}  // namespace
}  // namespace kesh
