// The lines of a loaded log and their attribute words.
#pragma once

#include <cstddef>
#include <cstdint>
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
