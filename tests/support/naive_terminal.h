// A slow, literal version of the terminal reading of a line's codes, for
// tests and fuzzers to compare the real reader with. It walks the bytes
// through the states of the rules one at a time and reads SGR parameters
// with its own parser; nothing here calls the production reader.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kesh::naive {

// A style as plain fields: colours as "" (default), "b<n>" (basic 0-15),
// "i<n>" (256-colour entry) or "r<r>,<g>,<b>".
struct NaiveStyle {
  std::string fg;
  std::string bg;
  bool bold = false, faint = false, italic = false, underline = false, blink = false,
       reverse = false, conceal = false, strike = false;
  friend bool operator==(const NaiveStyle&, const NaiveStyle&) = default;
};

struct NaiveTermLine {
  std::string clean;  // the text that stays
  std::string shown;  // the same with each cursor-forward as its blanks
  NaiveStyle style;   // the style after the line, from the one it started in
};

// Reads a line whose marks are already removed, starting in style.
NaiveTermLine naiveTermLine(std::string_view line, NaiveStyle style = {});

}  // namespace kesh::naive
