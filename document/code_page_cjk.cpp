/*
 * Decodes and encodes GB18030 and Big5 through tables filled from iconv, so converting a character
 * later needs no iconv call. build runs the possible codes through the converters, and tablesOf
 * keeps the result for the life of the process. A caller measures with charLength, then passes
 * that length to decode; appendEncoded uses the reverse map. Characters above U+FFFF are computed
 * in GB18030, not stored.
 */
#include "document/code_page_cjk.h"

#include <iconv.h>

#include <array>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace kesh::cjk {

namespace {

// Two-byte codes: a lead byte 0x81-0xFE and a trail byte 0x40-0xFE.
constexpr unsigned kLeads = 0xFE - 0x81 + 1;
constexpr unsigned kTrails = 0xFE - 0x40 + 1;

// GB18030's four-byte codes for the rest of the Basic Multilingual Plane run
// from 81 30 81 30 to 84 31 A4 39; those from 90 30 81 30 count through the
// planes above it in order.
constexpr unsigned kFourByteBmp = (3 * 10 + 1) * 1260 + 35 * 10 + 9 + 1;

// Reads the bytes as digits of base 126, 10, 126 and 10. 84 31 A4 39 gives 31 * 1260 + 35 * 10 + 9
// = 39419, the last index of the table. Needs bytes that isFourByte accepted, or the subtractions
// wrap.
unsigned fourByteIndex(const unsigned char* p) {
  return ((p[0] - 0x81u) * 10 + (p[1] - 0x30u)) * 1260 + (p[2] - 0x81u) * 10 +
         (p[3] - 0x30u);
}

// The second byte, a digit, is below 0x40, so this form cannot be confused with a two-byte code.
bool isFourByte(const unsigned char* p, const unsigned char* end) {
  return end - p >= 4 && p[0] >= 0x81 && p[0] <= 0xFE && p[1] >= 0x30 && p[1] <= 0x39 &&
         p[2] >= 0x81 && p[2] <= 0xFE && p[3] >= 0x30 && p[3] <= 0x39;
}

// The character the converter makes of the bytes, or U+FFFD.
char32_t convert(iconv_t cd, const unsigned char* bytes, std::size_t size) {
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0xFFFD;
  // Resets the descriptor, which is reused and may hold state from a failed code.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char in[4];
  std::memcpy(in, bytes, size);
  char32_t out = 0;
  char* from = in;
  std::size_t fromLeft = size;
  char* to = reinterpret_cast<char*>(&out);
  std::size_t toLeft = sizeof out;
  // Accepts exactly one character: a code that yields two does not fit in out and fails.
  if (iconv(cd, &from, &fromLeft, &to, &toLeft) == static_cast<std::size_t>(-1) ||
      fromLeft != 0 || toLeft != 0)
    return 0xFFFD;
  return out;
}

struct Tables {
  std::vector<char16_t> twoByte = std::vector<char16_t>(kLeads * kTrails, 0xFFFD);
  std::vector<char16_t> fourByte;                       // GB18030 only
  std::unordered_map<char32_t, std::uint32_t> reverse;  // character to its bytes
};

Tables build(CodePage page) {
  Tables t;
  const bool gb = page == CodePage::kGb18030;
  // Big5 as Windows writes it where the plain table has no character.
  const std::array<iconv_t, 2> converters = {
      iconv_open("UTF-32LE", gb ? "GB18030" : "BIG5"),
      iconv_open("UTF-32LE", gb ? "GB18030" : "CP950")};
  auto charOf = [&](const unsigned char* bytes, std::size_t size) {
    for (const iconv_t cd : converters)
      if (const char32_t c = convert(cd, bytes, size); c != 0xFFFD) return c;
    return char32_t{0xFFFD};
  };
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      // 0x7F is no trail byte; Big5 also has none from 0x7F to 0xA0.
      if (trail == 0x7F || (!gb && trail > 0x7E && trail < 0xA1)) continue;
      const unsigned char bytes[2] = {static_cast<unsigned char>(lead),
                                      static_cast<unsigned char>(trail)};
      const char32_t c = charOf(bytes, 2);
      if (c > 0xFFFF || c < 0x80) continue;
      t.twoByte[(lead - 0x81) * kTrails + trail - 0x40] = static_cast<char16_t>(c);
      // try_emplace keeps the first code found for a character, so the lowest two-byte code wins,
      // and any two-byte code wins over a four-byte one.
      t.reverse.try_emplace(c, lead << 8 | trail);
    }
  if (gb) {
    t.fourByte.assign(kFourByteBmp, 0xFFFD);
    for (unsigned i = 0; i < kFourByteBmp; ++i) {
      // The inverse of fourByteIndex, where 12600 is 10 * 126 * 10: i = 39419 gives 84 31 A4 39.
      const unsigned char bytes[4] = {static_cast<unsigned char>(0x81 + i / 12600),
                                      static_cast<unsigned char>(0x30 + i / 1260 % 10),
                                      static_cast<unsigned char>(0x81 + i / 10 % 126),
                                      static_cast<unsigned char>(0x30 + i % 10)};
      const char32_t c = charOf(bytes, 4);
      if (c > 0xFFFF || c < 0x80) continue;
      t.fourByte[i] = static_cast<char16_t>(c);
      std::uint32_t code = 0;
      for (const unsigned char b : bytes) code = code << 8 | b;
      t.reverse.try_emplace(c, code);
    }
  }
  for (const iconv_t cd : converters)
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  return t;
}

// The static locals are built once, on first use, even with several threads calling.
const Tables& tablesOf(CodePage page) {
  static const Tables gb = build(CodePage::kGb18030);
  if (page == CodePage::kGb18030) return gb;
  static const Tables big5 = build(CodePage::kBig5);
  return big5;
}

char32_t twoByteChar(const unsigned char* p, CodePage page) {
  // Keeps the index inside the table.
  if (p[0] < 0x81 || p[0] == 0xFF || p[1] < 0x40 || p[1] == 0xFF) return 0xFFFD;
  return tablesOf(page).twoByte[(p[0] - 0x81u) * kTrails + p[1] - 0x40u];
}

// Above the Basic Multilingual Plane GB18030 counts on from 90 30 81 30.
char32_t supplementaryChar(const unsigned char* p) {
  if (p[0] < 0x90 || p[0] > 0xE3) return 0xFFFD;
  // 90 30 81 30 gives 0 and so U+10000; E3 32 9A 35 gives 0xFFFFF, the last one allowed.
  const unsigned index = fourByteIndex(p) - (0x90 - 0x81) * 12600u;
  return index <= 0xFFFFF ? char32_t{0x10000 + index} : char32_t{0xFFFD};
}

char32_t fourByteChar(const unsigned char* p) {
  const unsigned index = fourByteIndex(p);
  if (index < kFourByteBmp) return tablesOf(CodePage::kGb18030).fourByte[index];
  return supplementaryChar(p);
}

}  // namespace

std::size_t charLength(const unsigned char* p, const unsigned char* end, CodePage page) {
  if (p[0] < 0x81 || p[0] == 0xFF || end - p < 2) return 1;
  if (page == CodePage::kGb18030 && isFourByte(p, end))
    return fourByteChar(p) != 0xFFFD ? 4 : 1;
  return twoByteChar(p, page) != 0xFFFD ? 2 : 1;
}

char32_t decode(const unsigned char* p, std::size_t length, CodePage page) {
  switch (length) {
    case 2:
      return twoByteChar(p, page);
    case 4:
      return fourByteChar(p);
    default:
      return p[0] < 0x80 ? char32_t{p[0]} : char32_t{0xFFFD};
  }
}

bool appendEncoded(char32_t c, CodePage page, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
    return true;
  }
  if (page == CodePage::kGb18030 && c >= 0x10000 && c <= 0x10FFFF) {
    // supplementaryChar in reverse.
    const auto index = static_cast<unsigned>(c - 0x10000) + (0x90 - 0x81) * 12600u;
    out += static_cast<char>(0x81 + index / 12600);
    out += static_cast<char>(0x30 + index / 1260 % 10);
    out += static_cast<char>(0x81 + index / 10 % 126);
    out += static_cast<char>(0x30 + index % 10);
    return true;
  }
  const auto& reverse = tablesOf(page).reverse;
  const auto hit = reverse.find(c);
  if (hit == reverse.end()) return false;
  const std::uint32_t bytes = hit->second;
  // The code is packed with its first byte highest, so its size tells two bytes from four.
  if (bytes > 0xFFFF) {
    out += static_cast<char>(bytes >> 24);
    out += static_cast<char>(bytes >> 16 & 0xFF);
  }
  out += static_cast<char>(bytes >> 8 & 0xFF);
  out += static_cast<char>(bytes & 0xFF);
  return true;
}

}  // namespace kesh::cjk
