/*
 * Works out escape-code stripping, searching, number parsing, the line index, splitting and the
 * HTML form of a line by direct scans and repeated copies. Positions count from 1 and 0 means not
 * found, so byteAt, bytes and removeBytes do the shift to C++ indexes. The searches go through
 * find and matchesAt, and the strippers search again after each removal in a working copy. The
 * line index and the HTML conversion are built on those strippers, so a change to one of them
 * changes these results as well. The functions share no mutable state.
 */
#include "support/naive_reference.h"

#include <algorithm>

namespace kesh::naive {

namespace {

// The lengths of these introducers, 2 and 3, fix the offsets used below: parameters start at
// position 3 of a sequence and at position 4 of a mark.
constexpr std::string_view kAnsiIntro{"\x1b[", 2};
constexpr std::string_view kRmaIntro{"\x1bp:", 3};

// Byte pos of s, counting from 1; a place outside s reads as byte 0.
int byteAt(std::string_view s, std::size_t pos) {
  if (pos < 1 || pos > s.size()) return 0;
  // The cast keeps bytes from 0x80 up in the range 128 to 255 where char is signed, so the digit
  // and letter tests see no negative values.
  return static_cast<unsigned char>(s[pos - 1]);
}

// At most count bytes of s from pos; empty when pos lies past the end.
std::string bytes(std::string_view s, std::size_t pos, std::size_t count) {
  if (pos < 1 || pos > s.size()) return {};
  return std::string(s.substr(pos - 1, count));
}

// Removes at most count bytes of s from pos (fewer when s ends first).
void removeBytes(std::string& s, std::size_t pos, std::size_t count) {
  // Without this check position 0 would wrap to a huge index, and erase throws for an index past
  // the end.
  if (pos < 1 || pos > s.size()) return;
  s.erase(pos - 1, count);
}

bool isDecimal(int b) { return b >= '0' && b <= '9'; }

// Returns -1 for a byte that is no hex digit. readDigits also takes decimal digit values from
// here, after it has checked the base.
int hexDigit(int b) {
  if (isDecimal(b)) return b - '0';
  if (b >= 'a' && b <= 'f') return b - 'a' + 10;
  if (b >= 'A' && b <= 'F') return b - 'A' + 10;
  return -1;
}

bool isSeqParam(int b) { return isDecimal(b) || b == ';' || b == '?'; }

bool matchesAt(std::string_view source, std::string_view pattern, std::size_t pos,
               bool foldCase) {
  for (std::size_t k = 1; k <= pattern.size(); ++k) {
    int a = byteAt(source, pos + k - 1);
    int b = byteAt(pattern, k);
    if (foldCase) {
      // Clearing bit 0x20 folds more than letters: '@' equals '`' and '[' equals '{' as well,
      // because each pair differs only in that bit.
      a &= ~0x20;
      b &= ~0x20;
    }
    if (a != b) return false;
  }
  return true;
}

std::size_t find(std::string_view source, std::string_view pattern, std::size_t start,
                 bool foldCase) {
  // An empty pattern counts as not found; matchesAt would otherwise accept it at the first place
  // tried.
  if (pattern.empty()) return 0;
  // Signed lengths let the difference go below zero when the pattern is longer than the source:
  // with lengths 2 and 3 and start 1, 0 > -1 holds and the search ends.
  const auto sourceLen = static_cast<std::int64_t>(source.size());
  const auto patternLen = static_cast<std::int64_t>(pattern.size());
  if (static_cast<std::int64_t>(start) - 1 > sourceLen - patternLen) return 0;
  const auto last = static_cast<std::size_t>(sourceLen - patternLen + 1);
  // A start of 0 is taken as 1. The last place tried still has room for the whole pattern: source
  // length 5 and pattern length 3 give 3.
  for (std::size_t p = std::max<std::size_t>(start, 1); p <= last; ++p) {
    if (matchesAt(source, pattern, p, foldCase)) return p;
  }
  return 0;
}

// Digits after the sign or prefix: all of them must be digits of the base,
// and there must be at least one. The value must fit in 32 bits: for base 16
// as an unsigned number, for base 10 as a signed one.
std::optional<std::int32_t> readDigits(std::string_view digits, int base, bool negative) {
  if (digits.empty()) return std::nullopt;
  for (const char c : digits) {
    const int b = static_cast<unsigned char>(c);
    if (base == 10 ? !isDecimal(b) : hexDigit(b) < 0) return std::nullopt;
  }
  // Leading zeros do not count toward the size of the number.
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  // Ten decimal or eight hex digits hold every 32-bit value, and the limit also keeps the sum
  // below far inside 64 bits.
  if (digits.size() > (base == 10 ? 10u : 8u)) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : digits)
    value = value * base + hexDigit(static_cast<unsigned char>(c));
  if (base == 16) {
    // FFFFFFFF becomes 4294967295 - 4294967296 = -1, and 80000000 becomes the smallest signed
    // value.
    if (value >= 0x80000000LL) value -= 0x100000000LL;  // two's complement
    return static_cast<std::int32_t>(value);
  }
  // The sign is applied before the range check, so -2147483648 is accepted while 2147483648 is
  // not.
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// The state's four bits in the top byte, the time in the 56 bits below,
// held at the largest the field takes.
std::uint64_t attributeWord(NaiveColor state, std::uint64_t timeMs) {
  // The digits in a state are unchecked and may be negative or above 7, so only the low four bits
  // are kept. Bold 5 and colour 7 give 47, which leaves 15. A digit read past the end of the text
  // is -48, a multiple of 16, and adds nothing.
  const std::uint64_t entry =
      static_cast<std::uint32_t>(state.bold * 8 + state.color) & 0xFu;
  const std::uint64_t timeMax = (std::uint64_t{1} << 56) - 1;
  return (entry << 56) | std::min(timeMs, timeMax);
}

}  // namespace

std::size_t naiveFindFrom(std::string_view source, std::string_view pattern,
                          std::size_t start) {
  return find(source, pattern, start, false);
}

std::size_t naiveFindFromNoCase(std::string_view source, std::string_view pattern,
                                std::size_t start) {
  return find(source, pattern, start, true);
}

// Skips leading blanks, then lets the first bytes choose the base: a sign means decimal, while
// '$', 'x' or "0x" means hex. Nothing may follow the digits, so "12 " gives no number, and neither
// does "-$5", since a sign leads to decimal only.
std::optional<std::int32_t> naiveParseInteger(std::string_view text) {
  std::size_t i = 1;
  while (byteAt(text, i) == ' ') ++i;
  const int first = byteAt(text, i);
  const int second = byteAt(text, i + 1);
  // For empty or all-blank text i ends one past the end; the empty view then makes readDigits
  // return nothing.
  const std::string_view fromFirst = i <= text.size() ? text.substr(i - 1) : "";
  if (first == '-' || first == '+')
    return readDigits(fromFirst.substr(1), 10, first == '-');
  if (first == '$' || first == 'x' || first == 'X') {
    return readDigits(fromFirst.substr(1), 16, false);
  }
  // Tested ahead of the decimal case, where the 'x' would make the text invalid. "0x" with no
  // digits gives no number.
  if (first == '0' && (second == 'x' || second == 'X')) {
    return readDigits(fromFirst.substr(2), 16, false);
  }
  return readDigits(fromFirst, 10, false);
}

// Counts the unbroken run of parameter bytes from start on; a start of 0 or past the end gives 0.
std::size_t naiveCountSeqParams(std::string_view s, std::size_t start) {
  std::size_t n = 0;
  for (std::size_t i = start; i >= 1 && i <= s.size() && isSeqParam(byteAt(s, i)); ++i) {
    ++n;
  }
  return n;
}

std::size_t naiveLastPos(std::string_view sub, std::string_view s) {
  // The size check also keeps the unsigned subtraction below from wrapping.
  if (sub.empty() || s.empty() || sub.size() > s.size()) return 0;
  for (std::size_t p = s.size() - sub.size() + 1; p >= 1; --p) {
    if (matchesAt(s, sub, p, false)) return p;
  }
  return 0;
}

std::string naiveStripAnsi(std::string_view s) {
  std::string r(s);
  std::size_t p = 1;
  while (true) {
    p = naiveFindFrom(r, kAnsiIntro, p);
    if (p == 0) return r;
    // The window holds the introducer and at most eight parameter bytes. With nine digits before
    // the "m", the ninth is removed as the final byte and the "m" stays in the text.
    const std::string w = bytes(r, p, 10);
    const std::size_t n = naiveCountSeqParams(w, 3);
    // Takes the introducer, the parameters and one final byte, whatever that byte is. p does not
    // move, so the search goes on with the byte that followed, and a sequence formed with an ESC
    // before p is left in place.
    removeBytes(r, p, n + 3);
  }
}

std::string naiveStripRma(std::string_view s) {
  std::string r(s);
  while (true) {
    // Each search starts at the front because a removal can join an earlier ESC to a following
    // "p:" and form a new mark. The loop ends because each pass removes at least an introducer.
    const std::size_t p = naiveFindFrom(r, kRmaIntro, 1);
    if (p == 0) return r;
    // Three introducer bytes and at most nine parameter bytes; a tenth digit is removed as the
    // final byte.
    const std::string w = bytes(r, p, 12);
    const std::size_t n = naiveCountSeqParams(w, 4);
    removeBytes(r, p, n + 4);
  }
}

std::string naiveStripCodes(std::string_view s) {
  // Marks go first: removing one can join an ESC to a '[', and the sequence formed that way must
  // still be found.
  return naiveStripAnsi(naiveStripRma(s));
}

// Strips like naiveStripCodes, except that a cursor-forward with a plain number leaves that many
// blanks, at most 1024. "\x1b[5C" becomes five blanks, while "\x1b[C" and "\x1b[1;5C" leave none.
std::string naiveShownText(std::string_view s) {
  std::string r = naiveStripRma(s);
  std::size_t p = 1;
  while (true) {
    p = naiveFindFrom(r, kAnsiIntro, p);
    if (p == 0) return r;
    const std::string w = bytes(r, p, 10);
    const std::size_t n = naiveCountSeqParams(w, 3);
    const std::string params = bytes(w, 3, n);
    std::size_t blanks = 0;
    // The final byte is the one removed after the parameters; at most 8 of
    // them fit in the window, so the count fits too.
    if (byteAt(r, p + n + 2) == 'C' && !params.empty() &&
        params.find_first_not_of("0123456789") == std::string::npos)
      blanks = std::min<std::size_t>(std::stoul(params), 1024);
    removeBytes(r, p, n + 3);
    r.insert(p - 1, blanks, ' ');
    // Steps over the blanks just inserted, so the search resumes at the text after the sequence.
    p += blanks;
  }
}

// Expects t to begin with a mark's three-byte introducer, which it skips without checking. Text
// that is missing or no number gives 0.
std::int32_t naiveRmaDelay(std::string_view t) {
  std::size_t k = 0;
  for (std::size_t i = 1; i <= t.size() && k == 0; ++i) {
    if (byteAt(t, i) == 'm') k = i;
  }
  // The number lies between position 4 and the first 'm'. In "\x1bp:100m" the 'm' is at 7, so
  // three bytes from 4 are read; k below 5 leaves no room for a digit.
  const std::string text = k >= 5 ? bytes(t, 4, k - 4) : std::string();
  const std::int32_t delay = naiveParseInteger(text).value_or(0);
  return delay < 0 ? 0 : delay;
}

// Reads bold and colour from fixed positions chosen by the number of semicolons, without checking
// that they hold digits. "1;31" gives {1, 1} from positions 1 and 4, and "0;1;32" gives {1, 2}
// from positions 3 and 6.
NaiveColor naiveParseLineState(std::string_view t) {
  const std::size_t len = t.size();
  const auto semicolons = std::count(t.begin(), t.end(), ';');
  const auto digit = [t](std::size_t i) { return byteAt(t, i) - 48; };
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

NaiveIndex naiveLineIndex(const std::vector<std::string>& lines,
                          std::int64_t startTimeMs) {
  NaiveIndex index;
  NaiveColor state{0, 7};
  std::uint64_t totalTimeMs = 0;
  index.words.assign(lines.size(), 0);
  // A word holds the state and time in force before its line, so the first one is the default
  // state at time 0.
  if (!lines.empty()) index.words[0] = attributeWord(state, 0);

  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];

    const std::size_t mark = naiveFindFrom(line, kRmaIntro, 1);
    // Only a line's first mark counts toward the time. When a start time is given, the first
    // line's delay is left out.
    if (mark > 0 && !(i == 0 && startTimeMs > 0)) {
      // Twelve bytes hold the introducer, eight digits and the 'm'. A longer number pushes the 'm'
      // out of the window and the delay is 0.
      totalTimeMs += static_cast<std::uint64_t>(naiveRmaDelay(bytes(line, mark, 12)));
    }

    const std::size_t c = naiveLastPos(kAnsiIntro, line);
    if (c > 0) {
      // Here the parameters are counted in the whole line, without the strippers' window. The
      // final byte is not looked at, so a cursor-forward sets the state too.
      const std::size_t n = naiveCountSeqParams(line, c + 2);
      state = naiveParseLineState(bytes(line, c + 2, n));
    }

    if (i + 1 < lines.size()) index.words[i + 1] = attributeWord(state, totalTimeMs);

    const auto len = static_cast<std::int64_t>(line.size());
    // Outside raw mode a cursor-forward takes its blanks' columns.
    const auto cleanLen = static_cast<std::int64_t>(naiveShownText(line).size());
    index.maxRawWidth = std::max(index.maxRawWidth, static_cast<std::int32_t>(len));
    index.maxCleanWidth =
        std::max(index.maxCleanWidth, static_cast<std::int32_t>(cleanLen));
    // The 2 stands for the CR LF that ends each line.
    index.totalBytes += len + 2;
    index.rmaBytes += len - static_cast<std::int64_t>(naiveStripRma(line).size());
    index.ansiBytes += len - static_cast<std::int64_t>(naiveStripAnsi(line).size());
  }
  index.totalTimeMs = static_cast<std::int64_t>(totalTimeMs);
  return index;
}

std::optional<NaiveHit> naiveFindRegExpr(const std::vector<std::string>& lines,
                                         std::int32_t start, std::int32_t shown, bool raw,
                                         bool backward, const NaiveLineMatch& match) {
  // The line count is capped at 2^30 so that it fits the signed 32-bit type.
  const std::int32_t last = std::min(
      shown, static_cast<std::int32_t>(std::min<std::size_t>(lines.size(), 1u << 30)));
  const std::int32_t step = backward ? -1 : 1;
  // The start is pulled into range only on the side the search comes from; a start beyond the
  // other end means no line is tried.
  std::int32_t i = backward ? std::min(start, last) : std::max(start, 1);
  for (; backward ? i >= 1 : i <= last; i += step) {
    const std::string& line = lines[static_cast<std::size_t>(i - 1)];
    // Unless raw is set, the match runs on stripped text, so the columns in the hit count stripped
    // bytes.
    const std::string text = raw ? line : naiveStripCodes(line);
    if (const auto span = match(text))
      return NaiveHit{i, static_cast<std::int32_t>(span->first + 1),
                      static_cast<std::int32_t>(span->second + 1)};
  }
  return std::nullopt;
}

std::string inQuotes(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text = "\"";
  for (const char c : s) {
    // An unsigned value is needed for the range tests and for the shift that picks the first hex
    // digit.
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
std::vector<std::string> naiveSplit(std::string_view bytes) {
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t end = i;
    while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n') ++end;
    lines.emplace_back(bytes.substr(i, end - i));
    i = end;
    // After a CR, i is past end, so a following LF belongs to the same break. If i still equals
    // end, the break is a lone LF. "a\r\nb\n" gives two lines, and "\n\r" gives two empty ones.
    if (i < bytes.size() && bytes[i] == '\r') ++i;
    if (i > end && i < bytes.size() && bytes[i] == '\n' && bytes[i - 1] == '\r')
      ++i;
    else if (i == end && i < bytes.size() && bytes[i] == '\n')
      ++i;
  }
  return lines;
}

// The header time as the rules state it, from the naive helpers.
std::int64_t naiveHeaderTime(const std::vector<std::string>& lines) {
  // The line must begin with these words once its codes are stripped; rfind with position 0 tests
  // only the front.
  if (lines.empty() || naive::naiveStripCodes(lines[0]).rfind("Start logging:", 0) != 0)
    return 0;
  // Returns the n-th word counting from 1, or an empty string. Runs of delimiters make no empty
  // words.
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
  // The time is the fourth word, split at colons; anything after the minutes is ignored.
  // "10:05:30" gives 36,300,000 ms.
  const std::string time = word(lines[0], 4, ' ');
  const auto hours = naiveParseInteger(word(time, 1, ':'));
  const auto minutes = naiveParseInteger(word(time, 2, ':'));
  if (!hours || !minutes) return 0;
  if (*hours < 0 || *hours > 23 || *minutes < 0 || *minutes > 59) return 0;
  return (std::int64_t{*hours} * 3600 + std::int64_t{*minutes} * 60) * 1000;
}

namespace {

std::string htmlReplaceAll(std::string s, std::string_view from, std::string_view to) {
  std::size_t at = s.find(from);
  while (at != std::string::npos) {
    s.replace(at, from.size(), to);
    // Continuing after the inserted text keeps the replacement from being searched itself. from
    // must not be empty, or the loop would not end.
    at = s.find(from, at + to.size());
  }
  return s;
}

std::string htmlEscaped(std::string s) {
  return htmlReplaceAll(htmlReplaceAll(std::move(s), "<", "&#60;"), ">", "&#62;");
}

}  // namespace

// The conversion of one line as the rules state it, step by step on a
// string that is copied and searched again after every change. Nothing here
// calls the code under test. nullopt: the line is left out of the page.
std::optional<std::string> naiveHtmlLine(std::string_view line) {
  // Escaping comes before any tag is inserted; afterwards it would turn the tags into visible
  // text.
  std::string t = htmlEscaped(naiveShownText(line));
  const auto has = [&t](std::string_view s) { return naiveFindFrom(t, s, 1) != 0; };

  struct Rule {
    std::string_view a, b, tag;
  };
  // The first rule that applies wins. The group rule must precede the "You tell" rule, which would
  // match those lines as well.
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
    const std::size_t q = naiveFindFrom(t, "'", 1);
    // Index q is just after the first apostrophe: in "Bob says 'hi'" q is 10, so the tag goes
    // before "hi" and the end tag before the closing quote. With no apostrophe the tag goes at the
    // front.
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
      // The line is already escaped, so words with '<' or '>' are found only in their escaped
      // form.
      const std::string escaped = htmlEscaped(word);
      const std::size_t p = naiveFindFrom(t, escaped, 1);
      if (p == 0) continue;
      // The end tag goes in first; inserting the opening tag first would shift the place where the
      // word ends. The word is the first in table order that occurs, not the leftmost in the line.
      t.insert(p - 1 + escaped.size(), kEnd);
      t.insert(p - 1, kRed);
      break;
    }
  }

  const bool y = naiveFindFromNoCase(t, "your", 1) != 0;
  const bool s = naiveFindFromNoCase(t, "'s", 1) != 0;
  // Speech and marked lines are tested too. "Bob parries your attack" is left out through "your",
  // and "You dodge Bob's attack" through "'s".
  if (has("misses") ||
      (y &&
       (has("dodges") || has("parries") || has("hand blocks") || has("shield blocks"))) ||
      (s && (has("dodge") || has("parry") || has("hand block") || has("shield block"))))
    return std::nullopt;
  return t;
}

}  // namespace kesh::naive
