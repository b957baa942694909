#include "search/search_engine.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "document/escape_codes.h"
#include "document/parallel.h"
#include "document/substring_search.h"
#include "search/candidate_scan.h"
#include "search/caseless_word.h"
#include "search/cp1251_tables.h"

namespace kesh {

namespace {

// A plain search tries every line of its first bytes; beyond them it skips
// to the lines holding a rare byte, and over several pieces' worth it runs on
// every core.
constexpr std::size_t kNearBytes = 64 * 1024;
constexpr std::size_t kBytesPerPiece = std::size_t{1} << 20;
// How far a piece scans before it looks whether an earlier one has a hit.
constexpr std::size_t kBytesPerWindow = 256 * 1024;

// One '|'-separated part of a plain search text; when case is ignored in a
// code page other than Windows-1251, with the matcher of its case forms.
struct Alternative {
  std::string_view text;
  std::optional<CaselessWord> caseless;
};

std::vector<Alternative> splitAlternatives(std::string_view pattern,
                                           const SearchScope& scope) {
  std::vector<Alternative> parts;
  const bool caseless = scope.ignoreCase && scope.codePage != CodePage::kWindows1251;
  while (!pattern.empty()) {
    const std::size_t bar = pattern.find('|');
    const std::string_view part = pattern.substr(0, bar);
    if (!part.empty())
      parts.push_back({part, caseless ? std::optional<CaselessWord>(std::in_place, part,
                                                                    scope.codePage)
                                      : std::nullopt});
    if (bar == std::string_view::npos) break;
    pattern.remove_prefix(bar + 1);
  }
  return parts;
}

// The lines lines[first..last] as the view shows them, tried one at a time.
class LineMatcher {
 public:
  LineMatcher(const std::vector<Alternative>& parts, const SearchScope& scope)
      : parts_(parts), scope_(scope) {}

  std::optional<SearchHit> tryLine(const LogLineList& lines, std::size_t index) {
    std::string_view text = lines.line(index);
    // Most lines carry colour codes, but a line without ESC strips to itself,
    // and one that cannot show any alternative need not be stripped.
    if (!scope_.rawMode && text.find(kEsc) != std::string_view::npos) {
      if (std::none_of(parts_.begin(), parts_.end(),
                       [&](const Alternative& part) { return mayShow(text, part); }))
        return std::nullopt;
      marksGone_.clear();
      stripRmaTo(text, marksGone_);
      clean_.clear();
      stripAnsiTo(marksGone_, clean_);
      text = clean_;
    }
    for (const Alternative& part : parts_) {
      const std::size_t col = find(text, part);
      if (col != 0) return Hit(index, text, col, part);
    }
    return std::nullopt;
  }

 private:
  // Whether the line, once stripped, may show word: stripping only removes
  // runs of bytes that begin with ESC, so the word is either in the raw line
  // already or a run cuts it, and then some first part of it stands right
  // before an ESC.
  bool mayShow(std::string_view raw, const Alternative& part) const {
    const std::string_view word = part.text;
    if (find(raw, part) != 0) return true;
    for (std::size_t esc = raw.find(kEsc, 1); esc != std::string_view::npos;
         esc = raw.find(kEsc, esc + 1)) {
      const std::size_t longest = std::min(esc, word.size() - 1);
      for (std::size_t k = 1; k <= longest; ++k) {
        if (part.caseless ? part.caseless->mayStartAt(raw, esc - k, k)
                          : find(raw.substr(esc - k, k), word.substr(0, k), part) != 0)
          return true;
      }
    }
    return false;
  }

  // The 1-based position of the first occurrence of the word in text, or 0.
  std::size_t find(std::string_view text, const Alternative& part) const {
    return find(text, part.text, part);
  }
  std::size_t find(std::string_view text, std::string_view word,
                   const Alternative& part) const {
    if (part.caseless) {
      const std::size_t at = part.caseless->find(text);
      return at == std::string_view::npos ? 0 : at + 1;
    }
    return scope_.ignoreCase ? findFromNoCase(text, word, 1) : findFrom(text, word, 1);
  }

  // The hit at 1-based byte position col of text; in UTF-8 its columns are
  // characters.
  SearchHit Hit(std::size_t index, std::string_view text, std::size_t col,
                const Alternative& part) const {
    std::size_t start = col;
    std::size_t length = part.text.size();
    if (scope_.codePage == CodePage::kUtf8) {
      start = countColumns(text.substr(0, col - 1), CodePage::kUtf8) + 1;
      length = countColumns(text.substr(col - 1, length), CodePage::kUtf8);
    }
    const auto first = static_cast<std::int32_t>(start);
    return SearchHit{static_cast<std::int32_t>(index + 1), first,
                     first + static_cast<std::int32_t>(length)};
  }

  const std::vector<Alternative>& parts_;
  const SearchScope& scope_;
  std::string marksGone_;
  std::string clean_;
};

// The 0-based line range a scope covers, or false when it is empty.
bool lineRange(const LogLineList& lines, const SearchScope& scope, std::size_t& first,
               std::size_t& last) {
  const std::int64_t shown =
      std::min<std::int64_t>(scope.shownLines, static_cast<std::int64_t>(lines.count()));
  const std::int64_t from = std::max<std::int64_t>(scope.startLine - 1, 0);
  if (from > shown - 1) return false;
  first = static_cast<std::size_t>(from);
  last = static_cast<std::size_t>(shown - 1);
  return true;
}

std::string engineMessage(int errorCode) {
  std::array<PCRE2_UCHAR, 256> buffer{};
  const int n = pcre2_get_error_message(errorCode, buffer.data(), buffer.size());
  if (n < 0) return "regular expression error " + std::to_string(errorCode);
  return std::string(reinterpret_cast<const char*>(buffer.data()),
                     static_cast<std::size_t>(n));
}

// Limits of one regular-expression match; the engine's defaults let a bad
// expression run for minutes over a big log.
constexpr std::uint32_t kMatchLimit = 10'000'000;
constexpr std::uint32_t kDepthLimit = 100'000;
constexpr std::uint32_t kHeapLimitKiB = 256 * 1024;

}  // namespace

std::optional<SearchHit> findText(const LogLineList& lines, const SearchScope& scope,
                                  std::string_view pattern) {
  const std::vector<Alternative> parts = splitAlternatives(pattern, scope);
  std::size_t first = 0;
  std::size_t last = 0;
  if (parts.empty() || !lineRange(lines, scope, first, last)) return std::nullopt;

  const std::uint64_t* starts = lines.starts();
  const char* data = lines.bytes().data();

  // The next hit is mostly close by (Search again, Search fight): the lines
  // near the start are tried one by one before anything else is set up.
  {
    LineMatcher matcher(parts, scope);
    const std::uint64_t nearEnd = starts[first] + kNearBytes;
    for (; first <= last && starts[first] < nearEnd; ++first)
      if (auto hit = matcher.tryLine(lines, first)) return hit;
    if (first > last) return std::nullopt;
  }
  const auto rangeBytes = static_cast<std::size_t>(starts[last + 1] - starts[first]);

  // Further on, find the lines worth trying by the rarest byte of each
  // alternative; when those bytes are common in this log (short or many
  // alternatives), trying every line is as quick.
  ByteSet rare;
  bool skipLines = false;
  {
    const ByteCounts counts =
        sampleByteCounts(std::string_view(data + starts[first], rangeBytes));
    if (parts[0].caseless) {
      std::vector<const BytePositions*> words;
      for (const Alternative& part : parts) words.push_back(&part.caseless->positions());
      rare = rareBytes(words, counts);
    } else {
      std::vector<std::string_view> words;
      for (const Alternative& part : parts) words.push_back(part.text);
      rare = rareBytes(words, counts, scope.ignoreCase);
    }
    std::size_t sampled = 0;
    std::size_t rareSampled = 0;
    for (std::size_t b = 0; b < counts.size(); ++b) {
      sampled += counts[b];
      if (rare.contains(static_cast<unsigned char>(b))) rareSampled += counts[b];
    }
    // Worth it when most lines hold none of them: the share of bytes that
    // are rare times the mean line length well under one.
    const std::size_t lineCount = last + 1 - first;
    skipLines = rareSampled * rangeBytes * 4 < sampled * lineCount;
  }

  // Big ranges are cut into pieces searched side by side; the hit is the
  // one in the earliest piece, and a piece gives up once an earlier one has
  // a hit.
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t pieces =
      rangeBytes < 2 * kBytesPerPiece
          ? 1
          : std::min({cores, std::size_t{8}, rangeBytes / kBytesPerPiece});
  std::vector<std::size_t> pieceFirst(pieces + 1);
  pieceFirst[0] = first;
  pieceFirst[pieces] = last + 1;
  for (std::size_t k = 1; k < pieces; ++k) {
    const std::uint64_t at = starts[first] + rangeBytes / pieces * k;
    const auto line = static_cast<std::size_t>(
        std::upper_bound(starts + first, starts + last + 1, at) - starts - 1);
    pieceFirst[k] = std::max(line, pieceFirst[k - 1]);
  }

  std::vector<std::optional<SearchHit>> found(pieces);
  std::atomic<std::size_t> earliestFound{pieces};
  const auto earlierFound = [&earliestFound](std::size_t piece) {
    return earliestFound.load(std::memory_order_relaxed) < piece;
  };
  const auto markFound = [&](std::size_t piece, const SearchHit& hit) {
    found[piece] = hit;
    std::size_t seen = earliestFound.load(std::memory_order_relaxed);
    while (piece < seen && !earliestFound.compare_exchange_weak(seen, piece)) {
    }
  };

  runPieces(pieces, [&](std::size_t piece) {
    LineMatcher matcher(parts, scope);
    const std::size_t lo = pieceFirst[piece];
    const std::size_t end = pieceFirst[piece + 1];
    if (!skipLines) {
      for (std::size_t line = lo; line < end; ++line) {
        if (line % 4096 == 0 && earlierFound(piece)) return;
        if (auto hit = matcher.tryLine(lines, line)) return markFound(piece, *hit);
      }
      return;
    }
    std::size_t at = starts[lo];
    const std::size_t stop = starts[end];
    while (at < stop) {
      if (earlierFound(piece)) return;
      const std::size_t windowEnd = std::min(stop, at + kBytesPerWindow);
      const std::size_t candidate = rare.next(data, at, windowEnd);
      if (candidate == windowEnd) {
        at = windowEnd;
        continue;
      }
      const auto line = static_cast<std::size_t>(
          std::upper_bound(starts + lo, starts + end, candidate) - starts - 1);
      if (auto hit = matcher.tryLine(lines, line)) return markFound(piece, *hit);
      at = starts[line + 1];
    }
  });

  for (const auto& hit : found)
    if (hit) return hit;
  return std::nullopt;
}

struct RegExpr::Compiled {
  pcre2_compile_context* compileContext = nullptr;
  pcre2_code* code = nullptr;
  pcre2_match_data* matchData = nullptr;
  pcre2_match_context* matchContext = nullptr;
  pcre2_jit_stack* jitStack = nullptr;

  Compiled() = default;
  Compiled(const Compiled&) = delete;
  Compiled& operator=(const Compiled&) = delete;
  ~Compiled() {
    pcre2_jit_stack_free(jitStack);
    pcre2_match_context_free(matchContext);
    pcre2_match_data_free(matchData);
    pcre2_code_free(code);
    pcre2_compile_context_free(compileContext);
  }
};

RegExpr::RegExpr(std::string_view expression, bool ignoreCase, CodePage page)
    : compiled_(std::make_unique<Compiled>()) {
  Compiled& c = *compiled_;
  c.compileContext = pcre2_compile_context_create(nullptr);
  if (c.compileContext == nullptr) throw SearchError("out of memory");
  std::uint32_t options = ignoreCase ? PCRE2_CASELESS : 0u;
  if (page == CodePage::kUtf8)
    // A log is not checked to be UTF-8 throughout: bad bytes match nothing.
    options |= PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
  else
    pcre2_set_character_tables(c.compileContext, codePageCharacterTables(page));
  int errorCode = 0;
  PCRE2_SIZE errorOffset = 0;
  c.code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expression.data()), expression.size(),
                    options, &errorCode, &errorOffset, c.compileContext);
  if (c.code == nullptr)
    throw SearchError(engineMessage(errorCode) + " at offset " +
                      std::to_string(errorOffset));
  c.matchData = pcre2_match_data_create_from_pattern(c.code, nullptr);
  c.matchContext = pcre2_match_context_create(nullptr);
  if (c.matchData == nullptr || c.matchContext == nullptr)
    throw SearchError("out of memory");
  // An expression that backtracks without end gives up with an error
  // instead of holding the window: a bound on the steps of one match
  // attempt, on nested backtracking and on the memory it may take.
  pcre2_set_match_limit(c.matchContext, kMatchLimit);
  pcre2_set_depth_limit(c.matchContext, kDepthLimit);
  pcre2_set_heap_limit(c.matchContext, kHeapLimitKiB);
  // The machine-code matcher is many times faster over a whole log; where
  // the platform has none the interpreter does the same work.
  if (pcre2_jit_compile(c.code, PCRE2_JIT_COMPLETE) == 0) {
    // Its default 32 KiB stack is soon used up by nested groups.
    c.jitStack = pcre2_jit_stack_create(32 * 1024, 8 * 1024 * 1024, nullptr);
    if (c.jitStack != nullptr)
      pcre2_jit_stack_assign(c.matchContext, nullptr, c.jitStack);
  }
}

RegExpr::~RegExpr() = default;
RegExpr::RegExpr(RegExpr&&) noexcept = default;
RegExpr& RegExpr::operator=(RegExpr&&) noexcept = default;

std::optional<std::string_view> RegExpr::match(std::string_view subject,
                                               std::size_t from) {
  if (from > subject.size()) return std::nullopt;
  // The engine refuses a null subject even when it is empty.
  static constexpr char kEmpty[1] = {};
  const char* data = subject.data() != nullptr ? subject.data() : kEmpty;
  Compiled& c = *compiled_;
  const int rc = pcre2_match(c.code, reinterpret_cast<PCRE2_SPTR>(data), subject.size(),
                             from, 0, c.matchData, c.matchContext);
  if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
  if (rc < 0) throw SearchError(engineMessage(rc));
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(c.matchData);
  // \K in a lookahead can put the start after the end; such a match has no
  // text to look for.
  if (ovector[1] < ovector[0]) return std::string_view();
  return std::string_view(data + ovector[0], ovector[1] - ovector[0]);
}

std::optional<SearchHit> findRegExpr(const LogLineList& lines, const SearchScope& scope,
                                     RegExpr& expression) {
  std::size_t first = 0;
  std::size_t last = 0;
  if (!lineRange(lines, scope, first, last)) return std::nullopt;
  // The whole buffer is the subject, so the text before the start line is
  // there for lookbehinds; the match may lie past the shown lines, and then
  // findText does not find it.
  const auto matched = expression.match(lines.bytes(), lines.starts()[first]);
  if (!matched) return std::nullopt;
  return findText(lines, scope, *matched);
}

std::optional<SearchHit> findRegExpr(const LogLineList& lines, const SearchScope& scope,
                                     std::string_view expression) {
  RegExpr compiled(expression, scope.ignoreCase, scope.codePage);
  return findRegExpr(lines, scope, compiled);
}

void rememberSearch(std::vector<std::string>& history, const std::string& text) {
  const auto sameButCase = [&text](const std::string& entry) {
    return std::equal(entry.begin(), entry.end(), text.begin(), text.end(),
                      [](char a, char b) {
                        return cp1251ToLower(static_cast<unsigned char>(a)) ==
                               cp1251ToLower(static_cast<unsigned char>(b));
                      });
  };
  const auto found = std::find_if(history.begin(), history.end(), sameButCase);
  if (found == history.end())
    history.insert(history.begin(), text);
  else
    std::rotate(history.begin(), found, found + 1);
  if (history.size() > kSearchHistoryMax) history.resize(kSearchHistoryMax);
}

}  // namespace kesh
