// Guessing a log's code page from a sample of its bytes.
#include <algorithm>
#include <array>

#include "document/code_page.h"

namespace kesh {

namespace {

// The sample: the start of the log and slices spread over the rest.
constexpr std::size_t kHeadBytes = 64 * 1024;
constexpr std::size_t kSlices = 16;
constexpr std::size_t kSliceBytes = 4 * 1024;

struct Tally {
  std::array<std::size_t, 256> high{};  // bytes above 0x7F
  std::size_t highTotal = 0;
  std::size_t highInRuns = 0;  // high bytes next to another high byte
  std::size_t utf8Chars = 0;   // well-formed sequences of 2 to 4 bytes
  std::size_t utf8Bad = 0;     // bytes above 0x7F in no such sequence
};

void count(std::string_view slice, bool cutAtStart, Tally& tally) {
  const auto* p = reinterpret_cast<const unsigned char*>(slice.data());
  const auto* end = p + slice.size();
  // A slice cut out of the middle may start inside a character.
  if (cutAtStart)
    for (int k = 0; k < 3 && p < end && (*p & 0xC0) == 0x80; ++k) ++p;
  const auto* begin = p;
  for (const auto* q = p; q < end; ++q) {
    if (*q < 0x80) continue;
    ++tally.high[*q];
    ++tally.highTotal;
    if ((q > begin && q[-1] >= 0x80) || (q + 1 < end && q[1] >= 0x80)) ++tally.highInRuns;
  }
  while (p < end) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    const std::size_t n = utf8Length(p, end);
    if (n > 1) {
      ++tally.utf8Chars;
    } else if (end - p >= 4) {
      ++tally.utf8Bad;  // an ill-formed sequence, not one the slice cuts off
    }
    p += n;
  }
}

// How often each small Cyrillic letter а-я turns up in Russian text, in
// tenths of a percent.
constexpr int kRussian[32] = {80, 16, 45, 17,  30, 85, 9,  17, 74, 12, 35,
                              44, 32, 67, 110, 28, 47, 55, 63, 26, 3,  10,
                              5,  14, 7,  4,   1,  19, 17, 3,  6,  20};

// How well the high bytes read as Russian in a page: common small letters
// score most, capitals a little, anything that is no letter counts against.
long scoreRussian(const Tally& tally, CodePage page) {
  const std::array<char16_t, 256>& table = codePageTable(page);
  long score = 0;
  for (std::size_t b = 0x80; b < 0x100; ++b) {
    if (tally.high[b] == 0) continue;
    const char16_t u = table[b];
    long weight = -40;
    if (u >= 0x0430 && u <= 0x044F)
      weight = kRussian[u - 0x0430];
    else if (u >= 0x0410 && u <= 0x042F)
      weight = kRussian[u - 0x0410] / 4;
    else if (u == 0x0451 || u == 0x0401)
      weight = 2;
    score += weight * static_cast<long>(tally.high[b]);
  }
  return score;
}

}  // namespace

CodePage detectCodePage(std::string_view bytes) {
  Tally tally;
  if (bytes.size() <= kHeadBytes + kSlices * kSliceBytes) {
    count(bytes, false, tally);
  } else {
    count(bytes.substr(0, kHeadBytes), false, tally);
    const std::size_t rest = bytes.size() - kHeadBytes - kSliceBytes;
    for (std::size_t k = 1; k <= kSlices; ++k)
      count(bytes.substr(kHeadBytes + rest / kSlices * k, kSliceBytes), true, tally);
  }
  if (tally.highTotal == 0) return CodePage::kWindows1251;
  // Text in another code page makes ill-formed UTF-8 almost at once; a
  // stray bad byte in a UTF-8 log is forgiven.
  if (tally.utf8Chars > 0 && tally.utf8Bad * 50 <= tally.utf8Chars)
    return CodePage::kUtf8;
  // Russian words are runs of high bytes; Western text has an accented
  // letter here and there among ASCII ones.
  if (tally.highInRuns * 10 < tally.highTotal * 3) return CodePage::kWindows1252;
  CodePage best = CodePage::kWindows1251;
  long bestScore = scoreRussian(tally, best);
  for (const CodePage page : {CodePage::kKoi8R, CodePage::kCp866}) {
    const long score = scoreRussian(tally, page);
    if (score > bestScore) {
      best = page;
      bestScore = score;
    }
  }
  return best;
}

}  // namespace kesh
