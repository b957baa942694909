#include "view/console_painter.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "document/escape_codes.h"
#include "view/cp1251.h"

namespace kesh {

int VisibleRows(int backBufferHeight, int charHeight) {
  if (charHeight <= 0 || backBufferHeight <= 0) return 0;
  return backBufferHeight / charHeight;
}

int VisibleCols(int backBufferWidth, int charWidth) {
  if (charWidth <= 0 || backBufferWidth <= 0) return 0;
  const int whole = backBufferWidth / charWidth;
  const int twiceRest = 2 * (backBufferWidth % charWidth);
  if (twiceRest > charWidth) return whole + 1;
  if (twiceRest == charWidth) return whole + (whole % 2);  // a half goes to the even one
  return whole;
}

void MeasureCell(const QFont& font, std::int32_t& charHeight, std::int32_t& charWidth) {
  QImage canvas(1, 1, QImage::Format_RGB32);
  const QFontMetrics metrics(font, &canvas);
  charHeight = metrics.size(0, QStringLiteral("|")).height();
  charWidth = metrics.horizontalAdvance(QStringLiteral("A"));
}

QFont ConsoleFont(const QString& family, int pointSize) {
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

std::array<QChar, 256> MakeScreenTable() {
  // Control bytes as the classic console symbols, so that each still takes
  // one cell; a bare control character would be drawn zero-width or not at all.
  static constexpr char16_t kControls[32] = {
      0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  //
      0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  //
      0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  //
      0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  //
  };
  std::array<QChar, 256> table;
  for (std::size_t b = 0; b < 256; ++b)
    table[b] =
        QChar(b < 32 ? kControls[b] : Cp1251ToUnicode(static_cast<unsigned char>(b)));
  table[0x7F] = QChar(0x2302);
  table[0x98] = QChar(0xFFFD);  // no character in the code page
  table[0xAD] = QChar('-');     // a soft hyphen is invisible unless a line breaks there
  return table;
}

}  // namespace

QChar ScreenChar(unsigned char byte) {
  static const std::array<QChar, 256> table = MakeScreenTable();
  return table[byte];
}

QColor ToQColor(ColorValue value) {
  return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                static_cast<int>((value >> 16) & 0xFF));
}

namespace {

inline bool IsParamByte(char b) { return (b >= '0' && b <= '9') || b == ';' || b == '?'; }

// The first ESC in v[from, to), or to. Text between sequences is often a
// few dozen bytes, too short to be worth a call to memchr.
inline std::size_t FindEsc(std::string_view v, std::size_t from, std::size_t to) {
  std::size_t i = from;
#if defined(__SSE2__)
  const __m128i esc = _mm_set1_epi8(kEsc);
  for (const std::size_t near = std::min(to, from + 64); i + 16 <= near; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v.data() + i));
    const auto mask =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, esc)));
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
#endif
  if (to - i < 16) {
    for (; i < to; ++i)
      if (v[i] == kEsc) return i;
    return to;
  }
  const void* hit = std::memchr(v.data() + i, kEsc, to - i);
  return hit != nullptr
             ? static_cast<std::size_t>(static_cast<const char*>(hit) - v.data())
             : to;
}

// StripRma's result, handed out as pieces that are slices of the line, so a
// long line is never copied. A removal can take back the ESC or ESC 'p' that
// end the text kept before the mark (when the bytes after the mark continue
// them into a new mark), so those few bytes are held back until it is known;
// all kept bytes before them are final.
class RmaStripper {
 public:
  explicit RmaStripper(std::string_view line) : s_(line) {}

  // The next non-empty piece; false at the end. lastPiece: none follows.
  bool Next(std::string_view& piece, bool& lastPiece) {
    while (front_ == queued_) {
      if (done_) return false;
      front_ = queued_ = 0;
      Step();
    }
    piece = queue_[front_++];
    lastPiece = done_ && front_ == queued_;
    return true;
  }

 private:
  // One step of StripRma: a removal that joins across the previous cut, or
  // the kept text up to the next mark and that mark's removal.
  void Step() {
    if (removed_ && TakeJoinedMark()) return;
    const std::size_t q = FindMark(i_);
    if (q == std::string_view::npos) {
      held_.swap(tail_);
      tail_.clear();
      Queue(held_);
      Queue(s_.substr(i_));
      i_ = s_.size();
      done_ = true;
      return;
    }
    Keep(s_.substr(i_, q - i_));
    i_ = q + RmaCutAt(s_, q);
    removed_ = true;
  }

  // The kept text ends with ESC 'p' and the line goes on with ':', or with
  // ESC and the line goes on with "p:": that is a mark too.
  bool TakeJoinedMark() {
    const std::size_t t = tail_.size();
    std::size_t joined = 0;
    if (t >= 2 && tail_[t - 2] == kEsc && tail_[t - 1] == 'p' && i_ < s_.size() &&
        s_[i_] == ':')
      joined = 2;
    else if (t >= 1 && tail_[t - 1] == kEsc && i_ + 1 < s_.size() && s_[i_] == 'p' &&
             s_[i_ + 1] == ':')
      joined = 1;
    if (joined == 0) return false;
    const std::size_t n = ParamBytes(s_, i_ + 3 - joined, i_ + kRmaWindow - joined);
    i_ += std::min(n + 4 - joined, s_.size() - i_);
    tail_.erase(t - joined);
    return true;
  }

  // First mark at or after from. A mark is rare, its ':' rarer than ESC in a
  // coloured line, so the search jumps from ':' to ':'.
  std::size_t FindMark(std::size_t from) const {
    std::size_t c = from + 2;
    while (c < s_.size()) {
      const void* hit = std::memchr(s_.data() + c, ':', s_.size() - c);
      if (hit == nullptr) break;
      c = static_cast<std::size_t>(static_cast<const char*>(hit) - s_.data());
      if (s_[c - 1] == 'p' && s_[c - 2] == kEsc) return c - 2;
      ++c;
    }
    return std::string_view::npos;
  }

  // Appends kept text. Only the ESC and ESC 'p' units at the very end of the
  // kept text can be taken back; everything before them is handed out.
  void Keep(std::string_view piece) {
    const std::size_t t = tail_.size();
    auto at = [&](std::size_t k) { return k < t ? tail_[k] : piece[k - t]; };
    std::size_t j = t + piece.size();
    while (j > 0) {
      if (at(j - 1) == kEsc)
        j -= 1;
      else if (j >= 2 && at(j - 1) == 'p' && at(j - 2) == kEsc)
        j -= 2;
      else
        break;
    }
    if (j <= t) {
      held_.assign(tail_, 0, j);
      tail_.erase(0, j);
      tail_.append(piece);
      Queue(held_);
    } else {
      held_.swap(tail_);
      tail_.assign(piece.substr(j - t));
      Queue(held_);
      Queue(piece.substr(0, j - t));
    }
  }

  void Queue(std::string_view piece) {
    if (!piece.empty()) queue_[queued_++] = piece;
  }

  std::string_view s_;
  std::size_t i_ = 0;
  bool removed_ = false;
  bool done_ = false;
  std::string tail_;  // kept bytes a later removal may still take back
  std::string held_;  // kept bytes out of tail_, handed out as a piece
  std::string_view queue_[2];
  int queued_ = 0;
  int front_ = 0;
};

// The last place in v[from, before) where a colour sequence may end: an
// 'm' after a parameter byte, or two bytes after an ESC. The caller confirms
// it; npos when there is none.
std::size_t PrevColourCandidate(std::string_view v, std::size_t from,
                                std::size_t before) {
  const char* d = v.data();
  auto candidate = [&](std::size_t f) {
    return d[f] == 'm' &&
           ((f >= 1 && IsParamByte(d[f - 1])) || (f >= 2 && d[f - 2] == kEsc));
  };
  std::size_t end = before;
#if defined(__SSE2__)
  const __m128i m = _mm_set1_epi8('m');
  const __m128i esc = _mm_set1_epi8(kEsc);
  const __m128i zero = _mm_set1_epi8('0');
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i semicolon = _mm_set1_epi8(';');
  const __m128i question = _mm_set1_epi8('?');
  auto load = [](const char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  };
  // Branch-free per block: in plain text an 'm' is in almost every other
  // block, so testing for it first would mostly guess wrong.
  auto candidates = [&](std::size_t block) {
    const __m128i prev = load(d + block - 1);
    const __m128i digit = _mm_sub_epi8(prev, zero);
    const __m128i isParam = _mm_or_si128(
        _mm_cmpeq_epi8(_mm_min_epu8(digit, nine), digit),
        _mm_or_si128(_mm_cmpeq_epi8(prev, semicolon), _mm_cmpeq_epi8(prev, question)));
    const __m128i afterEsc = _mm_cmpeq_epi8(load(d + block - 2), esc);
    const __m128i isM = _mm_cmpeq_epi8(load(d + block), m);
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(isM, _mm_or_si128(isParam, afterEsc))));
  };
  while (end >= from + 32 && end >= 34) {
    const std::size_t block = end - 32;
    const unsigned mask = candidates(block) | candidates(block + 16) << 16;
    if (mask != 0) return block + 31 - static_cast<std::size_t>(__builtin_clz(mask));
    end = block;
  }
#endif
  while (end > from)
    if (candidate(--end)) return end;
  return std::string_view::npos;
}

// The parameters of the colour sequence whose final 'm' is at f, if there
// is one there; only bytes from p on are looked at, because p is in the text
// of a chunk whose sequence has been read already.
std::optional<std::string_view> ColourParamsAt(std::string_view v, std::size_t p,
                                               std::size_t f) {
  std::size_t k = f;  // start of the parameter run before the 'm'
  while (k > p && IsParamByte(v[k - 1])) --k;
  if (k == p) return std::nullopt;
  const std::size_t b = k - 1;
  // ESC, a parameter byte in place of '[', the parameters, 'm'.
  if (v[b] == kEsc)
    return f > k ? std::optional(v.substr(k + 1, f - k - 1)) : std::nullopt;
  // ESC, any other byte in place of '[', the parameters, 'm'.
  if (b > p && v[b - 1] == kEsc) return v.substr(k, f - k);
  return std::nullopt;
}

// A two-byte parameter text without ';' keeps the bold of the sequence before.
bool KeepsBold(std::string_view params) {
  return params.size() == 2 && params.find(';') == std::string_view::npos;
}

// A sequence at the start of w (w[0] is ESC), read as DrawLine reads it:
// position 2 is not looked at, the parameter run follows, then the final.
struct Sequence {
  bool decided = true;  // false: w ends inside it and more text may follow
  std::size_t len = 0;  // bytes it takes
  char final = 0;       // 0 when the chunk ends before the final
  std::string_view params;
};

Sequence ReadSequence(std::string_view w, bool more) {
  const Sequence undecided{false, 0, 0, {}};
  if (w.size() < 2) return more ? undecided : Sequence{true, w.size(), 0, {}};
  if (w[1] == kEsc) return {true, 1, 0, {}};  // the chunk is a lone ESC
  const std::size_t run = ParamBytes(w, 2, w.size());
  const std::size_t f = 2 + run;
  if (f >= w.size()) return more ? undecided : Sequence{true, w.size(), 0, {}};
  if (w[f] == kEsc) return {true, f, 0, {}};  // cut off by the next chunk
  return {true, f + 1, w[f], w.substr(2, run)};
}

// DrawLine outside raw mode, fed the stripped line piece by piece. While
// the line is still on the canvas it cuts chunks, interprets their
// sequences, skips the hidden columns and draws; once a chunk reaches the
// right edge it only follows the colour sequences.
class LineWalker {
 public:
  LineWalker(const LineWindow& window, ColorValue pen, const Palette& palette,
             SgrReader& sgr, ChunkSink& sink, std::string& chunk)
      : window_(window),
        x_(window.x),
        skip_(std::max<std::int64_t>(0, window.skip)),
        cols_(ColsFrom(x_)),
        pen_(pen),
        palette_(palette),
        sgr_(sgr),
        sink_(sink),
        chunk_(chunk) {
    chunk_.clear();
    drawing_ = x_ < window_.right;
  }

  ColorValue Walk(std::string_view line) {
    RmaStripper pieces(line);
    std::string_view piece;
    bool last = false;
    while (pieces.Next(piece, last)) Piece(piece, last);
    inSequence_ = false;  // a sequence cut off by the end of the line is dropped
    if (drawing_) Flush();
    return pen_;
  }

 private:
  void Piece(std::string_view v, bool last) {
    std::size_t p = inSequence_ ? ContinueSequence(v, last) : 0;
    while (p < v.size()) {
      if (v[p] == kEsc)
        p = StartSequence(v, p, last);
      else if (!drawing_)
        p = FollowColours(v, p, last);
      else if (skip_ > 0 && chunk_.empty())
        p = SkipText(v, p);
      else
        p = TakeText(v, p);
    }
  }

  std::size_t StartSequence(std::string_view v, std::size_t at, bool last) {
    if (drawing_) Flush();  // the chunk before this ESC is complete
    const Sequence seq = ReadSequence(v.substr(at), !last);
    if (!seq.decided) {
      // A mark's removal joined this sequence to the next piece.
      sequence_.assign(v.substr(at));
      inSequence_ = true;
      return v.size();
    }
    Interpret(seq);
    return at + seq.len;
  }

  // v goes on with the sequence held in sequence_; returns the bytes of v
  // that belong to it.
  std::size_t ContinueSequence(std::string_view v, bool last) {
    std::size_t take = sequence_.size() == 1 && !v.empty() ? 1 : 0;  // position 2
    take += ParamBytes(v, take, v.size());
    if (take < v.size()) ++take;  // the byte that ends the run
    sequence_.append(v.substr(0, take));
    const Sequence seq = ReadSequence(sequence_, take < v.size() || !last);
    if (!seq.decided) return v.size();
    inSequence_ = false;
    Interpret(seq);
    return seq.len - (sequence_.size() - take);
  }

  void Interpret(const Sequence& seq) {
    if (seq.final == 'm')
      pen_ = sgr_.SgrToColor(seq.params, palette_);
    else if (seq.final == 'C' && drawing_)
      AddSpaces(CursorCount(seq.params));
  }

  // ParseInteger of the parameters, or 0 when they do not read. A short run
  // of digits, the usual case, is read here without the general rules.
  static std::int64_t CursorCount(std::string_view params) {
    if (params.empty() || params.size() > 9) return ParseInteger(params).value_or(0);
    std::int64_t count = 0;
    for (const char b : params) {
      if (b < '0' || b > '9') return 0;  // ';' or '?' do not read
      count = count * 10 + (b - '0');
    }
    return count;
  }

  // Columns from x to the right edge, the last one perhaps only in part.
  std::int64_t ColsFrom(int x) const {
    const std::int64_t width = window_.right - x;
    return std::max<std::int64_t>(0, (width + window_.charWidth - 1) / window_.charWidth);
  }

  // Columns the current chunk may still show.
  std::int64_t Room() const {
    return std::max<std::int64_t>(0, cols_ - static_cast<std::int64_t>(chunk_.size()));
  }

  // A cursor-forward count is capped at what can still be seen: the hidden
  // columns plus the room left, so a huge count builds no huge string.
  void AddSpaces(std::int64_t count) {
    const std::int64_t hidden = std::min(skip_, count);
    skip_ -= hidden;
    if (count == hidden) return;
    chunk_.append(static_cast<std::size_t>(std::min(count - hidden, Room())), ' ');
    StopWhenFull();
  }

  // Text that is hidden at the left is only counted.
  std::size_t SkipText(std::string_view v, std::size_t p) {
    const std::size_t limit = p + static_cast<std::size_t>(std::min<std::uint64_t>(
                                      v.size() - p, static_cast<std::uint64_t>(skip_)));
    const std::size_t end = FindEsc(v, p, limit);
    skip_ -= static_cast<std::int64_t>(end - p);
    return end;
  }

  // Visible text up to the next ESC, as much as there is room for. Nothing
  // is hidden any more: a chunk gets text only once the skip is used up.
  std::size_t TakeText(std::string_view v, std::size_t p) {
    const std::size_t limit = p + static_cast<std::size_t>(std::min<std::uint64_t>(
                                      v.size() - p, static_cast<std::uint64_t>(Room())));
    const std::size_t end = FindEsc(v, p, limit);
    chunk_.append(v.substr(p, end - p));
    StopWhenFull();
    return end;
  }

  // A chunk that fills the room ends the drawing of the line, even if its
  // glyphs came out narrower: the rest of it would be missing otherwise.
  void StopWhenFull() {
    if (Room() > 0) return;
    Flush();
    drawing_ = false;
  }

  void Flush() {
    if (!chunk_.empty()) {
      x_ += sink_.DrawChunk(chunk_, pen_, x_);
      cols_ = ColsFrom(x_);
      chunk_.clear();
    }
    if (x_ >= window_.right) drawing_ = false;
  }

  // Past the right edge: only colour sequences matter. Up to the last piece
  // the walk goes from ESC to ESC. The last piece holds no mark, so it is
  // read from its end: the pen and the bold it leaves depend only on its last
  // colour sequence and, if that one keeps the bold, on the last one before
  // it that sets the bold.
  std::size_t FollowColours(std::string_view v, std::size_t p, bool last) {
    if (!last) return FindEsc(v, p, v.size());
    // Every colour sequence has an ESC, so none ends after the last ESC's
    // own sequence; memrchr finds that ESC at memory speed, and in plain text
    // finds none at all.
    const void* lastEsc = ::memrchr(v.data() + p, kEsc, v.size() - p);
    if (lastEsc == nullptr) return v.size();
    const auto e = static_cast<std::size_t>(static_cast<const char*>(lastEsc) - v.data());
    const std::size_t searchEnd = e + ReadSequence(v.substr(e), false).len;
    std::optional<std::string_view> lastColour;
    std::optional<std::string_view> boldFrom;
    for (std::size_t f = PrevColourCandidate(v, p, searchEnd);
         f != std::string_view::npos; f = PrevColourCandidate(v, p, f)) {
      const std::optional<std::string_view> params = ColourParamsAt(v, p, f);
      if (!params) continue;
      if (!lastColour) {
        lastColour = params;
        if (!KeepsBold(*params)) break;
      } else if (!KeepsBold(*params)) {
        boldFrom = params;
        break;
      }
    }
    if (boldFrom) sgr_.SgrToColor(*boldFrom, palette_);
    if (lastColour) pen_ = sgr_.SgrToColor(*lastColour, palette_);
    return v.size();
  }

  const LineWindow window_;
  int x_;
  std::int64_t skip_;
  std::int64_t cols_;  // ColsFrom(x_)
  bool drawing_ = true;
  ColorValue pen_;
  const Palette& palette_;
  SgrReader& sgr_;
  ChunkSink& sink_;
  std::string& chunk_;
  std::string sequence_;  // a sequence split by a mark's removal, while it is read
  bool inSequence_ = false;
};

}  // namespace

ColorValue WalkLine(std::string_view text, bool rawMode, const LineWindow& window,
                    ColorValue pen, const Palette& palette, SgrReader& sgr,
                    ChunkSink& sink, std::string& scratch) {
  LineWindow w = window;
  w.charWidth = std::max(1, w.charWidth);
  if (!rawMode) return LineWalker(w, pen, palette, sgr, sink, scratch).Walk(text);
  // Raw: the whole line is one chunk, escape bytes and all.
  if (w.x >= w.right) return pen;
  const auto hidden = static_cast<std::size_t>(std::min<std::int64_t>(
      std::max<std::int64_t>(0, w.skip), static_cast<std::int64_t>(text.size())));
  text.remove_prefix(hidden);
  const auto room =
      static_cast<std::size_t>((w.right - w.x + w.charWidth - 1) / w.charWidth);
  text = text.substr(0, room);
  if (!text.empty()) sink.DrawChunk(text, pen, w.x);
  return pen;
}

namespace {

// Qt's drawing code may leave the upper halves of the AVX registers in use.
// Some CPUs then make every plain SSE instruction wait on them, which made
// the walk after a drawText several times slower; vzeroupper clears them.
void ClearUpperVectorState() {
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool hasAvx = __builtin_cpu_supports("avx");
  if (hasAvx) __asm__ volatile("vzeroupper");
#endif
}

// Draws chunks with the painter: one drawText per chunk, opaque on the
// background colour, its top at y.
class PainterSink : public ChunkSink {
 public:
  PainterSink(QPainter& canvas, int y, std::array<int, 256>& advances)
      : canvas_(canvas),
        metrics_(canvas.fontMetrics()),
        baseline_(y + metrics_.ascent()),
        advances_(advances) {}

  int DrawChunk(std::string_view bytes, ColorValue pen, int x) override {
    if (pen_ != pen) {
      canvas_.setPen(ToQColor(pen));
      pen_ = pen;
    }
    text_.resize(static_cast<qsizetype>(bytes.size()));
    QChar* out = text_.data();
    int width = 0;
    for (const char b : bytes) {
      const auto byte = static_cast<unsigned char>(b);
      *out++ = ScreenChar(byte);
      if (advances_[byte] < 0)
        advances_[byte] = metrics_.horizontalAdvance(ScreenChar(byte));
      width += advances_[byte];
    }
    canvas_.drawText(QPoint(x, baseline_), text_);
    ClearUpperVectorState();
    return width;
  }

 private:
  QPainter& canvas_;
  const QFontMetrics metrics_;
  const int baseline_;
  std::array<int, 256>& advances_;
  std::optional<ColorValue> pen_;
  QString text_;
};

}  // namespace

void DrawLine(QPainter& canvas, int x, int y, std::string_view text, DrawContext& ctx) {
  const TViewState& view = *ctx.view;
  canvas.setBackgroundMode(Qt::OpaqueMode);
  canvas.setBackground(ToQColor(ctx.palette->entries[0]));
  if (ctx.advancesFont != canvas.font()) {
    ctx.advances = DrawContext::UnmeasuredAdvances();
    ctx.advancesFont = canvas.font();
  }
  PainterSink sink(canvas, y, ctx.advances);
  ClearUpperVectorState();
  const LineWindow window{std::max<std::int64_t>(0, std::int64_t{view.LeftColumn} - 1), x,
                          canvas.device()->width(), view.CharWidth};
  ctx.pen = WalkLine(text, view.RawMode, window, ctx.pen, *ctx.palette, *ctx.sgr, sink,
                     ctx.scratch);
}

namespace {

void DrawRows(QPainter& canvas, const PaintInput& in, std::int32_t frameInset,
              DrawContext& ctx) {
  const TViewState& view = *in.view;
  const TLogDocument& document = *in.document;
  const std::int64_t count = static_cast<std::int64_t>(document.LineCount());
  for (int r = 0; r < in.visibleRows; ++r) {
    const std::int64_t i = std::int64_t{view.TopLine} - 1 + r;
    if (i < 0 || i > std::int64_t{view.ShownLines} - 1 || i >= count) continue;
    const bool playbackRow =
        view.PlaybackActive && r == in.visibleRows - 1 && in.followsEnd;
    const std::string_view text =
        playbackRow ? std::string_view(view.PlaybackLine)
                    : document.LogLines().Line(static_cast<std::size_t>(i));
    DrawLine(canvas, frameInset, r * view.CharHeight, text, ctx);
  }
}

void DrawFrame(QPainter& canvas, const QSize& size) {
  const QColor grey(128, 128, 128);
  const int w = size.width();
  const int h = size.height();
  canvas.fillRect(0, 0, w, 1, grey);
  canvas.fillRect(0, h - 1, w, 1, grey);
  canvas.fillRect(0, 0, 1, h, grey);
  canvas.fillRect(w - 1, 0, 1, h, grey);
}

}  // namespace

std::int32_t PaintBackBuffer(QImage& backBuffer, const QFont& font, const PaintInput& in,
                             SgrReader& sgr) {
  const std::int32_t frameInset = in.maximized ? 1 : 0;
  if (backBuffer.isNull() || in.view == nullptr || in.palette == nullptr)
    return frameInset;
  const TViewState& view = *in.view;
  const Palette& palette = *in.palette;
  const bool hasLines = view.ShownLines > 0 && in.document != nullptr;

  DrawContext ctx;
  ctx.view = &view;
  ctx.palette = &palette;
  ctx.sgr = &sgr;
  ctx.pen = palette.entries[7];
  // The top line starts in the colour its line word records, so a line in
  // the middle of a coloured passage shows in that passage's colour.
  if (hasLines && !view.RawMode)
    ctx.pen = palette.ColorOf(in.document->LineAttr(std::int64_t{view.TopLine} - 1));

  QPainter canvas(&backBuffer);
  canvas.setFont(font);
  canvas.fillRect(backBuffer.rect(), ToQColor(palette.entries[0]));
  if (hasLines) DrawRows(canvas, in, frameInset, ctx);
  if (frameInset == 1) DrawFrame(canvas, backBuffer.size());
  // Presenting the image, the selection overlay and the playback marker are
  // drawn over the copy on the pane (PBConsole), never into the back buffer.
  return frameInset;
}

}  // namespace kesh
