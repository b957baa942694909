// Substring search with 1-based positions, as the rest of the core counts.
#pragma once

#include <cstddef>
#include <string_view>

namespace kesh {

// Position of the first occurrence of pattern in source that begins at or
// after startPos, or 0. Gives 0 at once when startPos - 1 > source length -
// pattern length, and for an empty pattern.
std::size_t findFrom(std::string_view source, std::string_view pattern,
                     std::size_t startPos);

// The same, comparing bytes with bit 0x20 cleared in both: 'a' matches 'A',
// and so do Cyrillic capitals and small letters in Windows-1251, but also
// '[' and '{', '@' and '`'.
std::size_t findFromNoCase(std::string_view source, std::string_view pattern,
                           std::size_t startPos);

}  // namespace kesh
