// The two readings of a log's codes, and the reader of the second.
//
// A log the Kesh client wrote is read as that client shows it (the helpers
// of escape_codes.h: the 10-byte window, the colour table by digit places).
// Any other log is standard terminal output, ECMA-48 with the xterm colour
// extensions, and is read here. Timing marks keep their meaning in both and
// are removed before a line's codes are read.
//
// Terminal reading of a line, byte by byte:
//   ESC '[' params(0x30-0x3F)* intermediates(0x20-0x2F)* final(0x40-0x7E)
//       one control sequence, removed whole. A control byte, a byte >= 0x7F
//       or the line end before the final cuts it: what was read goes, the
//       byte that cut it stays, and a cut sequence changes nothing.
//   ESC ']' 'P' '_' '^' 'X' ... up to BEL or ESC '\' (both removed) or the
//       line end: a control string, removed.
//   ESC intermediates(0x20-0x2F)+ final(0x30-0x7E), ESC final(0x30-0x7E):
//       removed. A lone ESC (before the line end, a control byte or a byte
//       >= 0x7F) is removed alone.
//   Every other byte is text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "document/escape_codes.h"
#include "document/palette.h"

namespace kesh {

enum class Dialect : std::uint8_t {
  kKesh,  // the Kesh client's own reading
  kAnsi,  // standard terminal output
};

inline constexpr std::array<Dialect, 2> kAllDialects = {Dialect::kKesh, Dialect::kAnsi};

// "kesh" or "ansi": what `info` prints and the command line takes.
std::string_view dialectName(Dialect dialect);
// "Kesh client" or "Terminal": what the menu shows.
std::string_view dialectLabel(Dialect dialect);
// "kesh" or "ansi" (also "terminal"), in any case; "auto" is the caller's.
std::optional<Dialect> parseDialect(std::string_view name);

// The reading a log was written for: the Kesh client's when its detection
// sample (the bytes its code page is detected from) holds a timing mark or
// the log begins with a "Start logging:" header, else the terminal's.
Dialect detectDialect(std::string_view bytes);
// The same for a text of size bytes read where it is needed (a TextReader of
// code_page.h): only the first line's start and the sample are read.
Dialect detectDialect(
    std::uint64_t size,
    const std::function<std::string_view(std::uint64_t, std::size_t)>& read);

// A colour of the terminal reading, in 32 bits: the kind in the top byte,
// the value below it.
namespace term_colour {
inline constexpr std::uint32_t kKindShift = 24;
inline constexpr std::uint32_t kValueMask = (std::uint32_t{1} << kKindShift) - 1;
inline constexpr std::uint32_t kDefault = 0;                // the default colour
inline constexpr std::uint32_t kBasic = 1u << kKindShift;   // | 0-15: 30-37, 90-97
inline constexpr std::uint32_t kIndexed = 2u << kKindShift; // | 0-255: 38;5;n
inline constexpr std::uint32_t kRgb = 3u << kKindShift;     // | 0x00BBGGRR: 38;2;r;g;b
constexpr std::uint32_t kindOf(std::uint32_t colour) { return colour & ~kValueMask; }
constexpr std::uint32_t valueOf(std::uint32_t colour) { return colour & kValueMask; }
}  // namespace term_colour

namespace term_attr {
inline constexpr std::uint16_t kBold = 1;
inline constexpr std::uint16_t kFaint = 2;
inline constexpr std::uint16_t kItalic = 4;
inline constexpr std::uint16_t kUnderline = 8;
inline constexpr std::uint16_t kBlink = 16;
inline constexpr std::uint16_t kReverse = 32;
inline constexpr std::uint16_t kConceal = 64;
inline constexpr std::uint16_t kStrike = 128;
}  // namespace term_attr

// The graphic rendition a terminal line is in.
struct TermStyle {
  std::uint32_t fg = term_colour::kDefault;
  std::uint32_t bg = term_colour::kDefault;
  std::uint16_t attrs = 0;

  bool has(std::uint16_t attr) const { return (attrs & attr) != 0; }
  bool isDefault() const { return fg == 0 && bg == 0 && attrs == 0; }
  friend bool operator==(const TermStyle&, const TermStyle&) = default;
};

// What a run of SGR sequences does to any style: every parameter either
// resets all or sets one field, so the effect of many is the last reset (if
// any) and the fields set after it.
struct SgrEffect {
  bool resets = false;
  bool setsFg = false;
  bool setsBg = false;
  std::uint16_t attrMask = 0;  // attributes set or cleared
  TermStyle values;            // of the fields set

  TermStyle applyTo(TermStyle before) const {
    TermStyle out = resets ? TermStyle{} : before;
    if (setsFg) out.fg = values.fg;
    if (setsBg) out.bg = values.bg;
    out.attrs = static_cast<std::uint16_t>((out.attrs & ~attrMask) |
                                           (values.attrs & attrMask));
    return out;
  }
  // This effect followed by next.
  SgrEffect then(const SgrEffect& next) const;
  bool isNone() const { return !resets && !setsFg && !setsBg && attrMask == 0; }
  friend bool operator==(const SgrEffect&, const SgrEffect&) = default;
};

struct SgrEffectHash {
  std::size_t operator()(const SgrEffect& e) const {
    return (std::size_t{e.values.fg} * 0x9E3779B97F4A7C15ull) ^
           (std::size_t{e.values.bg} << 13) ^ (std::size_t{e.values.attrs} << 3) ^
           (std::size_t{e.attrMask} << 40) ^ (e.resets ? 1u : 0u) ^
           (e.setsFg ? 2u : 0u) ^ (e.setsBg ? 4u : 0u);
  }
};

// Applies the parameter text of an SGR sequence (the bytes between '[' and
// 'm') to a style or an effect. Every parameter is a number, any count of
// them; what is not known is ignored. Parameters may also be split by ':'
// (38:5:n, 38:2::r:g:b).
void applySgr(std::string_view params, TermStyle& style);
void applySgr(std::string_view params, SgrEffect& effect);

// The colours and looks a style draws with in a palette: bold and blink
// take the palette's bright row for the default and the eight basic colours
// (as bold does in the Kesh reading), reverse swaps text and background,
// faint and conceal draw the text halfway to the background (concealed text
// is never lost).
struct CellLook {
  ColorValue fg = 0;
  ColorValue bg = 0;
  bool bgIsDefault = true;  // the pane's own background shows
  bool underline = false;
  bool italic = false;
  bool strike = false;
  friend bool operator==(const CellLook&, const CellLook&) = default;
};
CellLook lookOf(const TermStyle& style, const Palette& palette);

// The colour of entry n (0-255) of the xterm 256-colour table: 0-15 from
// the palette, 16-231 the 6x6x6 cube, 232-255 the grey ramp.
ColorValue indexedColour(std::uint32_t n, const Palette& palette);

// An SGR sequence that puts a terminal from the default into style:
// "ESC[0m" for the default, else "ESC[0;...m".
std::string sgrOf(const TermStyle& style);

// The most blanks a cursor-forward stands for, as in the Kesh reading.
inline constexpr std::int64_t kMaxTermForward = 1024;

// The reader: walks a line whose marks are already removed and hands its
// text runs, SGR parameter texts and cursor-forward counts to sink, in
// order:
//   sink.text(std::string_view)   bytes that stay
//   sink.sgr(std::string_view)    the parameters of an SGR sequence
//   sink.forward(std::int64_t)    a cursor-forward of n >= 1 columns
// Every other sequence is dropped without a word. A sink that has mark()
// is told of each ESC 'p' ':' met (as the reading goes, a two-byte escape
// and text); the reading stops when it returns true.
template <typename Sink>
void readTermLine(std::string_view s, Sink& sink);

// The text of a line (marks removed) without its codes: what `strip` writes.
// Returns the bytes removed.
std::size_t termStripTo(std::string_view withoutMarks, std::string& out);
// The same with each cursor-forward drawn as its blanks: what the pane,
// copy, Find and the page show.
void termShownTo(std::string_view withoutMarks, std::string& out);
// The blanks the cursor-forwards of a line (marks removed) add.
std::int64_t termShownBlanks(std::string_view withoutMarks);

// Distinct styles, each known by a small number; 0 is the default style.
class TermStyleTable {
 public:
  TermStyleTable() { styles_.push_back(TermStyle{}); }
  std::uint32_t idOf(const TermStyle& style);
  const TermStyle& style(std::uint32_t id) const {
    return id < styles_.size() ? styles_[id] : styles_[0];
  }
  std::size_t size() const { return styles_.size(); }
  void clear() {
    styles_.assign(1, TermStyle{});
    ids_.clear();
  }

 private:
  struct Hash {
    std::size_t operator()(const TermStyle& s) const {
      return (std::size_t{s.fg} * 0x9E3779B97F4A7C15ull) ^ (std::size_t{s.bg} << 17) ^
             s.attrs;
    }
  };
  std::vector<TermStyle> styles_;
  std::unordered_map<TermStyle, std::uint32_t, Hash> ids_;
};

// ---------------------------------------------------------------------------

namespace term_detail {

inline bool isIntermediate(unsigned char b) { return b >= 0x20 && b <= 0x2F; }
inline bool isParam(unsigned char b) { return b >= 0x30 && b <= 0x3F; }

// The count of a cursor-forward's parameters: the first number, 0 or none
// moving one column, capped at kMaxTermForward.
inline std::int64_t forwardCount(std::string_view params) {
  std::int64_t n = 0;
  for (const char c : params) {
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
    if (n > kMaxTermForward) n = kMaxTermForward;
  }
  return n == 0 ? 1 : n;
}

}  // namespace term_detail

namespace term_detail {

// The first ESC at or after i, or the end. Text between sequences is often a
// few bytes, too short to be worth a call to memchr.
inline std::size_t nextEsc(std::string_view s, std::size_t i) {
#if defined(__SSE2__)
  const __m128i esc = _mm_set1_epi8(kEsc);
  for (const std::size_t near = s.size() - i < 64 ? s.size() : i + 64; i + 16 <= near;
       i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, esc)));
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
#endif
  const std::size_t near = s.size() - i < 16 ? s.size() : i + 16;
  for (; i < near; ++i)
    if (s[i] == kEsc) return i;
  if (i >= s.size()) return s.size();
  const void* hit = std::memchr(s.data() + i, kEsc, s.size() - i);
  return hit == nullptr ? s.size()
                        : static_cast<std::size_t>(static_cast<const char*>(hit) - s.data());
}

}  // namespace term_detail

template <typename Sink>
void readTermLine(std::string_view s, Sink& sink) {
  using term_detail::isIntermediate;
  using term_detail::isParam;
  const std::size_t n = s.size();
  const auto at = [&s](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  std::size_t i = 0;
  while (i < n) {
    const std::size_t q = term_detail::nextEsc(s, i);
    if (q > i) sink.text(s.substr(i, q - i));
    if (q >= n) return;
    const std::size_t j = q + 1;
    if (j >= n) return;  // a lone ESC at the end
    const unsigned char c = at(j);
    if (c == '[') {
      std::size_t k = j + 1;
      while (k < n && isParam(at(k))) ++k;
      const std::size_t paramsEnd = k;
      while (k < n && isIntermediate(at(k))) ++k;
      if (k < n && at(k) >= 0x40 && at(k) <= 0x7E) {
        const std::string_view params = s.substr(j + 1, paramsEnd - j - 1);
        const bool plain = k == paramsEnd && (params.empty() || params[0] < '<');
        if (plain && at(k) == 'm')
          sink.sgr(params);
        else if (plain && at(k) == 'C')
          sink.forward(term_detail::forwardCount(params));
        i = k + 1;
      } else {
        i = k;  // cut: the byte that cut it stays
      }
    } else if (c == ']' || c == 'P' || c == '_' || c == '^' || c == 'X') {
      std::size_t k = j + 1;
      i = n;
      for (; k < n; ++k) {
        if (at(k) == 0x07) {
          i = k + 1;
          break;
        }
        if (at(k) == kEsc && k + 1 < n && s[k + 1] == '\\') {
          i = k + 2;
          break;
        }
        if constexpr (requires { sink.mark(); })
          if (at(k) == kEsc && k + 2 < n && s[k + 1] == 'p' && s[k + 2] == ':' &&
              sink.mark())
            return;
      }
    } else if (isIntermediate(c)) {
      std::size_t k = j;
      while (k < n && isIntermediate(at(k))) ++k;
      i = k < n && at(k) >= 0x30 && at(k) <= 0x7E ? k + 1 : k;
    } else if (c >= 0x30 && c <= 0x7E) {
      // A caller reading a line whose marks may still be in it hears of
      // the first: its text is not the one to read then.
      if constexpr (requires { sink.mark(); })
        if (c == 'p' && j + 1 < n && s[j + 1] == ':' && sink.mark()) return;
      i = j + 1;
    } else {
      i = j;  // a lone ESC before a control byte or a byte >= 0x7F
    }
  }
}

}  // namespace kesh
