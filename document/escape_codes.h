// The two in-band extensions of a MUD log line and the helpers that read,
// measure and strip them.
//
//   ANSI sequence: ESC '[' params final   params = run of '0'..'9', ';', '?'
//   RMA mark:      ESC 'p' ':' digits 'm' the client's wait before the text
//
// Strings are 8-bit byte strings; nothing here converts code pages.
// Positions are 1-based and 0 means "not found", as the log format's own
// tools count them. Every function is pure and thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kesh {

inline constexpr char kEsc = '\x1b';

// Reads a 32-bit integer: leading blanks, an optional sign, decimal digits,
// or hexadecimal digits after '$', 'x', 'X', '0x' or '0X' (two's complement,
// so "$FFFFFFFF" is -1). Nothing may follow the digits. nullopt on failure.
std::optional<std::int32_t> parseInteger(std::string_view text);

// Position of the first byte c at or after startPos, or 0.
std::size_t charPosFrom(char c, std::string_view s, std::size_t startPos);

// Removes and returns the leading chunk of s up to the next c; a c at the
// very start belongs to the chunk, so repeated calls split a line into
// pieces that each begin with c (but perhaps the first).
std::string cutToChar(std::string& s, char c);
// The same on a view: the chunk is a view into s, and s moves past it.
std::string_view cutToChar(std::string_view& s, char c);

// Length of the run of '0'..'9', ';' and '?' that starts at startPos.
std::size_t countSeqParams(std::string_view s, std::size_t startPos);

std::size_t countChar(std::string_view s, char c);

// Start of the last occurrence of sub in s, or 0 (also for an empty sub).
std::size_t lastPos(std::string_view sub, std::string_view s);

// A copy of s without its ANSI sequences. Only the first 10 bytes of each
// sequence are looked at, and the search resumes where the removed sequence
// began, never before it.
std::string stripAnsi(std::string_view s);

// A copy of s without its RMA marks. Only the first 12 bytes of each mark are
// looked at, and the search starts again at the beginning after every
// removal, so a mark that a removal joins together is removed as well.
std::string stripRma(std::string_view s);

// stripAnsi of stripRma of s: the text a reader sees.
std::string stripCodes(std::string_view s);

// The writing forms of the strip helpers: append the stripped text of s to
// out and return how many bytes were removed. They never allocate when out
// already has room for s.
std::size_t stripAnsiTo(std::string_view s, std::string& out);
std::size_t stripRmaTo(std::string_view s, std::string& out);

// How many bytes stripAnsi would remove, without building the result.
std::size_t ansiRemovedBytes(std::string_view s);

// How far the strip helpers look at a sequence, counted from its ESC. A
// longer parameter run is cut short there, and what is left of it stays in
// the text: ESC '[' and at most 8 parameter bytes, ESC 'p' ':' and at most 9.
inline constexpr std::size_t kAnsiWindow = 10;
inline constexpr std::size_t kRmaWindow = 12;

// Parameter bytes ('0'..'9', ';', '?') from offset from, up to windowEnd.
inline std::size_t paramBytes(std::string_view s, std::size_t from,
                              std::size_t windowEnd) {
  const std::size_t end = windowEnd < s.size() ? windowEnd : s.size();
#if defined(__SSE2__)
  // A window of a sequence is at most 9 bytes: 16 bytes of the text that
  // hold it are looked at at once, with no branch for each byte.
  if (end > from && s.size() >= 16) {
    const std::size_t base = s.size() - from >= 16 ? from : s.size() - 16;
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + base));
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8('0' - 1)),
                                        _mm_cmplt_epi8(bytes, _mm_set1_epi8('9' + 1)));
    const __m128i param = _mm_or_si128(
        digit, _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(';')),
                            _mm_cmpeq_epi8(bytes, _mm_set1_epi8('?'))));
    const unsigned params = static_cast<unsigned>(_mm_movemask_epi8(param)) >> (from - base);
    const auto run = static_cast<std::size_t>(__builtin_ctz(~params));
    return run < end - from ? run : end - from;
  }
#endif
  std::size_t i = from;
  while (i < end) {
    const char b = s[i];
    if (!((b >= '0' && b <= '9') || b == ';' || b == '?')) break;
    ++i;
  }
  return i > from ? i - from : 0;
}

// The bytes stripAnsi removes for the sequence whose ESC is at the 0-based
// offset: ESC, '[', its parameters within the window and one byte more.
inline std::size_t ansiCutAt(std::string_view s, std::size_t offset) {
  const std::size_t cut = paramBytes(s, offset + 2, offset + kAnsiWindow) + 3;
  return cut < s.size() - offset ? cut : s.size() - offset;
}

// The bytes stripRma removes for the mark whose ESC is at the 0-based offset.
inline std::size_t rmaCutAt(std::string_view s, std::size_t offset) {
  const std::size_t cut = paramBytes(s, offset + 3, offset + kRmaWindow) + 4;
  return cut < s.size() - offset ? cut : s.size() - offset;
}

// The pause of the mark that t begins with: the text between "ESC p:" and the
// first 'm' of t, read with parseInteger; 0 when it does not read or is
// negative. Callers
// pass a window of limited length that starts at the mark.
std::int32_t rmaDelay(std::string_view t);

// n copies of c; empty when n <= 0.
std::string charString(char c, std::int64_t n);

// Bold and colour number as a colour sequence's parameter text gives them.
// Values are not range-checked: a stray digit or ';' may give anything from
// -48 to 207.
struct ColorState {
  std::int32_t bold = 0;
  std::int32_t color = 7;
  friend bool operator==(const ColorState&, const ColorState&) = default;
};

// The line index's reading of a colour sequence's parameter text: single
// digits at fixed places; a two-byte text without ';' is always bold.
ColorState parseLineState(std::string_view params);

// The drawing's reading of the same text. It differs from parseLineState in
// the two-byte case, which keeps the bold of the previous sequence drawn
// (lastBold); the result's bold is what the caller stores as the new
// lastBold.
ColorState readSgrParams(std::string_view params, std::int32_t lastBold);

}  // namespace kesh
