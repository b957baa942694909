// A terminal style in the plain fields of the naive reference, for tests to
// compare the two.
#pragma once

#include <string>

#include "document/terminal_codes.h"
#include "support/naive_terminal.h"

namespace kesh::naive {

// Spells a packed colour the way NaiveStyle does, so the two compare as strings. A kind outside
// the three cases gives the empty name, the default colour.
inline std::string naiveColourName(std::uint32_t colour) {
  using namespace term_colour;
  const std::uint32_t v = valueOf(colour);
  std::string name;
  switch (kindOf(colour)) {
    case kBasic: name = "b"; break;
    case kIndexed: name = "i"; break;
    case kRgb:
      name = "r";
      // Red sits in the lowest byte: v = 0x0302FF gives "r255,2,3".
      name += std::to_string(v & 0xFF);
      name += ',';
      name += std::to_string((v >> 8) & 0xFF);
      name += ',';
      name += std::to_string((v >> 16) & 0xFF);
      return name;
    default: return name;
  }
  name += std::to_string(v);
  return name;
}

// NaiveStyle's == compares every field, so a field added there must be filled here too, or it
// keeps its default.
inline NaiveStyle naiveStyleOf(const TermStyle& s) {
  using namespace term_attr;
  NaiveStyle n;
  n.fg = naiveColourName(s.fg);
  n.bg = naiveColourName(s.bg);
  n.bold = s.has(kBold);
  n.faint = s.has(kFaint);
  n.italic = s.has(kItalic);
  n.underline = s.has(kUnderline);
  n.blink = s.has(kBlink);
  n.reverse = s.has(kReverse);
  n.conceal = s.has(kConceal);
  n.strike = s.has(kStrike);
  return n;
}

}  // namespace kesh::naive
