/*
 * Chooses a few byte values that a matching line has to contain, then finds the next place in a
 * buffer where one of them occurs. The counts from sampleByteCounts go into either rareBytes
 * overload, which returns a ByteSet whose next() does the scanning. The counts only steer the
 * choice: a poor sample makes the scan stop more often, but it cannot drop a word's byte from the
 * set. ByteSet holds its members twice, as a table for single lookups and as a list for filling
 * SSE2 registers, and add() keeps the two in step.
 */
#include "search/candidate_scan.h"

#include <cstdint>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kesh {

namespace {

constexpr unsigned char kCaseBit = 0x20;

std::size_t nextByTable(const std::array<bool, 256>& member, const char* data,
                        std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i)
    if (member[static_cast<unsigned char>(data[i])]) return i;
  return to;
}

#if defined(__SSE2__)
// N byte values compared 64 bytes at a time; the set's values repeat to fill
// N, so a set of any size up to N goes through the one loop.
template <std::size_t N>
std::size_t nextBySse2(const std::vector<unsigned char>& values,
                       const std::array<bool, 256>& member, const char* data,
                       std::size_t from, std::size_t to) {
  // Three values with N = 4 give needles v0, v1, v2, v0; the repeat changes no result. The list
  // must not be empty, or the modulo would divide by zero; next() returns before that.
  __m128i needles[N];
  for (std::size_t k = 0; k < N; ++k)
    needles[k] = _mm_set1_epi8(static_cast<char>(values[k % values.size()]));
  const auto hits16 = [&needles](const char* at) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    __m128i any = _mm_cmpeq_epi8(block, needles[0]);
    for (std::size_t k = 1; k < N; ++k)
      any = _mm_or_si128(any, _mm_cmpeq_epi8(block, needles[k]));
    return any;
  };
  std::size_t i = from;
  // Only whole 64-byte blocks inside the range are loaded. With from 0 and to 100, one block is
  // compared here and bytes 64 to 99 go through the table.
  for (; i + 64 <= to; i += 64) {
    const __m128i a = hits16(data + i);
    const __m128i b = hits16(data + i + 16);
    const __m128i c = hits16(data + i + 32);
    const __m128i d = hits16(data + i + 48);
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) == 0)
      continue;
    // Bit n of the mask stands for data[i + n]: a first hit at byte 5 of c gives bit 37. Widening
    // to 64 bits must come before the shifts by 32 and 48, and the test above guarantees the
    // non-zero mask that __builtin_ctzll needs.
    const std::uint64_t mask =
        static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(a))) |
        static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(b))) << 16 |
        static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(c))) << 32 |
        static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(d))) << 48;
    return i + static_cast<std::size_t>(__builtin_ctzll(mask));
  }
  return nextByTable(member, data, i, to);
}
#endif

}  // namespace

void ByteSet::add(unsigned char byte) {
  // Keeps values_ free of duplicates, so its size picks the smallest fitting needle count in
  // next().
  if (member_[byte]) return;
  member_[byte] = true;
  values_.push_back(byte);
}

std::size_t ByteSet::next(const char* data, std::size_t from, std::size_t to) const {
  if (values_.empty() || from >= to) return to;
#if defined(__SSE2__)
  if (values_.size() <= 2) return nextBySse2<2>(values_, member_, data, from, to);
  if (values_.size() <= 4) return nextBySse2<4>(values_, member_, data, from, to);
  if (values_.size() <= 8) return nextBySse2<8>(values_, member_, data, from, to);
#endif
  return nextByTable(member_, data, from, to);
}

ByteCounts sampleByteCounts(std::string_view text) {
  // Eight slices spread over the text; together at most 32 KiB.
  constexpr std::size_t kSlices = 8;
  constexpr std::size_t kSliceBytes = 4 * 1024;
  // Four tables taken in turn: a byte counted right after the same byte
  // would otherwise wait for that count to be stored.
  std::array<std::array<std::uint32_t, 256>, 4> tables{};
  const auto countSlice = [&tables](std::string_view slice) {
    const auto* p = reinterpret_cast<const unsigned char*>(slice.data());
    std::size_t i = 0;
    for (; i + 4 <= slice.size(); i += 4) {
      ++tables[0][p[i]];
      ++tables[1][p[i + 1]];
      ++tables[2][p[i + 2]];
      ++tables[3][p[i + 3]];
    }
    for (; i < slice.size(); ++i) ++tables[0][p[i]];
  };
  const auto counts = [&tables] {
    ByteCounts sums{};
    for (std::size_t b = 0; b < 256; ++b)
      sums[b] = std::size_t{tables[0][b]} + tables[1][b] + tables[2][b] + tables[3][b];
    return sums;
  };
  // Besides counting short texts whole, this keeps the subtraction below from wrapping around.
  if (text.size() <= kSlices * kSliceBytes) {
    countSlice(text);
    return counts();
  }
  // The first slice starts at 0 and the last ends within 6 bytes of the end. For 100,000 bytes the
  // step is 13,700, so the last slice covers 95,900 to 99,996. Past 32 KiB the step is at least
  // 4096, so slices don't overlap.
  const std::size_t step = (text.size() - kSliceBytes) / (kSlices - 1);
  for (std::size_t k = 0; k < kSlices; ++k)
    countSlice(text.substr(k * step, kSliceBytes));
  return counts();
}

ByteSet rareBytes(const std::vector<std::string_view>& words, const ByteCounts& counts,
                  bool ignoreCase) {
  ByteSet set;
  for (const std::string_view word : words) {
    unsigned char best = 0;
    std::size_t bestCount = std::numeric_limits<std::size_t>::max();
    for (const char c : word) {
      const auto byte = static_cast<unsigned char>(c);
      // For a byte that is no letter the partner is unrelated ('1', 0x31, gives 0x11); it only
      // adds stops to the scan.
      const auto other = static_cast<unsigned char>(byte ^ kCaseBit);
      const std::size_t count = counts[byte] + (ignoreCase ? counts[other] : 0);
      if (count < bestCount) {
        best = byte;
        bestCount = count;
      }
    }
    if (word.empty()) continue;
    set.add(best);
    if (ignoreCase) set.add(static_cast<unsigned char>(best ^ kCaseBit));
  }
  return set;
}

ByteSet rareBytes(const std::vector<const BytePositions*>& words,
                  const ByteCounts& counts) {
  ByteSet set;
  for (const BytePositions* word : words) {
    const std::array<bool, 256>* best = nullptr;
    std::size_t bestCount = std::numeric_limits<std::size_t>::max();
    for (const std::array<bool, 256>& position : *word) {
      // A position costs the sum of its bytes, since each of them stops the scan: counts 5 and 1
      // make 6, which beats a single byte counted 7 times.
      std::size_t count = 0;
      for (std::size_t b = 0; b < 256; ++b)
        if (position[b]) count += counts[b];
      if (count < bestCount) {
        best = &position;
        bestCount = count;
      }
    }
    if (best == nullptr) continue;
    // All bytes of the position are needed; leaving one out would skip lines that hold the word in
    // that form.
    for (std::size_t b = 0; b < 256; ++b)
      if ((*best)[b]) set.add(static_cast<unsigned char>(b));
  }
  return set;
}

}  // namespace kesh
