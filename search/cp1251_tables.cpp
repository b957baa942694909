#include "search/cp1251_tables.h"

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

bool IsCapital(unsigned c) { return (c >= 0xC0 && c <= 0xDF) || c == 0xA8; }
bool IsSmall(unsigned c) { return c >= 0xE0 || c == 0xB8; }

unsigned LowerOf(unsigned c) { return c == 0xA8 ? 0xB8u : c + 0x20u; }
unsigned UpperOf(unsigned c) { return c == 0xB8 ? 0xA8u : c - 0x20u; }

bool HasBit(const unsigned char* bitmap, unsigned c) {
  return (bitmap[c / 8] & (1u << (c % 8))) != 0;
}

void SetBit(unsigned char* bitmap, unsigned c, bool on) {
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
unsigned char* BuildTables() {
  const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  const locale_t previous = cLocale != nullptr ? uselocale(cLocale) : nullptr;
  auto* tables = const_cast<unsigned char*>(pcre2_maketables(nullptr));
  if (cLocale != nullptr) {
    uselocale(previous);
    freelocale(cLocale);
  }
  if (tables == nullptr) throw std::bad_alloc();

  for (unsigned c = 0x80; c < 0x100; ++c) {
    const bool capital = IsCapital(c);
    if (!capital && !IsSmall(c)) continue;
    const unsigned model = capital ? 'G' : 'g';
    tables[kLowerCase + c] = static_cast<unsigned char>(capital ? LowerOf(c) : c);
    tables[kFlipCase + c] = static_cast<unsigned char>(capital ? LowerOf(c) : UpperOf(c));
    for (std::size_t k = 0; k < kClassCount; ++k) {
      unsigned char* bitmap = tables + kClassBits + k * 32;
      SetBit(bitmap, c, HasBit(bitmap, model));
    }
    tables[kTypes + c] = tables[kTypes + model];
  }
  return tables;
}

}  // namespace

const unsigned char* Cp1251CharacterTables() {
  static const unsigned char* const tables = BuildTables();
  return tables;
}

unsigned char Cp1251ToLower(unsigned char byte) {
  if (byte >= 'A' && byte <= 'Z') return static_cast<unsigned char>(byte + 0x20);
  if (IsCapital(byte)) return static_cast<unsigned char>(LowerOf(byte));
  return byte;
}

}  // namespace kesh
