#include "view/line_walk.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "document/code_page.h"
#include "document/escape_codes.h"
#include "view/rma_pieces.h"

namespace kesh {

namespace {

inline bool isParamByte(char b) { return (b >= '0' && b <= '9') || b == ';' || b == '?'; }

// The first ESC in v[from, to), or to. Text between sequences is often a
// few dozen bytes, too short to be worth a call to memchr.
inline std::size_t findEsc(std::string_view v, std::size_t from, std::size_t to) {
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

// The last place in v[from, before) where a colour sequence may end: an
// 'm' after a parameter byte, or two bytes after an ESC. The caller confirms
// it; npos when there is none.
std::size_t prevColourCandidate(std::string_view v, std::size_t from,
                                std::size_t before) {
  const char* d = v.data();
  auto candidate = [&](std::size_t f) {
    return d[f] == 'm' &&
           ((f >= 1 && isParamByte(d[f - 1])) || (f >= 2 && d[f - 2] == kEsc));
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
std::optional<std::string_view> colourParamsAt(std::string_view v, std::size_t p,
                                               std::size_t f) {
  std::size_t k = f;  // start of the parameter run before the 'm'
  while (k > p && isParamByte(v[k - 1])) --k;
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
bool keepsBold(std::string_view params) {
  return params.size() == 2 && params.find(';') == std::string_view::npos;
}

// A sequence at the start of w (w[0] is ESC), read as drawLine reads it:
// position 2 is not looked at, the parameter run follows, then the final.
struct Sequence {
  bool decided = true;  // false: w ends inside it and more text may follow
  std::size_t len = 0;  // bytes it takes
  char final = 0;       // 0 when the chunk ends before the final
  std::string_view params;
};

Sequence readSequence(std::string_view w, bool more) {
  const Sequence undecided{false, 0, 0, {}};
  if (w.size() < 2) return more ? undecided : Sequence{true, w.size(), 0, {}};
  if (w[1] == kEsc) return {true, 1, 0, {}};  // the chunk is a lone ESC
  const std::size_t run = paramBytes(w, 2, w.size());
  const std::size_t f = 2 + run;
  if (f >= w.size()) return more ? undecided : Sequence{true, w.size(), 0, {}};
  if (w[f] == kEsc) return {true, f, 0, {}};  // cut off by the next chunk
  return {true, f + 1, w[f], w.substr(2, run)};
}

// Where v starts in line, if it is a slice of it rather than a copy.
std::optional<std::size_t> offsetIn(std::string_view line, std::string_view v) {
  const std::less_equal<const char*> atOrBefore;
  if (atOrBefore(line.data(), v.data()) &&
      !atOrBefore(line.data() + line.size(), v.data()))
    return static_cast<std::size_t>(v.data() - line.data());
  return std::nullopt;
}

// drawLine outside raw mode, fed the stripped line piece by piece. While
// the line is still on the canvas it cuts chunks, interprets their
// sequences, skips the hidden columns and draws; once a chunk reaches the
// right edge it only follows the colour sequences.
//
// With a cache entry the walk starts at the entry's last checkpoint before
// the first visible column, and stops at the right edge once the entry knows
// what the whole line does to the pen. Whatever the pen and the bold before
// the line, a checkpoint's trace gives them at its offset. A walk that starts
// at the last checkpoint records new ones while it hides columns.
class LineWalker {
 public:
  LineWalker(const LineWindow& window, ColorValue pen, const Palette& palette,
             SgrReader& sgr, ChunkSink& sink, std::string& chunk,
             LineWalkCache::Entry* entry, std::size_t spacing)
      : window_(window),
        x_(window.x),
        skip_(std::max<std::int64_t>(0, window.skip)),
        cols_(colsFrom(x_)),
        pen_(pen),
        penBefore_(pen),
        boldBefore_(sgr.sgrLastBold),
        palette_(palette),
        sgr_(sgr),
        sink_(sink),
        chunk_(chunk),
        entry_(entry),
        spacing_(spacing),
        knownEnd_(entry != nullptr && entry->whole.has_value()) {
    chunk_.clear();
    drawing_ = x_ < window_.right;
  }

  ColorValue walk(std::string_view line) {
    line_ = line;
    // Past the right edge nothing more is read when the end is known.
    RmaStripper pieces(line.substr(entry_ != nullptr ? resume() : 0),
                       knownEnd_ ? spacing_ : std::string_view::npos);
    std::string_view piece;
    bool last = false;
    while (!(knownEnd_ && !drawing_) && pieces.next(piece, last)) walkPiece(piece, last);
    inSequence_ = false;  // a sequence cut off by the end of the line is dropped
    if (drawing_) flush();
    if (knownEnd_) {
      pen_ = entry_->whole->pen(penBefore_, boldBefore_, palette_);
      sgr_.sgrLastBold = entry_->whole->boldOr(boldBefore_);
    } else if (entry_ != nullptr) {
      entry_->whole = trace_;
    }
    return pen_;
  }

 private:
  // Takes up the walk at the last checkpoint whose column is still hidden;
  // returns its offset.
  std::size_t resume() {
    const std::vector<LineWalkCache::Checkpoint>& points = entry_->checkpoints;
    const std::int64_t target = skip_;
    const auto after =
        std::upper_bound(points.begin(), points.end(), target,
                         [](std::int64_t column, const LineWalkCache::Checkpoint& c) {
                           return column < c.column;
                         });
    recording_ = after == points.end();
    nextCheckpoint_ = points.empty() ? spacing_ : points.back().offset + spacing_;
    if (after == points.begin()) return 0;
    const LineWalkCache::Checkpoint& from = *std::prev(after);
    trace_ = from.trace;
    pen_ = trace_.pen(penBefore_, boldBefore_, palette_);
    sgr_.sgrLastBold = trace_.boldOr(boldBefore_);
    skip_ = target - from.column;
    return from.offset;
  }

  void walkPiece(std::string_view v, bool last) {
    std::size_t p = inSequence_ ? continueSequence(v, last) : 0;
    // Within a slice of the line a walk can start afresh: no mark begins in
    // kept text, and the ESC units held back at its end lie after the slice,
    // so stripping from there on gives the same rest. A piece held back
    // across a mark's removal is a copy; no checkpoint points into it.
    const std::optional<std::size_t> base =
        recording_ ? offsetIn(line_, v) : std::nullopt;
    while (p < v.size()) {
      if (!drawing_ && knownEnd_) return;
      if (v[p] == kEsc) {
        if (base) checkpointAt(*base + p);
        p = startSequence(v, p, last);
      } else if (!drawing_) {
        p = followColours(v, p, last);
      } else if (skip_ > 0 && chunk_.empty()) {
        p = skipText(v, p, base ? checkpointAt(*base + p) - *base : v.size());
      } else {
        p = takeText(v, p);
      }
    }
  }

  // Records a checkpoint at offset if one is due and the walk is still
  // hiding columns with no chunk open; returns the offset of the next one.
  std::size_t checkpointAt(std::size_t offset) {
    if (offset >= nextCheckpoint_ && drawing_ && skip_ > 0 && chunk_.empty()) {
      entry_->checkpoints.push_back(
          {offset, std::max<std::int64_t>(0, window_.skip) - skip_, trace_});
      nextCheckpoint_ = offset + spacing_;
    }
    return nextCheckpoint_;
  }

  std::size_t startSequence(std::string_view v, std::size_t at, bool last) {
    if (drawing_) flush();  // the chunk before this ESC is complete
    const Sequence seq = readSequence(v.substr(at), !last);
    if (!seq.decided) {
      // A mark's removal joined this sequence to the next piece.
      sequence_.assign(v.substr(at));
      inSequence_ = true;
      return v.size();
    }
    interpret(seq);
    return at + seq.len;
  }

  // v goes on with the sequence held in sequence_; returns the bytes of v
  // that belong to it.
  std::size_t continueSequence(std::string_view v, bool last) {
    std::size_t take = sequence_.size() == 1 && !v.empty() ? 1 : 0;  // position 2
    take += paramBytes(v, take, v.size());
    if (take < v.size()) ++take;  // the byte that ends the run
    sequence_.append(v.substr(0, take));
    const Sequence seq = readSequence(sequence_, take < v.size() || !last);
    if (!seq.decided) return v.size();
    inSequence_ = false;
    interpret(seq);
    return seq.len - (sequence_.size() - take);
  }

  void interpret(const Sequence& seq) {
    if (seq.final == 'm')
      colour(seq.params);
    else if (seq.final == 'C' && drawing_)
      addSpaces(cursorCount(seq.params));
  }

  // sgrToColor, noting what the sequence does in the line's trace.
  void colour(std::string_view params) {
    const ColorState state = readSgrParams(params, sgr_.sgrLastBold);
    sgr_.sgrLastBold = state.bold;
    pen_ = palette_.colorOf(state);
    if (!keepsBold(params)) trace_.bold = state.bold;
    trace_.colour = state.color;
  }

  // parseInteger of the parameters, or 0 when they do not read. A short run
  // of digits, the usual case, is read here without the general rules.
  static std::int64_t cursorCount(std::string_view params) {
    if (params.empty() || params.size() > 9) return parseInteger(params).value_or(0);
    std::int64_t count = 0;
    for (const char b : params) {
      if (b < '0' || b > '9') return 0;  // ';' or '?' do not read
      count = count * 10 + (b - '0');
    }
    return count;
  }

  // Columns from x to the right edge, the last one perhaps only in part.
  std::int64_t colsFrom(int x) const {
    const std::int64_t width = window_.right - x;
    return std::max<std::int64_t>(0, (width + window_.charWidth - 1) / window_.charWidth);
  }

  // Columns the current chunk may still show.
  std::int64_t room() const {
    return std::max<std::int64_t>(
        0,
        cols_ - (isMultiByte(window_.page) ? chunkCols_
                                           : static_cast<std::int64_t>(chunk_.size())));
  }

  // A cursor-forward count is capped at what can still be seen: the hidden
  // columns plus the room left, so a huge count builds no huge string.
  void addSpaces(std::int64_t count) {
    const std::int64_t hidden = std::min(skip_, count);
    skip_ -= hidden;
    if (count == hidden) return;
    const std::int64_t spaces = std::min(count - hidden, room());
    chunk_.append(static_cast<std::size_t>(spaces), ' ');
    chunkCols_ += spaces;
    stopWhenFull();
  }

  // Text that is hidden at the left is only counted, up to stop at most.
  std::size_t skipText(std::string_view v, std::size_t p, std::size_t stop) {
    const std::size_t limit =
        p + static_cast<std::size_t>(std::min<std::uint64_t>(
                std::min(v.size(), stop) - p, static_cast<std::uint64_t>(skip_)));
    if (isMultiByte(window_.page)) return skipChars(v, p, std::min(v.size(), stop));
    const std::size_t end = findEsc(v, p, limit);
    skip_ -= static_cast<std::int64_t>(end - p);
    return end;
  }

  // In a multi-byte page a column is a cell: the walk steps over whole
  // characters, and the marks after the last hidden one stay hidden with it.
  // A wide character cut by the left edge shows its right half as a blank.
  std::size_t skipChars(std::string_view v, std::size_t p, std::size_t stop) {
    const auto* d = reinterpret_cast<const unsigned char*>(v.data());
    const auto* end = d + v.size();
    while (p < stop && d[p] != kEsc) {
      std::size_t n = 1;
      const int width = d[p] < 0x80 ? 1 : charCells(d + p, end, window_.page, n);
      if (skip_ == 0 && width > 0) break;
      p += n;
      skip_ -= width;
    }
    if (skip_ < 0) {
      chunk_.append(static_cast<std::size_t>(-skip_), ' ');
      chunkCols_ -= skip_;
      skip_ = 0;
    }
    return std::min(p, v.size());
  }

  // Whole characters while they fit; one that does not fit whole ends the
  // drawing of the line.
  std::size_t takeChars(std::string_view v, std::size_t p) {
    const auto* d = reinterpret_cast<const unsigned char*>(v.data());
    const auto* end = d + v.size();
    const std::size_t from = p;
    std::int64_t left = room();
    bool full = false;
    while (p < v.size() && d[p] != kEsc) {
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
    chunk_.append(v.substr(from, p - from));
    if (full) {
      flush();
      drawing_ = false;
    } else {
      stopWhenFull();
    }
    return p;
  }

  // Visible text up to the next ESC, as much as there is room for. Nothing
  // is hidden any more: a chunk gets text only once the skip is used up.
  std::size_t takeText(std::string_view v, std::size_t p) {
    if (isMultiByte(window_.page)) return takeChars(v, p);
    const std::size_t limit = p + static_cast<std::size_t>(std::min<std::uint64_t>(
                                      v.size() - p, static_cast<std::uint64_t>(room())));
    const std::size_t end = findEsc(v, p, limit);
    chunk_.append(v.substr(p, end - p));
    stopWhenFull();
    return end;
  }

  // A chunk that fills the room ends the drawing of the line, even if its
  // glyphs came out narrower: the rest of it would be missing otherwise.
  void stopWhenFull() {
    if (room() > 0) return;
    flush();
    drawing_ = false;
  }

  void flush() {
    if (!chunk_.empty()) {
      x_ += sink_.drawChunk(chunk_, pen_, x_);
      cols_ = colsFrom(x_);
      chunk_.clear();
      chunkCols_ = 0;
    }
    if (x_ >= window_.right) drawing_ = false;
  }

  // Past the right edge: only colour sequences matter. Up to the last piece
  // the walk goes from ESC to ESC. The last piece holds no mark, so it is
  // read from its end: the pen and the bold it leaves depend only on its last
  // colour sequence and, if that one keeps the bold, on the last one before
  // it that sets the bold.
  std::size_t followColours(std::string_view v, std::size_t p, bool last) {
    if (!last) return findEsc(v, p, v.size());
    // Every colour sequence has an ESC, so none ends after the last ESC's
    // own sequence; memrchr finds that ESC at memory speed, and in plain text
    // finds none at all.
    const void* lastEsc = ::memrchr(v.data() + p, kEsc, v.size() - p);
    if (lastEsc == nullptr) return v.size();
    const auto e = static_cast<std::size_t>(static_cast<const char*>(lastEsc) - v.data());
    const std::size_t searchEnd = e + readSequence(v.substr(e), false).len;
    std::optional<std::string_view> lastColour;
    std::optional<std::string_view> boldFrom;
    for (std::size_t f = prevColourCandidate(v, p, searchEnd);
         f != std::string_view::npos; f = prevColourCandidate(v, p, f)) {
      const std::optional<std::string_view> params = colourParamsAt(v, p, f);
      if (!params) continue;
      if (!lastColour) {
        lastColour = params;
        if (!keepsBold(*params)) break;
      } else if (!keepsBold(*params)) {
        boldFrom = params;
        break;
      }
    }
    if (boldFrom) colour(*boldFrom);
    if (lastColour) colour(*lastColour);
    return v.size();
  }

  const LineWindow window_;
  int x_;
  std::int64_t skip_;
  std::int64_t cols_;  // colsFrom(x_)
  bool drawing_ = true;
  ColorValue pen_;
  const ColorValue penBefore_;     // the pen the line starts in
  const std::int32_t boldBefore_;  // and the bold
  SgrTrace trace_;                 // of the line up to where the walk is
  const Palette& palette_;
  SgrReader& sgr_;
  ChunkSink& sink_;
  std::string& chunk_;
  std::int64_t chunkCols_ = 0;  // columns of chunk_
  std::string sequence_;        // a sequence split by a mark's removal, while it is read
  bool inSequence_ = false;
  std::string_view line_;
  LineWalkCache::Entry* const entry_;
  const std::size_t spacing_;  // bytes between checkpoints
  const bool knownEnd_;        // the entry knows the trace of the whole line
  bool recording_ = false;
  std::size_t nextCheckpoint_ = 0;  // the first offset at which one is due
};

}  // namespace

LineWalkCache::Entry* LineWalkCache::find(std::string_view line) {
  if (line.size() < minLength_) return nullptr;
  const auto [it, added] = lines_.try_emplace(Key{line.data(), line.size()});
  if (added && lines_.size() > kMaxLines) {
    auto oldest = lines_.begin();
    for (auto i = lines_.begin(); i != lines_.end(); ++i)
      if (i != it && (oldest == it || i->second.lastUse < oldest->second.lastUse))
        oldest = i;
    lines_.erase(oldest);
  }
  it->second.lastUse = ++uses_;
  return &it->second;
}

ColorValue walkLine(std::string_view text, bool rawMode, const LineWindow& window,
                    ColorValue pen, const Palette& palette, SgrReader& sgr,
                    ChunkSink& sink, std::string& scratch, LineWalkCache* cache) {
  LineWindow w = window;
  w.charWidth = std::max(1, w.charWidth);
  if (!rawMode) {
    LineWalkCache::Entry* entry = cache != nullptr ? cache->find(text) : nullptr;
    return LineWalker(w, pen, palette, sgr, sink, scratch, entry,
                      cache != nullptr ? cache->spacing() : 0)
        .walk(text);
  }
  // Raw: the whole line is one chunk, escape bytes and all.
  if (w.x >= w.right) return pen;
  const auto hidden = static_cast<std::size_t>(std::min<std::int64_t>(
      std::max<std::int64_t>(0, w.skip), static_cast<std::int64_t>(text.size())));
  const CodePage page = w.page;
  text.remove_prefix(bytesOfColumns(text, hidden, page));
  const auto room =
      static_cast<std::size_t>((w.right - w.x + w.charWidth - 1) / w.charWidth);
  text = text.substr(0, bytesOfColumns(text, room, page));
  if (!text.empty()) sink.drawChunk(text, pen, w.x);
  return pen;
}

}  // namespace kesh
