#include "view/term_walk.h"

#include <algorithm>
#include <cstdint>

#include "document/code_page.h"
#include "view/rma_pieces.h"

namespace kesh {

namespace {

// Takes what readTermLine hands over and draws the visible cells: text in
// the current style's look, a cursor-forward as blanks in its background
// (with no underline or strike: nothing was written there).
class TermWalker {
 public:
  TermWalker(const LineWindow& window, const TermStyle& style, const Palette& palette,
             ChunkSink& sink)
      : window_(window),
        x_(window.x),
        skip_(std::max<std::int64_t>(0, window.skip)),
        style_(style),
        look_(lookOf(style, palette)),
        palette_(palette),
        sink_(sink) {
    cols_ = colsFrom(x_);
    drawing_ = cols_ > 0;
  }

  bool done() const { return !drawing_; }
  void finish() { flush(); }

  void text(std::string_view t) {
    if (!drawing_) return;
    if (isMultiByte(window_.page)) {
      takeChars(t);
      return;
    }
    const auto hidden = static_cast<std::size_t>(
        std::min<std::int64_t>(skip_, static_cast<std::int64_t>(t.size())));
    skip_ -= static_cast<std::int64_t>(hidden);
    t.remove_prefix(hidden);
    if (t.empty()) return;
    useLook(look_);
    const auto take = static_cast<std::size_t>(
        std::min<std::int64_t>(room(), static_cast<std::int64_t>(t.size())));
    chunk_.append(t.substr(0, take));
    chunkCols_ += static_cast<std::int64_t>(take);
    if (room() == 0) stop();
  }

  void sgr(std::string_view params) {
    if (!drawing_) return;
    applySgr(params, style_);
    look_ = lookOf(style_, palette_);
  }

  void forward(std::int64_t n) {
    if (!drawing_) return;
    const std::int64_t hidden = std::min(skip_, n);
    skip_ -= hidden;
    n -= hidden;
    if (n == 0) return;
    CellLook gap = look_;
    gap.underline = gap.strike = false;
    useLook(gap);
    addBlanks(std::min(n, room()));
    if (room() == 0) stop();
  }

 private:
  // Whole characters of a multi-byte page, cell by cell: the marks after a
  // hidden character stay hidden, a wide one cut by the left edge shows its
  // right half as a blank, one that does not fit whole at the right edge
  // ends the row.
  void takeChars(std::string_view t) {
    const auto* d = reinterpret_cast<const unsigned char*>(t.data());
    const auto* end = d + t.size();
    std::size_t p = 0;
    while (p < t.size() && skip_ > 0) {
      std::size_t n = 1;
      const int width = d[p] < 0x80 ? 1 : charCells(d + p, end, window_.page, n);
      p += n;
      skip_ -= width;
      if (skip_ > 0) continue;
      while (p < t.size() && d[p] >= 0x80 &&
             charCells(d + p, end, window_.page, n) == 0)
        p += n;
    }
    if (skip_ < 0) {
      useLook(look_);
      addBlanks(-skip_);
      skip_ = 0;
    }
    if (p >= t.size()) return;
    useLook(look_);
    const std::size_t from = p;
    std::int64_t left = room();
    bool full = false;
    while (p < t.size()) {
      std::size_t n = 1;
      const int width = d[p] < 0x80 ? 1 : charCells(d + p, end, window_.page, n);
      if (width > left) {
        full = true;
        break;
      }
      p += n;
      left -= width;
      chunkCols_ += width;
    }
    chunk_.append(t.substr(from, p - from));
    if (full || room() == 0) stop();
  }

  void addBlanks(std::int64_t n) {
    chunk_.append(static_cast<std::size_t>(n), ' ');
    chunkCols_ += n;
  }

  // A chunk is drawn in one look; another look starts another chunk.
  void useLook(const CellLook& look) {
    if (!chunk_.empty() && look == chunkLook_) return;
    flush();
    chunkLook_ = look;
  }

  void flush() {
    if (chunk_.empty()) return;
    x_ += sink_.drawStyled(chunk_, chunkLook_, x_);
    cols_ = colsFrom(x_);
    chunk_.clear();
    chunkCols_ = 0;
    if (cols_ == 0) drawing_ = false;
  }

  void stop() {
    flush();
    drawing_ = false;
  }

  // Columns from x to the right edge, the last one perhaps only in part.
  std::int64_t colsFrom(int x) const {
    const std::int64_t width = window_.right - x;
    return std::max<std::int64_t>(0, (width + window_.charWidth - 1) / window_.charWidth);
  }

  std::int64_t room() const { return std::max<std::int64_t>(0, cols_ - chunkCols_); }

  const LineWindow window_;
  int x_;
  std::int64_t skip_;
  std::int64_t cols_ = 0;
  bool drawing_ = true;
  TermStyle style_;
  CellLook look_;
  const Palette& palette_;
  ChunkSink& sink_;
  std::string chunk_;
  std::int64_t chunkCols_ = 0;
  CellLook chunkLook_;
};

// Whether a control string (ESC ] P _ ^ X ...) may begin in s: only such a
// string reads on past an ESC, so without one the reading of s up to any ESC
// is the reading of the whole line up to there.
bool mayOpenControlString(std::string_view s) {
  for (std::size_t e = s.find(kEsc); e != std::string_view::npos && e + 1 < s.size();
       e = s.find(kEsc, e + 1)) {
    const char c = s[e + 1];
    if (c == ']' || c == 'P' || c == '_' || c == '^' || c == 'X') return true;
  }
  return false;
}

// The stripped text is read in slices of about this much, each cut just
// before an ESC, so a row of a line of megabytes reads little more than
// what it shows.
constexpr std::size_t kSlice = 4096;

}  // namespace

void walkTermLine(std::string_view text, const LineWindow& window, const TermStyle& style,
                  const Palette& palette, ChunkSink& sink, std::string& scratch) {
  LineWindow w = window;
  w.charWidth = std::max(1, w.charWidth);
  TermWalker walker(w, style, palette, sink);
  if (walker.done()) return;
  RmaStripper pieces(text, kSlice);
  std::string_view piece;
  bool last = false;
  scratch.clear();
  bool whole = false;  // a control string may be open: no more cuts
  while (!walker.done() && pieces.next(piece, last)) {
    if (last && scratch.empty()) {
      readTermLine(piece, walker);  // a short line: read in place
      walker.finish();
      return;
    }
    scratch.append(piece);
    if (last || whole || scratch.size() < kSlice) continue;
    const std::size_t cut = scratch.rfind(kEsc);
    if (cut == std::string::npos || cut == 0) continue;
    const std::string_view before = std::string_view(scratch).substr(0, cut);
    if (mayOpenControlString(before)) {
      whole = true;
      continue;
    }
    readTermLine(before, walker);
    scratch.erase(0, cut);
  }
  if (!walker.done()) readTermLine(scratch, walker);
  walker.finish();
}

}  // namespace kesh
