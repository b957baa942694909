// The lines of a loaded log and their attribute words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "document/escape_codes.h"
#include "document/pod_array.h"

namespace kesh {

// The line attribute word, one per line:
//   bit 31      bold of the colour state at the start of the line
//   bits 28-30  colour number of that state
//   bits 0-27   time in ms at which the line starts, from the start of the log
// It is formed as (low four bits of bold * 8 + colour) << 28, plus the time,
// in 32-bit arithmetic: an out-of-range state wraps into the four bits, and
// a time of 2^28 ms or more carries into them.
namespace line_word {
inline constexpr int kStateShift = 28;
inline constexpr std::uint32_t kTimeMask = 0x0FFF'FFFFu;
inline constexpr std::uint32_t kBoldBit = 0x8000'0000u;
inline constexpr std::uint32_t kColorMask = 0x7000'0000u;
inline constexpr std::uint32_t kStateMask = 0xF000'0000u;

// The colour state's four bits, in place.
constexpr std::uint32_t StateBits(ColorState state) {
  const auto code = static_cast<std::uint32_t>(state.bold) * 8u +
                    static_cast<std::uint32_t>(state.color);
  return (code & 0xFu) << kStateShift;
}

constexpr std::uint32_t Make(ColorState state, std::uint32_t timeMs) {
  return StateBits(state) + timeMs;
}

constexpr std::uint32_t TimeOf(std::uint32_t word) { return word & kTimeMask; }

constexpr ColorState StateOf(std::uint32_t word) {
  return {static_cast<std::int32_t>(word >> 31),
          static_cast<std::int32_t>((word & kColorMask) >> kStateShift)};
}

// Line 0 starts in the default state at time 0.
inline constexpr std::uint32_t kFirstLine = Make(ColorState{0, 7}, 0);
}  // namespace line_word

// One contiguous buffer holding every line followed by CR LF, the offset at
// which each line starts, and one attribute word per line. A line is a view
// into the buffer: there is no string per line, and the buffer is exactly
// what Save writes and what a regular expression searches.
class LogLineList {
 public:
  // Takes a buffer in which line i occupies [starts[i], starts[i + 1] - 2)
  // and is followed by CR LF; starts holds one entry per line plus the
  // buffer's size. The words are left for the line index to fill.
  void Assign(PodArray<char>&& bytes, PodArray<std::uint64_t>&& starts) {
    bytes_ = std::move(bytes);
    starts_ = std::move(starts);
    words_ = PodArray<std::uint32_t>();
    words_.resize(Count());
  }

  // The same, with the words already computed.
  void Assign(PodArray<char>&& bytes, PodArray<std::uint64_t>&& starts,
              PodArray<std::uint32_t>&& words) {
    bytes_ = std::move(bytes);
    starts_ = std::move(starts);
    words_ = std::move(words);
  }

  void Clear() { Assign(PodArray<char>(), PodArray<std::uint64_t>()); }

  // Keeps lines [first, last) with their words and drops the others; the
  // memory they took is given back.
  void KeepLines(std::size_t first, std::size_t last) {
    const std::uint64_t from = starts_[first];
    const std::uint64_t to = starts_[last];
    const std::size_t count = last - first;
    if (from > 0) std::memmove(bytes_.data(), bytes_.data() + from, to - from);
    bytes_.resize(to - from);
    bytes_.shrink_to_fit();
    for (std::size_t i = 0; i <= count; ++i) starts_[i] = starts_[first + i] - from;
    starts_.resize(count + 1);
    starts_.shrink_to_fit();
    if (first > 0)
      std::memmove(words_.data(), words_.data() + first, count * sizeof(std::uint32_t));
    words_.resize(count);
    words_.shrink_to_fit();
  }

  // For rewriting the lines in place: the bytes and the starts may be
  // changed as long as every line stays followed by CR LF; ResizeBytes then
  // cuts the buffer at the new end, which the caller puts in the last start.
  char* MutableBytes() { return bytes_.data(); }
  std::uint64_t* MutableStarts() { return starts_.data(); }
  void ResizeBytes(std::size_t size) {
    bytes_.resize(size);
    bytes_.shrink_to_fit();
  }

  std::size_t Count() const { return starts_.empty() ? 0 : starts_.size() - 1; }

  // The line's text without its CR LF.
  std::string_view Line(std::size_t lineIndex) const {
    const std::uint64_t begin = starts_[lineIndex];
    return {bytes_.data() + begin,
            static_cast<std::size_t>(starts_[lineIndex + 1] - begin - 2)};
  }

  std::uint32_t Word(std::size_t lineIndex) const { return words_[lineIndex]; }

  // Every line followed by CR LF: the log as saved.
  std::string_view Bytes() const { return {bytes_.data(), bytes_.size()}; }

  const std::uint64_t* Starts() const { return starts_.data(); }
  std::uint32_t* Words() { return words_.data(); }
  const std::uint32_t* Words() const { return words_.data(); }

 private:
  PodArray<char> bytes_;
  PodArray<std::uint64_t> starts_;
  PodArray<std::uint32_t> words_;
};

}  // namespace kesh
