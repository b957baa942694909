#include "document/substring_search.h"

#include <cstring>

namespace kesh {

namespace {

constexpr unsigned char kCaseBit = 0x20;

inline unsigned char Fold(char c) {
  return static_cast<unsigned char>(static_cast<unsigned char>(c) & ~kCaseBit);
}

// 0-based first candidate offset, or false when no match can begin there.
inline bool FirstOffset(std::string_view source, std::string_view pattern,
                        std::size_t startPos, std::size_t& from) {
  if (pattern.empty() || pattern.size() > source.size()) return false;
  from = startPos == 0 ? 0 : startPos - 1;
  return from <= source.size() - pattern.size();
}

}  // namespace

std::size_t FindFrom(std::string_view source, std::string_view pattern,
                     std::size_t startPos) {
  std::size_t from = 0;
  if (!FirstOffset(source, pattern, startPos, from)) return 0;
  const std::size_t q = source.find(pattern, from);
  return q == std::string_view::npos ? 0 : q + 1;
}

std::size_t FindFromNoCase(std::string_view source, std::string_view pattern,
                           std::size_t startPos) {
  std::size_t from = 0;
  if (!FirstOffset(source, pattern, startPos, from)) return 0;
  const unsigned char first = Fold(pattern[0]);
  const std::size_t last = source.size() - pattern.size();
  for (std::size_t q = from; q <= last; ++q) {
    if (Fold(source[q]) != first) continue;
    std::size_t k = 1;
    while (k < pattern.size() && Fold(source[q + k]) == Fold(pattern[k])) ++k;
    if (k == pattern.size()) return q + 1;
  }
  return 0;
}

}  // namespace kesh
