#include "view/console_painter.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <algorithm>
#include <array>
#include <optional>

#include "view/cp1251.h"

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

// Control bytes as the classic console symbols, so that each still takes
// one cell; a bare control character would be drawn zero-width or not at all.
// The classic symbol for 0 is a blank; an empty-set sign shows that the byte
// is there.
constexpr char16_t kControls[32] = {
    0x2205, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  //
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  //
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  //
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  //
};

std::array<QChar, 256> makeScreenTable(CodePage page) {
  const std::array<char16_t, 256>& codes = codePageTable(page);
  std::array<QChar, 256> table;
  for (std::size_t b = 0; b < 256; ++b) {
    const char32_t c = page == CodePage::kUtf8 && b >= 0x80 ? 0xFFFD : codes[b];
    table[b] = QChar(static_cast<char16_t>(screenCharOf(c)));
  }
  return table;
}

}  // namespace

char32_t screenCharOf(char32_t c) {
  if (c < 32) return kControls[c];
  if (c == 0x7F) return 0x2302;
  if (c >= 0x80 && c < 0xA0) return 0xFFFD;  // C1 controls and bytes without a character
  if (c == 0xAD) return '-';  // a soft hyphen is invisible unless a line breaks there
  return c;
}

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

// Draws chunks with the painter: one drawText per chunk, opaque on the
// background colour, its top at y.
class PainterSink : public ChunkSink {
 public:
  PainterSink(QPainter& canvas, int y, DrawContext& ctx)
      : canvas_(canvas),
        metrics_(canvas.fontMetrics()),
        baseline_(y + metrics_.ascent()),
        ctx_(ctx) {}

  int drawChunk(std::string_view bytes, ColorValue pen, int x) override {
    if (pen_ != pen) {
      canvas_.setPen(toQColor(pen));
      pen_ = pen;
    }
    const int width =
        ctx_.codePage == CodePage::kUtf8 ? decodeUtf8Chunk(bytes) : decodeBytes(bytes);
    canvas_.drawText(QPoint(x, baseline_), text_);
    clearUpperVectorState();
    return width;
  }

 private:
  int decodeBytes(std::string_view bytes) {
    text_.resize(static_cast<qsizetype>(bytes.size()));
    QChar* out = text_.data();
    int width = 0;
    std::array<int, 256>& advances = ctx_.advances;
    for (const char b : bytes) {
      const auto byte = static_cast<unsigned char>(b);
      const QChar shown = screenChar(byte, ctx_.codePage);
      *out++ = shown;
      if (advances[byte] < 0) advances[byte] = metrics_.horizontalAdvance(shown);
      width += advances[byte];
    }
    return width;
  }

  // Each character of UTF-8 is one cell; each byte of an ill-formed
  // sequence shows as a replacement glyph of its own.
  int decodeUtf8Chunk(std::string_view bytes) {
    text_.resize(static_cast<qsizetype>(2 * bytes.size()));
    QChar* const begin = text_.data();
    QChar* out = begin;
    int width = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
      if (*p < 0x80) {
        const QChar shown = screenChar(*p, CodePage::kUtf8);
        *out++ = shown;
        if (ctx_.advances[*p] < 0) ctx_.advances[*p] = metrics_.horizontalAdvance(shown);
        width += ctx_.advances[*p++];
        continue;
      }
      std::size_t n = 0;
      const char32_t c = screenCharOf(nextUtf8(p, end, n));
      p += n;
      QChar* const first = out;
      if (c > 0xFFFF) {
        *out++ = QChar(QChar::highSurrogate(c));
        *out++ = QChar(QChar::lowSurrogate(c));
      } else {
        *out++ = QChar(static_cast<char16_t>(c));
      }
      auto [known, added] = ctx_.wideAdvances.try_emplace(c, 0);
      if (added)
        known->second = metrics_.horizontalAdvance(
            QString(first, static_cast<qsizetype>(out - first)));
      width += known->second;
    }
    text_.resize(static_cast<qsizetype>(out - begin));
    return width;
  }

  QPainter& canvas_;
  const QFontMetrics metrics_;
  const int baseline_;
  DrawContext& ctx_;
  std::optional<ColorValue> pen_;
  QString text_;
};

}  // namespace

void drawLine(QPainter& canvas, int x, int y, std::string_view text, DrawContext& ctx) {
  const ViewState& view = *ctx.view;
  canvas.setBackgroundMode(Qt::OpaqueMode);
  canvas.setBackground(toQColor(ctx.palette->entries[0]));
  if (ctx.advancesFont != canvas.font() || ctx.advancesPage != ctx.codePage) {
    ctx.advances = DrawContext::unmeasuredAdvances();
    ctx.wideAdvances.clear();
    ctx.advancesFont = canvas.font();
    ctx.advancesPage = ctx.codePage;
  }
  PainterSink sink(canvas, y, ctx);
  clearUpperVectorState();
  const LineWindow window{std::max<std::int64_t>(0, std::int64_t{view.leftColumn} - 1), x,
                          canvas.device()->width(), view.charWidth,
                          ctx.codePage == CodePage::kUtf8};
  ctx.pen = walkLine(text, view.rawMode, window, ctx.pen, *ctx.palette, *ctx.sgr, sink,
                     ctx.scratch, ctx.walkCache);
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
  // The top line starts in the colour its line word records, so a line in
  // the middle of a coloured passage shows in that passage's colour.
  if (hasLines && !view.rawMode)
    ctx.pen = palette.colorOf(in.document->lineAttr(std::int64_t{view.topLine} - 1));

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
