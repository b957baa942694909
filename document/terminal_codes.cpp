/*
 * Chooses the reading for a log, turns SGR parameters into styles or effects, and turns styles
 * into drawn colours, SGR text and small numbers. Parameter text goes through one parser and one
 * switch, which write to a style or an effect through a small target type, so both follow the same
 * rules. The functions that strip or measure a line pass readTermLine a sink that keeps only what
 * they need; they expect the marks to be gone already.
 */
#include "document/terminal_codes.h"

#include <algorithm>

#include "document/code_page.h"

namespace kesh {

std::string_view dialectName(Dialect dialect) {
  return dialect == Dialect::kKesh ? "kesh" : "ansi";
}

std::string_view dialectLabel(Dialect dialect) {
  return dialect == Dialect::kKesh ? "Kesh client" : "Terminal";
}

std::optional<Dialect> parseDialect(std::string_view name) {
  std::string lower(name);
  // Lowers ASCII letters only, so the result does not depend on the locale.
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower == "kesh") return Dialect::kKesh;
  if (lower == "ansi" || lower == "terminal") return Dialect::kAnsi;
  return std::nullopt;
}

Dialect detectDialect(std::string_view bytes) {
  // Presents the bytes in memory as a reader, so both overloads decide by the same steps; substr
  // shortens a count that runs past the end.
  return detectDialect(bytes.size(), [bytes](std::uint64_t offset, std::size_t count) {
    return bytes.substr(static_cast<std::size_t>(offset), count);
  });
}

Dialect detectDialect(std::uint64_t size, const TextReader& read) {
  // The header comes first, perhaps after a mark or a colour sequence.
  constexpr std::size_t kHeaderBytes = 256;
  const std::string_view head =
      read(0, static_cast<std::size_t>(std::min<std::uint64_t>(size, kHeaderBytes)));
  // Codes are stripped first so that they cannot hide the header. With no line feed in the head,
  // find gives npos and the whole head is tested.
  if (stripCodes(head.substr(0, head.find('\n'))).starts_with("Start logging:"))
    return Dialect::kKesh;
  bool mark = false;
  // The callback returns nothing and so cannot end the walk; once a mark is found, the flag spares
  // the later slices their search.
  forEachDetectionSlice(size, read, [&mark](std::string_view slice) {
    if (!mark && slice.find("\x1bp:") != std::string_view::npos) mark = true;
  });
  return mark ? Dialect::kKesh : Dialect::kAnsi;
}

// A reset in next wipes out whatever came before it, so next alone is the answer. Otherwise next
// wins in each field it sets. For attributes the masks are joined and the values come from next
// where its mask has a bit: "1" then "22;3" gives mask 7 and values 4, which clears bold and faint
// and sets italic.
SgrEffect SgrEffect::then(const SgrEffect& next) const {
  if (next.resets) return next;
  SgrEffect out = *this;
  if (next.setsFg) {
    out.setsFg = true;
    out.values.fg = next.values.fg;
  }
  if (next.setsBg) {
    out.setsBg = true;
    out.values.bg = next.values.bg;
  }
  out.attrMask = static_cast<std::uint16_t>(out.attrMask | next.attrMask);
  out.values.attrs = static_cast<std::uint16_t>((out.values.attrs & ~next.attrMask) |
                                                (next.values.attrs & next.attrMask));
  return out;
}

namespace {

// The fields an SGR parameter may change, as a style and as an effect take
// them.
struct StyleTarget {
  TermStyle& s;
  void reset() { s = TermStyle{}; }
  void fg(std::uint32_t c) { s.fg = c; }
  void bg(std::uint32_t c) { s.bg = c; }
  void attr(std::uint16_t a, bool on) {
    s.attrs = static_cast<std::uint16_t>(on ? (s.attrs | a) : (s.attrs & ~a));
  }
};

struct EffectTarget {
  SgrEffect& e;
  // Drops what was recorded before the reset, since none of it can show any more.
  void reset() { e = SgrEffect{true, false, false, 0, {}}; }
  void fg(std::uint32_t c) {
    e.setsFg = true;
    e.values.fg = c;
  }
  void bg(std::uint32_t c) {
    e.setsBg = true;
    e.values.bg = c;
  }
  void attr(std::uint16_t a, bool on) {
    // After a reset every field is known: clearing an attribute is the
    // default and need not be recorded, but recording it changes nothing.
    e.attrMask = static_cast<std::uint16_t>(e.attrMask | a);
    e.values.attrs =
        static_cast<std::uint16_t>(on ? (e.values.attrs | a) : (e.values.attrs & ~a));
  }
};

// One parameter: a number and, after ':', its sub-parameters.
struct Param {
  std::uint32_t value = 0;
  std::uint32_t subs[5] = {};
  int subCount = 0;
  bool hasSubs = false;
};

// The cap also prevents overflow: ten times 1048576 plus 9 still fits 32 bits, so a long run of
// digits cannot wrap round to a small, valid code.
constexpr std::uint32_t kBig = 1u << 20;  // numbers are capped well above any meaning

// Splits the parameter text at ';'.
class Params {
 public:
  explicit Params(std::string_view text) : t_(text) {}
  // An empty parameter counts as 0. Empty text therefore yields one 0, which makes "ESC[m" a
  // reset, and "1;" yields 1 and then 0. done_ is set only when a parameter ends at the end of the
  // text and not at a ';', which is how the trailing empty one is still delivered.
  bool next(Param& p) {
    if (done_) return false;
    p = Param{};
    std::uint32_t* cur = &p.value;
    while (pos_ < t_.size() && t_[pos_] != ';') {
      const char c = t_[pos_++];
      if (c >= '0' && c <= '9') {
        *cur = std::min(kBig, *cur * 10 + static_cast<std::uint32_t>(c - '0'));
      } else if (c == ':') {
        p.hasSubs = true;
        // Sub-parameters beyond the fifth are read into scratch_, so subs cannot overflow and
        // subCount stays at 5.
        cur = p.subCount < 5 ? &p.subs[p.subCount++] : &scratch_;
        *cur = 0;
      }
    }
    if (pos_ >= t_.size()) done_ = true;
    ++pos_;
    return true;
  }
  // The next plain parameter's number, or nullopt when none is left.
  std::optional<std::uint32_t> number() {
    Param p;
    if (!next(p)) return std::nullopt;
    return p.value;
  }

 private:
  std::string_view t_;
  std::size_t pos_ = 0;
  bool done_ = false;
  std::uint32_t scratch_ = 0;
};

// Parts above 255 are clamped so that they cannot spill into a neighbouring byte or the kind. Red
// goes in the lowest byte.
std::uint32_t rgbColour(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return term_colour::kRgb | (std::min(b, 255u) << 16) | (std::min(g, 255u) << 8) |
         std::min(r, 255u);
}

// 38 or 48 with what follows: 5;n or 2;r;g;b, or the same split by ':'.
// nullopt when it does not read; then the rest is read on as usual.
std::optional<std::uint32_t> extendedColour(const Param& p, Params& rest) {
  // The ':' form carries everything in p and takes nothing from rest. An empty sub-parameter still
  // counts: 38:2::1:2:3 gives subs 2, 0, 1, 2, 3, so the colour starts at subs[2].
  if (p.hasSubs) {
    if (p.subCount >= 2 && p.subs[0] == 5 && p.subs[1] <= 255)
      return term_colour::kIndexed | p.subs[1];
    if (p.subs[0] == 2 && p.subCount >= 5)  // 38:2:space:r:g:b
      return rgbColour(p.subs[2], p.subs[3], p.subs[4]);
    if (p.subs[0] == 2 && p.subCount == 4) return rgbColour(p.subs[1], p.subs[2], p.subs[3]);
    return std::nullopt;
  }
  // The ';' form takes its numbers from the caller's list, so they are not read again as codes of
  // their own: in "38;5;1" the 5 does not turn on blink, nor the 1 bold. Numbers taken before a
  // failure stay taken.
  const std::optional<std::uint32_t> kind = rest.number();
  if (kind == 5) {
    const std::optional<std::uint32_t> n = rest.number();
    if (n && *n <= 255) return term_colour::kIndexed | *n;
    return std::nullopt;
  }
  if (kind == 2) {
    const std::optional<std::uint32_t> r = rest.number();
    const std::optional<std::uint32_t> g = rest.number();
    const std::optional<std::uint32_t> b = rest.number();
    if (r && g && b) return rgbColour(*r, *g, *b);
  }
  return std::nullopt;
}

// The target is passed by value but holds a reference, so changes reach the caller's style or
// effect and build on what it already holds.
template <typename T>
void applyTo(std::string_view params, T target) {
  using namespace term_attr;
  Params list(params);
  Param p;
  while (list.next(p)) {
    const std::uint32_t v = p.value;
    switch (v) {
      case 0: target.reset(); break;
      case 1: target.attr(kBold, true); break;
      case 2: target.attr(kFaint, true); break;
      case 3: target.attr(kItalic, true); break;
      case 4: target.attr(kUnderline, true); break;
      case 5:
      case 6: target.attr(kBlink, true); break;
      case 7: target.attr(kReverse, true); break;
      case 8: target.attr(kConceal, true); break;
      case 9: target.attr(kStrike, true); break;
      case 21:
      case 22:
        target.attr(kBold, false);
        target.attr(kFaint, false);
        break;
      case 23: target.attr(kItalic, false); break;
      case 24: target.attr(kUnderline, false); break;
      case 25:
      case 26: target.attr(kBlink, false); break;
      case 27: target.attr(kReverse, false); break;
      case 28: target.attr(kConceal, false); break;
      case 29: target.attr(kStrike, false); break;
      case 38:
      case 48:
        // A colour that does not read leaves the old one in place.
        if (const std::optional<std::uint32_t> c = extendedColour(p, list)) {
          if (v == 38)
            target.fg(*c);
          else
            target.bg(*c);
        }
        break;
      case 39: target.fg(term_colour::kDefault); break;
      case 49: target.bg(term_colour::kDefault); break;
      default:
        // The bright codes map to values 8 to 15, so 94 becomes basic colour 12.
        if (v >= 30 && v <= 37) target.fg(term_colour::kBasic | (v - 30));
        else if (v >= 40 && v <= 47) target.bg(term_colour::kBasic | (v - 40));
        else if (v >= 90 && v <= 97) target.fg(term_colour::kBasic | (v - 90 + 8));
        else if (v >= 100 && v <= 107) target.bg(term_colour::kBasic | (v - 100 + 8));
        break;
    }
  }
}

}  // namespace

void applySgr(std::string_view params, TermStyle& style) {
  applyTo(params, StyleTarget{style});
}

void applySgr(std::string_view params, SgrEffect& effect) {
  applyTo(params, EffectTarget{effect});
}

ColorValue indexedColour(std::uint32_t n, const Palette& palette) {
  if (n < 16) return palette.entries[n];
  if (n < 232) {
    // Splits k into three base-6 digits, red first. For n = 208, k is 192 and the digits are 5, 2,
    // 0, which give red 255, green 135 and blue 0.
    static constexpr std::uint32_t kLevels[6] = {0, 95, 135, 175, 215, 255};
    const std::uint32_t k = n - 16;
    const std::uint32_t r = kLevels[k / 36], g = kLevels[k / 6 % 6], b = kLevels[k % 6];
    return (b << 16) | (g << 8) | r;
  }
  if (n < 256) {
    // Runs from 8 at n = 232 to 238 at n = 255, in steps of 10.
    const std::uint32_t grey = 8 + 10 * (n - 232);
    return (grey << 16) | (grey << 8) | grey;
  }
  return palette.entries[7];
}

namespace {

// Only basic colours 0 to 7 are brightened; indexed and RGB colours stay as they were given. The
// mask with 15 keeps the palette index in range.
ColorValue colourOf(std::uint32_t colour, bool bright, ColorValue fallback,
                    const Palette& palette) {
  using namespace term_colour;
  const std::uint32_t value = valueOf(colour);
  switch (kindOf(colour)) {
    case kBasic:
      return palette.entries[(bright && value < 8 ? value + 8 : value) & 15];
    case kIndexed: return indexedColour(value, palette);
    case kRgb: return value;
    default: return fallback;
  }
}

// Averages each byte on its own so that no carry reaches the next colour part; halves round down,
// so 255 and 0 give 127.
ColorValue halfway(ColorValue a, ColorValue b) {
  ColorValue out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const std::uint32_t x = (a >> shift) & 0xFF;
    const std::uint32_t y = (b >> shift) & 0xFF;
    out |= ((x + y) / 2) << shift;
  }
  return out;
}

}  // namespace

CellLook lookOf(const TermStyle& style, const Palette& palette) {
  using namespace term_attr;
  const bool bright = style.has(kBold) || style.has(kBlink);
  CellLook look;
  look.fg = colourOf(style.fg, bright, palette.entries[bright ? 15 : 7], palette);
  // The background is never brightened, even for bold or blink.
  look.bg = colourOf(style.bg, false, palette.entries[0], palette);
  look.bgIsDefault = style.bg == term_colour::kDefault;
  // Reverse must come before the faint step, which then mixes the colours as they are drawn. After
  // the swap the background is the text colour, so it no longer counts as the default.
  if (style.has(kReverse)) {
    std::swap(look.fg, look.bg);
    look.bgIsDefault = false;
  }
  if (style.has(kFaint) || style.has(kConceal)) look.fg = halfway(look.fg, look.bg);
  look.underline = style.has(kUnderline);
  look.italic = style.has(kItalic);
  look.strike = style.has(kStrike);
  return look;
}

namespace {

// Writes the codes with a closing ';', or nothing for the default colour. Basic 12 as text gives
// 90 + 12 - 8 = 94.
void appendColour(std::string& out, std::uint32_t colour, bool background) {
  using namespace term_colour;
  const std::uint32_t value = valueOf(colour);
  switch (kindOf(colour)) {
    case kBasic:
      out += std::to_string(value < 8 ? (background ? 40 : 30) + value
                                      : (background ? 100 : 90) + value - 8);
      break;
    case kIndexed:
      out += background ? "48;5;" : "38;5;";
      out += std::to_string(value);
      break;
    case kRgb:
      out += background ? "48;2;" : "38;2;";
      out += std::to_string(value & 0xFF) + ';' + std::to_string((value >> 8) & 0xFF) +
             ';' + std::to_string((value >> 16) & 0xFF);
      break;
    default: return;
  }
  out += ';';
}

}  // namespace

// The leading 0 clears whatever was set before. Each piece ends in ';', so the last character can
// be overwritten with 'm': bold with basic colour 1 gives "ESC[0;1;31m", and the default style
// gives "ESC[0m".
std::string sgrOf(const TermStyle& style) {
  std::string out = "\x1b[0;";
  static constexpr struct {
    std::uint16_t attr;
    const char* code;
  } kCodes[] = {{term_attr::kBold, "1;"},      {term_attr::kFaint, "2;"},
                {term_attr::kItalic, "3;"},    {term_attr::kUnderline, "4;"},
                {term_attr::kBlink, "5;"},     {term_attr::kReverse, "7;"},
                {term_attr::kConceal, "8;"},   {term_attr::kStrike, "9;"}};
  for (const auto& code : kCodes)
    if (style.has(code.attr)) out += code.code;
  appendColour(out, style.fg, false);
  appendColour(out, style.bg, true);
  out.back() = 'm';
  return out;
}

namespace {

// kept counts text bytes only, not drawn blanks, so it can be compared with the length of the
// input.
struct StripSink {
  std::string& out;
  std::size_t removed = 0;
  std::size_t kept = 0;
  bool blanks = false;
  void text(std::string_view t) {
    out.append(t);
    kept += t.size();
  }
  void sgr(std::string_view) {}
  void forward(std::int64_t n) {
    if (blanks) out.append(static_cast<std::size_t>(n), ' ');
  }
};

}  // namespace

// Appends to out without clearing it. A cursor-forward adds nothing here, and its bytes count as
// removed.
std::size_t termStripTo(std::string_view withoutMarks, std::string& out) {
  StripSink sink{out};
  readTermLine(withoutMarks, sink);
  return withoutMarks.size() - sink.kept;
}

void termShownTo(std::string_view withoutMarks, std::string& out) {
  StripSink sink{out};
  sink.blanks = true;
  readTermLine(withoutMarks, sink);
}

std::int64_t termShownBlanks(std::string_view withoutMarks) {
  // Adds up the counts without building any text.
  struct {
    std::int64_t blanks = 0;
    void text(std::string_view) {}
    void sgr(std::string_view) {}
    void forward(std::int64_t n) { blanks += n; }
  } sink;
  readTermLine(withoutMarks, sink);
  return sink.blanks;
}

// The default style sits in styles_[0] but not in ids_, so it must be answered before the lookup
// or it would get a second number. A new style takes the current size as its number and is then
// pushed to that same index, which keeps ids_ and styles_ in step.
std::uint32_t TermStyleTable::idOf(const TermStyle& style) {
  if (style.isDefault()) return 0;
  const auto [it, added] = ids_.try_emplace(style, static_cast<std::uint32_t>(styles_.size()));
  if (added) styles_.push_back(style);
  return it->second;
}

}  // namespace kesh
