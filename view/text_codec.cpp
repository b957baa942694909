/*
 * Converts between the bytes of a code page and QString. Windows-1251 has its own direct path both
 * ways; when decoding, multi-byte pages go through UTF-8 and the remaining ones through a
 * 256-entry table, while encoding to any page but Windows-1251 goes through UTF-8.
 */
#include "view/text_codec.h"

#include <algorithm>

namespace kesh {

QString decodeCp1251(std::string_view bytes) {
  // Each byte gives exactly one QChar, so the loop fills the whole uninitialized buffer.
  QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
  QChar* out = text.data();
  for (const char b : bytes)
    *out++ = QChar(cp1251ToUnicode(static_cast<unsigned char>(b)));
  return text;
}

std::string encodeCp1251(const QString& text) {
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
    const auto upper = kCp1251ToUnicode.begin() + 0x80;
    // The position in the upper half gives the byte: U+0410 is found at offset 0x40 and becomes
    // 0xC0.
    const auto hit = std::find(upper, kCp1251ToUnicode.end(), unit);
    if (hit != kCp1251ToUnicode.end()) {
      bytes.push_back(static_cast<char>(0x80 + (hit - upper)));
      continue;
    }
    // Skips the second half of a surrogate pair, so one character outside the page gives one '?',
    // not two.
    if (QChar::isHighSurrogate(unit) && i + 1 < n && text.at(i + 1).isLowSurrogate()) ++i;
    bytes.push_back('?');
  }
  return bytes;
}

QString decodeText(std::string_view bytes, CodePage page) {
  if (page == CodePage::kWindows1251) return decodeCp1251(bytes);
  if (isMultiByte(page)) {
    const std::string utf8 = toUtf8(bytes, page);  // each bad byte one U+FFFD
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  }
  const std::array<char16_t, 256>& table = codePageTable(page);
  QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
  QChar* out = text.data();
  // The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
  for (const char b : bytes) *out++ = QChar(table[static_cast<unsigned char>(b)]);
  return text;
}

std::string encodeText(const QString& text, CodePage page) {
  if (page == CodePage::kWindows1251) return encodeCp1251(text);
  // Held in a named variable because the string_view below points into its buffer.
  const QByteArray utf8 = text.toUtf8();
  return fromUtf8(
      std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), page);
}

}  // namespace kesh
