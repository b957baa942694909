#include "export/html_export.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "document/escape_codes.h"
#include "document/parallel.h"
#include "document/pod_array.h"
#include "document/shown_text.h"
#include "document/substring_search.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kesh {

namespace {

constexpr std::string_view kCommentLineStart =
    "<!-- This log was converted by Kesh log viewer ";
constexpr std::string_view kCommentLineEnd = " -->";
// The opening line is kOpeningStart, the charset of the log's code page
// and kOpeningEnd: a browser then reads the bytes as the viewer does.
constexpr std::string_view kOpeningStart = "<HTML><HEAD><META charset=\"";
constexpr std::string_view kOpeningEnd =
    "\"></HEAD><BODY BGCOLOR=\"Black\" TEXT=\"Silver\" font=\"Fixedsys\"><PRE>";
constexpr std::string_view kClosingLine = "</PRE></BODY></HTML>";
constexpr std::string_view kLineBreak = "\r\n";

// The colour tag is kTagStart, the six digits of colorToHtml and kTagEnd.
constexpr std::string_view kTagStart = "<FONT COLOR=\"#";
constexpr std::string_view kTagEnd = "\">";
constexpr std::string_view kCloseTag = "</FONT>";

constexpr std::string_view kEscapedLess = "&#60;";
constexpr std::string_view kEscapedGreater = "&#62;";

struct SpeechRule {
  std::array<std::string_view, 2> triggers;
  std::int32_t color;  // 0x00BBGGRR
};

// Tried in this order; the first rule with a trigger anywhere in the line
// applies. Case matters.
constexpr std::array<SpeechRule, 4> kSpeechRules = {{
    {{"says '", "You say '"}, 0x00FFFF},                        // say: yellow
    {{"tells the group '", "You tell the group '"}, 0xFF00FF},  // group: magenta
    {{"tells you '", "You tell"}, 0x008000},                    // tell: green
    {{"yells '", "You yell '"}, 0xFFFF00},                      // yell: cyan
}};
constexpr std::size_t kNoSpeech = kSpeechRules.size();

// A trigger either has no apostrophe or ends in a blank and one.
constexpr bool triggersEndInBlankQuote() {
  for (const SpeechRule& rule : kSpeechRules)
    for (std::string_view trigger : rule.triggers)
      if (trigger.find('\'') != std::string_view::npos && !trigger.ends_with(" '"))
        return false;
  return true;
}
static_assert(triggersEndInBlankQuote());

constexpr std::int32_t kDamageColor = 0x0000FF;  // red

// Weakest to strongest; the first one in this order that a line holds is the
// one coloured. The blank after the DEVASTATES one belongs to it.
constexpr std::array<std::string_view, 21> damageWords = {
    "misses",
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
    "### DOES UNSPEAKABLE THINGS ###",
};
constexpr std::size_t kNoDamage = damageWords.size();

// What DamageFinder relies on: every word holds an 's' or an 'S' with three
// bytes or more before it.
constexpr bool damageWordsHaveEsses() {
  for (std::string_view word : damageWords) {
    const std::size_t anchor = word.find_last_of("sS");
    if (anchor == std::string_view::npos || anchor < 3) return false;
  }
  return true;
}
static_assert(damageWordsHaveEsses());

// The lines of failed attacks that the page leaves out. A miss always; the
// others when the line also holds "your" (someone failed against you) or
// "'s" (you failed against someone's attack), both in any case.
constexpr std::string_view kMissWord = "misses";
constexpr std::array<std::string_view, 4> kFailedWithYour = {
    "dodges", "parries", "hand blocks", "shield blocks"};
constexpr std::array<std::string_view, 4> kFailedWithPossessive = {
    "dodge", "parry", "hand block", "shield block"};

std::string colorTag(std::int32_t color) {
  std::string tag(kTagStart);
  tag += colorToHtml(color);
  tag += kTagEnd;
  return tag;
}

// Appends s to out with every '<' written as "&#60;" and every '>' as
// "&#62;". Neither replacement holds the other character, so one pass gives
// what replacing all '<' first and then all '>' gives.
void appendEscaped(std::string_view s, std::string& out) {
  const char* from = s.data();
  const char* const end = s.data() + s.size();
  const auto next = [end](const char* at, char c) {
    return static_cast<const char*>(
        std::memchr(at, c, static_cast<std::size_t>(end - at)));
  };
  const char* less = next(from, '<');
  const char* greater = next(from, '>');
  while (less != nullptr || greater != nullptr) {
    const bool isLess = greater == nullptr || (less != nullptr && less < greater);
    const char* at = isLess ? less : greater;
    out.append(from, at);
    out += isLess ? kEscapedLess : kEscapedGreater;
    from = at + 1;
    if (isLess)
      less = next(from, '<');
    else
      greater = next(from, '>');
  }
  out.append(from, end);
}

// Which of the bytes that call for work a raw line holds.
struct RawBytes {
  bool esc = false;    // codes to strip
  bool angle = false;  // a '<' or a '>' to escape
};

// One pass for all of them; most lines hold no angle bracket, and a good
// part of them no code.
RawBytes readRawBytes(std::string_view s) {
  RawBytes seen;
#if defined(__SSE2__)
  if (s.size() >= 16) {
    __m128i escs = _mm_setzero_si128();
    __m128i angles = _mm_setzero_si128();
    const auto look = [&](std::size_t i) {
      const __m128i block =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
      escs = _mm_or_si128(escs, _mm_cmpeq_epi8(block, _mm_set1_epi8(kEsc)));
      angles =
          _mm_or_si128(angles, _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('<')),
                                            _mm_cmpeq_epi8(block, _mm_set1_epi8('>'))));
    };
    std::size_t i = 0;
    for (; i + 16 <= s.size(); i += 16) look(i);
    // The bytes left, in a block that ends with s's last byte.
    if (i < s.size()) look(s.size() - 16);
    seen.esc = _mm_movemask_epi8(escs) != 0;
    seen.angle = _mm_movemask_epi8(angles) != 0;
    return seen;
  }
#endif
  for (char c : s) {
    seen.esc = seen.esc || c == kEsc;
    seen.angle = seen.angle || c == '<' || c == '>';
  }
  return seen;
}

bool contains(std::string_view t, std::string_view word) {
  return t.find(word) != std::string_view::npos;
}

// Reads up to 8 bytes at p, the first in the low byte.
inline std::uint64_t load64(const char* p) {
  std::uint64_t value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

inline std::uint32_t load32(const char* p) {
  std::uint32_t value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

// The scans below read a little past the end of the text, so the converted
// text is kept followed by this many zero bytes while it is looked at.
constexpr std::size_t kScanPadding = 32;

// A word of at most 8 bytes, compared with the 8 bytes at a place at once.
class ShortWord {
 public:
  explicit ShortWord(std::string_view word) : size_(word.size()) {
    char bytes[8] = {};
    std::memcpy(bytes, word.data(), word.size());
    value_ = load64(bytes);
    mask_ = size_ == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * size_)) - 1;
  }

  // Whether the text of that size holds the word at offset at; the 8 bytes
  // from there on must be readable.
  bool at(const char* text, std::size_t size, std::size_t at) const {
    return at + size_ <= size && (load64(text + at) & mask_) == value_;
  }

 private:
  std::size_t size_;
  std::uint64_t value_;
  std::uint64_t mask_;
};

// Every word that drops a line holds one of these.
constexpr std::array<std::string_view, 4> kFailedAttackStems = {"misses", "dodge", "parr",
                                                                "d block"};
constexpr std::string_view kYour = "Your";

// The rule that "You tell", the one trigger without an apostrophe, fires.
constexpr std::size_t kTellRule = 2;
constexpr std::string_view kYouTell = kSpeechRules[kTellRule].triggers[1];
static_assert(kYouTell == "You tell");

// What one pass over a line's text finds.
struct LineScan {
  bool failedAttack = false;  // a stem of a word that drops the line
  bool youTell = false;
  bool your = false;
  bool quote = false;  // an apostrophe
};

// Looks for what the conversion asks of every line in one pass over its
// text, sixteen bytes at a time: the apostrophes; "You tell" and "Your", at
// the places of a 'Y', which few lines hold; and the stems of the words
// that drop a line. Those begin with common letters, so a place is only
// compared in full when its first, third and last byte match.
//
// A line without a stem is kept at once: the tags the conversion inserts
// cannot make a word that drops it appear (a tag begins with '<', ends with
// '>' and holds no such word), they can only cut one apart.
class LineScanner {
 public:
  // text is followed by kScanPadding readable bytes, none an apostrophe.
  LineScan scan(const char* text, std::size_t size) const {
    LineScan scan;
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('\'');
    const __m128i capitalY = _mm_set1_epi8('Y');
    __m128i quotes = _mm_setzero_si128();
    for (std::size_t i = 0; i < size; i += 16) {
      const __m128i block = load128(text + i);
      quotes = _mm_or_si128(quotes, _mm_cmpeq_epi8(block, quote));
      for (unsigned ys = mask(_mm_cmpeq_epi8(block, capitalY)); ys != 0; ys &= ys - 1) {
        const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(ys));
        scan.youTell = scan.youTell || youTell_.at(text, size, at);
        scan.your = scan.your || your_.at(text, size, at);
      }
      if (scan.failedAttack) continue;
      const __m128i thirds = load128(text + i + 2);
      __m128i places = _mm_setzero_si128();
      for (std::size_t k = 0; k < kFailedAttackStems.size(); ++k) {
        const __m128i lasts = load128(text + i + kFailedAttackStems[k].size() - 1);
        places = _mm_or_si128(
            places, _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(block, firsts_[k]),
                                                _mm_cmpeq_epi8(thirds, thirds_[k])),
                                  _mm_cmpeq_epi8(lasts, lasts_[k])));
      }
      for (unsigned hits = mask(places); hits != 0; hits &= hits - 1) {
        const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(hits));
        for (const ShortWord& stem : stems_) scan.failedAttack |= stem.at(text, size, at);
      }
    }
    scan.quote = mask(quotes) != 0;
#else
    const std::string_view t(text, size);
    scan.failedAttack =
        std::any_of(kFailedAttackStems.begin(), kFailedAttackStems.end(),
                    [t](std::string_view stem) { return contains(t, stem); });
    scan.youTell = contains(t, kYouTell);
    scan.your = contains(t, kYour);
    scan.quote = t.find('\'') != std::string_view::npos;
#endif
    return scan;
  }

 private:
  ShortWord youTell_{kYouTell};
  ShortWord your_{kYour};
  std::array<ShortWord, 4> stems_{
      ShortWord(kFailedAttackStems[0]), ShortWord(kFailedAttackStems[1]),
      ShortWord(kFailedAttackStems[2]), ShortWord(kFailedAttackStems[3])};
#if defined(__SSE2__)
  static __m128i load128(const char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
  static unsigned mask(__m128i bytes) {
    return static_cast<unsigned>(_mm_movemask_epi8(bytes));
  }
  static __m128i each(std::size_t k, std::size_t offset) {
    return _mm_set1_epi8(kFailedAttackStems[k][offset]);
  }
  static __m128i eachLast(std::size_t k) {
    return _mm_set1_epi8(kFailedAttackStems[k].back());
  }

  // The first, third and last byte of each stem, in every lane.
  __m128i firsts_[4] = {each(0, 0), each(1, 0), each(2, 0), each(3, 0)};
  __m128i thirds_[4] = {each(0, 2), each(1, 2), each(2, 2), each(3, 2)};
  __m128i lasts_[4] = {eachLast(0), eachLast(1), eachLast(2), eachLast(3)};
#endif
};

// Finds the damage word to colour: the first in table order that a text
// holds, at its first place. Every word holds an 's' or an 'S' with three
// bytes or more before it, so the text is looked at only where it holds one
// of those two bytes (found sixteen at a time), and there only when the four
// bytes that end at it pass a filter: one bit per hash of four bytes, set for
// the four that end at each word's last 's' or 'S'. The words themselves are
// compared at few places, in one pass for all of them.
class DamageFinder {
 public:
  struct Hit {
    std::size_t word = kNoDamage;
    std::size_t at = 0;
  };

  DamageFinder() {
    for (std::size_t k = 0; k < damageWords.size(); ++k) {
      appendEscaped(damageWords[k], words_[k]);
      anchors_[k] = words_[k].find_last_of("sS");
      byAnchor_[static_cast<unsigned char>(words_[k][anchors_[k]])] |= 1u << k;
      const std::uint32_t key = hash(load32(words_[k].data() + anchors_[k] - 3));
      filter_[key / 64] |= std::uint64_t{1} << (key % 64);
    }
  }

  // text is followed by kScanPadding readable bytes.
  Hit find(const char* text, std::size_t size) const {
    Hit best;
    for (std::size_t i = 0; i < size && best.word > 0; i += 16) {
      for (unsigned esses = essesAt(text + i); esses != 0; esses &= esses - 1) {
        const std::size_t j = i + static_cast<std::size_t>(std::countr_zero(esses));
        if (j >= size) break;
        if (j < 3) continue;
        const std::uint32_t key = hash(load32(text + j - 3));
        if (((filter_[key / 64] >> (key % 64)) & 1u) == 0) continue;
        // Only words before the best one so far can still win.
        std::uint32_t candidates =
            byAnchor_[static_cast<unsigned char>(text[j])] & ((1u << best.word) - 1);
        for (; candidates != 0; candidates &= candidates - 1) {
          const auto k = static_cast<std::size_t>(std::countr_zero(candidates));
          const std::string& word = words_[k];
          if (j < anchors_[k] || j - anchors_[k] + word.size() > size) continue;
          if (std::memcmp(text + j - anchors_[k], word.data(), word.size()) == 0) {
            best = {k, j - anchors_[k]};
            break;
          }
        }
      }
    }
    return best;
  }

  const std::string& word(std::size_t k) const { return words_[k]; }

 private:
  static_assert(damageWords.size() < 32, "a word is a bit of a 32-bit mask");
  static constexpr int kHashBits = 16;

  static std::uint32_t hash(std::uint32_t four) {
    return (four * 0x9E3779B1u) >> (32 - kHashBits);
  }

  // Bit b set when byte b of the 16 at p is an 's' or an 'S'.
  static unsigned essesAt(const char* p) {
#if defined(__SSE2__)
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('s')),
                                       _mm_cmpeq_epi8(block, _mm_set1_epi8('S')))));
#else
    unsigned esses = 0;
    for (unsigned b = 0; b < 16; ++b)
      if (p[b] == 's' || p[b] == 'S') esses |= 1u << b;
    return esses;
#endif
  }

  // The words as escaped text holds them, and the offset of each one's last
  // 's' or 'S'.
  std::array<std::string, damageWords.size()> words_;
  std::array<std::size_t, damageWords.size()> anchors_{};
  // For 's' and 'S', bit k set when word k's last 's' or 'S' is that byte.
  std::array<std::uint32_t, 256> byAnchor_{};
  std::array<std::uint64_t, (std::size_t{1} << kHashBits) / 64> filter_{};
};

// The tags and the searches of the conversion, made once.
struct HtmlTables {
  std::array<std::string, kSpeechRules.size()> speechTags;
  std::string damageTag = colorTag(kDamageColor);
  LineScanner scanner;
  DamageFinder damage;

  HtmlTables() {
    for (std::size_t rule = 0; rule < kSpeechRules.size(); ++rule)
      speechTags[rule] = colorTag(kSpeechRules[rule].color);
  }

  static const HtmlTables& get() {
    static const HtmlTables tables;
    return tables;
  }
};

// What a line's apostrophes tell: where the first is, the first speech rule
// with a trigger that ends in an apostrophe (such a trigger can only end at
// one of them), and whether one is followed by 's'.
struct Apostrophes {
  std::size_t first = std::string_view::npos;
  std::size_t rule = kNoSpeech;
  bool possessive = false;
};

Apostrophes readApostrophes(std::string_view t) {
  Apostrophes seen;
  seen.first = t.find('\'');
  for (std::size_t q = seen.first; q != std::string_view::npos; q = t.find('\'', q + 1)) {
    if (q + 1 < t.size() && t[q + 1] == 's') seen.possessive = true;
    // Most apostrophes are in words; a trigger's follows a blank.
    if (q == 0 || t[q - 1] != ' ') continue;
    const std::string_view upToQuote = t.substr(0, q + 1);
    for (std::size_t r = 0; r < seen.rule; ++r)
      for (std::string_view trigger : kSpeechRules[r].triggers)
        if (trigger.back() == '\'' && upToQuote.ends_with(trigger)) seen.rule = r;
    // Nothing else is asked of a say line.
    if (seen.rule == 0) break;
  }
  return seen;
}

// Where "</FONT>" goes in speech text whose tag ends at tagEnd: before the
// last character, which is normally the closing apostrophe. When the tag
// itself ends the text (a line that ends at its first apostrophe), it goes
// after the tag rather than inside it, where it would leave the tag open for
// the rest of the page. And a last character that escaping wrote as a
// character reference is kept whole.
std::size_t speechCloseAt(std::string_view t, std::size_t tagEnd) {
  if (tagEnd == t.size()) return tagEnd;
  for (std::string_view escaped : {kEscapedLess, kEscapedGreater})
    if (t.size() - tagEnd >= escaped.size() && t.ends_with(escaped))
      return t.size() - escaped.size();
  return t.size() - 1;
}

// Whether the page leaves the line with text t out.
bool isFailedAttack(std::string_view t) {
  if (contains(t, kMissWord)) return true;
  const auto any = [t](const auto& words) {
    return std::any_of(words.begin(), words.end(),
                       [t](std::string_view word) { return contains(t, word); });
  };
  if (findFromNoCase(t, "your", 1) != 0 && any(kFailedWithYour)) return true;
  return findFromNoCase(t, "'s", 1) != 0 && any(kFailedWithPossessive);
}

// Converts lines into a caller's buffer, keeping its scratch buffers from
// line to line.
class HtmlLineWriter {
 public:
  explicit HtmlLineWriter(Dialect dialect = Dialect::kKesh) : dialect_(dialect) {}

  bool append(std::string_view line, std::string& out) {
    const std::size_t base = out.size();
    appendText(line, out);
    // The text is converted in place at the end of out.
    const std::size_t end = out.size();
    out.append(kScanPadding, '\0');
    const char* text = out.data() + base;
    const LineScan scan = tables_.scanner.scan(text, end - base);
    Apostrophes apostrophes;
    if (scan.quote) apostrophes = readApostrophes({text, end - base});
    if (apostrophes.rule > kTellRule && scan.youTell) apostrophes.rule = kTellRule;
    DamageFinder::Hit damage;
    if (apostrophes.rule == kNoSpeech && (scan.your || apostrophes.possessive))
      damage = tables_.damage.find(text, end - base);
    out.resize(end);

    if (apostrophes.rule != kNoSpeech) {
      colorSpeech(out, base, apostrophes.first, tables_.speechTags[apostrophes.rule]);
    } else if (damage.word != kNoDamage) {
      out.insert(base + damage.at + tables_.damage.word(damage.word).size(), kCloseTag);
      out.insert(base + damage.at, tables_.damageTag);
    }
    if (scan.failedAttack && isFailedAttack(std::string_view(out).substr(base))) {
      out.resize(base);
      return false;
    }
    out += kLineBreak;
    return true;
  }

 private:
  // Appends the line's text as the pane shows it (the codes stripped, a
  // cursor-forward as blanks) with '<' and '>' escaped. Stripping only
  // removes bytes and the gaps add only blanks, so what the raw line lacks,
  // the text lacks.
  void appendText(std::string_view line, std::string& out) {
    const RawBytes raw = readRawBytes(line);
    std::string_view text = line;
    if (raw.esc) {
      withoutMarks_.clear();
      stripRmaTo(line, withoutMarks_);
      if (!raw.angle) {
        appendShownText(withoutMarks_, out, dialect_);
        return;
      }
      stripped_.clear();
      appendShownText(withoutMarks_, stripped_, dialect_);
      text = stripped_;
    }
    if (raw.angle)
      appendEscaped(text, out);
    else
      out += text;
  }

  static void colorSpeech(std::string& out, std::size_t base, std::size_t quote,
                          std::string_view tag) {
    const std::size_t tagAt = quote == std::string_view::npos ? 0 : quote + 1;
    out.insert(base + tagAt, tag);
    out.insert(
        base + speechCloseAt(std::string_view(out).substr(base), tagAt + tag.size()),
        kCloseTag);
  }

  const HtmlTables& tables_ = HtmlTables::get();
  const Dialect dialect_;
  std::string withoutMarks_;
  std::string stripped_;
};

// Cuts the lines into pieces of about equal bytes: piece p is the lines
// [bounds[p], bounds[p + 1]).
std::vector<std::size_t> pieceBounds(const LogLineList& lines, std::size_t pieces) {
  const std::size_t count = lines.count();
  const std::uint64_t total = lines.bytes().size();
  std::vector<std::size_t> bounds(pieces + 1, count);
  bounds[0] = 0;
  for (std::size_t p = 1; p < pieces; ++p)
    bounds[p] = lines.firstStartingFrom(0, count, total * p / pieces);
  return bounds;
}

// Makes room in out for the converted text of lines [first, last): the
// stripped codes usually make up for the tags and references added, and a
// string that must grow still can.
void reservePiece(const LogLineList& lines, std::size_t first, std::size_t last,
                  std::string& out) {
  const std::uint64_t bytes =
      first == last ? 0 : lines.start(last) - lines.start(first);
  out.reserve(static_cast<std::size_t>(bytes + bytes / 16) + 256);
  // A big buffer is filled once, front to back. Taking its pages one fault
  // at a time costs far more than the filling on a virtual machine (ten
  // microseconds a fault, a fault every 4 KiB), so it asks for huge pages
  // and has them all mapped at once.
#if defined(MADV_HUGEPAGE) && defined(MADV_POPULATE_WRITE)
  constexpr std::uintptr_t kPage = 4096;
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(out.data());
  const std::uintptr_t end = begin + out.capacity();
  const std::uintptr_t hugeFrom = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t hugeTo = end & ~(kHugePage - 1);
  if (hugeTo <= hugeFrom) return;
  ::madvise(reinterpret_cast<void*>(hugeFrom), hugeTo - hugeFrom, MADV_HUGEPAGE);
  // Only advice: a kernel without it maps the pages as they are written.
  const std::uintptr_t from = (begin + kPage - 1) & ~(kPage - 1);
  ::madvise(reinterpret_cast<void*>(from), (end & ~(kPage - 1)) - from,
            MADV_POPULATE_WRITE);
#endif
}

}  // namespace

std::string colorToHtml(std::int32_t color) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  const auto value = static_cast<std::uint32_t>(color);
  std::string html(6, '0');
  // Red is the low byte of the value and comes first.
  for (std::size_t byte = 0; byte < 3; ++byte) {
    const std::uint32_t part = (value >> (8 * byte)) & 0xFFu;
    html[2 * byte] = kDigits[part >> 4];
    html[2 * byte + 1] = kDigits[part & 0xFu];
  }
  return html;
}

bool appendHtmlLine(std::string_view line, std::string& out, Dialect dialect) {
  return HtmlLineWriter(dialect).append(line, out);
}

void convertToHtml(LogLineList& lines) {
  struct Converted {
    std::string text;
    std::vector<std::uint64_t> starts;  // of the kept lines, within text
  };
  const std::size_t pieces = piecesFor(lines.bytes().size());
  const std::vector<std::size_t> bounds = pieceBounds(lines, pieces);
  std::vector<Converted> converted(pieces);
  runPieces(pieces, [&](std::size_t piece) {
    Converted& part = converted[piece];
    reservePiece(lines, bounds[piece], bounds[piece + 1], part.text);
    part.starts.reserve(bounds[piece + 1] - bounds[piece]);
    HtmlLineWriter writer;
    for (std::size_t i = bounds[piece]; i < bounds[piece + 1]; ++i) {
      const std::size_t start = part.text.size();
      if (writer.append(lines.line(i), part.text)) part.starts.push_back(start);
    }
  });

  std::size_t totalBytes = 0;
  std::size_t kept = 0;
  for (const Converted& part : converted) {
    totalBytes += part.text.size();
    kept += part.starts.size();
  }
  PodArray<char> bytes;
  bytes.reserve(totalBytes);
  PackedStarts starts;
  starts.reserve(kept + 1);
  for (Converted& part : converted) {
    const std::uint64_t offset = bytes.size();
    for (std::uint64_t start : part.starts) starts.push_back(offset + start);
    bytes.append(part.text.data(), part.text.size());
    part = Converted();
  }
  starts.push_back(bytes.size());
  PackedWords words;
  words.assignZeros(kept);
  lines.assign(std::move(bytes), std::move(starts), std::move(words));
}

std::string htmlPageHead(CodePage codePage) {
  std::string head;
  head += kCommentLineStart;
  head += kMakerWebAddress;
  head += kCommentLineEnd;
  head += kLineBreak;
  head += kOpeningStart;
  head += codePageCharset(codePage);
  head += kOpeningEnd;
  head += kLineBreak;
  return head;
}

std::string htmlPageTail() {
  std::string tail(kClosingLine);
  tail += kLineBreak;
  return tail;
}

bool streamHtmlLines(const LogLineList& lines,
                     const std::function<bool(std::string_view piece)>& put,
                     std::size_t roundBytes, WorkProgress* progress, Dialect dialect) {
  // The buffers are kept from round to round.
  roundBytes = std::max<std::size_t>(roundBytes, 1);
  const std::size_t count = lines.count();
  std::vector<std::string> out(piecesFor(roundBytes));
  for (std::size_t first = 0; first < count;) {
    const auto last = static_cast<std::size_t>(
        lines.firstStartingAfter(first + 1, count, lines.start(first) + roundBytes));
    const std::size_t pieces = piecesFor(lines.start(last) - lines.start(first));
    const std::uint64_t step = (lines.start(last) - lines.start(first)) / pieces;
    std::vector<std::size_t> bounds(pieces + 1, last);
    bounds[0] = first;
    for (std::size_t p = 1; p < pieces; ++p)
      bounds[p] = std::max(
          bounds[p - 1],
          static_cast<std::size_t>(
              lines.firstStartingFrom(first, last, lines.start(first) + step * p)));
    runPieces(pieces, [&](std::size_t piece) {
      std::string& text = out[piece];
      text.clear();
      if (text.capacity() == 0)
        reservePiece(lines, bounds[piece], bounds[piece + 1], text);
      HtmlLineWriter writer(dialect);
      for (std::size_t i = bounds[piece]; i < bounds[piece + 1]; ++i)
        writer.append(lines.line(i), text);
    });
    for (std::size_t piece = 0; piece < pieces; ++piece)
      if (!out[piece].empty() && !put(out[piece])) return false;
    addProgress(progress, static_cast<std::int64_t>(lines.start(last) - lines.start(first)));
    first = last;
  }
  return true;
}

bool streamHtmlPage(const LogLineList& lines,
                    const std::function<bool(std::string_view piece)>& put,
                    std::size_t roundBytes, CodePage codePage, WorkProgress* progress,
                    Dialect dialect) {
  return put(htmlPageHead(codePage)) &&
         streamHtmlLines(lines, put, roundBytes, progress, dialect) && put(htmlPageTail());
}

std::vector<std::string> htmlPage(const LogLineList& lines, CodePage codePage,
                                  Dialect dialect) {
  std::vector<std::string> page;
  streamHtmlPage(
      lines,
      [&page](std::string_view piece) {
        page.emplace_back(piece);
        return true;
      },
      kHtmlRoundBytes, codePage, nullptr, dialect);
  return page;
}

}  // namespace kesh
