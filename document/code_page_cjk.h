// GBK (read as GB18030, its superset) and Big5: the two-byte code pages of
// Chinese text, decoded through tables built with the C library's
// converter the first time they are needed.
#pragma once

#include <cstddef>
#include <string>

#include "document/code_page.h"

namespace kesh::cjk {

// Bytes the character at p takes: 2 or 4 for a sequence the page has a
// character for, else 1.
std::size_t charLength(const unsigned char* p, const unsigned char* end, CodePage page);

// The character of a sequence charLength measured; U+FFFD for a length of 1
// on a byte above 0x7F.
char32_t decode(const unsigned char* p, std::size_t length, CodePage page);

// Appends the bytes of character c in the page to out; false when the page
// has none for it.
bool appendEncoded(char32_t c, CodePage page, std::string& out);

}  // namespace kesh::cjk
