#include "cli/info_blocks.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define KESH_AVX2_MASKS 1
#endif

#include "document/escape_codes.h"

namespace kesh_cli {

namespace {

// One block's bits.
struct Bits {
  std::uint64_t cr = 0;
  std::uint64_t lf = 0;
  std::uint64_t esc = 0;
  std::uint64_t colour = 0;
  std::uint64_t mark = 0;
  std::uint64_t param = 0;
  std::uint64_t forward = 0;
};

// A colour sequence is ESC '[', up to eight parameter bytes and one byte
// more; a mark ESC 'p' ':', up to nine and one more; neither goes past the
// line's end. Adding the place of each sequence's first parameter to the
// bytes' parameter bits carries through its run of them and stops on the
// byte after: the bits that change are the sequence's parameters and last
// byte, for every sequence at once. And carried from each line break on
// through the bytes that start no mark, a sum stops on the line's first
// mark. Puts block m, which follows block before, into s at [i] with its
// sums.
__attribute__((always_inline)) inline void putBlock(Batch& s, std::size_t i,
                                                    const Bits& m, const Bits& before,
                                                    Carries& c) {
  s.cr[i] = m.cr;
  s.lf[i] = m.lf;
  s.esc[i] = m.esc;
  s.colour[i] = m.colour;
  s.mark[i] = m.mark;
  s.param[i] = m.param;
  s.forward[i] = m.forward;
  unsigned long long colourSum = 0;
  unsigned long long markSum = 0;
  unsigned long long lineSum = 0;
  const std::uint64_t breaks = m.cr | (m.lf & ~(m.cr << 1 | before.cr >> 63));
  c.colourSum = _addcarry_u64(c.colourSum, m.param, m.colour << 2 | before.colour >> 62,
                              &colourSum);
  c.markSum =
      _addcarry_u64(c.markSum, m.param, m.mark << 3 | before.mark >> 61, &markSum);
  c.lineSum = _addcarry_u64(c.lineSum, ~m.mark, breaks, &lineSum);
  s.breaks[i] = breaks;
  s.colourSum[i] = colourSum;
  s.markSum[i] = markSum;
  s.lineSum[i] = lineSum;
}

// The bits of count blocks of 64 bytes from p into s from [at] on, block
// before them at [at - 1], and their sums; the two bytes after the last
// block are read too.
void classifyPlain(const char* p, std::size_t count, Batch& s, std::size_t at,
                   Carries& c) {
  Bits before{s.cr[at - 1],   s.lf[at - 1],    s.esc[at - 1],    s.colour[at - 1],
              s.mark[at - 1], s.param[at - 1], s.forward[at - 1]};
  for (std::size_t b = 0; b < count; ++b, p += 64) {
    std::uint64_t cr = 0, lf = 0, esc = 0, colour = 0, mark = 0, param = 0, forward = 0;
#if defined(__SSE2__)
    const __m128i paramLow = _mm_set1_epi8('0' - 1);
    const __m128i paramHigh = _mm_set1_epi8('9' + 1);
    for (int k = 0; k < 4; ++k) {
      const char* from = p + 16 * k;
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 1));
      const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 2));
      const __m128i escs = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(kesh::kEsc));
      const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(bytes, paramLow),
                                          _mm_cmplt_epi8(bytes, paramHigh));
      const __m128i params =
          _mm_or_si128(digit, _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(';')),
                                           _mm_cmpeq_epi8(bytes, _mm_set1_epi8('?'))));
      const __m128i colours =
          _mm_and_si128(escs, _mm_cmpeq_epi8(next, _mm_set1_epi8('[')));
      const __m128i marks =
          _mm_and_si128(_mm_and_si128(escs, _mm_cmpeq_epi8(next, _mm_set1_epi8('p'))),
                        _mm_cmpeq_epi8(after, _mm_set1_epi8(':')));
      const auto bits = [k](__m128i v) {
        return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(v))}
               << (16 * k);
      };
      cr |= bits(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')));
      lf |= bits(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')));
      esc |= bits(escs);
      colour |= bits(colours);
      mark |= bits(marks);
      param |= bits(params);
      forward |= bits(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('C')));
    }
#else
    for (int k = 0; k < 64; ++k) {
      const std::uint64_t bit = std::uint64_t{1} << k;
      const char c = p[k];
      if (c == '\r') cr |= bit;
      if (c == '\n') lf |= bit;
      if (c == 'C') forward |= bit;
      if ((c >= '0' && c <= '9') || c == ';' || c == '?') param |= bit;
      if (c != kesh::kEsc) continue;
      esc |= bit;
      if (p[k + 1] == '[') colour |= bit;
      if (p[k + 1] == 'p' && p[k + 2] == ':') mark |= bit;
    }
#endif
    const Bits m{cr, lf, esc, colour, mark, param, forward};
    putBlock(s, at + b, m, before, c);
    before = m;
  }
}

#if defined(KESH_AVX2_MASKS)
__attribute__((target("avx2"))) void classifyAvx2(const char* p, std::size_t count,
                                                  Batch& s, std::size_t at, Carries& c) {
  Bits before{s.cr[at - 1],   s.lf[at - 1],    s.esc[at - 1],    s.colour[at - 1],
              s.mark[at - 1], s.param[at - 1], s.forward[at - 1]};
  const __m256i paramLow = _mm256_set1_epi8('0' - 1);
  const __m256i paramHigh = _mm256_set1_epi8('9' + 1);
  // (A lambda would not be built for AVX2.)
#define KESH_BITS(v, half) \
  (std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(v))} << (32 * (half)))
  for (std::size_t b = 0; b < count; ++b, p += 64) {
    std::uint64_t cr = 0, lf = 0, esc = 0, colour = 0, mark = 0, param = 0, forward = 0;
    for (int half = 0; half < 2; ++half) {
      const char* from = p + 32 * half;
      const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
      const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 1));
      const __m256i after =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 2));
      const __m256i escs = _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(kesh::kEsc));
      const __m256i digit = _mm256_and_si256(_mm256_cmpgt_epi8(bytes, paramLow),
                                             _mm256_cmpgt_epi8(paramHigh, bytes));
      const __m256i params = _mm256_or_si256(
          digit, _mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(';')),
                                 _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('?'))));
      const __m256i colours =
          _mm256_and_si256(escs, _mm256_cmpeq_epi8(next, _mm256_set1_epi8('[')));
      const __m256i marks = _mm256_and_si256(
          _mm256_and_si256(escs, _mm256_cmpeq_epi8(next, _mm256_set1_epi8('p'))),
          _mm256_cmpeq_epi8(after, _mm256_set1_epi8(':')));
      cr |= KESH_BITS(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\r')), half);
      lf |= KESH_BITS(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\n')), half);
      esc |= KESH_BITS(escs, half);
      colour |= KESH_BITS(colours, half);
      mark |= KESH_BITS(marks, half);
      param |= KESH_BITS(params, half);
      forward |= KESH_BITS(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('C')), half);
    }
    const Bits m{cr, lf, esc, colour, mark, param, forward};
    putBlock(s, at + b, m, before, c);
    before = m;
  }
#undef KESH_BITS
}
#endif

}  // namespace

// The bits of count blocks from p, with AVX2 where the processor has it
// unless told to keep to the baseline.
void classify(const char* p, std::size_t count, Batch& s, std::size_t at, Carries& c,
              bool baseline) {
#if defined(KESH_AVX2_MASKS)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2 && !baseline) {
    classifyAvx2(p, count, s, at, c);
    return;
  }
#endif
  classifyPlain(p, count, s, at, c);
}

namespace {

// In the terminal reading every line with an ESC is read on its own: of
// count blocks from p only the line breaks and ESC bytes are wanted.
void escapesPlain(const char* p, std::size_t count, Batch& s, std::size_t at) {
  for (std::size_t b = 0; b < count; ++b, p += 64) {
    std::uint64_t cr = 0, lf = 0, esc = 0;
#if defined(__SSE2__)
    for (int k = 0; k < 4; ++k) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
      const auto bits = [k](__m128i v) {
        return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(v))}
               << (16 * k);
      };
      cr |= bits(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')));
      lf |= bits(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')));
      esc |= bits(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(kesh::kEsc)));
    }
#else
    for (int k = 0; k < 64; ++k) {
      cr |= static_cast<std::uint64_t>(p[k] == '\r') << k;
      lf |= static_cast<std::uint64_t>(p[k] == '\n') << k;
      esc |= static_cast<std::uint64_t>(p[k] == kesh::kEsc) << k;
    }
#endif
    s.cr[at + b] = cr;
    s.lf[at + b] = lf;
    s.esc[at + b] = esc;
  }
}

#if defined(KESH_AVX2_MASKS)
__attribute__((target("avx2"))) void escapesAvx2(const char* p, std::size_t count,
                                                 Batch& s, std::size_t at) {
#define KESH_BITS(v, half) \
  (std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(v))} << (32 * (half)))
  for (std::size_t b = 0; b < count; ++b, p += 64) {
    std::uint64_t cr = 0, lf = 0, esc = 0;
    for (int half = 0; half < 2; ++half) {
      const __m256i bytes =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * half));
      cr |= KESH_BITS(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\r')), half);
      lf |= KESH_BITS(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\n')), half);
      esc |= KESH_BITS(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(kesh::kEsc)), half);
    }
    s.cr[at + b] = cr;
    s.lf[at + b] = lf;
    s.esc[at + b] = esc;
  }
#undef KESH_BITS
}
#endif

}  // namespace

// The line breaks of count blocks from p into s from [at] on, every ESC a
// byte where a line is to be read on its own, and no codes else.
void escapesOnly(const char* p, std::size_t count, Batch& s, std::size_t at,
                 bool baseline) {
#if defined(KESH_AVX2_MASKS)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2 && !baseline)
    escapesAvx2(p, count, s, at);
  else
#endif
    escapesPlain(p, count, s, at);
  for (std::size_t i = at; i < at + count; ++i) {
    s.breaks[i] = s.cr[i] | (s.lf[i] & ~(s.cr[i] << 1 | s.cr[i - 1] >> 63));
    s.touch[i] = s.special[i] = s.esc[i];
    s.cut[i] = s.markCut[i] = s.firstMarks[i] = s.forwardEnds[i] = 0;
  }
}

namespace {

// What block i of s tells, once summed: the same steps for one block
// (V = std::uint64_t) or four side by side (V = a vector of four).
#define KESH_DERIVE(V, LOAD, STORE, SHL, SHR, ANDNOT)                                   \
  do {                                                                                  \
    const V params = LOAD(s.param + i);                                                 \
    const V paramsBefore = LOAD(s.param + i - 1);                                       \
    const V colours = LOAD(s.colour + i);                                               \
    const V coloursBefore = LOAD(s.colour + i - 1);                                     \
    const V marks = LOAD(s.mark + i);                                                   \
    const V marksBefore = LOAD(s.mark + i - 1);                                         \
    const V escs = LOAD(s.esc + i);                                                     \
    const V escsBefore = LOAD(s.esc + i - 1);                                           \
    const V lineEnds = LOAD(s.cr + i) | LOAD(s.lf + i);                                 \
    const V colourRun = LOAD(s.colourSum + i) ^ params;                                 \
    const V markRun = LOAD(s.markSum + i) ^ params;                                     \
    const V markCut =                                                                   \
        ANDNOT(lineEnds, marks | SHL(marks, 1) | SHL(marks, 2) | SHR(marksBefore, 62) | \
                             SHR(marksBefore, 63) | markRun);                           \
    STORE(s.markCut + i, markCut);                                                      \
    STORE(s.cut + i,                                                                    \
          ANDNOT(lineEnds, colours | SHL(colours, 1) | SHR(coloursBefore, 63) |         \
                               colourRun | markCut));                                   \
    STORE(s.firstMarks + i, LOAD(s.lineSum + i) & marks);                               \
    /* Where nine parameter bytes end: a sequence's run past what it takes. */          \
    const V run2Before = paramsBefore & SHL(paramsBefore, 1);                           \
    const V run4Before = run2Before & SHL(run2Before, 2);                               \
    const V run2 = params & (SHL(params, 1) | SHR(paramsBefore, 63));                   \
    const V run4 = run2 & (SHL(run2, 2) | SHR(run2Before, 62));                         \
    const V run8 = run4 & (SHL(run4, 4) | SHR(run4Before, 60));                         \
    const V nine = run8 & (SHL(params, 8) | SHR(paramsBefore, 56));                     \
    const V tooLong = nine & (SHL(colours, 10) | SHR(coloursBefore, 54) |               \
                              SHL(marks, 12) | SHR(marksBefore, 52));                   \
    /* An ESC a sequence takes as its last byte, or one just before a mark. */          \
    const V justBefore =                                                                \
        SHL(escs, 1) | SHL(escs, 2) | SHR(escsBefore, 62) | SHR(escsBefore, 63);        \
    const V touch = (escs & (colourRun | markRun)) | (marks & justBefore) | tooLong;    \
    const V forwardEnds = ANDNOT(params, colourRun) & LOAD(s.forward + i);              \
    STORE(s.touch + i, touch);                                                          \
    STORE(s.forwardEnds + i, forwardEnds);                                              \
    STORE(s.special + i, touch | forwardEnds);                                          \
  } while (false)

#define KESH_LOAD1(at) (*(at))
#define KESH_STORE1(at, v) (*(at) = (v))
#define KESH_SHL1(v, k) ((v) << (k))
#define KESH_SHR1(v, k) ((v) >> (k))
#define KESH_ANDNOT1(a, b) (~(a) & (b))

void derivePlain(Batch& s, std::size_t count) {
  for (std::size_t i = 1; i <= count; ++i)
    KESH_DERIVE(std::uint64_t, KESH_LOAD1, KESH_STORE1, KESH_SHL1, KESH_SHR1,
                KESH_ANDNOT1);
}

#if defined(KESH_AVX2_MASKS)
#define KESH_LOAD4(at) _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at))
#define KESH_STORE4(at, v) _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), (v))
#define KESH_ANDNOT4(a, b) _mm256_andnot_si256((a), (b))
__attribute__((target("avx2"))) void deriveAvx2(Batch& s, std::size_t count) {
  for (std::size_t i = 1; i <= count; i += 4)
    KESH_DERIVE(__m256i, KESH_LOAD4, KESH_STORE4, _mm256_slli_epi64, _mm256_srli_epi64,
                KESH_ANDNOT4);
}
#undef KESH_LOAD4
#undef KESH_STORE4
#undef KESH_ANDNOT4
#endif
#undef KESH_LOAD1
#undef KESH_STORE1
#undef KESH_SHL1
#undef KESH_SHR1
#undef KESH_ANDNOT1
#undef KESH_DERIVE

}  // namespace

void derive(Batch& s, std::size_t count, bool baseline) {
#if defined(KESH_AVX2_MASKS)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2 && !baseline) {
    deriveAvx2(s, count);
    return;
  }
#endif
  derivePlain(s, count);
}

}  // namespace kesh_cli
