// Windows-1251, the 8-bit code page the logs are written in. Bytes stay
// bytes everywhere else in the program; text is turned into Unicode only
// here, on its way to the screen or the clipboard.
#pragma once

#include <QString>
#include <array>
#include <string>
#include <string_view>

namespace kesh {

// The Unicode character of each byte. 0x00-0x7F map to themselves.
extern const std::array<char16_t, 256> kCp1251ToUnicode;

inline char16_t Cp1251ToUnicode(unsigned char byte) { return kCp1251ToUnicode[byte]; }

QString DecodeCp1251(std::string_view bytes);

// The bytes of text in the code page; a character the code page has no byte
// for becomes '?', one per character (a surrogate pair counts as one).
std::string EncodeCp1251(const QString& text);

}  // namespace kesh
