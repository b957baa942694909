#include "view/console_painter.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>
#include <algorithm>
#include <array>
#include <list>
#include <optional>
#include <unordered_map>
#include <vector>

#include "view/text_codec.h"
#include "view/term_walk.h"

namespace kesh {

int visibleRows(int backBufferHeight, int charHeight) {
  if (charHeight <= 0 || backBufferHeight <= 0) return 0;
  return backBufferHeight / charHeight;
}

int visibleCols(int backBufferWidth, int charWidth) {
  if (charWidth <= 0 || backBufferWidth <= 0) return 0;
  const int whole = backBufferWidth / charWidth;
  const int twiceRest = 2 * (backBufferWidth % charWidth);
  if (twiceRest > charWidth) return whole + 1;
  if (twiceRest == charWidth) return whole + (whole % 2);  // a half goes to the even one
  return whole;
}

void measureCell(const QFont& font, std::int32_t& charHeight, std::int32_t& charWidth) {
  QImage canvas(1, 1, QImage::Format_RGB32);
  const QFontMetrics metrics(font, &canvas);
  charHeight = metrics.size(0, QStringLiteral("|")).height();
  charWidth = metrics.horizontalAdvance(QStringLiteral("A"));
}

QFont consoleFont(const QString& family, int pointSize) {
  QFont font(family, pointSize);
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  // Whole-pixel advances keep every glyph on the grid of cells.
  font.setHintingPreference(QFont::PreferFullHinting);
  if (!QFontInfo(font).fixedPitch())
    font.setFamilies(
        {family, QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
  return font;
}

namespace {


std::array<QChar, 256> makeScreenTable(CodePage page) {
  const std::array<char16_t, 256>& codes = codePageTable(page);
  std::array<QChar, 256> table;
  for (std::size_t b = 0; b < 256; ++b) {
    const char32_t c = isMultiByte(page) && b >= 0x80 ? 0xFFFD : codes[b];
    table[b] = QChar(static_cast<char16_t>(screenCharOf(c)));
  }
  return table;
}

}  // namespace


QChar screenChar(unsigned char byte, CodePage page) {
  static const std::array<std::array<QChar, 256>, kAllCodePages.size()> tables = [] {
    std::array<std::array<QChar, 256>, kAllCodePages.size()> all;
    for (const CodePage p : kAllCodePages)
      all[static_cast<std::size_t>(p)] = makeScreenTable(p);
    return all;
  }();
  return tables[static_cast<std::size_t>(page)][byte];
}

QColor toQColor(ColorValue value) {
  return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                static_cast<int>((value >> 16) & 0xFF));
}

namespace {

// Qt's drawing code may leave the upper halves of the AVX registers in use.
// Some CPUs then make every plain SSE instruction wait on them, which made
// the walk after a drawText several times slower; vzeroupper clears them.
void clearUpperVectorState() {
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool hasAvx = __builtin_cpu_supports("avx");
  if (hasAvx) __asm__ volatile("vzeroupper");
#endif
}

// The glyphs a font draws the console's characters with, each looked up
// once: the font's own glyph, or where it has none the glyph of the font Qt
// falls back to, as a text layout of the character alone picks it.
class CellGlyphs {
 public:
  struct Glyph {
    std::uint32_t index = 0;
    std::int32_t font = -1;  // into fonts(); -1 draws nothing (a blank)
    qreal advance = 0;       // of a combining mark, which may have none
  };

  CellGlyphs(const QFont& font, int dpi) : font_(font), dpi_(dpi) {
    bytes_.fill({0, kUnknown});
  }

  bool matches(const QFont& font, int dpi) const { return dpi == dpi_ && font == font_; }

  const Glyph& ofByte(unsigned char byte, CodePage page, const QPaintDevice* device) {
    if (page != page_) {
      bytes_.fill({0, kUnknown});
      page_ = page;
    }
    Glyph& glyph = bytes_[byte];
    if (glyph.font == kUnknown) glyph = lookUp(screenChar(byte, page).unicode(), device);
    return glyph;
  }

  const Glyph& of(char32_t c, const QPaintDevice* device) {
    auto [known, added] = others_.try_emplace(c);
    if (added) known->second = lookUp(c, device);
    return known->second;
  }

  // A combining mark alone: a text layout may put a dotted circle before
  // it, so its glyph is the run's last.
  const Glyph& ofMark(char32_t c, const QPaintDevice* device) {
    auto [known, added] = marks_.try_emplace(c);
    if (added) known->second = lookUp(c, device, true);
    return known->second;
  }

  const QRawFont& font(std::int32_t n) const {
    return fonts_[static_cast<std::size_t>(n)];
  }

 private:
  static constexpr std::int32_t kUnknown = -2;

  Glyph lookUp(char32_t c, const QPaintDevice* device, bool mark = false) {
    if (c == ' ') return {};
    const char32_t chars[1] = {c};
    QTextLayout layout(QString::fromUcs4(chars, 1), font_, device);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.isEmpty() || runs.front().glyphIndexes().isEmpty()) return {};
    const QRawFont& raw = runs.front().rawFont();
    auto place = std::find(fonts_.begin(), fonts_.end(), raw);
    if (place == fonts_.end()) place = fonts_.insert(fonts_.end(), raw);
    const quint32 index =
        mark ? runs.back().glyphIndexes().back() : runs.front().glyphIndexes().front();
    qreal advance = 0;
    if (mark) {
      const QList<QPointF> advances = raw.advancesForGlyphIndexes({index});
      if (!advances.isEmpty()) advance = advances.front().x();
    }
    return {index, static_cast<std::int32_t>(place - fonts_.begin()), advance};
  }

  const QFont font_;
  const int dpi_;
  CodePage page_ = CodePage::kWindows1251;
  std::array<Glyph, 256> bytes_;
  std::unordered_map<char32_t, Glyph> others_;  // UTF-8 characters above 0x7F
  std::unordered_map<char32_t, Glyph> marks_;
  std::vector<QRawFont> fonts_;
};

// The glyphs of the font a painter draws with on its device. A few fonts
// are kept (the pane's and the list of hits', a zoom back and forth); the
// one used longest ago makes room for a new one.
CellGlyphs& cellGlyphs(const QFont& font, const QPaintDevice* device) {
  constexpr std::size_t kFontsKept = 6;
  static std::list<CellGlyphs> kept;
  const int dpi = device->logicalDpiY();
  for (auto it = kept.begin(); it != kept.end(); ++it) {
    if (!it->matches(font, dpi)) continue;
    kept.splice(kept.begin(), kept, it);
    return kept.front();
  }
  if (kept.size() == kFontsKept) kept.pop_back();
  return kept.emplace_front(font, dpi);
}

// Draws chunks with the painter, each character in its cells: a glyph at
// the left edge of its first cell, its top at y; a combining mark over the
// cell of the character before it. The pane's background is the canvas's
// own, filled before the rows: a chunk filling its cells would cut off the
// part of a slanted glyph that leans into the next chunk's first cell. Only
// a terminal style's own background is filled, under its cells.
class PainterSink : public ChunkSink {
 public:
  PainterSink(QPainter& canvas, int y, DrawContext& ctx)
      : canvas_(canvas),
        glyphs_(cellGlyphs(canvas.font(), canvas.device())),
        top_(y),
        ascent_(canvas.fontMetrics().ascent()),
        cellWidth_(std::max(1, ctx.view->charWidth)),
        cellHeight_(std::max(1, ctx.view->charHeight)),
        ctx_(ctx) {}

  int drawChunk(std::string_view bytes, ColorValue pen, int x) override {
    const int cells = place(bytes);
    drawRuns(x, pen);
    clearUpperVectorState();
    return cells * cellWidth_;
  }

  int drawStyled(std::string_view bytes, const CellLook& look, int x) override {
    const int cells = place(bytes);
    const int width = cells * cellWidth_;
    if (!look.bgIsDefault) canvas_.fillRect(x, top_, width, cellHeight_, toQColor(look.bg));
    drawRuns(x, look.fg);
    const QFontMetrics& metrics = canvas_.fontMetrics();
    const int thickness = std::max(1, metrics.lineWidth());
    if (look.underline)
      canvas_.fillRect(x, top_ + ascent_ + std::max(1, metrics.underlinePos()) - 1, width,
                       thickness, toQColor(look.fg));
    if (look.strike)
      canvas_.fillRect(x, top_ + ascent_ - std::max(1, metrics.strikeOutPos()), width,
                       thickness, toQColor(look.fg));
    clearUpperVectorState();
    return width;
  }

 private:
  struct Placed {
    const CellGlyphs::Glyph* glyph;
    qreal x;  // from the chunk's left edge
  };

  // Puts each character of bytes in its cells; returns the cells taken.
  int place(std::string_view bytes) {
    cells_.clear();
    if (isMultiByte(ctx_.codePage)) return placeChars(bytes);
    int cell = 0;
    for (const char b : bytes)
      cells_.push_back({&glyphs_.ofByte(static_cast<unsigned char>(b), ctx_.codePage,
                                        canvas_.device()),
                        static_cast<qreal>(cell++ * cellWidth_)});
    return cell;
  }

  // In a multi-byte page a character takes the cells of its width; each
  // byte of an ill-formed sequence shows as a replacement glyph of its own.
  int placeChars(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    int cell = 0;
    while (p < end) {
      if (*p < 0x80) {
        cells_.push_back({&glyphs_.ofByte(*p++, CodePage::kUtf8, canvas_.device()),
                          static_cast<qreal>(cell++ * cellWidth_)});
        continue;
      }
      std::size_t n = 0;
      const char32_t c = nextChar(p, end, ctx_.codePage, n);
      p += n;
      const int width = cellsIn(c, n, ctx_.codePage);
      if (width > 0) {
        cells_.push_back({&glyphs_.of(screenCharOf(c), canvas_.device()),
                          static_cast<qreal>(cell * cellWidth_)});
        cell += width;
      } else if (isMark(c)) {
        // A mark is drawn where it would follow its base: its advance, if it
        // has one, ends at the right edge of the base's cell.
        const CellGlyphs::Glyph& mark = glyphs_.ofMark(c, canvas_.device());
        const qreal base = std::max(0, cell - 1) * cellWidth_;
        cells_.push_back(
            {&mark, base + cellWidth_ - std::clamp<qreal>(mark.advance, 0, cellWidth_)});
      }
    }
    return cell;
  }

  // The zero-width characters that are no marks (spaces, joiners, variation
  // selectors) draw nothing.
  static bool isMark(char32_t c) {
    return !((c >= 0x200B && c <= 0x200F) || (c >= 0x2060 && c <= 0x2064) ||
             c == 0xFEFF || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF));
  }

  // One glyph run per stretch of cells drawn with the same font.
  void drawRuns(int x, ColorValue pen) {
    if (pen_ != pen) {
      canvas_.setPen(toQColor(pen));
      pen_ = pen;
    }
    const std::size_t count = cells_.size();
    for (std::size_t first = 0; first < count;) {
      const std::int32_t font = cells_[first].glyph->font;
      std::size_t last = first;
      indexes_.clear();
      positions_.clear();
      for (; last < count && cells_[last].glyph->font == font; ++last) {
        if (font < 0) continue;
        indexes_.push_back(cells_[last].glyph->index);
        positions_.emplace_back(cells_[last].x, 0);
      }
      if (font >= 0) {
        run_.setRawFont(glyphs_.font(font));
        run_.setRawData(indexes_.data(), positions_.data(),
                        static_cast<int>(indexes_.size()));
        canvas_.drawGlyphRun(QPointF(x, top_ + ascent_), run_);
      }
      first = last;
    }
  }

  QPainter& canvas_;
  CellGlyphs& glyphs_;
  const int top_;
  const int ascent_;
  const int cellWidth_;
  const int cellHeight_;
  DrawContext& ctx_;
  std::optional<ColorValue> pen_;
  std::vector<Placed> cells_;
  std::vector<quint32> indexes_;
  std::vector<QPointF> positions_;
  QGlyphRun run_;
};

}  // namespace

void drawLine(QPainter& canvas, int x, int y, std::string_view text, DrawContext& ctx) {
  const ViewState& view = *ctx.view;
  PainterSink sink(canvas, y, ctx);
  clearUpperVectorState();
  const LineWindow window{std::max<std::int64_t>(0, std::int64_t{view.leftColumn} - 1), x,
                          canvas.device()->width(), view.charWidth, ctx.codePage};
  if (ctx.dialect == Dialect::kAnsi && !view.rawMode) {
    walkTermLine(text, window, ctx.termStyle, *ctx.palette, sink, ctx.scratch);
    return;
  }
  ctx.pen = walkLine(text, view.rawMode, window, ctx.pen, *ctx.palette, *ctx.sgr, sink,
                     ctx.scratch, ctx.walkCache);
}

void startRow(const LogDocument& document, std::int64_t lineIndex, DrawContext& ctx) {
  ctx.dialect = document.dialect();
  if (ctx.view->rawMode) {
    ctx.pen = ctx.palette->entries[7];
    return;
  }
  if (ctx.dialect == Dialect::kAnsi) {
    ctx.termStyle = document.lineStyle(lineIndex);
    return;
  }
  const ColorState state = document.lineAttr(lineIndex);
  ctx.pen = ctx.palette->colorOf(state);
  ctx.sgr->sgrLastBold = state.bold;
}

namespace {

void drawRows(QPainter& canvas, const PaintInput& in, std::int32_t frameInset,
              DrawContext& ctx) {
  const ViewState& view = *in.view;
  const LogDocument& document = *in.document;
  const std::int64_t count = static_cast<std::int64_t>(document.lineCount());
  for (int r = 0; r < in.visibleRows; ++r) {
    const std::int64_t i = std::int64_t{view.topLine} - 1 + r;
    if (i < 0 || i > std::int64_t{view.shownLines} - 1 || i >= count) continue;
    const bool playbackRow =
        view.playbackActive && r == in.visibleRows - 1 && in.followsEnd;
    const std::string_view text =
        playbackRow ? std::string_view(view.playbackLine)
                    : document.logLines().line(static_cast<std::size_t>(i));
    // The playback line grows in place, so its bytes are no key to a walk.
    ctx.walkCache = playbackRow ? nullptr : in.walkCache;
    // Every row starts in the state the line index records for its line, so
    // a line looks the same however the view came to it.
    startRow(document, i, ctx);
    drawLine(canvas, frameInset, r * view.charHeight, text, ctx);
  }
}

void drawFrame(QPainter& canvas, const QSize& size) {
  const QColor grey(128, 128, 128);
  const int w = size.width();
  const int h = size.height();
  canvas.fillRect(0, 0, w, 1, grey);
  canvas.fillRect(0, h - 1, w, 1, grey);
  canvas.fillRect(0, 0, 1, h, grey);
  canvas.fillRect(w - 1, 0, 1, h, grey);
}

}  // namespace

std::int32_t paintBackBuffer(QImage& backBuffer, const QFont& font, const PaintInput& in,
                             SgrReader& sgr) {
  const std::int32_t frameInset = in.maximized ? 1 : 0;
  if (backBuffer.isNull() || in.view == nullptr || in.palette == nullptr)
    return frameInset;
  const ViewState& view = *in.view;
  const Palette& palette = *in.palette;
  const bool hasLines = view.shownLines > 0 && in.document != nullptr;

  DrawContext ctx;
  ctx.view = &view;
  ctx.palette = &palette;
  ctx.sgr = &sgr;
  if (in.document != nullptr) ctx.codePage = in.document->codePage();
  ctx.pen = palette.entries[7];

  QPainter canvas(&backBuffer);
  canvas.setFont(font);
  canvas.fillRect(backBuffer.rect(), toQColor(palette.entries[0]));
  if (hasLines) drawRows(canvas, in, frameInset, ctx);
  if (frameInset == 1) drawFrame(canvas, backBuffer.size());
  // Presenting the image, the selection overlay and the playback marker are
  // drawn over the copy on the pane (ConsoleView), never into the back buffer.
  return frameInset;
}

}  // namespace kesh
