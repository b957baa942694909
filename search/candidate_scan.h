// Skipping ahead to the lines a plain search could hit. Stripping colour
// codes and timing marks only ever removes bytes, so a line whose shown text
// holds a word also holds, raw, every byte of that word: the lines without a
// word's rarest byte need not be looked at.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

namespace kesh {

// A set of byte values, with the scan that finds the next one in a buffer.
class ByteSet {
 public:
  void add(unsigned char byte);
  bool contains(unsigned char byte) const { return member_[byte]; }
  std::size_t size() const { return values_.size(); }

  // Offset of the first byte in data[from, to) that is in the set, or to.
  std::size_t next(const char* data, std::size_t from, std::size_t to) const;

 private:
  std::array<bool, 256> member_{};
  std::vector<unsigned char> values_;
};

// How often each byte value turns up in a few samples of text (a log's
// own bytes tell which letters are rare in it far better than any table).
using ByteCounts = std::array<std::size_t, 256>;
ByteCounts sampleByteCounts(std::string_view text);

// The bytes to look for so that no line holding one of the words is
// skipped: one byte of each word, the rarest by counts (with its other-case
// form, the byte that differs in bit 0x20, when case is ignored).
ByteSet rareBytes(const std::vector<std::string_view>& words, const ByteCounts& counts,
                  bool ignoreCase);

// The same for words given as the bytes each position may hold: every
// byte of the rarest position of each word.
using BytePositions = std::vector<std::array<bool, 256>>;
ByteSet rareBytes(const std::vector<const BytePositions*>& words,
                  const ByteCounts& counts);

}  // namespace kesh
