#include "document/escape_codes.h"

#include <algorithm>
#include <cstring>

namespace kesh {

namespace {

constexpr std::size_t kRmaIntroLen = 3;  // ESC 'p' ':'

inline int hexValue(unsigned char b) {
  if (b >= '0' && b <= '9') return b - '0';
  if (b >= 'a' && b <= 'f') return b - 'a' + 10;
  if (b >= 'A' && b <= 'F') return b - 'A' + 10;
  return -1;
}

// 0-based offset of the next ESC followed by the rest of intro, or npos.
inline std::size_t findIntro(std::string_view s, std::size_t from,
                             std::string_view intro) {
  while (from < s.size()) {
    const void* hit = std::memchr(s.data() + from, kEsc, s.size() - from);
    if (hit == nullptr) return std::string_view::npos;
    const std::size_t q =
        static_cast<std::size_t>(static_cast<const char*>(hit) - s.data());
    if (s.size() - q >= intro.size() &&
        std::memcmp(s.data() + q + 1, intro.data() + 1, intro.size() - 1) == 0)
      return q;
    from = q + 1;
  }
  return std::string_view::npos;
}

constexpr std::string_view kAnsiIntro{"\x1b[", 2};
constexpr std::string_view kRmaIntro{"\x1bp:", 3};

inline std::int32_t digit(std::string_view t, std::size_t pos1) {
  // A place past the end reads as byte 0, which gives -48.
  const int byte = pos1 <= t.size() ? static_cast<unsigned char>(t[pos1 - 1]) : 0;
  return byte - '0';
}

}  // namespace

std::optional<std::int32_t> parseInteger(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i == text.size()) return std::nullopt;

  bool negative = false;
  bool hex = false;
  if (text[i] == '-' || text[i] == '+') {
    negative = text[i] == '-';
    ++i;
  } else if (text[i] == '$' || text[i] == 'x' || text[i] == 'X') {
    hex = true;
    ++i;
  } else if (text[i] == '0' && i + 1 < text.size() &&
             (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  if (i == text.size()) return std::nullopt;

  if (hex) {
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
      const int d = hexValue(static_cast<unsigned char>(text[i]));
      if (d < 0) return std::nullopt;
      value = value * 16 + static_cast<std::uint64_t>(d);
      if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  }

  const std::uint64_t limit = negative ? 2147483648ull : 2147483647ull;
  std::uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < '0' || b > '9') return std::nullopt;
    value = value * 10 + (b - '0');
    if (value > limit) return std::nullopt;
  }
  if (negative) return static_cast<std::int32_t>(-static_cast<std::int64_t>(value));
  return static_cast<std::int32_t>(value);
}

std::size_t charPosFrom(char c, std::string_view s, std::size_t startPos) {
  const std::size_t from = startPos == 0 ? 0 : startPos - 1;
  if (from >= s.size()) return 0;
  const void* hit = std::memchr(s.data() + from, c, s.size() - from);
  if (hit == nullptr) return 0;
  return static_cast<std::size_t>(static_cast<const char*>(hit) - s.data()) + 1;
}

std::string_view cutToChar(std::string_view& s, char c) {
  if (s.empty()) return {};
  std::size_t k = charPosFrom(c, s, s[0] == c ? 2 : 1);
  if (k == 0) k = s.size() + 1;
  const std::string_view chunk = s.substr(0, k - 1);
  s.remove_prefix(k - 1);
  return chunk;
}

std::string cutToChar(std::string& s, char c) {
  std::string_view rest = s;
  std::string chunk(cutToChar(rest, c));
  s.erase(0, chunk.size());
  return chunk;
}

std::size_t countSeqParams(std::string_view s, std::size_t startPos) {
  if (startPos == 0 || startPos > s.size()) return 0;
  return paramBytes(s, startPos - 1, s.size());
}

std::size_t countChar(std::string_view s, char c) {
  return static_cast<std::size_t>(std::count(s.begin(), s.end(), c));
}

std::size_t lastPos(std::string_view sub, std::string_view s) {
  if (sub.empty() || s.empty() || sub.size() > s.size()) return 0;
  const std::size_t q = s.rfind(sub);
  return q == std::string_view::npos ? 0 : q + 1;
}

namespace {

// stripAnsi's walk, writing the kept text to out when it is given. The search
// resumes where a removed sequence began, and that place now holds the first
// byte after it: so the text is read once, front to back.
std::size_t walkAnsi(std::string_view s, std::string* out) {
  std::size_t removed = 0;
  std::size_t i = 0;
  while (true) {
    const std::size_t q = findIntro(s, i, kAnsiIntro);
    if (out != nullptr) out->append(s.substr(i, q == std::string_view::npos ? q : q - i));
    if (q == std::string_view::npos) return removed;
    const std::size_t cut = ansiCutAt(s, q);
    removed += cut;
    i = q + cut;
  }
}

}  // namespace

std::size_t stripAnsiTo(std::string_view s, std::string& out) {
  return walkAnsi(s, &out);
}

std::size_t ansiRemovedBytes(std::string_view s) { return walkAnsi(s, nullptr); }

std::size_t stripRmaTo(std::string_view s, std::string& out) {
  // Every removal restarts the search at the front, but the text before the
  // removed mark held no mark, so only a mark that the removal joins across
  // the cut can come first: one whose ESC (and maybe 'p') ends the kept text.
  // That text is out itself, so it is read once, front to back.
  const std::size_t base = out.size();
  std::size_t removed = 0;
  std::size_t i = 0;
  while (true) {
    const std::size_t kept = out.size() - base;
    std::size_t joined = 0;  // bytes of the mark that lie in the kept text
    if (kept >= 2 && out[out.size() - 2] == kEsc && out.back() == 'p' && i < s.size() &&
        s[i] == ':') {
      joined = 2;
    } else if (kept >= 1 && out.back() == kEsc && i + 1 < s.size() && s[i] == 'p' &&
               s[i + 1] == ':') {
      joined = 1;
    }
    if (joined > 0) {
      const std::size_t paramsFrom = i + kRmaIntroLen - joined;
      const std::size_t n = paramBytes(s, paramsFrom, i + kRmaWindow - joined);
      const std::size_t cut = std::min(n + kRmaIntroLen + 1 - joined, s.size() - i);
      out.erase(out.end() - static_cast<std::ptrdiff_t>(joined), out.end());
      removed += joined + cut;
      i += cut;
      continue;
    }
    const std::size_t q = findIntro(s, i, kRmaIntro);
    if (q == std::string_view::npos) {
      out.append(s.substr(i));
      return removed;
    }
    out.append(s.substr(i, q - i));
    const std::size_t cut = rmaCutAt(s, q);
    removed += cut;
    i = q + cut;
  }
}

std::string stripAnsi(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  stripAnsiTo(s, out);
  return out;
}

std::string stripRma(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  stripRmaTo(s, out);
  return out;
}

std::string stripCodes(std::string_view s) { return stripAnsi(stripRma(s)); }

std::int32_t rmaDelay(std::string_view t) {
  // The usual mark, digits and then 'm', reads without the general parser.
  std::size_t i = kRmaIntroLen;
  std::int32_t value = 0;
  while (i < t.size() && i < kRmaIntroLen + 9 && t[i] >= '0' && t[i] <= '9')
    value = value * 10 + (t[i++] - '0');
  // The first 'm' must be the one after the digits (the three bytes before
  // them are normally ESC 'p' ':').
  if (i > kRmaIntroLen && i < t.size() && t[i] == 'm' && t[0] != 'm' && t[1] != 'm' &&
      t[2] != 'm')
    return value;
  const std::size_t k = charPosFrom('m', t, 1);
  if (k < 5) return 0;  // no digits between ':' and 'm'
  // A pause cannot be negative: "ESC p:-5000m" waits nothing.
  return std::max(parseInteger(t.substr(3, k - 4)).value_or(0), 0);
}

std::string charString(char c, std::int64_t n) {
  if (n <= 0) return {};
  return std::string(static_cast<std::size_t>(n), c);
}

namespace {

// The shapes of a colour sequence's parameter text, as both readings see
// them. twoDigitBold is what the two-byte text without ';' takes as bold.
ColorState readParams(std::string_view t, std::int32_t twoDigitBold) {
  const std::size_t len = t.size();
  if (len == 0) return {0, 7};
  switch (countChar(t, ';')) {
    case 0:
      if (len == 1) return {digit(t, 1), 7};
      if (len == 2) return {twoDigitBold, digit(t, 2)};
      return {0, 7};
    case 1:
      return {digit(t, 1), digit(t, 4)};
    case 2:
      return {digit(t, 3), digit(t, 6)};
    default:
      return {0, 7};
  }
}

}  // namespace

ColorState parseLineState(std::string_view params) { return readParams(params, 1); }

ColorState readSgrParams(std::string_view params, std::int32_t lastBold) {
  return readParams(params, lastBold);
}

}  // namespace kesh
