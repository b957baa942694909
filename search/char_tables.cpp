#include "search/char_tables.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <locale.h>
#include <pcre2.h>

#include <cstddef>
#include <cstdlib>
#include <new>

namespace kesh {

namespace {

// The layout of a PCRE2 tables block: lower-case map, case-flip map, ten
// 32-byte class bitmaps, then one byte of type flags per character.
constexpr std::size_t kLowerCase = 0;
constexpr std::size_t kFlipCase = 256;
constexpr std::size_t kClassBits = 512;
constexpr std::size_t kClassCount = 10;
constexpr std::size_t kTypes = kClassBits + kClassCount * 32;

bool isCapital(unsigned c) { return (c >= 0xC0 && c <= 0xDF) || c == 0xA8; }
bool isSmall(unsigned c) { return c >= 0xE0 || c == 0xB8; }

unsigned lowerOf(unsigned c) { return c == 0xA8 ? 0xB8u : c + 0x20u; }
unsigned upperOf(unsigned c) { return c == 0xB8 ? 0xA8u : c - 0x20u; }

bool hasBit(const unsigned char* bitmap, unsigned c) {
  return (bitmap[c / 8] & (1u << (c % 8))) != 0;
}

void setBit(unsigned char* bitmap, unsigned c, bool on) {
  const auto mask = static_cast<unsigned char>(1u << (c % 8));
  if (on)
    bitmap[c / 8] = static_cast<unsigned char>(bitmap[c / 8] | mask);
  else
    bitmap[c / 8] = static_cast<unsigned char>(bitmap[c / 8] & ~mask);
}

// Starts from the library's own tables for the "C" locale, so that the
// ASCII half and the flag values match the installed PCRE2 whatever the
// process locale is (a Qt program sets it from the environment), then gives
// each Cyrillic letter the classes and flags of a Latin letter of its case
// ('G' and 'g': letters that are not hexadecimal digits).
unsigned char* cLocaleTables() {
  const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  const locale_t previous = cLocale != nullptr ? uselocale(cLocale) : nullptr;
  auto* tables = const_cast<unsigned char*>(pcre2_maketables(nullptr));
  if (cLocale != nullptr) {
    uselocale(previous);
    freelocale(cLocale);
  }
  if (tables == nullptr) throw std::bad_alloc();
  return tables;
}

// Gives byte c the classes and flags of a Latin letter of its case, and its
// case partner other.
void makeLetter(unsigned char* tables, unsigned c, bool capital, unsigned other) {
  const unsigned model = capital ? 'G' : 'g';
  tables[kLowerCase + c] = static_cast<unsigned char>(capital ? other : c);
  tables[kFlipCase + c] = static_cast<unsigned char>(other);
  for (std::size_t k = 0; k < kClassCount; ++k) {
    unsigned char* bitmap = tables + kClassBits + k * 32;
    setBit(bitmap, c, hasBit(bitmap, model));
  }
  tables[kTypes + c] = tables[kTypes + model];
}

unsigned char* buildTables() {
  unsigned char* tables = cLocaleTables();
  for (unsigned c = 0x80; c < 0x100; ++c) {
    const bool capital = isCapital(c);
    if (!capital && !isSmall(c)) continue;
    const unsigned model = capital ? 'G' : 'g';
    tables[kLowerCase + c] = static_cast<unsigned char>(capital ? lowerOf(c) : c);
    tables[kFlipCase + c] = static_cast<unsigned char>(capital ? lowerOf(c) : upperOf(c));
    for (std::size_t k = 0; k < kClassCount; ++k) {
      unsigned char* bitmap = tables + kClassBits + k * 32;
      setBit(bitmap, c, hasBit(bitmap, model));
    }
    tables[kTypes + c] = tables[kTypes + model];
  }
  return tables;
}

}  // namespace

// A small Latin-1 or Cyrillic letter without a capital of its own (ß, ÿ)
// still is a letter.
bool isSmallLetter(char32_t u) {
  return (u >= 0xDF && u <= 0xFF && u != 0xF7) || (u >= 0x0430 && u <= 0x045F) ||
         u == 0x0491 || (u >= 'a' && u <= 'z');
}

// The tables of another single-byte code page, from its characters.
unsigned char* buildTablesFor(CodePage page) {
  unsigned char* tables = cLocaleTables();
  const std::array<char16_t, 256>& chars = codePageTable(page);
  auto byteOf = [&chars](char32_t u) {
    for (unsigned b = 0x80; b < 0x100; ++b)
      if (chars[b] == u) return b;
    return 0u;
  };
  for (unsigned c = 0x80; c < 0x100; ++c) {
    const char32_t u = chars[c];
    const char32_t small = foldCase(u);
    if (small != u) {
      if (const unsigned other = byteOf(small); other != 0)
        makeLetter(tables, c, true, other);
      continue;
    }
    if (!isSmallLetter(u)) continue;
    unsigned capital = c;
    for (unsigned b = 0x80; b < 0x100; ++b)
      if (b != c && foldCase(chars[b]) == u) capital = b;
    makeLetter(tables, c, false, capital);
  }
  return tables;
}

const unsigned char* cp1251CharacterTables() {
  static const unsigned char* const tables = buildTables();
  return tables;
}

const unsigned char* codePageCharacterTables(CodePage page) {
  switch (page) {
    case CodePage::kKoi8R: {
      static const unsigned char* const tables = buildTablesFor(page);
      return tables;
    }
    case CodePage::kCp866: {
      static const unsigned char* const tables = buildTablesFor(page);
      return tables;
    }
    case CodePage::kWindows1252: {
      static const unsigned char* const tables = buildTablesFor(page);
      return tables;
    }
    default:
      return cp1251CharacterTables();
  }
}

unsigned char cp1251ToLower(unsigned char byte) {
  if (byte >= 'A' && byte <= 'Z') return static_cast<unsigned char>(byte + 0x20);
  if (isCapital(byte)) return static_cast<unsigned char>(lowerOf(byte));
  return byte;
}

}  // namespace kesh
