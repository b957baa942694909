// The 16 console colours and the drawing's reading of colour sequences.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "document/escape_codes.h"

namespace kesh {

// A colour value 0x00BBGGRR: red in the low byte, blue in the high byte, the
// form the settings file stores.
using ColorValue = std::uint32_t;

// Drawn for a colour sequence whose bold or colour number is out of range.
// It is fixed: it does not follow changes to the palette.
inline constexpr ColorValue kOutOfRangeColor = 0xC0C0C0;

// Entry bold * 8 + colour number; entry 0 is also the console background and
// entry 7 the default text colour.
struct Palette {
  std::array<ColorValue, 16> entries{
      0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xC0C0C0,
      0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};

  // The colour of a colour state, or kOutOfRangeColor.
  ColorValue colorOf(ColorState state) const {
    if ((state.bold == 0 || state.bold == 1) && state.color >= 0 && state.color <= 7)
      return entries[static_cast<std::size_t>(state.bold * 8 + state.color)];
    return kOutOfRangeColor;
  }

  friend bool operator==(const Palette&, const Palette&) = default;
};

// Reads colour sequences while drawing. A two-byte parameter text without
// ';' ("32") keeps the bold of the previous sequence read, so the reader
// carries sgrLastBold from one sequence, line and paint to the next.
class SgrReader {
 public:
  ColorValue sgrToColor(std::string_view params, const Palette& palette) {
    const ColorState state = readSgrParams(params, sgrLastBold);
    sgrLastBold = state.bold;  // kept even when out of range
    return palette.colorOf(state);
  }

  std::int32_t sgrLastBold = 0;
};

}  // namespace kesh
