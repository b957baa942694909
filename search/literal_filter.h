// Passing lines by that cannot show a literal: a plain search text, or the
// run of bytes every match of a regular expression holds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "search/candidate_scan.h"

namespace kesh {

// How the literal's bytes match the text's.
enum class LiteralFold {
  kExact,
  kAsciiLetters,  // a Latin letter matches its other case
  kBit0x20,       // every byte matches the one that differs in bit 0x20
};

// Stripping only removes runs of bytes that begin with ESC (in either
// reading of the codes, whatever their length), so a line shows
// the literal only if its raw bytes hold it, or a run cuts it: then a first
// part of it stands right before an ESC. The scan stops where the literal's
// rarest pair of bytes stands and, in clean view, at every ESC after a byte
// that ends a first part of it, and looks closer at each stop.
class LiteralFilter {
 public:
  // literal: not empty; counts: how often each byte turns up in the text to
  // be searched.
  LiteralFilter(std::string literal, LiteralFold fold, bool rawMode,
                const ByteCounts& counts);

  // The offset of the first stop in bytes[from, to) around which the
  // literal may show, or to. Lines ending before it cannot show it.
  std::size_t next(std::string_view bytes, std::size_t from, std::size_t to) const;

  // Whether next may use the AVX2 scan where the processor has it; the
  // tests compare it with the SSE2 one.
  static void allowAvx2(bool allowed);

 private:
  std::size_t nextSse2(std::string_view bytes, std::size_t from, std::size_t to) const;
  std::size_t nextAvx2(std::string_view bytes, std::size_t from, std::size_t to) const;
  std::size_t nextBytewise(std::string_view bytes, std::size_t from,
                           std::size_t to) const;
  // The first confirmed stop among those of the 64 bytes at at, or npos;
  // then resume tells where the scan goes on.
  std::size_t firstInBlock(std::string_view bytes, std::size_t at, std::uint64_t pairMask,
                           std::uint64_t escMask, std::size_t& resume) const;
  bool foldsAt(unsigned char c) const;
  bool same(unsigned char a, unsigned char b) const {
    return a == b || (foldsAt(b) && (a ^ 0x20u) == b);
  }
  bool equal(const char* text, std::size_t n) const;
  bool holdsLiteral(std::string_view bytes, std::size_t stop) const;
  // Whether the ESC at esc may cut the literal; if not, where the scan
  // goes on (after esc, or at the end of its line).
  bool cutAt(std::string_view bytes, std::size_t esc, std::size_t& resume) const;
  bool pairMayFollow(std::string_view bytes, std::size_t from, std::size_t& end) const;
  bool restFollows(std::string_view bytes, std::size_t esc, std::uint64_t matched,
                   std::size_t& resume) const;

  std::string literal_;
  LiteralFold fold_;
  // The pair's bytes, each in both cases; without a pair the first alone.
  std::array<unsigned char, 2> first_{};
  std::array<unsigned char, 2> second_{};
  bool pairs_ = false;
  std::vector<std::size_t> pairAt_;  // where the pair stands in the literal
  bool cuts_ = false;                // whether a code may cut the literal
  // For each byte, whether and which first parts of the literal end in it
  // (their lengths).
  std::array<bool, 256> endsPart_{};
  std::array<std::vector<std::size_t>, 256> prefixEnds_;
  // The same set for a vector lookup: bit (b >> 4) & 7 of partLow_[b & 15]
  // for b < 0x80, of partHigh_[b & 15] for the others.
  std::array<unsigned char, 16> partLow_{};
  std::array<unsigned char, 16> partHigh_{};
  bool highParts_ = false;  // some byte past 0x7F ends a first part
  // For the look past the codes (literals of up to 63 bytes without a line
  // break): bit j of matches_[b] tells that b matches the literal's byte j.
  bool follows_ = false;
  std::array<std::uint64_t, 256> matches_{};
};

}  // namespace kesh
