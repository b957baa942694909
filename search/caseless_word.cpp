/*
 * Turns a word into one mask of permitted bytes per position, so that find() can reject an offset
 * by table lookups before decoding anything. Outside UTF-8 the masks alone decide a match. In
 * UTF-8 they can accept bytes mixed from two case forms, so sameFolded() then decodes the text and
 * compares it with folded_. The constructor fills both members, and the bad-byte values it puts in
 * folded_ have to agree with those sameFolded() computes.
 */
#include "search/caseless_word.h"

namespace kesh {

namespace {

// The characters that fold to the small letter c, c among them.
std::vector<char32_t> caseForms(char32_t c) {
  const char32_t small = foldCase(c);
  std::vector<char32_t> forms{small};
  // Tries the distances between capital and small letters: 0x430 - 0x20 is 0x410, 0x451 - 0x50 is
  // 0x401, 0x491 - 1 is 0x490. foldCase confirms each guess, and other < small rejects a
  // subtraction that wrapped below zero.
  for (const char32_t other : {small - 0x20, small - 0x50, small - 1})
    if (other != small && other < small && foldCase(other) == small)
      forms.push_back(other);
  return forms;
}

std::string utf8Of(char32_t c) {
  std::string bytes;
  if (c < 0x80) {
    bytes += static_cast<char>(c);
  } else if (c < 0x800) {
    // For example, 0x451 splits into 0x11 and 0x11 and becomes the bytes D1 91.
    bytes += static_cast<char>(0xC0 | (c >> 6));
    bytes += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    bytes += static_cast<char>(0xE0 | (c >> 12));
    bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes += static_cast<char>(0x80 | (c & 0x3F));
  }
  return bytes;
}

// For each byte of a single-byte page, the byte of its small letter.
std::array<unsigned char, 256> foldTable(CodePage page) {
  const std::array<char16_t, 256>& table = codePageTable(page);
  std::array<unsigned char, 256> fold{};
  for (std::size_t b = 0; b < 256; ++b) {
    fold[b] = static_cast<unsigned char>(b);
    const char32_t small = foldCase(table[b]);
    if (small == table[b]) continue;
    // If the page has no byte for the small letter, the byte goes on folding to itself.
    for (std::size_t s = 0; s < 256; ++s)
      if (table[s] == small) fold[b] = static_cast<unsigned char>(s);
  }
  return fold;
}

}  // namespace

CaselessWord::CaselessWord(std::string_view word, CodePage page) : page_(page) {
  if (page != CodePage::kUtf8) {
    const std::array<unsigned char, 256> fold = foldTable(page);
    const auto* p = reinterpret_cast<const unsigned char*>(word.data());
    const auto* end = p + word.size();
    while (p < end) {
      // The bytes of a GBK or Big5 character are its own: its second one
      // may look like a Latin letter, which another case would make another
      // character.
      const std::size_t n = charLength(p, end, page);
      for (std::size_t k = 0; k < n; ++k, ++p) {
        ByteMask mask{};
        // Folding the word's byte as well makes the case it was typed in irrelevant: 'G' and 'g'
        // both permit 0x47 and 0x67.
        const unsigned char target = fold[*p];
        for (std::size_t b = 0; b < 256; ++b)
          mask[b] = n == 1 ? fold[b] == target : b == *p;
        allowed_.push_back(mask);
      }
    }
    return;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(word.data());
  const auto* end = p + word.size();
  while (p < end) {
    std::size_t n = 0;
    const char32_t c = nextUtf8(p, end, n);
    if (n == 1 && *p >= 0x80) {  // a bad byte matches only itself
      ByteMask mask{};
      mask[*p] = true;
      allowed_.push_back(mask);
      // Values from 0x110000 up lie beyond the last Unicode code point, so a bad byte can't
      // compare equal to a decoded character.
      folded_ += static_cast<char32_t>(0x110000 + *p);
      ++p;
      continue;
    }
    const std::vector<char32_t> forms = caseForms(c);
    const std::size_t first = allowed_.size();
    // Each form marks its own byte at each of the n positions, which loses track of which bytes
    // belong together. For U+0440 (D1 80) and U+0420 (D0 A0) the masks also let through D0 80,
    // which is U+0400.
    allowed_.resize(first + n, ByteMask{});
    for (const char32_t form : forms) {
      const std::string bytes = utf8Of(form);
      if (bytes.size() != n) continue;  // no such form in this word's length
      for (std::size_t k = 0; k < n; ++k)
        allowed_[first + k][static_cast<unsigned char>(bytes[k])] = true;
    }
    folded_ += foldCase(c);
    p += n;
  }
}

bool CaselessWord::mayStartAt(std::string_view text, std::size_t at,
                              std::size_t count) const {
  if (count > allowed_.size() || at + count > text.size()) return false;
  for (std::size_t k = 0; k < count; ++k)
    if (!allowed_[k][static_cast<unsigned char>(text[at + k])]) return false;
  return true;
}

bool CaselessWord::sameFolded(std::string_view text, std::size_t at) const {
  // Does no bounds check against text: the caller must know that at plus the word's size fits, as
  // find() does from mayStartAt().
  const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + at;
  const auto* end = p + allowed_.size();
  for (const char32_t want : folded_) {
    if (p >= end) return false;
    std::size_t n = 0;
    const char32_t c = nextUtf8(p, end, n);
    const char32_t got = n == 1 && *p >= 0x80 ? 0x110000 + *p : foldCase(c);
    if (got != want) return false;
    p += n;
  }
  // The characters must use up exactly the word's bytes, so a match is always size() long.
  return p == end;
}

std::size_t CaselessWord::find(std::string_view text, std::size_t from) const {
  const std::size_t size = allowed_.size();
  // An empty word matches nowhere. A from beyond the last possible start also ends in npos, as the
  // loop below then never runs.
  if (size == 0 || size > text.size()) return std::string_view::npos;
  const ByteMask& first = allowed_[0];
  for (std::size_t at = from; at + size <= text.size(); ++at) {
    if (!first[static_cast<unsigned char>(text[at])]) continue;
    if (mayStartAt(text, at, size) && (page_ != CodePage::kUtf8 || sameFolded(text, at)))
      return at;
  }
  return std::string_view::npos;
}

}  // namespace kesh
