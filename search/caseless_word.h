// A word looked for regardless of case in a code page other than
// Windows-1251 (whose search compares bytes with bit 0x20 cleared): Latin,
// Latin-1 and Cyrillic capitals match their small letters, whatever bytes
// the page gives them. In UTF-8 both cases of each letter take the same
// number of bytes, so a match is as long as the word.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "document/code_page.h"

namespace kesh {

class CaselessWord {
 public:
  using ByteMask = std::array<bool, 256>;

  CaselessWord(std::string_view word, CodePage page);

  // 0-based offset of the first match in text at or after from, or npos.
  std::size_t find(std::string_view text, std::size_t from = 0) const;

  // Whether the bytes at text[at..] may begin the word: the first count
  // bytes of the word's case forms, byte by byte. A quick test that lets no
  // match slip by; it may let through text that is no match.
  bool mayStartAt(std::string_view text, std::size_t at, std::size_t count) const;

  // The bytes any case form of the word may have at each position.
  const std::vector<ByteMask>& positions() const { return allowed_; }
  std::size_t size() const { return allowed_.size(); }

 private:
  bool sameFolded(std::string_view text, std::size_t at) const;

  CodePage page_;
  std::vector<ByteMask> allowed_;
  std::u32string folded_;  // UTF-8: the word's characters, folded
};

}  // namespace kesh
