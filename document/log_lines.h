// The lines of a loaded log and their attribute words.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "document/escape_codes.h"
#include "document/packed_lines.h"
#include "document/pod_array.h"

namespace kesh {

// The line attribute word, one per line, 64 bits:
//   bit 59      bold of the colour state at the start of the line
//   bits 56-58  colour number of that state
//   bits 0-47   time in ms at which the line starts, from the start of the log
// The state's byte holds the low four bits of bold * 8 + colour, so an
// out-of-range state wraps into them. The time has a field of its own and can
// never reach the state: a time beyond the field (over eight thousand years)
// is stored as the largest it holds.
//
// In the terminal reading bits 48-63 hold instead the number of the style
// the line starts in, in the document's table of distinct styles, or
// kUnknownStyle for a log with more of them than the field holds.
namespace line_word {
inline constexpr int kStateShift = 56;
inline constexpr int kTimeBits = 48;
inline constexpr std::uint64_t kTimeMask = (std::uint64_t{1} << kTimeBits) - 1;
inline constexpr std::uint64_t kBoldBit = std::uint64_t{8} << kStateShift;
inline constexpr std::uint64_t kColorMask = std::uint64_t{7} << kStateShift;
inline constexpr std::uint64_t kStateMask = ~kTimeMask;
inline constexpr int kStyleShift = kTimeBits;
inline constexpr std::uint32_t kUnknownStyle = 0xFFFF;

constexpr std::uint32_t styleIdOf(std::uint64_t word) {
  return static_cast<std::uint32_t>(word >> kStyleShift);
}
// The style's number as the word's top 16 bits hold it.
constexpr std::uint16_t styleField(std::uint32_t id) {
  return static_cast<std::uint16_t>(id < kUnknownStyle ? id : kUnknownStyle);
}
constexpr std::uint64_t withStyleId(std::uint64_t word, std::uint32_t id) {
  return (word & kTimeMask) | (std::uint64_t{styleField(id)} << kStyleShift);
}

// The colour state's four bits, in place.
constexpr std::uint64_t stateBits(ColorState state) {
  const auto code =
      static_cast<std::uint64_t>(static_cast<std::uint32_t>(state.bold) * 8u +
                                 static_cast<std::uint32_t>(state.color));
  return (code & 0xFu) << kStateShift;
}

// A time as the word stores it.
constexpr std::uint64_t timeField(std::uint64_t timeMs) {
  return timeMs < kTimeMask ? timeMs : kTimeMask;
}

constexpr std::uint64_t make(ColorState state, std::uint64_t timeMs) {
  return stateBits(state) | timeField(timeMs);
}

constexpr std::int64_t timeOf(std::uint64_t word) {
  return static_cast<std::int64_t>(word & kTimeMask);
}

constexpr ColorState stateOf(std::uint64_t word) {
  return {static_cast<std::int32_t>((word & kBoldBit) >> (kStateShift + 3)),
          static_cast<std::int32_t>((word & kColorMask) >> kStateShift)};
}

// Line 0 starts in the default state at time 0.
inline constexpr std::uint64_t kFirstLine = make(ColorState{0, 7}, 0);
}  // namespace line_word

// One contiguous buffer holding every line followed by CR LF, the offset at
// which each line starts, and one attribute word per line. A line is a view
// into the buffer: there is no string per line, and the buffer is exactly
// what Save writes and what a regular expression searches. The starts and
// the words are packed (packed_lines.h): a few bytes a line, under two for
// empty lines.
class LogLineList {
 public:
  // Takes a buffer in which line i occupies [starts[i], starts[i + 1] - 2)
  // and is followed by CR LF; starts holds one entry per line plus the
  // buffer's size. The words are left for the line index to fill.
  void assign(PodArray<char>&& bytes, PackedStarts&& starts) {
    bytes_ = std::move(bytes);
    starts_ = std::move(starts);
    words_.resizeUnset(count());
  }

  // The same, with the words already computed.
  void assign(PodArray<char>&& bytes, PackedStarts&& starts, PackedWords&& words) {
    bytes_ = std::move(bytes);
    starts_ = std::move(starts);
    words_ = std::move(words);
  }

  void clear() { assign(PodArray<char>(), PackedStarts(), PackedWords()); }

  // Empties the list and hands its buffer and its starts over, for the next
  // piece of a log read a piece at a time to fill the same memory.
  void release(PodArray<char>& bytes, PackedStarts& starts) {
    bytes = std::move(bytes_);
    starts = std::move(starts_);
    clear();
  }

  // Keeps lines [first, last) with their words and drops the others; the
  // memory they took is given back.
  void keepLines(std::size_t first, std::size_t last) {
    const std::uint64_t from = starts_[first];
    const std::uint64_t to = starts_[last];
    const std::size_t count = last - first;
    // The text is not moved: a file's pages stay the file's.
    bytes_.eraseFront(from);
    bytes_.resize(to - from);
    bytes_.shrink_to_fit();
    PackedStarts starts;
    starts.reserve(count + 1);
    for (std::size_t i = 0; i <= count; ++i) starts.push_back(starts_[first + i] - from);
    starts_ = std::move(starts);
    PackedWords words;
    words.reserve(count);
    for (std::size_t i = 0; i < count; ++i) words.push_back(words_[first + i]);
    words_ = std::move(words);
  }

  // For rewriting the lines in place: the bytes and the starts may be
  // changed as long as every line stays followed by CR LF; resizeBytes then
  // cuts the buffer at the new end, which the caller puts in the last start.
  char* mutableBytes() { return bytes_.data(); }
  void resizeBytes(std::size_t size) {
    bytes_.resize(size);
    bytes_.shrink_to_fit();
  }
  // Puts new starts in, one per line plus the end (as assign takes them).
  void replaceStarts(PackedStarts&& starts) { starts_ = std::move(starts); }

  // Adds a line at the end, followed by CR LF, with its word. The buffer
  // grows by an eighth at a time, so that a log followed line by line is not
  // moved at every line.
  void appendLine(std::string_view text, std::uint64_t word) {
    if (starts_.empty()) starts_.push_back(0);
    const std::size_t need = bytes_.size() + text.size() + 2;
    if (need > bytes_.capacity())
      bytes_.reserve(std::max(need, bytes_.size() + bytes_.size() / 8 + 4096));
    bytes_.append(text.data(), text.size());
    bytes_.append("\r\n", 2);
    starts_.push_back(bytes_.size());
    words_.push_back(word);
  }

  // Room for the lines a followed log will gain, reserved once so that the
  // first of them does not move the whole buffer: only the pages written
  // become resident.
  void reserveForAppends() {
    bytes_.reserve(bytes_.size() + bytes_.size() / 8 + 65536);
    const std::size_t count = starts_.size() + starts_.size() / 8 + 1024;
    starts_.reserve(count);
    words_.reserve(count);
  }

  // Takes the last line away; its room is kept for the lines that follow.
  void dropLastLine() {
    const std::size_t lines = count();
    if (lines == 0) return;
    bytes_.resize(starts_[lines - 1]);
    starts_.truncate(lines);
    words_.truncate(lines - 1);
  }

  std::size_t count() const { return starts_.empty() ? 0 : starts_.size() - 1; }

  // The text is the file's pages where the file already held it (every line
  // followed by CR LF): nothing copied, nothing taken from memory but what
  // was changed since.
  bool textFromFile() const { return bytes_.fileBacked(); }
  // Makes the text independent of the file it is mapped from, which is about
  // to be rewritten in place; copyFd holds the same bytes (see
  // PodArray::detachFile). The text does not change.
  void detachText(int copyFd) const { bytes_.detachFile(copyFd); }
  // Makes the text the program's own, for rewriting it in place (no reader
  // may be at work): a copy in a scratch file when one can be written (see
  // ownedText), else in memory. Throws std::bad_alloc.
  void ownText();
  // Backs the text with the file fd, whose first bytes are exactly the
  // text (the log as just saved there): the pages an edit took go back.
  // The text does not move and does not change, so that readers go on;
  // false, changing nothing, when it cannot be done (a text that no longer
  // starts on a page, after Delete up, keeps its pages).
  bool remapText(int fd) const { return bytes_.remapFile(fd, bytes_.size()); }

  // The line's text without its CR LF.
  std::string_view line(std::size_t lineIndex) const {
    const std::uint64_t begin = starts_[lineIndex];
    return {bytes_.data() + begin,
            static_cast<std::size_t>(starts_[lineIndex + 1] - begin - 2)};
  }

  // Where the line starts in bytes(); start(count()) is the buffer's size.
  std::uint64_t start(std::size_t lineIndex) const { return starts_[lineIndex]; }

  // The first line in [lo, hi) that starts at or after offset, or hi.
  std::size_t firstStartingFrom(std::size_t lo, std::size_t hi, std::uint64_t offset) const {
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (starts_[mid] < offset)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  }
  // The first line in [lo, hi) that starts after offset, or hi.
  std::size_t firstStartingAfter(std::size_t lo, std::size_t hi, std::uint64_t offset) const {
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (starts_[mid] <= offset)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  }

  std::uint64_t word(std::size_t lineIndex) const { return words_[lineIndex]; }
  // Not from two threads at once; setWordTop may be, a line to each.
  void setWord(std::size_t lineIndex, std::uint64_t word) { words_.set(lineIndex, word); }
  void setWordTop(std::size_t lineIndex, std::uint16_t top) {
    words_.setTopBits(lineIndex, top);
  }
  PackedWords& packedWords() { return words_; }
  const PackedWords& packedWords() const { return words_; }
  const PackedStarts& packedStarts() const { return starts_; }

  // Every line followed by CR LF: the log as saved.
  std::string_view bytes() const { return {bytes_.data(), bytes_.size()}; }

 private:
  PodArray<char> bytes_;
  PackedStarts starts_;
  PackedWords words_;
};

}  // namespace kesh
