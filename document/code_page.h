// The code pages a log may be written in, as Unicode. Bytes stay bytes in
// the document, the search and the files written; text turns into Unicode
// only on its way out: to the screen, the clipboard, the terminal. A single-
// byte code page decodes through a table of 256 characters; UTF-8, GBK
// (read as GB18030, its superset) and Big5 decode a character at a time, and
// there a column is a cell of the console: a wide character takes two.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kesh {

enum class CodePage : std::uint8_t {
  kWindows1251,
  kKoi8R,
  kCp866,
  kWindows1252,
  kUtf8,
  kGb18030,
  kBig5
};

inline constexpr std::array<CodePage, 7> kAllCodePages = {
    CodePage::kWindows1251, CodePage::kKoi8R,   CodePage::kCp866, CodePage::kWindows1252,
    CodePage::kUtf8,        CodePage::kGb18030, CodePage::kBig5};

// Whether a character may take more than one byte: then a column is a
// character, not a byte.
inline constexpr bool isMultiByte(CodePage page) {
  return page == CodePage::kUtf8 || page == CodePage::kGb18030 || page == CodePage::kBig5;
}

// The name a menu shows ("Windows-1251", "KOI8-R", ...).
std::string_view codePageLabel(CodePage page);

// The name a web page's charset gives ("windows-1251", "koi8-r", "ibm866",
// "windows-1252", "utf-8", "gb18030", "big5").
std::string_view codePageCharset(CodePage page);

// The code page a name stands for, in any case: the labels and charsets
// above and the usual other names (cp1251, koi8r, 866, latin1, utf8, ...).
std::optional<CodePage> parseCodePage(std::string_view name);

// Every accepted name of the command line, for a usage text.
std::string_view codePageNames();

// The Unicode character of each byte. 0x00-0x7F map to themselves.
extern const std::array<char16_t, 256> kCp1251ToUnicode;

inline char16_t cp1251ToUnicode(unsigned char byte) { return kCp1251ToUnicode[byte]; }

// The table of a single-byte code page (Windows-1251 for UTF-8, whose
// bytes never go through a table; for GBK and Big5 ASCII, and U+FFFD for
// every byte above it, which is only part of a character there).
const std::array<char16_t, 256>& codePageTable(CodePage page);

// Appends bytes, read as Windows-1251, to out in UTF-8.
void appendUtf8FromCp1251(std::string_view bytes, std::string& out);

// Bytes the UTF-8 character at p takes: 2 to 4 for a well-formed sequence
// (no overlong form, no surrogate, nothing past U+10FFFF), else 1. Each byte
// of an ill-formed sequence is a character of its own, shown as U+FFFD.
inline std::size_t utf8Length(const unsigned char* p, const unsigned char* end) {
  const unsigned lead = p[0];
  if (lead < 0x80) return 1;
  const auto avail = static_cast<std::size_t>(end - p);
  auto cont = [&](std::size_t k) { return k < avail && (p[k] & 0xC0) == 0x80; };
  if (lead >= 0xC2 && lead <= 0xDF) return cont(1) ? 2 : 1;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (!cont(1) || !cont(2)) return 1;
    if ((lead == 0xE0 && p[1] < 0xA0) || (lead == 0xED && p[1] >= 0xA0)) return 1;
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 1;
    if ((lead == 0xF0 && p[1] < 0x90) || (lead == 0xF4 && p[1] >= 0x90)) return 1;
    return 4;
  }
  return 1;
}

// The character of a sequence utf8Length measured; U+FFFD for a length of 1
// on a byte above 0x7F.
char32_t decodeUtf8(const unsigned char* p, std::size_t length);

// The character at p, and in length the bytes it takes.
inline char32_t nextUtf8(const unsigned char* p, const unsigned char* end,
                         std::size_t& length) {
  length = utf8Length(p, end);
  return decodeUtf8(p, length);
}

// Bytes the character at p takes in a multi-byte page: as utf8Length in
// UTF-8; in GBK and Big5 2 (or 4 in GB18030) for a sequence the page has a
// character for, else 1. Always 1 in a single-byte page.
std::size_t charLength(const unsigned char* p, const unsigned char* end, CodePage page);

// The character at p, and in length the bytes it takes; U+FFFD for a lone
// byte above 0x7F in a multi-byte page.
char32_t nextChar(const unsigned char* p, const unsigned char* end, CodePage page,
                  std::size_t& length);

// Whether bytes [begin, end) of text, read from its start, are whole
// characters. In GBK and Big5 a byte below 0x80 may be the second of a
// character, and the end of one character with the start of the next may
// look like a third, so a search there checks its hits. Always true in the
// other pages.
bool isWholeCharacters(std::string_view text, std::size_t begin, std::size_t end,
                       CodePage page);

// The cells of the console a character takes: 2 for an East Asian wide or
// fullwidth one, 0 for a combining mark or a zero-width character (drawn on
// the character before it), 1 for every other, controls included (they show
// as a symbol).
int cellWidth(char32_t c);

// The cells a character of a page takes, bytes long: cellWidth, except that
// in GBK and Big5 every character of two bytes takes two cells, as the
// terminals those pages were written for show them (box drawing and the
// other characters of ambiguous width included, so a map's borders meet).
inline int cellsIn(char32_t c, std::size_t bytes, CodePage page) {
  if (bytes == 2 && (page == CodePage::kGb18030 || page == CodePage::kBig5)) return 2;
  return cellWidth(c);
}

// The cells of the character at p, and in length the bytes it takes.
inline int charCells(const unsigned char* p, const unsigned char* end, CodePage page,
                     std::size_t& length) {
  const char32_t c = nextChar(p, end, page, length);
  return cellsIn(c, length, page);
}

// The character the console shows for c, so that it keeps its one cell:
// control characters as the classic console symbols (an empty-set sign for
// 0, so that the byte shows), DEL as a house, C1 controls and bytes without
// a character as U+FFFD, a soft hyphen as '-', any other as itself.
char32_t screenCharOf(char32_t c);

// Columns the bytes take: one a byte, or in a multi-byte page the cells of
// its characters (cellWidth; each byte that is no character is one cell).
std::size_t countColumns(std::string_view bytes, CodePage page);

// Bytes that the first columns columns of text take (all of them when it
// has fewer). In a multi-byte page a wide character that does not fit whole
// is left out, and the zero-width characters after the last one taken go
// with it.
std::size_t bytesOfColumns(std::string_view text, std::size_t columns, CodePage page);

// Appends bytes in the code page to out in UTF-8.
void appendUtf8(std::string_view bytes, CodePage page, std::string& out);
std::string toUtf8(std::string_view bytes, CodePage page);

// UTF-8 text (from a terminal, say) in the code page; a character it has
// no byte for becomes '?', and so does each byte of ill-formed UTF-8.
std::string fromUtf8(std::string_view utf8, CodePage page);

// The small letter of a Latin, Latin-1 (Windows-1252's Œ Š Ž Ÿ too) or
// Cyrillic capital; any other character is its own.
char32_t foldCase(char32_t c);

// The code page the bytes of a log are most likely in, as a charset
// detector reads a sample of them: UTF-8, GBK, Big5 or a Cyrillic or Western
// single-byte page. Windows-1251 when nothing tells or the detector is
// unsure. Looks at a few slices, never the whole text.
CodePage detectCodePage(std::string_view bytes);

// Reads count bytes of a text from offset on (fewer at its end); what it
// returns stays valid until the next call.
using TextReader =
    std::function<std::string_view(std::uint64_t offset, std::size_t count)>;

// The same for a text of size bytes that is not held whole (a file read
// where it is needed): only the slices are read.
CodePage detectCodePage(std::uint64_t size, const TextReader& read);

// The slices of a log that detection looks at: its start and a few slices
// spread over the rest, each cut to whole lines.
void forEachDetectionSlice(std::string_view bytes,
                           const std::function<void(std::string_view)>& take);
void forEachDetectionSlice(std::uint64_t size, const TextReader& read,
                           const std::function<void(std::string_view)>& take);

}  // namespace kesh
