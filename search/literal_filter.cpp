#include "search/literal_filter.h"

#include <cstdint>
#include <utility>

#include "document/escape_codes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kesh {

namespace {

bool isAsciiLetter(unsigned char c) { return (c | 0x20u) >= 'a' && (c | 0x20u) <= 'z'; }

}  // namespace

LiteralFilter::LiteralFilter(std::string literal, LiteralFold fold, bool rawMode,
                             const ByteCounts& counts)
    : literal_(std::move(literal)), fold_(fold) {
  const auto count = [&](std::size_t j) {
    const auto c = static_cast<unsigned char>(literal_[j]);
    return counts[c] + (foldsAt(c) ? counts[c ^ 0x20u] : 0) + 1;
  };
  // The pair seen least, going by the bytes' own counts.
  std::size_t rarest = 0;
  double fewest = -1;
  const std::size_t pairs = literal_.size() > 1 ? literal_.size() - 1 : 1;
  for (std::size_t j = 0; j < pairs; ++j) {
    const double seen = static_cast<double>(count(j)) *
                        static_cast<double>(j + 1 < literal_.size() ? count(j + 1) : 1);
    if (fewest < 0 || seen < fewest) {
      fewest = seen;
      rarest = j;
    }
  }
  const auto forms = [&](std::size_t j) {
    const auto c = static_cast<unsigned char>(literal_[j]);
    return std::array<unsigned char, 2>{
        c, foldsAt(c) ? static_cast<unsigned char>(c ^ 0x20u) : c};
  };
  first_ = forms(rarest);
  pairs_ = literal_.size() > 1;
  second_ = pairs_ ? forms(rarest + 1) : first_;
  for (std::size_t j = 0; j < pairs; ++j)
    if (same(static_cast<unsigned char>(literal_[j]), first_[0]) &&
        (!pairs_ || same(static_cast<unsigned char>(literal_[j + 1]), second_[0])))
      pairAt_.push_back(j);
  cuts_ = !rawMode && literal_.size() >= 2;
  for (std::size_t k = 1; cuts_ && k < literal_.size(); ++k) {
    for (const unsigned char c : forms(k - 1)) {
      if (endsPart_[c] && prefixEnds_[c].back() == k) continue;
      endsPart_[c] = true;
      prefixEnds_[c].push_back(k);
    }
  }
}

std::size_t LiteralFilter::next(std::string_view bytes, std::size_t from,
                                std::size_t to) const {
  const char* data = bytes.data();
  std::size_t i = from;
#if defined(__SSE2__)
  // 64 bytes at a time: where the pair stands and where the ESCs are, in
  // two masks, each gone through in order; the earlier of their first
  // confirmed stops is the answer. The pair's second byte is read one
  // byte on, so the block needs one byte more.
  const __m128i firstA = _mm_set1_epi8(static_cast<char>(first_[0]));
  const __m128i firstB = _mm_set1_epi8(static_cast<char>(first_[1]));
  const __m128i secondA = _mm_set1_epi8(static_cast<char>(second_[0]));
  const __m128i secondB = _mm_set1_epi8(static_cast<char>(second_[1]));
  const __m128i esc = _mm_set1_epi8(kEsc);
  const auto load = [data](std::size_t at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
  };
  const auto either = [](__m128i block, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_cmpeq_epi8(block, a), _mm_cmpeq_epi8(block, b));
  };
  for (; i + 64 <= to && i + 65 <= bytes.size(); i += 64) {
    std::uint64_t pairMask = 0;
    std::uint64_t escMask = 0;
    for (std::size_t q = 0; q < 64; q += 16) {
      const __m128i block = load(i + q);
      __m128i pair = either(block, firstA, firstB);
      if (pairs_) pair = _mm_and_si128(pair, either(load(i + q + 1), secondA, secondB));
      pairMask |=
          static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(pair))) << q;
      escMask |= static_cast<std::uint64_t>(
                     static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, esc))))
                 << q;
    }
    if (!cuts_) escMask = 0;
    if ((pairMask | escMask) == 0) continue;
    unsigned stop = 64;
    for (; pairMask != 0; pairMask &= pairMask - 1) {
      const auto bit = static_cast<unsigned>(__builtin_ctzll(pairMask));
      if (holdsLiteral(bytes, i + bit)) {
        stop = bit;
        break;
      }
    }
    if (stop < 64) escMask &= (std::uint64_t{1} << stop) - 1;
    for (; escMask != 0; escMask &= escMask - 1) {
      const auto bit = static_cast<unsigned>(__builtin_ctzll(escMask));
      if (cutAt(bytes, i + bit)) {
        stop = bit;
        break;
      }
    }
    if (stop < 64) return i + stop;
  }
#endif
  for (; i < to; ++i) {
    const auto c = static_cast<unsigned char>(data[i]);
    if (((c == first_[0] || c == first_[1]) && holdsLiteral(bytes, i)) ||
        (cuts_ && c == kEsc && cutAt(bytes, i)))
      return i;
  }
  return to;
}

bool LiteralFilter::foldsAt(unsigned char c) const {
  switch (fold_) {
    case LiteralFold::kExact:
      return false;
    case LiteralFold::kAsciiLetters:
      return isAsciiLetter(c);
    case LiteralFold::kBit0x20:
      return true;
  }
  return false;
}

bool LiteralFilter::equal(const char* text, std::size_t n) const {
  for (std::size_t i = 0; i < n; ++i)
    if (!same(static_cast<unsigned char>(text[i]),
              static_cast<unsigned char>(literal_[i])))
      return false;
  return true;
}

// Whether the literal stands in bytes with its chosen pair at stop.
bool LiteralFilter::holdsLiteral(std::string_view bytes, std::size_t stop) const {
  for (const std::size_t j : pairAt_)
    if (j <= stop && stop - j + literal_.size() <= bytes.size() &&
        equal(bytes.data() + stop - j, literal_.size()))
      return true;
  return false;
}

// Whether a first part of the literal ends right before the ESC at esc.
bool LiteralFilter::cutAt(std::string_view bytes, std::size_t esc) const {
  if (esc == 0) return false;
  const auto before = static_cast<unsigned char>(bytes[esc - 1]);
  if (!endsPart_[before]) return false;
  for (const std::size_t k : prefixEnds_[before])
    if (k <= esc && equal(bytes.data() + esc - k, k)) return true;
  return false;
}

}  // namespace kesh
