#include "view/cp1251.h"

#include <algorithm>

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

constexpr std::array<char16_t, 256> MakeTable() {
  std::array<char16_t, 256> table{};
  for (int b = 0; b < 128; ++b)
    table[static_cast<std::size_t>(b)] = static_cast<char16_t>(b);
  for (int b = 0; b < 128; ++b) table[static_cast<std::size_t>(b + 128)] = kUpperHalf[b];
  return table;
}

}  // namespace

const std::array<char16_t, 256> kCp1251ToUnicode = MakeTable();

QString DecodeCp1251(std::string_view bytes) {
  QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
  QChar* out = text.data();
  for (const char b : bytes)
    *out++ = QChar(Cp1251ToUnicode(static_cast<unsigned char>(b)));
  return text;
}

std::string EncodeCp1251(const QString& text) {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(text.size()));
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t unit = text.at(i).unicode();
    if (unit < 0x80) {
      bytes.push_back(static_cast<char>(unit));
      continue;
    }
    // Only short texts (a search text) come this way, so a scan of the upper
    // half does instead of a reverse table.
    const auto* const end = std::end(kUpperHalf);
    const auto* const hit = std::find(std::begin(kUpperHalf), end, unit);
    if (hit != end) {
      bytes.push_back(static_cast<char>(0x80 + (hit - std::begin(kUpperHalf))));
      continue;
    }
    if (QChar::isHighSurrogate(unit) && i + 1 < n && text.at(i + 1).isLowSurrogate()) ++i;
    bytes.push_back('?');
  }
  return bytes;
}

}  // namespace kesh
