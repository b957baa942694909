/*
 * Finds a byte pattern in a text, either exactly or with bit 0x20 ignored. Both searches first
 * have the start position turned into a 0-based offset and checked, then return the match offset
 * plus one, which leaves 0 free to mean no match. The loose search tests the first byte of the
 * pattern before it compares the rest.
 */
#include "document/substring_search.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kesh {

namespace {

constexpr unsigned char kCaseBit = 0x20;

inline unsigned char fold(char c) {
  return static_cast<unsigned char>(static_cast<unsigned char>(c) & ~kCaseBit);
}

// 0-based first candidate offset, or false when no match can begin there.
inline bool firstOffset(std::string_view source, std::string_view pattern,
                        std::size_t startPos, std::size_t& from) {
  // The size test must come before the subtraction below, which would wrap for a pattern longer
  // than the source.
  if (pattern.empty() || pattern.size() > source.size()) return false;
  from = startPos == 0 ? 0 : startPos - 1;
  return from <= source.size() - pattern.size();
}

}  // namespace

std::size_t findFrom(std::string_view source, std::string_view pattern,
                     std::size_t startPos) {
  std::size_t from = 0;
  if (!firstOffset(source, pattern, startPos, from)) return 0;
  const std::size_t q = source.find(pattern, from);
  return q == std::string_view::npos ? 0 : q + 1;
}

std::size_t findFromNoCase(std::string_view source, std::string_view pattern,
                           std::size_t startPos) {
  std::size_t from = 0;
  if (!firstOffset(source, pattern, startPos, from)) return 0;
  const unsigned char first = fold(pattern[0]);
  const std::size_t last = source.size() - pattern.size();
  const auto restMatches = [&](std::size_t q) {
    std::size_t k = 1;
    while (k < pattern.size() && fold(source[q + k]) == fold(pattern[k])) ++k;
    return k == pattern.size();
  };
  std::size_t q = from;
#if defined(__SSE2__)
  // Sixteen places at a time where the first byte matches.
  const __m128i caseBit = _mm_set1_epi8(static_cast<char>(kCaseBit));
  const __m128i wanted = _mm_set1_epi8(static_cast<char>(first));
  // The bound keeps all sixteen places at or before last, so the load stays inside source and
  // restMatches never reads past its end.
  for (; q + 16 <= last + 1; q += 16) {
    const __m128i block =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(source.data() + q));
    auto hits = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_andnot_si128(caseBit, block), wanted)));
    // Clearing the lowest set bit takes hits from left to right, so the first full match is the
    // earliest.
    for (; hits != 0; hits &= hits - 1) {
      const std::size_t at = q + static_cast<std::size_t>(__builtin_ctz(hits));
      if (restMatches(at)) return at + 1;
    }
  }
#endif
  // Takes the places left over, or all of them without SSE2.
  for (; q <= last; ++q)
    if (fold(source[q]) == first && restMatches(q)) return q + 1;
  return 0;
}

}  // namespace kesh
