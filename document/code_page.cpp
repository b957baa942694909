/*
 * Turns bytes of the supported code pages into Unicode and back, and measures text in console
 * columns. Single-byte pages read through 256-entry tables that makeTable joins from ASCII and an
 * upper half; UTF-8, GBK and Big5 are walked character by character. nextChar picks the decoder
 * for the page, and countColumns and bytesOfColumns reach it through charCells. The walking loops
 * advance by the length the decoder reports, which is at least 1, so they end on malformed input
 * too. fromUtf8 goes the other way and searches the same tables backwards.
 */
#include "document/code_page.h"

#include <algorithm>

#include "document/code_page_cjk.h"

namespace kesh {

namespace {

// The upper half, 0x80-0xFF. 0x98 has no character in the code page; it maps
// to U+0098, as the platform's own converter and web browsers do, so a copied
// byte survives the way back. The painter shows it as a replacement glyph.
constexpr char16_t kUpperHalf[128] = {
    // 0x80
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  //
    // 0x90
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  //
    // 0xA0
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  //
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  //
    // 0xB0
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  //
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  //
    // 0xC0: the capitals А-Я
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  //
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  //
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  //
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  //
    // 0xE0: the small letters а-я
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  //
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  //
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  //
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  //
};

// KOI8-R: box drawing in the lower part, the small letters at 0xC0 and the
// capitals at 0xE0, both in the order of the Latin alphabet.
constexpr char16_t kKoi8RUpperHalf[128] = {
    0x2500, 0x2502, 0x250C, 0x2510, 0x2514, 0x2518, 0x251C, 0x2524,  //
    0x252C, 0x2534, 0x253C, 0x2580, 0x2584, 0x2588, 0x258C, 0x2590,  //
    0x2591, 0x2592, 0x2593, 0x2320, 0x25A0, 0x2219, 0x221A, 0x2248,  //
    0x2264, 0x2265, 0x00A0, 0x2321, 0x00B0, 0x00B2, 0x00B7, 0x00F7,  //
    0x2550, 0x2551, 0x2552, 0x0451, 0x2553, 0x2554, 0x2555, 0x2556,  //
    0x2557, 0x2558, 0x2559, 0x255A, 0x255B, 0x255C, 0x255D, 0x255E,  //
    0x255F, 0x2560, 0x2561, 0x0401, 0x2562, 0x2563, 0x2564, 0x2565,  //
    0x2566, 0x2567, 0x2568, 0x2569, 0x256A, 0x256B, 0x256C, 0x00A9,  //
    0x044E, 0x0430, 0x0431, 0x0446, 0x0434, 0x0435, 0x0444, 0x0433,  //
    0x0445, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E,  //
    0x043F, 0x044F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0436, 0x0432,  //
    0x044C, 0x044B, 0x0437, 0x0448, 0x044D, 0x0449, 0x0447, 0x044A,  //
    0x042E, 0x0410, 0x0411, 0x0426, 0x0414, 0x0415, 0x0424, 0x0413,  //
    0x0425, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E,  //
    0x041F, 0x042F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0416, 0x0412,  //
    0x042C, 0x042B, 0x0417, 0x0428, 0x042D, 0x0429, 0x0427, 0x042A,  //
};

// CP866, the code page of the console: А-п at 0x80, р-я at 0xE0, box
// drawing between.
constexpr char16_t kCp866UpperHalf[128] = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  //
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  //
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  //
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  //
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  //
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  //
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  //
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  //
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  //
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  //
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  //
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,  //
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,  //
};

// Windows-1252, Latin-1 with printable characters in 0x80-0x9F. The five
// bytes without a character map to the C1 control of the same number.
constexpr char16_t kWindows1252UpperHalf[128] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  //
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,  //
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,  //
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  //
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,  //
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,  //
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,  //
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,  //
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,  //
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,  //
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,  //
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,  //
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,  //
};

// Byte b + 128 takes upper[b], so byte 0xC0 reads upper[64]. Being constexpr, it lets the tables
// be filled before any dynamic initializer runs, so start-up code elsewhere may already use them.
constexpr std::array<char16_t, 256> makeTable(const char16_t (&upper)[128]) {
  std::array<char16_t, 256> table{};
  for (int b = 0; b < 128; ++b)
    table[static_cast<std::size_t>(b)] = static_cast<char16_t>(b);
  for (int b = 0; b < 128; ++b) table[static_cast<std::size_t>(b + 128)] = upper[b];
  return table;
}

}  // namespace

const std::array<char16_t, 256> kCp1251ToUnicode = makeTable(kUpperHalf);

// The Windows-1251 characters lie below U+10000 and none is a surrogate, so three bytes are
// enough. Byte 0xC0 is U+0410 and becomes D0 90; byte 0x88 is U+20AC and becomes E2 82 AC.
void appendUtf8FromCp1251(std::string_view bytes, std::string& out) {
  for (const char c : bytes) {
    // Where char is signed, a byte above 0x7F is negative; without the cast it would not index the
    // table correctly.
    const char16_t u = cp1251ToUnicode(static_cast<unsigned char>(c));
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
}

}  // namespace kesh

namespace kesh {

namespace {

const std::array<char16_t, 256> kKoi8RToUnicode = makeTable(kKoi8RUpperHalf);
const std::array<char16_t, 256> kCp866ToUnicode = makeTable(kCp866UpperHalf);
const std::array<char16_t, 256> kWindows1252ToUnicode = makeTable(kWindows1252UpperHalf);

// GBK and Big5: a byte above ASCII is only part of a character.
constexpr std::array<char16_t, 256> makeAsciiTable() {
  std::array<char16_t, 256> table{};
  for (std::size_t b = 0; b < 256; ++b)
    table[b] = b < 0x80 ? static_cast<char16_t>(b) : char16_t{0xFFFD};
  return table;
}
constexpr std::array<char16_t, 256> kAsciiOnly = makeAsciiTable();

struct NamedPage {
  std::string_view name;
  CodePage page;
};

// Names must be in lower case here, because parseCodePage lowers only its input before comparing.
// Several names may share a page: iso-8859-1 reads as Windows-1252, and gb2312 as GB18030.
constexpr NamedPage kNames[] = {
    {"windows-1251", CodePage::kWindows1251},
    {"cp1251", CodePage::kWindows1251},
    {"1251", CodePage::kWindows1251},
    {"koi8-r", CodePage::kKoi8R},
    {"koi8r", CodePage::kKoi8R},
    {"koi8", CodePage::kKoi8R},
    {"cp866", CodePage::kCp866},
    {"ibm866", CodePage::kCp866},
    {"866", CodePage::kCp866},
    {"windows-1252", CodePage::kWindows1252},
    {"cp1252", CodePage::kWindows1252},
    {"1252", CodePage::kWindows1252},
    {"iso-8859-1", CodePage::kWindows1252},
    {"latin1", CodePage::kWindows1252},
    {"utf-8", CodePage::kUtf8},
    {"utf8", CodePage::kUtf8},
    {"gbk", CodePage::kGb18030},
    {"gb18030", CodePage::kGb18030},
    {"gb2312", CodePage::kGb18030},
    {"cp936", CodePage::kGb18030},
    {"936", CodePage::kGb18030},
    {"euc-cn", CodePage::kGb18030},
    {"big5", CodePage::kBig5},
    {"big-5", CodePage::kBig5},
    {"cp950", CodePage::kBig5},
    {"950", CodePage::kBig5},
};

// Expects u to be at most U+10FFFF and does not check it. Each continuation byte carries six bits,
// the highest first: U+1F600 becomes F0 9F 98 80.
void appendCodePoint(char32_t u, std::string& out) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (u >> 18));
    out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

}  // namespace

// The switch has no default, so a compiler can warn when a new page is not handled; the last
// return serves only values outside the enum. The views point at literals and stay valid.
std::string_view codePageLabel(CodePage page) {
  switch (page) {
    case CodePage::kWindows1251:
      return "Windows-1251";
    case CodePage::kKoi8R:
      return "KOI8-R";
    case CodePage::kCp866:
      return "CP866";
    case CodePage::kWindows1252:
      return "Windows-1252";
    case CodePage::kUtf8:
      return "UTF-8";
    case CodePage::kGb18030:
      return "GBK (GB18030)";
    case CodePage::kBig5:
      return "Big5";
  }
  return "Windows-1251";
}

// Each string returned here is also in kNames, so parseCodePage turns it back into the same page.
// Keep that so when changing one.
std::string_view codePageCharset(CodePage page) {
  switch (page) {
    case CodePage::kWindows1251:
      return "windows-1251";
    case CodePage::kKoi8R:
      return "koi8-r";
    case CodePage::kCp866:
      return "ibm866";
    case CodePage::kWindows1252:
      return "windows-1252";
    case CodePage::kUtf8:
      return "utf-8";
    case CodePage::kGb18030:
      return "gb18030";
    case CodePage::kBig5:
      return "big5";
  }
  return "windows-1251";
}

// Folds ASCII letters only, whatever the locale, then needs an exact match: "CP1251" is found,
// while an empty name or one with spaces around it gives nullopt.
std::optional<CodePage> parseCodePage(std::string_view name) {
  std::string lower(name);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
  for (const NamedPage& entry : kNames)
    if (entry.name == lower) return entry.page;
  return std::nullopt;
}

// Written by hand, not built from kNames, so a page added there has to be added here as well.
std::string_view codePageNames() {
  return "windows-1251 (cp1251), koi8-r, cp866 (ibm866), windows-1252 (latin1), utf-8, "
         "gbk (gb18030, gb2312, cp936), big5 (cp950)";
}

// The reference is to a table with static lifetime, so callers may keep it through a loop instead
// of asking again for each byte.
const std::array<char16_t, 256>& codePageTable(CodePage page) {
  switch (page) {
    case CodePage::kKoi8R:
      return kKoi8RToUnicode;
    case CodePage::kCp866:
      return kCp866ToUnicode;
    case CodePage::kWindows1252:
      return kWindows1252ToUnicode;
    case CodePage::kGb18030:
    case CodePage::kBig5:
      return kAsciiOnly;
    default:
      return kCp1251ToUnicode;
  }
}

// Strips the marker bits and joins the rest, without checking them: length must come from
// utf8Length for the same p. D0 90 gives 0x10 << 6 | 0x10, which is U+0410.
char32_t decodeUtf8(const unsigned char* p, std::size_t length) {
  switch (length) {
    case 2:
      return static_cast<char32_t>((p[0] & 0x1F) << 6 | (p[1] & 0x3F));
    case 3:
      return static_cast<char32_t>((p[0] & 0x0F) << 12 | (p[1] & 0x3F) << 6 |
                                   (p[2] & 0x3F));
    case 4:
      return static_cast<char32_t>((p[0] & 0x07) << 18 | (p[1] & 0x3F) << 12 |
                                   (p[2] & 0x3F) << 6 | (p[3] & 0x3F));
    default:
      return p[0] < 0x80 ? char32_t{p[0]} : char32_t{0xFFFD};
  }
}

// p must be before end, since the first byte is read without a check.
std::size_t charLength(const unsigned char* p, const unsigned char* end, CodePage page) {
  switch (page) {
    case CodePage::kUtf8:
      return utf8Length(p, end);
    case CodePage::kGb18030:
    case CodePage::kBig5:
      return cjk::charLength(p, end, page);
    default:
      return 1;
  }
}

char32_t nextChar(const unsigned char* p, const unsigned char* end, CodePage page,
                  std::size_t& length) {
  switch (page) {
    case CodePage::kUtf8:
      return nextUtf8(p, end, length);
    case CodePage::kGb18030:
    case CodePage::kBig5:
      // Measure first: decode trusts the length and reads that many bytes.
      length = cjk::charLength(p, end, page);
      return cjk::decode(p, length, page);
    default:
      length = 1;
      return codePageTable(page)[*p];
  }
}

// Walks from the start of text because a GBK or Big5 byte alone does not tell whether it begins a
// character, so the cost grows with end. In B0 A1 B0 A1 a hit at [1, 3) fails, as the walk steps
// from 0 to 2, while [2, 4) passes. UTF-8 needs no walk, its lead and continuation bytes being
// distinct. begin and end must not pass text.size().
bool isWholeCharacters(std::string_view text, std::size_t begin, std::size_t end,
                       CodePage page) {
  if (page != CodePage::kGb18030 && page != CodePage::kBig5) return true;
  const auto* first = reinterpret_cast<const unsigned char*>(text.data());
  const auto* stop = first + text.size();
  std::size_t at = 0;
  while (at < begin) at += first[at] < 0x80 ? 1 : cjk::charLength(first + at, stop, page);
  // The walk stepped over begin, so begin lies inside a character.
  if (at != begin) return false;
  while (at < end) at += first[at] < 0x80 ? 1 : cjk::charLength(first + at, stop, page);
  return at == end;
}

// In a multi-byte page the result can differ from both the byte and the character count: in GBK,
// B0 A1 41 is three bytes and two characters but takes 2 + 1 = 3 columns, and a combining mark
// adds none.
std::size_t countColumns(std::string_view bytes, CodePage page) {
  if (!isMultiByte(page)) return bytes.size();
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  std::size_t columns = 0;
  while (p < end) {
    // Runs of ASCII, the bulk of most lines, a byte at a time without a call.
    if (*p < 0x80) {
      ++p;
      ++columns;
      continue;
    }
    std::size_t n = 0;
    columns += static_cast<std::size_t>(charCells(p, end, page, n));
    p += n;
  }
  return columns;
}

namespace {

// Indexed by the control code itself: a tab, 9, shows as U+25CB.
constexpr char16_t kControls[32] = {
    0x2205, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  //
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  //
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  //
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  //
};

}  // namespace

// This is where the gaps in the single-byte tables become visible: byte 0x98 of Windows-1251
// decodes to U+0098 and shows as U+FFFD. The decoded text keeps the control, so only the display
// changes.
char32_t screenCharOf(char32_t c) {
  if (c < 32) return kControls[c];
  if (c == 0x7F) return 0x2302;
  if (c >= 0x80 && c < 0xA0) return 0xFFFD;  // C1 controls and bytes without a character
  if (c == 0xAD) return '-';  // a soft hyphen is invisible unless a line breaks there
  return c;
}

// Never cuts a character in half. For B0 A1 41 in GBK, one column gives 0 bytes, two give 2 and
// three give 3.
std::size_t bytesOfColumns(std::string_view text, std::size_t columns, CodePage page) {
  if (!isMultiByte(page)) return std::min(columns, text.size());
  const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = begin + text.size();
  const auto* p = begin;
  // The marks after the last character taken are drawn on it, so they go
  // with it (and marks that start the text, on no character, are taken at
  // once); a wide character that does not fit whole stays out.
  while (p < end) {
    if (*p < 0x80) {
      // Needed before the decrement: columns is unsigned and would wrap past zero.
      if (columns == 0) break;
      ++p;
      --columns;
      continue;
    }
    std::size_t n = 0;
    const auto width = static_cast<std::size_t>(charCells(p, end, page, n));
    // With no columns left, a mark of width 0 still passes this test and is taken; the first
    // character that needs a cell ends the loop. One that does not fit also ends it, even if a
    // narrower one follows.
    if (width > columns) break;
    p += n;
    columns -= width;
  }
  return static_cast<std::size_t>(p - begin);
}

// Malformed input still gives well-formed UTF-8, since bytes that form no character come out as
// U+FFFD. What out already holds is kept.
void appendUtf8(std::string_view bytes, CodePage page, std::string& out) {
  if (page == CodePage::kUtf8) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
      std::size_t n = 0;
      const char32_t u = nextUtf8(p, end, n);
      // A longer sequence has been checked by utf8Length and is copied unchanged. Length 1 is
      // either ASCII or an ill-formed byte, which appendCodePoint writes as EF BF BD.
      if (n > 1)
        out.append(reinterpret_cast<const char*>(p), n);
      else
        appendCodePoint(u, out);
      p += n;
    }
    return;
  }
  if (isMultiByte(page)) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
      std::size_t n = 0;
      appendCodePoint(nextChar(p, end, page, n), out);
      p += n;
    }
    return;
  }
  const std::array<char16_t, 256>& table = codePageTable(page);
  for (const char c : bytes) appendCodePoint(table[static_cast<unsigned char>(c)], out);
}

std::string toUtf8(std::string_view bytes, CodePage page) {
  std::string out;
  // Exact for plain ASCII; other text may make the string grow further.
  out.reserve(bytes.size());
  appendUtf8(bytes, page, out);
  return out;
}

// U+FFFD alone does not prove an error, as the input may really contain it as EF BF BD. Only
// together with a length of 1 does it mean an ill-formed byte, hence the paired tests below.
std::string fromUtf8(std::string_view utf8, CodePage page) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const auto* end = p + utf8.size();
  const std::array<char16_t, 256>& table = codePageTable(page);
  while (p < end) {
    std::size_t n = 0;
    const char32_t u = nextUtf8(p, end, n);
    if (page == CodePage::kUtf8) {
      if (u == 0xFFFD && n == 1)
        out += '?';
      else
        out.append(reinterpret_cast<const char*>(p), n);
    } else if (isMultiByte(page)) {
      // The order matters: an ill-formed byte must not reach appendEncoded. When that returns
      // false it has appended nothing, so '?' stands alone in the character's place.
      if ((u == 0xFFFD && n == 1) || !cjk::appendEncoded(u, page, out)) out += '?';
    } else if (u < 0x80) {
      out += static_cast<char>(u);
    } else {
      // The position of the match is the byte itself: U+0410 is found at 0xC0 in Windows-1251,
      // 0xE1 in KOI8-R and 0x80 in CP866. The search skips the ASCII half, handled above.
      const auto hit = std::find(table.begin() + 0x80, table.end(), u);
      out += hit != table.end() && !(u == 0xFFFD && n == 1)
                 ? static_cast<char>(hit - table.begin())
                 : '?';
    }
    p += n;
  }
  return out;
}

// Works on Unicode, not bytes, so one rule serves text from any page. The distance differs by
// block: U+0410 + 0x20 is U+0430, but U+0401 + 0x50 is U+0451. Letters outside these ranges, Greek
// for one, come back unchanged.
char32_t foldCase(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 0x20;
  if (c < 0xC0) return c;
  if (c <= 0xDE) return c == 0xD7 ? c : c + 0x20;   // À-Þ but the multiplication sign
  if (c >= 0x0410 && c <= 0x042F) return c + 0x20;  // А-Я
  if (c >= 0x0400 && c <= 0x040F) return c + 0x50;  // Ѐ-Џ, Ё among them
  if (c == 0x0490) return 0x0491;                   // Ґ
  // Three of these have their small letter right after them; U+0178 has its own back in Latin-1,
  // at 0xFF.
  switch (c) {    // the Windows-1252 letters outside Latin-1
    case 0x0152:  // Œ
    case 0x0160:  // Š
    case 0x017D:  // Ž
      return c + 1;
    case 0x0178:  // Ÿ
      return 0xFF;
    default:
      return c;
  }
}

}  // namespace kesh
