#include "search/literal_filter.h"

#include <atomic>
#include <cstdint>
#include <utility>

#include "document/escape_codes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define KESH_AVX2_SCAN 1
#endif

namespace kesh {

namespace {

bool isAsciiLetter(unsigned char c) { return (c | 0x20u) >= 'a' && (c | 0x20u) <= 'z'; }

std::atomic<bool> gAvx2Allowed{true};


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
  for (std::size_t b = 0; b < 256; ++b)
    if (endsPart_[b])
      (b < 0x80 ? partLow_ : partHigh_)[b & 15] |=
          static_cast<unsigned char>(1u << ((b >> 4) & 7));
  for (std::size_t b = 0x80; b < 256; ++b) highParts_ = highParts_ || endsPart_[b];
  follows_ = cuts_ && literal_.size() < 64 &&
             literal_.find_first_of("\r\n") == std::string::npos;
  for (std::size_t j = 0; follows_ && j < literal_.size(); ++j)
    for (std::size_t b = 0; b < 256; ++b)
      if (same(static_cast<unsigned char>(b), static_cast<unsigned char>(literal_[j])))
        matches_[b] |= std::uint64_t{1} << j;
}

void LiteralFilter::allowAvx2(bool allowed) {
  gAvx2Allowed.store(allowed, std::memory_order_relaxed);
}

std::size_t LiteralFilter::next(std::string_view bytes, std::size_t from,
                                std::size_t to) const {
#if defined(KESH_AVX2_SCAN)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2 && gAvx2Allowed.load(std::memory_order_relaxed))
    return nextAvx2(bytes, from, to);
#endif
#if defined(__SSE2__)
  return nextSse2(bytes, from, to);
#else
  return nextBytewise(bytes, from, to);
#endif
}

std::size_t LiteralFilter::nextBytewise(std::string_view bytes, std::size_t i,
                                        std::size_t to) const {
  const char* data = bytes.data();
  while (i < to) {
    const auto c = static_cast<unsigned char>(data[i]);
    if ((c == first_[0] || c == first_[1]) && holdsLiteral(bytes, i)) return i;
    if (cuts_ && c == kEsc) {
      std::size_t resume = i + 1;
      if (cutAt(bytes, i, resume)) return i;
      i = resume;
      continue;
    }
    ++i;
  }
  return to;
}

std::size_t LiteralFilter::firstInBlock(std::string_view bytes, std::size_t at,
                                        std::uint64_t pairMask, std::uint64_t escMask,
                                        std::size_t& resume) const {
  resume = at + 64;
  for (std::uint64_t stops = pairMask | escMask; stops != 0;) {
    const auto bit = static_cast<unsigned>(__builtin_ctzll(stops));
    if ((pairMask >> bit & 1u) != 0 && holdsLiteral(bytes, at + bit)) return at + bit;
    if ((escMask >> bit & 1u) == 0) {
      stops &= stops - 1;
      continue;
    }
    std::size_t after = at + bit + 1;
    if (cutAt(bytes, at + bit, after)) return at + bit;
    if (after >= at + 64) {
      resume = after;
      return std::string_view::npos;
    }
    stops &= ~((std::uint64_t{1} << (after - at)) - 1);
  }
  return std::string_view::npos;
}

#if defined(__SSE2__)
std::size_t LiteralFilter::nextSse2(std::string_view bytes, std::size_t from,
                                    std::size_t to) const {
  const char* data = bytes.data();
  std::size_t i = from;
  // 64 bytes at a time: where the pair stands and where the ESCs are, in
  // two masks, gone through in order. The pair's second byte is read one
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
  while (i + 64 <= to && i + 65 <= bytes.size()) {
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
    if ((pairMask | escMask) == 0) {
      i += 64;
      continue;
    }
    std::size_t resume = 0;
    if (const std::size_t stop = firstInBlock(bytes, i, pairMask, escMask, resume);
        stop != std::string_view::npos)
      return stop;
    i = resume;
  }
  return nextBytewise(bytes, i, to);
}
#endif

#if defined(KESH_AVX2_SCAN)
namespace {

// What the AVX2 scan compares each 32 bytes with. A byte of the pair and
// its other case differ only in bit 0x20, so setting that bit in the text
// finds both with one comparison; a pair of one byte compares the byte
// after with 0xFF under a mask of 0xFF, which always holds.
struct Avx2Bytes {
  unsigned char first;
  unsigned char firstFold;
  unsigned char second;
  unsigned char secondFold;
  const unsigned char* low;   // partLow_
  const unsigned char* high;  // partHigh_
};

// Goes on from i, 64 bytes at a time, to the first block with a stop:
// true with its masks, or false with i where the blocks end. An ESC counts
// only after a byte that ends a first part of the literal, looked up in the
// byte's two halves; without such bytes past 0x7F (kHigh false) a look-up
// by the whole byte gives 0 for those bytes by itself.
template <bool kCuts, bool kHigh>
__attribute__((target("avx2"))) bool nextBlockAvx2(const char* data, std::size_t& i,
                                                   std::size_t end, const Avx2Bytes& bytes,
                                                   std::uint64_t& pairMask,
                                                   std::uint64_t& escMask) {
  const __m256i first = _mm256_set1_epi8(static_cast<char>(bytes.first));
  const __m256i firstFold = _mm256_set1_epi8(static_cast<char>(bytes.firstFold));
  const __m256i second = _mm256_set1_epi8(static_cast<char>(bytes.second));
  const __m256i secondFold = _mm256_set1_epi8(static_cast<char>(bytes.secondFold));
  const __m256i esc = _mm256_set1_epi8(kEsc);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i low =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.low)));
  const __m256i high = _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.high)));
  const __m256i bitOf =
      _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128,  //
                       1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
  // (A lambda would not be built for AVX2.)
#define KESH_LOAD(at) _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + (at)))
  for (; i + 64 <= end; i += 64) {
    std::uint64_t pairs = 0;
    std::uint64_t escs = 0;
    for (std::size_t q = 0; q < 64; q += 32) {
      const __m256i block = KESH_LOAD(i + q);
      const __m256i pair = _mm256_and_si256(
          _mm256_cmpeq_epi8(_mm256_or_si256(block, firstFold), first),
          _mm256_cmpeq_epi8(_mm256_or_si256(KESH_LOAD(i + q + 1), secondFold), second));
      pairs |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(pair))} << q;
      if constexpr (kCuts) {
        const __m256i before = KESH_LOAD(i + q - 1);
        const __m256i highHalf = _mm256_and_si256(_mm256_srli_epi16(before, 4), nibble);
        __m256i row;
        if constexpr (kHigh) {
          const __m256i lowHalf = _mm256_and_si256(before, nibble);
          row = _mm256_blendv_epi8(_mm256_shuffle_epi8(low, lowHalf),
                                   _mm256_shuffle_epi8(high, lowHalf), before);
        } else {
          row = _mm256_shuffle_epi8(low, before);
        }
        const __m256i none = _mm256_cmpeq_epi8(
            _mm256_and_si256(row, _mm256_shuffle_epi8(bitOf, highHalf)), zero);
        escs |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(
                    _mm256_andnot_si256(none, _mm256_cmpeq_epi8(block, esc))))}
                << q;
      }
    }
    if ((pairs | escs) != 0) {
      pairMask = pairs;
      escMask = escs;
      return true;
    }
  }
#undef KESH_LOAD
  return false;
}

}  // namespace

// The same 64 bytes at a time in two blocks of 32.
std::size_t LiteralFilter::nextAvx2(std::string_view bytes, std::size_t from,
                                    std::size_t to) const {
  const char* data = bytes.data();
  std::size_t i = from;
  if (i == 0 && i < to) {  // no byte before the first: an ESC there cuts nothing
    const auto c = static_cast<unsigned char>(data[0]);
    if ((c == first_[0] || c == first_[1]) && holdsLiteral(bytes, 0)) return 0;
    i = 1;
  }
  // The pair's second byte is read one byte on, so a block needs one byte
  // more.
  if (bytes.size() < 65) return nextBytewise(bytes, i, to);
  const std::size_t end = std::min(to, bytes.size() - 1);
  const auto fold = [](const std::array<unsigned char, 2>& forms) {
    return static_cast<unsigned char>(forms[0] ^ forms[1]);
  };
  Avx2Bytes plan{static_cast<unsigned char>(first_[0] | fold(first_)), fold(first_),
                 static_cast<unsigned char>(second_[0] | fold(second_)), fold(second_),
                 partLow_.data(), partHigh_.data()};
  if (!pairs_) plan.second = plan.secondFold = 0xFF;
  const auto nextBlock = [&](std::uint64_t& pairMask, std::uint64_t& escMask) {
    if (!cuts_) return nextBlockAvx2<false, false>(data, i, end, plan, pairMask, escMask);
    if (highParts_) return nextBlockAvx2<true, true>(data, i, end, plan, pairMask, escMask);
    return nextBlockAvx2<true, false>(data, i, end, plan, pairMask, escMask);
  };
  std::uint64_t pairMask = 0;
  std::uint64_t escMask = 0;
  while (nextBlock(pairMask, escMask)) {
    std::size_t resume = 0;
    if (const std::size_t stop = firstInBlock(bytes, i, pairMask, escMask, resume);
        stop != std::string_view::npos)
      return stop;
    i = resume;
  }
  return nextBytewise(bytes, i, to);
}
#endif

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

// Whether a first part of the literal ends right before the ESC at esc, and
// the rest of it may follow.
bool LiteralFilter::cutAt(std::string_view bytes, std::size_t esc,
                          std::size_t& resume) const {
  resume = esc + 1;
  if (esc == 0) return false;
  const auto before = static_cast<unsigned char>(bytes[esc - 1]);
  if (!endsPart_[before]) return false;
  std::uint64_t matched = 0;
  for (const std::size_t k : prefixEnds_[before]) {
    if (k > esc || !equal(bytes.data() + esc - k, k)) continue;
    if (!follows_) return true;
    matched |= std::uint64_t{1} << k;
  }
  if (matched == 0) return false;
  // Whatever follows, the chosen pair must: unless it stands in a first
  // part already matched, a quick look for it spares the closer one.
  const auto longest = static_cast<std::size_t>(63 - __builtin_clzll(matched));
  if (pairAt_.back() >= longest && !pairMayFollow(bytes, esc + 1, resume)) return false;
  return restFollows(bytes, esc, matched, resume);
}

// Whether the line from from on may hold the chosen pair as stripping
// leaves it: its first byte followed by its second, or by an ESC (a run
// then stands between them). When not, end is where the line ends.
bool LiteralFilter::pairMayFollow(std::string_view bytes, std::size_t from,
                                  std::size_t& end) const {
  const char* data = bytes.data();
  std::size_t at = from;
#if defined(__SSE2__)
  // The forms of a byte differ in bit 0x20 if at all (see forms in the
  // constructor): setting it in the text finds both.
  const auto fold = [](const std::array<unsigned char, 2>& forms) {
    return static_cast<char>(forms[0] ^ forms[1]);
  };
  const __m128i firstFold = _mm_set1_epi8(fold(first_));
  const __m128i first = _mm_set1_epi8(static_cast<char>(first_[0] | first_[1]));
  const __m128i secondFold = _mm_set1_epi8(fold(second_));
  const __m128i second = _mm_set1_epi8(static_cast<char>(second_[0] | second_[1]));
  const __m128i esc = _mm_set1_epi8(kEsc);
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  for (; at + 17 <= bytes.size(); at += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + 1));
    const auto breaks = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf))));
    const auto pairs = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(
        _mm_cmpeq_epi8(_mm_or_si128(block, firstFold), first),
        _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(next, secondFold), second),
                     _mm_cmpeq_epi8(next, esc)))));
    if ((breaks | pairs) == 0) continue;
    const unsigned firstBreak = breaks == 0 ? 16u : static_cast<unsigned>(__builtin_ctz(breaks));
    if (pairs != 0 && static_cast<unsigned>(__builtin_ctz(pairs)) < firstBreak) return true;
    end = at + firstBreak;
    return false;
  }
#endif
  for (; at < bytes.size(); ++at) {
    const auto c = static_cast<unsigned char>(data[at]);
    if (c == '\r' || c == '\n') {
      end = at;
      return false;
    }
    if ((c == first_[0] || c == first_[1]) && at + 1 < bytes.size()) {
      const auto d = static_cast<unsigned char>(data[at + 1]);
      if (d == second_[0] || d == second_[1] || d == static_cast<unsigned char>(kEsc))
        return true;
    }
  }
  end = bytes.size();
  return false;
}

// Whether, from the ESC at esc on to the end of its line, the literal may
// show: the first parts in matched (bit k: k bytes) go on, or the literal
// starts afresh, its bytes one after another or with runs that begin with
// ESC between them (stripping removes nothing else). When not, resume is
// the line's end.
bool LiteralFilter::restFollows(std::string_view bytes, std::size_t esc,
                                std::uint64_t matched, std::size_t& resume) const {
  const std::uint64_t whole = std::uint64_t{1} << literal_.size();
  std::uint64_t adjacent = matched;  // the last byte was the literal's
  std::uint64_t skipping = 0;        // inside a run after so many bytes
  const char* data = bytes.data();
  for (std::size_t at = esc; at < bytes.size(); ++at) {
    const auto c = static_cast<unsigned char>(data[at]);
    if (c == '\r' || c == '\n') {
      resume = at;
      return false;
    }
    const std::uint64_t next = ((adjacent | skipping | 1u) & matches_[c]) << 1;
    if ((next & whole) != 0) return true;
    if (c == static_cast<unsigned char>(kEsc)) skipping |= adjacent;
    adjacent = next;
  }
  resume = bytes.size();
  return false;
}

}  // namespace kesh
