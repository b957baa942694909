// Windows-1251, the 8-bit code page the logs are written in, as Unicode:
// the table the window decodes with, and UTF-8 for the command-line tool.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace kesh {

// The Unicode character of each byte. 0x00-0x7F map to themselves.
extern const std::array<char16_t, 256> kCp1251ToUnicode;

inline char16_t Cp1251ToUnicode(unsigned char byte) { return kCp1251ToUnicode[byte]; }

// Appends bytes, read as Windows-1251, to out in UTF-8.
void AppendUtf8FromCp1251(std::string_view bytes, std::string& out);

}  // namespace kesh
