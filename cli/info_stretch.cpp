#include "cli/info_stretch.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KESH_POPCNT_WALK 1
#endif

#include "cli/info_blocks.h"
#include "document/code_page.h"
#include "document/escape_codes.h"
#include "document/log_document.h"
#include "document/shown_text.h"
#include "document/terminal_codes.h"

namespace kesh_cli {

namespace {

// A place now and then for detection to read the text from.
constexpr std::uint64_t kPlaceBytes = std::uint64_t{1} << 20;

// Counts a line's place in the loader's text, and a place now and then.
inline void addText(StretchFigures& into, std::uint64_t offset, std::size_t size) {
  if (into.places.empty() || into.textBytes - into.places.back().text >= kPlaceBytes)
    into.places.push_back({offset, into.textBytes});
  into.textBytes += size + 2;
  ++into.lines;
}

// Reads one stretch's lines into its figures, each line on its own.
class StretchReader {
 public:
  explicit StretchReader(const LogReading& reading)
      : terminal_(reading.dialect == kesh::Dialect::kAnsi),
        multiByte_(kesh::isMultiByte(reading.page)),
        reading_(reading) {}

  void add(StretchFigures& into, const RawLine& line) {
    const std::string_view text = line.text;
    // A line without ESC is its own clean text in either reading.
    const kesh::LineFacts facts = [&] {
      if (line.escapesKnown && line.escapes->count == 0) {
        kesh::LineFacts plain;
        plain.cleanLength = text.size();
        return plain;
      }
      if (terminal_) return kesh::scanTermLine(text, effect_, scratch_);
      // info counts no colour state.
      return line.escapesKnown ? kesh::scanLine(text, *line.escapes, scratch_, false)
                               : kesh::scanLine(text, scratch_);
    }();
    if (line.offset == 0) {
      into.firstDelayMs = facts.delayMs;
      into.startTimeMs = kesh::headerTimeMs(text);
    } else {
      into.timeMs += facts.delayMs;
    }
    kesh::addLineStats(into.stats, text, facts);
    if (multiByte_) addCharWidths(into, text);
    into.lone = into.lone || line.breakBytes == 1;
    into.unended = line.breakBytes == 0;
    addText(into, line.offset, text.size());
  }

 private:
  // Widths in characters, as the document counts them in such a page.
  void addCharWidths(StretchFigures& into, std::string_view line) {
    const std::size_t chars = kesh::countColumns(line, reading_.page);
    into.rawChars = std::max(into.rawChars, chars);
    // The shown text of a line has no more characters than its bytes and
    // blanks: most lines need not be stripped to see they are not the widest.
    if (line.find(kesh::kEsc) == std::string_view::npos) {
      into.cleanChars = std::max(into.cleanChars, chars);
      return;
    }
    withoutMarks_.clear();
    kesh::stripRmaTo(line, withoutMarks_);
    if (static_cast<std::int64_t>(line.size()) +
            kesh::shownBlanks(withoutMarks_, reading_.dialect) <=
        static_cast<std::int64_t>(into.cleanChars))
      return;
    shown_.clear();
    kesh::appendShownText(withoutMarks_, shown_, reading_.dialect);
    into.cleanChars =
        std::max(into.cleanChars, kesh::countColumns(shown_, reading_.page));
  }

  bool terminal_;
  bool multiByte_;
  LogReading reading_;
  kesh::SgrEffect effect_;
  std::string scratch_;
  std::string withoutMarks_;
  std::string shown_;
};

// What the walk reads of block i of a batch.
struct Derived {
  const Batch& s;
  std::size_t i;
  std::uint64_t breaks() const { return s.breaks[i]; }
  std::uint64_t cr() const { return s.cr[i]; }
  std::uint64_t ends() const { return s.cr[i] | s.lf[i]; }  // a CR or LF
  std::uint64_t cut() const { return s.cut[i]; }
  std::uint64_t markCut() const { return s.markCut[i]; }
  std::uint64_t firstMarks() const { return s.firstMarks[i]; }
  std::uint64_t touch() const { return s.touch[i]; }
  std::uint64_t forward() const { return s.forwardEnds[i]; }
  std::uint64_t special() const { return s.special[i]; }
};

// The delay of the usual mark at p (at most eight digits, then 'm'), whose
// twelve bytes may all be read; false when it is not the usual mark.
inline bool usualDelay(const char* p, std::uint32_t& delay) {
  std::uint64_t v;
  std::memcpy(&v, p + 3, 8);
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  // A byte that is no digit leaves a byte of its own nonzero.
  const std::uint64_t low = v & (0x0F * kOnes);
  const std::uint64_t other =
      ((v & (0xF0 * kOnes)) ^ (0x30 * kOnes)) | ((low + 6 * kOnes) & (0x10 * kOnes));
  const std::uint64_t nonzero = ((other & (0x7F * kOnes)) + 0x7F * kOnes) | other;
  const std::uint64_t ended =
      nonzero & (0x80 * kOnes);  // a high bit a byte that is no digit
  const std::size_t digits =
      ended == 0 ? 8 : static_cast<std::size_t>(__builtin_ctzll(ended)) / 8;
  if (digits == 0 || p[3 + digits] != 'm') return false;
  // The digits to the top of the word, zeros before them; then put
  // together two, four and eight at a time.
  std::uint64_t x = low << (8 * (8 - digits));
  x = (x * 10 + (x >> 8)) & 0x00FF00FF00FF00FFull;
  x = (x * 100 + (x >> 16)) & 0x0000FFFF0000FFFFull;
  x = (x * 10000 + (x >> 32)) & 0xFFFFFFFFull;
  delay = static_cast<std::uint32_t>(x);
  return true;
}

// The delay of the mark at q of bytes[0, n) as the line index reads it,
// from at most twelve bytes up to the line's end.
std::uint32_t markDelaySlowly(const char* bytes, std::size_t n, std::size_t q) {
  std::size_t room = 3;
  while (room < 12 && q + room < n && bytes[q + room] != '\r' && bytes[q + room] != '\n')
    ++room;
  return kesh::lineMarkDelay(std::string_view(bytes + q, room));
}

inline std::uint32_t markDelay(const char* bytes, std::size_t n, std::size_t q) {
  std::uint32_t delay = 0;
  if (q + 12 <= n && usualDelay(bytes + q, delay)) return delay;
  return markDelaySlowly(bytes, n, q);
}

// What the cursor-forward sequences whose last byte ('C') is at each bit of
// ends, from x on, draw. Each is ESC '[' and its parameter bytes before it.
std::size_t forwardBlanks(const char* bytes, std::uint64_t ends, std::size_t x) {
  std::size_t blanks = 0;
  for (; ends != 0; ends &= ends - 1) {
    const std::size_t end = x + static_cast<std::size_t>(__builtin_ctzll(ends));
    // Its '[' is at most nine bytes before, and its ESC before that. (A file
    // cut short while it is read turns the bytes to zeros under the masks:
    // the look goes no further.)
    std::size_t q = end - 1;
    while (q > 0 && end - q < 10 && bytes[q] != '[') --q;
    if (q == 0 || bytes[q] != '[') continue;
    const std::string_view sequence(bytes + q - 1, end - q + 2);
    blanks +=
        static_cast<std::size_t>(kesh::cursorForwardBlanks(sequence, 0, sequence.size()));
  }
  return blanks;
}

template <bool kPopcount>
__attribute__((always_inline)) inline std::size_t bitCount(std::uint64_t bits) {
  if constexpr (kPopcount)
    return static_cast<std::size_t>(__builtin_popcountll(bits));
  else
    return kesh::bitsIn(bits);
}

// A stretch's lines in a single-byte page, read from what the blocks of 64
// bytes tell (derive). In the Kesh reading, wherever the codes stand apart
// that is what the line index counts; a line where they may not (an ESC
// that is the last byte of a sequence, an ESC just before a mark, a run of
// nine parameter bytes) is read on its own as the index reads it. In the
// terminal reading every line with an ESC is. Most
// blocks are read whole: only the line that ends first in them is looked
// at on its own.
class MaskWalk {
 public:
  MaskWalk(std::uint64_t to, StretchFigures& into, kesh::Dialect dialect, bool baseline)
      : to_(to),
        into_(into),
        terminal_(dialect == kesh::Dialect::kAnsi),
        baseline_(baseline) {}
  ~MaskWalk() {
    constexpr std::size_t kMax = 0x7FFFFFFF;
    kesh::LineIndexStats& stats = into_.stats;
    stats.maxRawWidth = std::max(stats.maxRawWidth,
                                 static_cast<std::int32_t>(std::min(sums_.maxRaw, kMax)));
    stats.maxCleanWidth = std::max(
        stats.maxCleanWidth, static_cast<std::int32_t>(std::min(sums_.maxClean, kMax)));
    stats.totalBytes += static_cast<std::int64_t>(sums_.textBytes);
    stats.rmaBytes += static_cast<std::int64_t>(sums_.rma);
    stats.ansiBytes += static_cast<std::int64_t>(sums_.ansi);
    into_.timeMs += sums_.timeMs;
    into_.lines += sums_.lines;
    into_.textBytes += sums_.textBytes;
    into_.lone = into_.lone || sums_.loneBreaks > 0;
  }

  WalkStep walk(const char* p, std::size_t n, std::uint64_t origin, bool last);
  std::size_t lineStart() const { return ls_; }

 private:
  static constexpr std::size_t kBatch = Batch::kBlocks;

  // The figures of the lines read so far (but the first line's header and
  // delay, and the places, which go straight into the figures).
  struct Sums {
    std::size_t lines = 0;
    std::uint64_t textBytes = 0;
    std::uint64_t timeMs = 0;
    std::uint64_t rma = 0;
    std::uint64_t ansi = 0;
    std::size_t maxRaw = 0;
    std::size_t maxClean = 0;
    std::size_t loneBreaks = 0;  // lines ending in a lone CR or LF
  };

  // The line being read.
  struct Line {
    std::size_t start = 0;
    std::size_t rma = 0;      // bytes of its marks so far
    std::size_t removed = 0;  // of its marks and colour sequences
    std::size_t blanks = 0;   // what its cursor-forward sequences draw
    bool touching = false;    // its codes may touch one another
    std::uint32_t delay = 0;  // what its first mark gives
  };

  template <bool kPopcount>
  WalkStep walkBlocks(const char* p, std::size_t n, std::uint64_t origin, bool last);
  // The window being read.
  struct Window {
    const char* p;
    std::size_t n;
    std::uint64_t origin;
    bool last;
    std::size_t stop;  // the walk is done once a line ends at or past here
    // A block from here on is not read whole: the two bytes after it, or
    // the stop, may be past it.
    std::size_t wholeEnd;
  };

  template <bool kPopcount>
  bool readWhole(const Window& w, const Derived& d, std::size_t x, Line& line,
                 Sums& sums);
  template <bool kPopcount>
  WalkStep readLines(const Window& w, const Derived& d, std::size_t x, Line& line,
                     Sums& sums);
  template <bool kPopcount>
  static void addBits(const Window& w, Line& line, const Derived& d, std::uint64_t bits,
                      std::size_t x);
  void endLine(const Window& w, Line& line, std::size_t end, unsigned breakBytes,
               Sums& sums);
  WalkStep walkCounting(const char* p, std::size_t n, std::uint64_t origin, bool last);
  WalkStep walkPlain(const char* p, std::size_t n, std::uint64_t origin, bool last);
  void readBlocks(const char* p, std::size_t first, std::size_t count, Carries& carries);
  std::uint32_t firstOrPlace(std::uint64_t offset, std::string_view text,
                             std::uint32_t delay, std::uint64_t textBytes);

  std::uint64_t to_;
  StretchFigures& into_;
  bool terminal_;  // the codes are read as a terminal reads them
  bool baseline_;  // no instructions past the baseline's
  Sums sums_;
  kesh::SgrEffect effect_;
  std::string scratch_;
  std::uint64_t nextPlace_ = 0;    // no place before the text reaches this
  std::size_t ls_ = 0;             // where the line the window ends in starts
  std::size_t direct_ = 0;         // blocks whose bytes, and two more, are in the window
  alignas(32) char tail_[3 * 64];  // the blocks after them, zeros past the window's end
  Batch batch_{};
};

WalkStep MaskWalk::walk(const char* p, std::size_t n, std::uint64_t origin, bool last) {
#if defined(KESH_POPCNT_WALK)
  static const bool popcount = __builtin_cpu_supports("popcnt") &&
                               __builtin_cpu_supports("bmi") &&
                               __builtin_cpu_supports("bmi2");
  if (popcount && !baseline_) return walkCounting(p, n, origin, last);
#endif
  return walkPlain(p, n, origin, last);
}

// The bits of the window's blocks [first, first + count) and what they
// tell, into batch_ from [1] on.
void MaskWalk::readBlocks(const char* p, std::size_t first, std::size_t count,
                          Carries& carries) {
  Batch& s = batch_;
  if (first == 0) {
    s.cr[0] = s.lf[0] = s.esc[0] = s.colour[0] = s.mark[0] = s.param[0] = s.forward[0] =
        0;
  } else {
    // The last block of the batch before.
    s.cr[0] = s.cr[kBatch];
    s.lf[0] = s.lf[kBatch];
    s.esc[0] = s.esc[kBatch];
    s.colour[0] = s.colour[kBatch];
    s.mark[0] = s.mark[kBatch];
    s.param[0] = s.param[kBatch];
    s.forward[0] = s.forward[kBatch];
  }
  std::size_t at = 1;
  std::size_t left = count;
  const auto read = [&](const char* from, std::size_t blocks) {
    if (terminal_)
      escapesOnly(from, blocks, s, at, baseline_);
    else
      classify(from, blocks, s, at, carries, baseline_);
    at += blocks;
  };
  if (first < direct_) {
    const std::size_t direct = std::min(left, direct_ - first);
    read(p + 64 * first, direct);
    first += direct;
    left -= direct;
  }
  if (left > 0) read(tail_ + 64 * (first - direct_), left);
  if (!terminal_) derive(s, count, baseline_);
}

// The log's first line tells its header time and keeps its delay apart;
// now and then a line is a place for detection to read the text from.
// The log's first line tells its header time and keeps its delay apart;
// now and then a line is a place for detection to read the text from.
// Returns what the line adds to the time.
std::uint32_t MaskWalk::firstOrPlace(std::uint64_t offset, std::string_view text,
                                     std::uint32_t delay, std::uint64_t textBytes) {
  if (textBytes >= nextPlace_) {
    into_.places.push_back({offset, textBytes});
    nextPlace_ = textBytes + kPlaceBytes;
  }
  if (offset != 0) return delay;
  into_.firstDelayMs = delay;
  into_.startTimeMs = kesh::headerTimeMs(text);
  return 0;
}

// Reads a line's last bytes' codes, where they may touch or draw blanks.
// Adds what a block's bits from x on tell of a line's codes.
template <bool kPopcount>
__attribute__((always_inline)) inline void MaskWalk::addBits(const Window& w, Line& line,
                                                             const Derived& d,
                                                             std::uint64_t bits,
                                                             std::size_t x) {
  const char* p = w.p;
  const std::size_t n = w.n;
  line.rma += bitCount<kPopcount>(d.markCut() & bits);
  line.removed += bitCount<kPopcount>(d.cut() & bits);
  if ((d.firstMarks() & bits) != 0)
    line.delay = markDelay(
        p, n, x + static_cast<std::size_t>(__builtin_ctzll(d.firstMarks() & bits)));
  if ((d.special() & bits) == 0) return;
  line.touching = line.touching || (d.touch() & bits) != 0;
  if ((d.forward() & bits) != 0) line.blanks += forwardBlanks(p, d.forward() & bits, x);
}

__attribute__((always_inline)) inline void MaskWalk::endLine(const Window& w, Line& line,
                                                             std::size_t end,
                                                             unsigned breakBytes,
                                                             Sums& sums) {
  const char* p = w.p;
  const std::uint64_t origin = w.origin;
  const std::size_t size = end - line.start;
  std::size_t clean = size - line.removed + line.blanks;
  if (line.touching) {
    const std::string_view text(p + line.start, size);
    const kesh::LineFacts facts = terminal_ ? kesh::scanTermLine(text, effect_, scratch_)
                                            : kesh::scanLine(text, scratch_);
    line.delay = facts.delayMs;
    clean = facts.cleanLength;
    line.rma = facts.rmaBytes;
    line.removed = facts.rmaBytes + facts.ansiBytes;
  }
  if (sums.textBytes >= nextPlace_ || origin + line.start == 0)
    sums.timeMs +=
        firstOrPlace(origin + line.start, std::string_view(p + line.start, size),
                     line.delay, sums.textBytes);
  else
    sums.timeMs += line.delay;
  sums.maxRaw = std::max(sums.maxRaw, size);
  sums.maxClean = std::max(sums.maxClean, clean);
  sums.rma += line.rma;
  sums.ansi += line.removed - line.rma;
  sums.textBytes += size + 2;
  ++sums.lines;
  sums.loneBreaks += breakBytes & 1;
  line = Line{end + breakBytes};
}

// Most blocks: the line read so far ends at the block's first break, the
// lines after it end in the block too, and none of them is more than a sum
// of masks. Only the first can be the widest, unless the bytes of all the
// others are fewer than the widest's. False when the block is not such.
template <bool kPopcount>
__attribute__((always_inline)) inline bool MaskWalk::readWhole(const Window& w,
                                                               const Derived& d,
                                                               std::size_t x, Line& line,
                                                               Sums& sums) {
  const char* p = w.p;
  const auto f = static_cast<std::size_t>(__builtin_ctzll(d.breaks()));
  const std::uint64_t toFirst = (std::uint64_t{2} << f) - 1;
  const auto l = static_cast<std::size_t>(63 - __builtin_clzll(d.breaks()));
  const std::uint64_t toLast = (std::uint64_t{2} << l) - 1;
  const std::uint64_t between = toLast & ~toFirst;
  const std::size_t text = l - f - bitCount<kPopcount>(d.ends() & between);
  if (x >= w.wholeEnd || (d.special() & ~toFirst) != 0 ||
      text > std::min(sums.maxRaw, sums.maxClean) ||
      sums.textBytes + (x + 64 - line.start) + 3 * 64 >= nextPlace_)
    return false;
  addBits<kPopcount>(w, line, d, toFirst, x);
  endLine(w, line, x + f, 1 + (p[x + f] == '\r' && p[x + f + 1] == '\n'), sums);
  std::uint64_t after = ~toFirst;
  if (between != 0) {
    const std::uint64_t rest = d.breaks() & between;
    const std::size_t lines = bitCount<kPopcount>(rest);
    const std::size_t rma = bitCount<kPopcount>(d.markCut() & between);
    const std::uint64_t pairs =
        (rest & d.cr() & (d.ends() & ~d.cr()) >> 1) |
        (rest & d.cr() & (p[x + 64] == '\n' ? std::uint64_t{1} << 63 : 0));
    for (std::uint64_t marks = d.firstMarks() & between; marks != 0; marks &= marks - 1)
      sums.timeMs +=
          markDelay(p, w.n, x + static_cast<std::size_t>(__builtin_ctzll(marks)));
    sums.lines += lines;
    sums.textBytes += text + 2 * lines;
    sums.rma += rma;
    sums.ansi += bitCount<kPopcount>(d.cut() & between) - rma;
    sums.loneBreaks += lines - bitCount<kPopcount>(pairs);
    line = Line{x + l + 1 + (p[x + l] == '\r' && p[x + l + 1] == '\n')};
    after = ~toLast;
  }
  addBits<kPopcount>(w, line, d, after, x);
  ls_ = line.start;
  return true;
}

// The block's lines one at a time. kOn: the walk goes on with the next
// block.
template <bool kPopcount>
__attribute__((always_inline)) inline WalkStep MaskWalk::readLines(
    const Window& w, const Derived& d, std::size_t x, Line& line, Sums& sums) {
  std::uint64_t before = 0;  // the block's bits of the lines already read
  for (std::uint64_t left = d.breaks(); left != 0; left &= left - 1) {
    const auto k = static_cast<std::size_t>(__builtin_ctzll(left));
    const std::size_t end = x + k;
    const std::uint64_t upTo = (std::uint64_t{2} << k) - 1;
    const std::uint64_t bits = upTo & ~before;
    before = upTo;
    unsigned breakBytes = 1;
    if (w.p[end] == '\r') {
      if (end + 1 < w.n)
        breakBytes += w.p[end + 1] == '\n' ? 1 : 0;
      else if (!w.last)
        return WalkStep::kMore;  // the byte after the CR is in the next window
    }
    addBits<kPopcount>(w, line, d, bits, x);
    endLine(w, line, end, breakBytes, sums);
    ls_ = line.start;
    if (line.start >= w.stop) return WalkStep::kDone;
  }
  addBits<kPopcount>(w, line, d, ~before, x);
  return WalkStep::kOn;
}

template <bool kPopcount>
__attribute__((always_inline)) inline WalkStep MaskWalk::walkBlocks(const char* p,
                                                                    std::size_t n,
                                                                    std::uint64_t origin,
                                                                    bool last) {
  // The figures are kept here while the lines are read, and kept whatever
  // way the walk ends.
  struct Kept {
    Sums& to;
    Sums sums;
    ~Kept() { to = sums; }
  } kept{sums_, sums_};
  Sums& sums = kept.sums;
  // The walk is done once a line ends at or past stop.
  const auto stop = static_cast<std::size_t>(
      std::min<std::uint64_t>(to_ - origin, last ? n : ~std::size_t{0}));
  const Window w{p,    n,    origin,
                 last, stop, std::min(n >= 66 ? n - 65 : 0, stop >= 66 ? stop - 66 : 0)};
  const std::size_t blocks = (n + 63) / 64;
  direct_ = n >= 66 ? (n - 66) / 64 + 1 : 0;
  std::memset(tail_, 0, sizeof tail_);
  std::memcpy(tail_, p + 64 * direct_, n - 64 * direct_);
  // The log's first line is read on its own: its header and delay are
  // the log's start.
  Line line;
  line.touching = origin == 0;
  ls_ = 0;
  Carries carries;
  for (std::size_t first = 0; first < blocks; first += kBatch) {
    const std::size_t count = std::min(kBatch, blocks - first);
    // First every block's codes, then the lines.
    readBlocks(p, first, count, carries);
    if (first + count == blocks && n % 64 != 0) {
      // Past the end of the file a sequence ends with the line.
      const std::uint64_t inWindow = (std::uint64_t{1} << (n % 64)) - 1;
      batch_.cut[count] &= inWindow;
      batch_.markCut[count] &= inWindow;
    }
    for (std::size_t b = 0; b < count; ++b) {
      const Derived d{batch_, 1 + b};
      const std::size_t x = 64 * (first + b);
      if (d.breaks() == 0) {
        addBits<kPopcount>(w, line, d, ~std::uint64_t{0}, x);
        continue;
      }
      if (readWhole<kPopcount>(w, d, x, line, sums)) continue;
      if (const WalkStep step = readLines<kPopcount>(w, d, x, line, sums);
          step != WalkStep::kOn)
        return step;
    }
  }
  if (!last) return WalkStep::kMore;
  if (line.start < n) {
    endLine(w, line, n, 0, sums);  // the last line, without a line break
    into_.unended = true;
  }
  return WalkStep::kDone;
}

#if defined(KESH_POPCNT_WALK)
__attribute__((target("popcnt,bmi,bmi2"))) WalkStep MaskWalk::walkCounting(
    const char* p, std::size_t n, std::uint64_t origin, bool last) {
  return walkBlocks<true>(p, n, origin, last);
}
#else
WalkStep MaskWalk::walkCounting(const char* p, std::size_t n, std::uint64_t origin,
                                bool last) {
  return walkBlocks<false>(p, n, origin, last);
}
#endif

WalkStep MaskWalk::walkPlain(const char* p, std::size_t n, std::uint64_t origin,
                             bool last) {
  return walkBlocks<false>(p, n, origin, last);
}

}  // namespace

StretchFigures stretchFiguresLineByLine(LogFile& file, std::uint64_t from,
                                        std::uint64_t to, std::size_t windowBytes,
                                        const LogReading& reading) {
  StretchFigures into;
  StretchReader reader(reading);
  forEachRawLine(file, from, to, windowBytes,
                 [&](const RawLine& line) { reader.add(into, line); });
  return into;
}

StretchFigures stretchFigures(LogFile& file, std::uint64_t from, std::uint64_t to,
                              std::size_t windowBytes, const LogReading& reading,
                              bool baseline) {
  if (kesh::isMultiByte(reading.page))
    return stretchFiguresLineByLine(file, from, to, windowBytes, reading);
  StretchFigures into;
  {
    MaskWalk walk(std::min(to, file.size()), into, reading.dialect, baseline);
    walkWindows(file, from, to, windowBytes, walk);
  }
  return into;
}

}  // namespace kesh_cli
