// Painting the console pane: the cell geometry, the console font and the
// rendering of the visible rows into the back buffer (repaintConsole's
// drawing steps and drawLine).
#pragma once

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>
#include <cstdint>
#include <string>
#include <string_view>

#include "document/code_page.h"
#include "document/log_document.h"
#include "document/palette.h"
#include "view/line_walk.h"
#include "view/view_state.h"

namespace kesh {

// Full rows that fit in the back buffer; a partly visible row does not count.
int visibleRows(int backBufferHeight, int charHeight);

// Columns that fit, rounded to the nearest whole number with an exact half
// going to the even neighbour: a column more than half visible counts.
int visibleCols(int backBufferWidth, int charWidth);

// charHeight is the height of "|" and charWidth the width of "A", measured
// with the font on an image, so they are the back buffer's own metrics.
void measureCell(const QFont& font, std::int32_t& charHeight, std::int32_t& charWidth);

// The console font. Where the family does not exist the match is still a
// fixed-pitch face that has Cyrillic letters.
QFont consoleFont(const QString& family = QStringLiteral("Fixedsys"), int pointSize = 10);

// The character a byte is shown as. It is the code page's character except
// where that would break the grid of cells: control bytes show as the classic
// console symbols (ESC as an arrow), the soft hyphen as a hyphen and a byte
// without a character as the replacement glyph. In UTF-8 only bytes below
// 0x80 have a character of their own; the others show as replacement glyphs.
QChar screenChar(unsigned char byte, CodePage page = CodePage::kWindows1251);

// screenCharOf (document/code_page.h) does the same for a Unicode character.

// 0x00BBGGRR as a QColor.
QColor toQColor(ColorValue value);

struct PaintInput {
  const LogDocument* document = nullptr;
  const ViewState* view = nullptr;
  const Palette* palette = nullptr;
  int visibleRows = 0;
  bool maximized = false;
  // The vertical scroll bar is at its maximum: during playback the last full
  // row then shows the line being played back.
  bool followsEnd = false;
  // Where the walks of long lines got to, kept by the caller from paint to
  // paint (and cleared when a log is loaded); none walks every line in full.
  LineWalkCache* walkCache = nullptr;
};

// Renders the visible rows into the back buffer, in this order: the
// background, each row's line, the frame of a maximized window. Returns the
// frameInset for the view state. Every row starts in the state the line
// index records for its line (startRow), so a line looks the same however
// the view was scrolled to it; sgr is the reader the Kesh reading's rows
// use. Presenting the image, the selection and the playback marker are the
// pane's part (ConsoleView), drawn over the copy.
std::int32_t paintBackBuffer(QImage& backBuffer, const QFont& font, const PaintInput& in,
                             SgrReader& sgr);

// What drawLine reads besides the line: the view (leftColumn, rawMode,
// charWidth), the palette, the colour reader, and the pen colour, which it
// changes as colour sequences say.
struct DrawContext {
  const ViewState* view = nullptr;
  const Palette* palette = nullptr;
  SgrReader* sgr = nullptr;
  LineWalkCache* walkCache = nullptr;  // for lines of the log, never the playback line
  ColorValue pen = 0;
  // In the terminal reading the line is drawn from termStyle, the style the
  // line index gives it; in the Kesh reading from pen and sgr.
  Dialect dialect = Dialect::kKesh;
  TermStyle termStyle;
  CodePage codePage = CodePage::kWindows1251;
  std::string scratch;  // the visible bytes of a chunk, reused line after line
};

// Sets ctx up to draw line lineIndex of document from the state its line
// index records: in raw mode the default colour; in the terminal reading the
// line's style; in the Kesh reading its colour, with its bold as the bold
// the colour reader goes on from. ctx.view, palette and sgr must be set.
void startRow(const LogDocument& document, std::int64_t lineIndex, DrawContext& ctx);

// Draws one line with its left edge at x and its top at y. Outside raw mode
// the line's RMA marks are left out and its escape sequences interpreted, in
// the reading ctx.dialect names.
// Every character is drawn at the left edge of its own cell of
// view->charWidth pixels, whatever advance its glyph has: the grid the
// selection, the marks and the copy count with is the grid the text is on.
// Drawing stops at the canvas's right edge; the colour sequences after it
// are still read, so the pen and sgrLastBold end as the whole line leaves
// them. In the terminal reading drawing and reading stop at the right edge.
void drawLine(QPainter& canvas, int x, int y, std::string_view text, DrawContext& ctx);

}  // namespace kesh
