#include "support/naive_reference.h"

#include <algorithm>

namespace kesh::naive {

namespace {

constexpr std::string_view kAnsiIntro{"\x1b[", 2};
constexpr std::string_view kRmaIntro{"\x1bp:", 3};

// Byte pos of s, counting from 1; a place outside s reads as byte 0.
int ByteAt(std::string_view s, std::size_t pos) {
  if (pos < 1 || pos > s.size()) return 0;
  return static_cast<unsigned char>(s[pos - 1]);
}

// At most count bytes of s from pos; empty when pos lies past the end.
std::string Bytes(std::string_view s, std::size_t pos, std::size_t count) {
  if (pos < 1 || pos > s.size()) return {};
  return std::string(s.substr(pos - 1, count));
}

// Removes at most count bytes of s from pos (fewer when s ends first).
void RemoveBytes(std::string& s, std::size_t pos, std::size_t count) {
  if (pos < 1 || pos > s.size()) return;
  s.erase(pos - 1, count);
}

bool IsDecimal(int b) { return b >= '0' && b <= '9'; }

int HexDigit(int b) {
  if (IsDecimal(b)) return b - '0';
  if (b >= 'a' && b <= 'f') return b - 'a' + 10;
  if (b >= 'A' && b <= 'F') return b - 'A' + 10;
  return -1;
}

bool IsSeqParam(int b) { return IsDecimal(b) || b == ';' || b == '?'; }

bool MatchesAt(std::string_view source, std::string_view pattern, std::size_t pos,
               bool foldCase) {
  for (std::size_t k = 1; k <= pattern.size(); ++k) {
    int a = ByteAt(source, pos + k - 1);
    int b = ByteAt(pattern, k);
    if (foldCase) {
      a &= ~0x20;
      b &= ~0x20;
    }
    if (a != b) return false;
  }
  return true;
}

std::size_t Find(std::string_view source, std::string_view pattern, std::size_t start,
                 bool foldCase) {
  if (pattern.empty()) return 0;
  const auto sourceLen = static_cast<std::int64_t>(source.size());
  const auto patternLen = static_cast<std::int64_t>(pattern.size());
  if (static_cast<std::int64_t>(start) - 1 > sourceLen - patternLen) return 0;
  const auto last = static_cast<std::size_t>(sourceLen - patternLen + 1);
  for (std::size_t p = std::max<std::size_t>(start, 1); p <= last; ++p) {
    if (MatchesAt(source, pattern, p, foldCase)) return p;
  }
  return 0;
}

// Digits after the sign or prefix: all of them must be digits of the base,
// and there must be at least one. The value must fit in 32 bits: for base 16
// as an unsigned number, for base 10 as a signed one.
std::optional<std::int32_t> ReadDigits(std::string_view digits, int base, bool negative) {
  if (digits.empty()) return std::nullopt;
  for (const char c : digits) {
    const int b = static_cast<unsigned char>(c);
    if (base == 10 ? !IsDecimal(b) : HexDigit(b) < 0) return std::nullopt;
  }
  // Leading zeros do not count toward the size of the number.
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  if (digits.size() > (base == 10 ? 10u : 8u)) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : digits)
    value = value * base + HexDigit(static_cast<unsigned char>(c));
  if (base == 16) {
    if (value >= 0x80000000LL) value -= 0x100000000LL;  // two's complement
    return static_cast<std::int32_t>(value);
  }
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// The state's four bits in the top byte, the time in the 56 bits below,
// held at the largest the field takes.
std::uint64_t AttributeWord(NaiveColor state, std::uint64_t timeMs) {
  const std::uint64_t entry =
      static_cast<std::uint32_t>(state.bold * 8 + state.color) & 0xFu;
  const std::uint64_t timeMax = (std::uint64_t{1} << 56) - 1;
  return (entry << 56) | std::min(timeMs, timeMax);
}

}  // namespace

std::size_t NaiveFindFrom(std::string_view source, std::string_view pattern,
                          std::size_t start) {
  return Find(source, pattern, start, false);
}

std::size_t NaiveFindFromNoCase(std::string_view source, std::string_view pattern,
                                std::size_t start) {
  return Find(source, pattern, start, true);
}

std::optional<std::int32_t> NaiveParseInteger(std::string_view text) {
  std::size_t i = 1;
  while (ByteAt(text, i) == ' ') ++i;
  const int first = ByteAt(text, i);
  const int second = ByteAt(text, i + 1);
  const std::string_view fromFirst = i <= text.size() ? text.substr(i - 1) : "";
  if (first == '-' || first == '+')
    return ReadDigits(fromFirst.substr(1), 10, first == '-');
  if (first == '$' || first == 'x' || first == 'X') {
    return ReadDigits(fromFirst.substr(1), 16, false);
  }
  if (first == '0' && (second == 'x' || second == 'X')) {
    return ReadDigits(fromFirst.substr(2), 16, false);
  }
  return ReadDigits(fromFirst, 10, false);
}

std::size_t NaiveCountSeqParams(std::string_view s, std::size_t start) {
  std::size_t n = 0;
  for (std::size_t i = start; i >= 1 && i <= s.size() && IsSeqParam(ByteAt(s, i)); ++i) {
    ++n;
  }
  return n;
}

std::size_t NaiveLastPos(std::string_view sub, std::string_view s) {
  if (sub.empty() || s.empty() || sub.size() > s.size()) return 0;
  for (std::size_t p = s.size() - sub.size() + 1; p >= 1; --p) {
    if (MatchesAt(s, sub, p, false)) return p;
  }
  return 0;
}

std::string NaiveStripAnsi(std::string_view s) {
  std::string r(s);
  std::size_t p = 1;
  while (true) {
    p = NaiveFindFrom(r, kAnsiIntro, p);
    if (p == 0) return r;
    const std::string w = Bytes(r, p, 10);
    const std::size_t n = NaiveCountSeqParams(w, 3);
    RemoveBytes(r, p, n + 3);
  }
}

std::string NaiveStripRma(std::string_view s) {
  std::string r(s);
  while (true) {
    const std::size_t p = NaiveFindFrom(r, kRmaIntro, 1);
    if (p == 0) return r;
    const std::string w = Bytes(r, p, 12);
    const std::size_t n = NaiveCountSeqParams(w, 4);
    RemoveBytes(r, p, n + 4);
  }
}

std::string NaiveStripCodes(std::string_view s) {
  return NaiveStripAnsi(NaiveStripRma(s));
}

std::string NaiveShownText(std::string_view s) {
  std::string r = NaiveStripRma(s);
  std::size_t p = 1;
  while (true) {
    p = NaiveFindFrom(r, kAnsiIntro, p);
    if (p == 0) return r;
    const std::string w = Bytes(r, p, 10);
    const std::size_t n = NaiveCountSeqParams(w, 3);
    const std::string params = Bytes(w, 3, n);
    std::size_t blanks = 0;
    // The final byte is the one removed after the parameters; at most 8 of
    // them fit in the window, so the count fits too.
    if (ByteAt(r, p + n + 2) == 'C' && !params.empty() &&
        params.find_first_not_of("0123456789") == std::string::npos)
      blanks = std::min<std::size_t>(std::stoul(params), 1024);
    RemoveBytes(r, p, n + 3);
    r.insert(p - 1, blanks, ' ');
    p += blanks;
  }
}

std::int32_t NaiveRmaDelay(std::string_view t) {
  std::size_t k = 0;
  for (std::size_t i = 1; i <= t.size() && k == 0; ++i) {
    if (ByteAt(t, i) == 'm') k = i;
  }
  const std::string text = k >= 5 ? Bytes(t, 4, k - 4) : std::string();
  const std::int32_t delay = NaiveParseInteger(text).value_or(0);
  return delay < 0 ? 0 : delay;
}

NaiveColor NaiveParseLineState(std::string_view t) {
  const std::size_t len = t.size();
  const auto semicolons = std::count(t.begin(), t.end(), ';');
  const auto digit = [t](std::size_t i) { return ByteAt(t, i) - 48; };
  if (len == 0) return {0, 7};
  if (semicolons == 0) {
    if (len == 1) return {digit(1), 7};
    if (len == 2) return {1, digit(2)};
    return {0, 7};
  }
  if (semicolons == 1) return {digit(1), digit(4)};
  if (semicolons == 2) return {digit(3), digit(6)};
  return {0, 7};
}

NaiveIndex NaiveLineIndex(const std::vector<std::string>& lines,
                          std::int64_t startTimeMs) {
  NaiveIndex index;
  NaiveColor state{0, 7};
  std::uint64_t totalTimeMs = 0;
  index.words.assign(lines.size(), 0);
  if (!lines.empty()) index.words[0] = AttributeWord(state, 0);

  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];

    const std::size_t mark = NaiveFindFrom(line, kRmaIntro, 1);
    if (mark > 0 && !(i == 0 && startTimeMs > 0)) {
      totalTimeMs += static_cast<std::uint64_t>(NaiveRmaDelay(Bytes(line, mark, 12)));
    }

    const std::size_t c = NaiveLastPos(kAnsiIntro, line);
    if (c > 0) {
      const std::size_t n = NaiveCountSeqParams(line, c + 2);
      state = NaiveParseLineState(Bytes(line, c + 2, n));
    }

    if (i + 1 < lines.size()) index.words[i + 1] = AttributeWord(state, totalTimeMs);

    const auto len = static_cast<std::int64_t>(line.size());
    // Outside raw mode a cursor-forward takes its blanks' columns.
    const auto cleanLen = static_cast<std::int64_t>(NaiveShownText(line).size());
    index.maxRawWidth = std::max(index.maxRawWidth, static_cast<std::int32_t>(len));
    index.maxCleanWidth =
        std::max(index.maxCleanWidth, static_cast<std::int32_t>(cleanLen));
    index.totalBytes += len + 2;
    index.rmaBytes += len - static_cast<std::int64_t>(NaiveStripRma(line).size());
    index.ansiBytes += len - static_cast<std::int64_t>(NaiveStripAnsi(line).size());
  }
  index.totalTimeMs = static_cast<std::int64_t>(totalTimeMs);
  return index;
}

std::string Quoted(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text = "\"";
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b == 0x1b) {
      text += "\\e";
    } else if (b == '\\' || b == '"') {
      text += '\\';
      text += c;
    } else if (b < 0x20 || b >= 0x7f) {
      text += "\\x";
      text += kHex[b >> 4];
      text += kHex[b & 0xF];
    } else {
      text += c;
    }
  }
  text += '"';
  return text;
}

// The split as the rules state it: a line ends at CR LF, a lone CR or a lone
// LF; a break at the very end adds no line; every other byte, a 0 included,
// belongs to its line.
std::vector<std::string> NaiveSplit(std::string_view bytes) {
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t end = i;
    while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n') ++end;
    lines.emplace_back(bytes.substr(i, end - i));
    i = end;
    if (i < bytes.size() && bytes[i] == '\r') ++i;
    if (i > end && i < bytes.size() && bytes[i] == '\n' && bytes[i - 1] == '\r')
      ++i;
    else if (i == end && i < bytes.size() && bytes[i] == '\n')
      ++i;
  }
  return lines;
}

// The header time as the rules state it, from the naive helpers.
std::int64_t NaiveHeaderTime(const std::vector<std::string>& lines) {
  if (lines.empty() || naive::NaiveStripCodes(lines[0]).rfind("Start logging:", 0) != 0)
    return 0;
  auto word = [](std::string_view s, int n, char delimiter) -> std::string {
    std::vector<std::string> words;
    std::string current;
    for (char c : s) {
      if (c == delimiter) {
        if (!current.empty()) words.push_back(current);
        current.clear();
      } else {
        current += c;
      }
    }
    if (!current.empty()) words.push_back(current);
    return static_cast<int>(words.size()) >= n ? words[static_cast<std::size_t>(n - 1)]
                                               : "";
  };
  const std::string time = word(lines[0], 4, ' ');
  const auto hours = NaiveParseInteger(word(time, 1, ':'));
  const auto minutes = NaiveParseInteger(word(time, 2, ':'));
  if (!hours || !minutes) return 0;
  if (*hours < 0 || *hours > 23 || *minutes < 0 || *minutes > 59) return 0;
  return (std::int64_t{*hours} * 3600 + std::int64_t{*minutes} * 60) * 1000;
}

namespace {

std::string HtmlReplaceAll(std::string s, std::string_view from, std::string_view to) {
  std::size_t at = s.find(from);
  while (at != std::string::npos) {
    s.replace(at, from.size(), to);
    at = s.find(from, at + to.size());
  }
  return s;
}

std::string HtmlEscaped(std::string s) {
  return HtmlReplaceAll(HtmlReplaceAll(std::move(s), "<", "&#60;"), ">", "&#62;");
}

}  // namespace

// The conversion of one line as the rules state it, step by step on a
// string that is copied and searched again after every change. Nothing here
// calls the code under test. nullopt: the line is left out of the page.
std::optional<std::string> NaiveHtmlLine(std::string_view line) {
  std::string t = HtmlEscaped(NaiveShownText(line));
  const auto has = [&t](std::string_view s) { return NaiveFindFrom(t, s, 1) != 0; };

  struct Rule {
    std::string_view a, b, tag;
  };
  const Rule rules[] = {
      {"says '", "You say '", "<FONT COLOR=\"#FFFF00\">"},
      {"tells the group '", "You tell the group '", "<FONT COLOR=\"#FF00FF\">"},
      {"tells you '", "You tell", "<FONT COLOR=\"#008000\">"},
      {"yells '", "You yell '", "<FONT COLOR=\"#00FFFF\">"}};
  const std::string_view kEnd = "</FONT>";
  const std::string_view kRed = "<FONT COLOR=\"#FF0000\">";
  bool spoken = false;
  for (const Rule& rule : rules) {
    if (!has(rule.a) && !has(rule.b)) continue;
    // q is 1-based, 0 without an apostrophe; the tag goes at position q + 1.
    const std::size_t q = NaiveFindFrom(t, "'", 1);
    t.insert(q, rule.tag);
    // Before the last character, but never inside the tag itself nor inside
    // a character reference that ends the text.
    const std::size_t tagEnd = q + rule.tag.size();
    std::size_t close = t.size() - 1;
    if (tagEnd == t.size())
      close = t.size();
    else if (t.size() - tagEnd >= 5 && (t.ends_with("&#60;") || t.ends_with("&#62;")))
      close = t.size() - 5;
    t.insert(close, kEnd);
    spoken = true;
    break;
  }

  static const char* const kDamage[] = {"misses",
                                        "scratches",
                                        "grazes",
                                        "hits",
                                        "injures",
                                        "wounds",
                                        "mauls",
                                        "decimates",
                                        "devastates",
                                        "maims",
                                        "MUTILATES",
                                        "DISEMBOWELS",
                                        "DISMEMBERS",
                                        "MASSACRES",
                                        "MANGLES",
                                        "*** DEMOLISHES ***",
                                        "*** DEVASTATES *** ",
                                        "=== OBLITERATES ===",
                                        ">>> ANNIHILATES <<<",
                                        "<<< ERADICATES >>>",
                                        "### DOES UNSPEAKABLE THINGS ###"};
  if (!spoken && (has("Your") || has("'s"))) {
    for (const char* word : kDamage) {
      const std::string escaped = HtmlEscaped(word);
      const std::size_t p = NaiveFindFrom(t, escaped, 1);
      if (p == 0) continue;
      t.insert(p - 1 + escaped.size(), kEnd);
      t.insert(p - 1, kRed);
      break;
    }
  }

  const bool y = NaiveFindFromNoCase(t, "your", 1) != 0;
  const bool s = NaiveFindFromNoCase(t, "'s", 1) != 0;
  if (has("misses") ||
      (y &&
       (has("dodges") || has("parries") || has("hand blocks") || has("shield blocks"))) ||
      (s && (has("dodge") || has("parry") || has("hand block") || has("shield block"))))
    return std::nullopt;
  return t;
}

}  // namespace kesh::naive
