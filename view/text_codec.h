// Text in the log's code page (Windows-1251 by tradition; KOI8-R, CP866,
// Windows-1252, GBK, Big5 or UTF-8). Bytes stay bytes everywhere else in the
// program; text is turned into Unicode only here, on its way to the screen or
// the clipboard.
#pragma once

#include <QString>
#include <array>
#include <string>
#include <string_view>

#include "document/code_page.h"

namespace kesh {

QString decodeCp1251(std::string_view bytes);

// The bytes of text in the code page; a character the code page has no byte
// for becomes '?', one per character (a surrogate pair counts as one).
std::string encodeCp1251(const QString& text);

// The same for the log's code page: bytes in it as text, and text as its
// bytes ('?' for each character it has no byte for).
QString decodeText(std::string_view bytes, CodePage page);
std::string encodeText(const QString& text, CodePage page);

}  // namespace kesh
