// The walk drawLine makes along one line, without Qt: cutting chunks,
// interpreting their sequences, hiding the columns left of the view and
// following the colour sequences past its right edge. A cache remembers
// where the walk of a long line reaches a given column, so scrolling far to
// the right of it costs only the cells shown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "document/code_page.h"
#include "document/palette.h"
#include "document/terminal_codes.h"

namespace kesh {

// The walk hands each chunk's visible bytes to a sink, which draws them and
// says how wide they came out.
class ChunkSink {
 public:
  virtual ~ChunkSink() = default;
  // Draws bytes at x in colour pen; returns the drawn width in pixels.
  virtual int drawChunk(std::string_view bytes, ColorValue pen, int x) = 0;
  // The same in the look of a terminal style: the background filled where
  // it is not the pane's, underline and strike as lines.
  virtual int drawStyled(std::string_view bytes, const CellLook& look, int x) {
    return drawChunk(bytes, look.fg, x);
  }
};

struct LineWindow {
  std::int64_t skip = 0;  // columns hidden at the left: leftColumn - 1
  int x = 0;              // where the line starts
  int right = 0;          // drawing stops once x reaches it
  int charWidth = 1;
  // In a multi-byte page (UTF-8, GBK, Big5) columns are characters, not bytes.
  CodePage page = CodePage::kWindows1251;
};

// What the colour sequences of a stretch of line do to the pen and to
// sgrLastBold, whatever they were before it: the pen follows the last colour
// sequence, its bold comes from the last sequence that sets one (a two-byte
// text such as "32" keeps the bold it finds).
struct SgrTrace {
  std::optional<std::int32_t> bold;    // the bold the last setting sequence set
  std::optional<std::int32_t> colour;  // the colour number of the last sequence

  std::int32_t boldOr(std::int32_t boldBefore) const { return bold.value_or(boldBefore); }
  ColorValue pen(ColorValue penBefore, std::int32_t boldBefore,
                 const Palette& palette) const {
    return colour ? palette.colorOf({boldOr(boldBefore), *colour}) : penBefore;
  }
};

// Where the walks of long lines got to. Walking a line of many megabytes to
// the column at the left of the view costs a pass over it; the cache keeps,
// every few kilobytes of the line, a point from which a later walk may start
// instead, and what the whole line does to the pen and the bold, so the part
// past the right edge need not be read again.
//
// A line is known by where its bytes are and how many there are. The owner
// clears the cache whenever lines may change in place or a buffer may be
// reused: on loading a log and after any edit of the lines.
class LineWalkCache {
 public:
  // A point of the walk outside raw mode at which no chunk is open: offset
  // is a byte of the stored line (not of its stripped copy) where a chunk's
  // text or sequence begins, column the number of columns before it.
  struct Checkpoint {
    std::size_t offset = 0;
    std::int64_t column = 0;
    SgrTrace trace;  // of the line before offset
  };
  struct Entry {
    std::vector<Checkpoint> checkpoints;  // in order of offset and of column
    std::optional<SgrTrace> whole;        // of the whole line, once walked to its end
    std::uint64_t lastUse = 0;
  };

  // Shorter lines are walked in full: the walk costs less than the bookkeeping.
  static constexpr std::size_t kMinLength = 64 * 1024;
  // Bytes of line between checkpoints: the most a cached walk reads before
  // the first visible column, and after the last, looking for marks.
  static constexpr std::size_t kSpacing = 8 * 1024;
  // Lines remembered; the one used longest ago makes room for a new one.
  static constexpr std::size_t kMaxLines = 256;

  LineWalkCache() = default;
  // Tiny values put checkpoints everywhere, which is what tests want.
  LineWalkCache(std::size_t minLength, std::size_t spacing)
      : minLength_(minLength), spacing_(spacing < 1 ? 1 : spacing) {}

  // The entry of a line, made empty if it is new; nullptr for a short line.
  Entry* find(std::string_view line);
  void clear() { lines_.clear(); }
  std::size_t lineCount() const { return lines_.size(); }
  std::size_t spacing() const { return spacing_; }

 private:
  struct Key {
    const char* data;
    std::size_t size;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const {
      return std::hash<const char*>()(key.data) ^ (key.size * 0x9E3779B97F4A7C15ull);
    }
  };
  std::size_t minLength_ = kMinLength;
  std::size_t spacing_ = kSpacing;
  std::unordered_map<Key, Entry, KeyHash> lines_;
  std::uint64_t uses_ = 0;
};

// Walks text as drawLine does and returns the pen colour the line ends in.
// With a cache a long line is walked from its nearest checkpoint; the
// result is the same either way.
ColorValue walkLine(std::string_view text, bool rawMode, const LineWindow& window,
                    ColorValue pen, const Palette& palette, SgrReader& sgr,
                    ChunkSink& sink, std::string& scratch,
                    LineWalkCache* cache = nullptr);

}  // namespace kesh
