#include "search/regex_matcher.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <time.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "document/escape_codes.h"
#include "search/candidate_scan.h"
#include "search/cp1251_tables.h"
#include "search/regex_literal.h"

namespace kesh {

namespace {

// Limits of the engine for one start position; the budget below bounds the
// search as a whole.
constexpr std::uint32_t kMatchLimit = 10'000'000;
constexpr std::uint32_t kDepthLimit = 100'000;
constexpr std::uint32_t kHeapLimitKiB = 256 * 1024;

// The work a search may do: a second of processor time, and more for the
// text it goes through, many times what any ordinary expression takes
// (about a nanosecond a byte), so that only one that runs away ever reaches
// it. Counted in the processor time of the searching thread, which a busy
// machine does not inflate.
constexpr std::int64_t kBaseBudgetNs = 1'000'000'000;
constexpr std::int64_t kBudgetNsPerByte = 50;
constexpr std::int64_t kBudgetNsPerLine = 1'000;
// How often the budget is looked at: reading the clock costs a system call.
constexpr std::int64_t kBudgetCheckNs = 2'000'000;
constexpr std::int64_t kMaxTicksPerCheck = 16'384;

// A line longer than this is matched a window of start positions at a time:
// one call of the engine over a long line may take as long as the line's
// length for each start position, and the budget and the cancel flag are
// looked at only between calls. The window grows while calls are quick.
constexpr std::size_t kWholeLineBytes = 4096;
constexpr std::size_t kFirstWindowWork = std::size_t{1} << 20;
constexpr auto kQuickCall = std::chrono::milliseconds(1);
constexpr auto kSlowCall = std::chrono::milliseconds(8);

std::string engineMessage(int errorCode) {
  std::array<PCRE2_UCHAR, 256> buffer{};
  const int n = pcre2_get_error_message(errorCode, buffer.data(), buffer.size());
  if (n < 0) return "regular expression error " + std::to_string(errorCode);
  return std::string(reinterpret_cast<const char*>(buffer.data()),
                     static_cast<std::size_t>(n));
}

std::int64_t threadCpuNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// One thread's share of the budget: what it may spend grows with the text
// it is told it went through; an engine call is a tick, and every so many
// ticks (about every kBudgetCheckNs) the spending is compared.
class WorkBudget {
 public:
  WorkBudget() : start_(threadCpuNs()), lastCheck_(start_) {}

  void grant(std::size_t bytes, std::size_t lineCount) {
    allowedNs_ += static_cast<std::int64_t>(bytes) * kBudgetNsPerByte +
                  static_cast<std::int64_t>(lineCount) * kBudgetNsPerLine;
  }

  void tick() {
    if (++ticks_ >= ticksPerCheck_) check();
  }

 private:
  void check() {
    const std::int64_t now = threadCpuNs();
    if (now - start_ > kBaseBudgetNs + allowedNs_)
      throw SearchError(std::string(kTooLongMessage));
    const std::int64_t perTick = std::max<std::int64_t>((now - lastCheck_) / ticks_, 1);
    ticksPerCheck_ =
        std::clamp<std::int64_t>(kBudgetCheckNs / perTick, 1, kMaxTicksPerCheck);
    lastCheck_ = now;
    ticks_ = 0;
  }

  std::int64_t start_;
  std::int64_t lastCheck_;
  std::int64_t allowedNs_ = 0;
  std::int64_t ticks_ = 0;
  std::int64_t ticksPerCheck_ = 1;
};

bool isAsciiLetter(unsigned char c) { return (c | 0x20u) >= 'a' && (c | 0x20u) <= 'z'; }

// The lines that may show the expression's required literal. Stripping only
// removes runs of bytes that begin with ESC, so a line shows the literal
// only if its raw bytes hold it, or a run cuts it: then a first part of it
// stands right before an ESC. The scan stops where the literal's rarest pair
// of bytes stands and, in clean view, at every ESC after a byte that ends a
// first part of it, and looks closer at each stop.
class LiteralFilter {
 public:
  LiteralFilter(std::string literal, bool caseless, bool rawMode,
                const ByteCounts& counts)
      : literal_(std::move(literal)), caseless_(caseless) {
    const auto count = [&](std::size_t j) {
      const auto c = static_cast<unsigned char>(literal_[j]);
      return counts[c] + (foldsAt(c) ? counts[c ^ 0x20u] : 0) + 1;
    };
    // The pair seen least, going by the bytes' own counts.
    std::size_t rarest = 0;
    double fewest = -1;
    const std::size_t pairs = literal_.size() > 1 ? literal_.size() - 1 : 1;
    for (std::size_t j = 0; j < pairs; ++j) {
      const double seen = static_cast<double>(count(j)) *
                          static_cast<double>(j + 1 < literal_.size() ? count(j + 1) : 1);
      if (fewest < 0 || seen < fewest) {
        fewest = seen;
        rarest = j;
      }
    }
    const auto forms = [&](std::size_t j) {
      const auto c = static_cast<unsigned char>(literal_[j]);
      return std::array<unsigned char, 2>{
          c, foldsAt(c) ? static_cast<unsigned char>(c ^ 0x20u) : c};
    };
    first_ = forms(rarest);
    pairs_ = literal_.size() > 1;
    second_ = pairs_ ? forms(rarest + 1) : first_;
    for (std::size_t j = 0; j < pairs; ++j)
      if (same(static_cast<unsigned char>(literal_[j]), first_[0]) &&
          (!pairs_ || same(static_cast<unsigned char>(literal_[j + 1]), second_[0])))
        pairAt_.push_back(j);
    cuts_ = !rawMode && literal_.size() >= 2;
    for (std::size_t k = 1; cuts_ && k < literal_.size(); ++k) {
      for (const unsigned char c : forms(k - 1)) {
        if (endsPart_[c] && prefixEnds_[c].back() == k) continue;
        endsPart_[c] = true;
        prefixEnds_[c].push_back(k);
      }
    }
  }

  // The first stop in [from, to) around which the literal may show, or to.
  std::size_t next(std::string_view bytes, std::size_t from, std::size_t to) const {
    const char* data = bytes.data();
    std::size_t i = from;
#if defined(__SSE2__)
    // 64 bytes at a time: where the pair stands and where the ESCs are, in
    // two masks, each gone through in order; the earlier of their first
    // confirmed stops is the answer. The pair's second byte is read one
    // byte on, so the block needs one byte more.
    const __m128i firstA = _mm_set1_epi8(static_cast<char>(first_[0]));
    const __m128i firstB = _mm_set1_epi8(static_cast<char>(first_[1]));
    const __m128i secondA = _mm_set1_epi8(static_cast<char>(second_[0]));
    const __m128i secondB = _mm_set1_epi8(static_cast<char>(second_[1]));
    const __m128i esc = _mm_set1_epi8(kEsc);
    const auto load = [data](std::size_t at) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    };
    const auto either = [](__m128i block, __m128i a, __m128i b) {
      return _mm_or_si128(_mm_cmpeq_epi8(block, a), _mm_cmpeq_epi8(block, b));
    };
    for (; i + 64 <= to && i + 65 <= bytes.size(); i += 64) {
      std::uint64_t pairMask = 0;
      std::uint64_t escMask = 0;
      for (std::size_t q = 0; q < 64; q += 16) {
        const __m128i block = load(i + q);
        __m128i pair = either(block, firstA, firstB);
        if (pairs_) pair = _mm_and_si128(pair, either(load(i + q + 1), secondA, secondB));
        pairMask |=
            static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(pair)))
            << q;
        escMask |= static_cast<std::uint64_t>(static_cast<unsigned>(
                       _mm_movemask_epi8(_mm_cmpeq_epi8(block, esc))))
                   << q;
      }
      if (!cuts_) escMask = 0;
      if ((pairMask | escMask) == 0) continue;
      unsigned stop = 64;
      for (; pairMask != 0; pairMask &= pairMask - 1) {
        const auto bit = static_cast<unsigned>(__builtin_ctzll(pairMask));
        if (holdsLiteral(bytes, i + bit)) {
          stop = bit;
          break;
        }
      }
      if (stop < 64) escMask &= (std::uint64_t{1} << stop) - 1;
      for (; escMask != 0; escMask &= escMask - 1) {
        const auto bit = static_cast<unsigned>(__builtin_ctzll(escMask));
        if (cutAt(bytes, i + bit)) {
          stop = bit;
          break;
        }
      }
      if (stop < 64) return i + stop;
    }
#endif
    for (; i < to; ++i) {
      const auto c = static_cast<unsigned char>(data[i]);
      if (((c == first_[0] || c == first_[1]) && holdsLiteral(bytes, i)) ||
          (cuts_ && c == kEsc && cutAt(bytes, i)))
        return i;
    }
    return to;
  }

 private:
  bool foldsAt(unsigned char c) const { return caseless_ && isAsciiLetter(c); }
  bool same(unsigned char a, unsigned char b) const {
    return a == b || (foldsAt(b) && (a ^ 0x20u) == b);
  }
  bool equal(const char* text, std::size_t n) const {
    for (std::size_t i = 0; i < n; ++i)
      if (!same(static_cast<unsigned char>(text[i]),
                static_cast<unsigned char>(literal_[i])))
        return false;
    return true;
  }

  // Whether the literal stands in bytes with its chosen pair at stop.
  bool holdsLiteral(std::string_view bytes, std::size_t stop) const {
    for (const std::size_t j : pairAt_)
      if (j <= stop && stop - j + literal_.size() <= bytes.size() &&
          equal(bytes.data() + stop - j, literal_.size()))
        return true;
    return false;
  }

  // Whether a first part of the literal ends right before the ESC at esc.
  bool cutAt(std::string_view bytes, std::size_t esc) const {
    if (esc == 0) return false;
    const auto before = static_cast<unsigned char>(bytes[esc - 1]);
    if (!endsPart_[before]) return false;
    for (const std::size_t k : prefixEnds_[before])
      if (k <= esc && equal(bytes.data() + esc - k, k)) return true;
    return false;
  }

  std::string literal_;
  bool caseless_;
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
};

// What the testers of one search share.
struct RegexSearch {
  const RegExpr::Compiled* compiled = nullptr;
  SearchScope scope;
  SearchControl* control = nullptr;
  std::optional<LiteralFilter> filter;
};

}  // namespace

struct RegExpr::Compiled {
  pcre2_compile_context* compileContext = nullptr;
  pcre2_code* code = nullptr;
  bool jit = false;
  bool ignoreCase = true;
  CodePage page = CodePage::kWindows1251;
  // What every match holds, for passing lines by; empty when unknown.
  std::string literal;
  // \G matches at the start offset: such an expression is never cut into
  // windows of start positions.
  bool windows = true;

  Compiled() = default;
  Compiled(const Compiled&) = delete;
  Compiled& operator=(const Compiled&) = delete;
  ~Compiled() {
    pcre2_code_free(code);
    pcre2_compile_context_free(compileContext);
  }
};

RegExpr::RegExpr(std::string_view expression, bool ignoreCase, CodePage page)
    : compiled_(std::make_unique<Compiled>()) {
  Compiled& c = *compiled_;
  c.ignoreCase = ignoreCase;
  c.page = page;
  c.compileContext = pcre2_compile_context_create(nullptr);
  if (c.compileContext == nullptr) throw SearchError("out of memory");
  // Each line is matched alone, and a long one a window of start positions
  // at a time (the offset limit).
  std::uint32_t options = PCRE2_USE_OFFSET_LIMIT | (ignoreCase ? PCRE2_CASELESS : 0u);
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
  // The machine-code matcher is many times faster over a whole log; where
  // the platform has none the interpreter does the same work.
  c.jit = pcre2_jit_compile(c.code, PCRE2_JIT_COMPLETE) == 0;
  c.literal = requiredLiteral(expression, ignoreCase, page == CodePage::kUtf8);
  c.windows = expression.find("\\G") == std::string_view::npos;
}

RegExpr::~RegExpr() = default;
RegExpr::RegExpr(RegExpr&&) noexcept = default;
RegExpr& RegExpr::operator=(RegExpr&&) noexcept = default;

namespace {

// One thread's matcher: the engine's match data and limits, its own stack
// for the machine-code matcher, the budget, and the line stripped.
class RegexTester : public LineTester {
 public:
  RegexTester(const LogLineList& lines, std::shared_ptr<const RegexSearch> search)
      : lines_(lines), search_(std::move(search)), code_(search_->compiled->code) {
    matchData_ = pcre2_match_data_create_from_pattern(code_, nullptr);
    context_ = pcre2_match_context_create(nullptr);
    if (matchData_ == nullptr || context_ == nullptr) throw SearchError("out of memory");
    pcre2_set_match_limit(context_, kMatchLimit);
    pcre2_set_depth_limit(context_, kDepthLimit);
    pcre2_set_heap_limit(context_, kHeapLimitKiB);
    if (search_->compiled->jit) {
      // The default 32 KiB stack is soon used up by nested groups.
      jitStack_ = pcre2_jit_stack_create(32 * 1024, 8 * 1024 * 1024, nullptr);
      if (jitStack_ != nullptr) pcre2_jit_stack_assign(context_, nullptr, jitStack_);
    }
  }
  ~RegexTester() override {
    pcre2_jit_stack_free(jitStack_);
    pcre2_match_context_free(context_);
    pcre2_match_data_free(matchData_);
  }
  RegexTester(const RegexTester&) = delete;
  RegexTester& operator=(const RegexTester&) = delete;

  std::optional<SearchHit> tryLine(std::size_t index) override {
    std::string_view text = lines_.Line(index);
    // A line that cannot show what every match holds is passed by (the
    // engine's own check of that gives up on long lines).
    if (search_->filter) {
      const auto begin = static_cast<std::size_t>(lines_.starts()[index]);
      const std::size_t end = begin + text.size();
      if (search_->filter->next(lines_.bytes(), begin, end) >= end) return std::nullopt;
    }
    // A line without ESC is matched where it lies.
    if (!search_->scope.rawMode &&
        std::memchr(text.data(), kEsc, text.size()) != nullptr) {
      marksGone_.clear();
      stripRmaTo(text, marksGone_);
      clean_.clear();
      stripAnsiTo(marksGone_, clean_);
      text = clean_;
    }
    const auto span = matchText(text);
    if (!span) return std::nullopt;
    std::size_t start = span->first;
    std::size_t end = span->second;
    if (search_->scope.codePage == CodePage::kUtf8) {
      start = countColumns(text.substr(0, start), CodePage::kUtf8);
      end = start + countColumns(text.substr(span->first, span->second - span->first),
                                 CodePage::kUtf8);
    }
    return SearchHit{static_cast<std::int32_t>(index + 1),
                     static_cast<std::int32_t>(start + 1),
                     static_cast<std::int32_t>(end + 1)};
  }

  bool skips() const override { return search_->filter.has_value(); }

  std::size_t nextCandidate(std::size_t from, std::size_t to) override {
    return search_->filter->next(lines_.bytes(), from, to);
  }

  void passed(std::size_t bytes, std::size_t lineCount) override {
    budget_.grant(bytes, lineCount);
  }

 private:
  using Span = std::pair<std::size_t, std::size_t>;

  // The leftmost non-empty match in text, as byte offsets.
  std::optional<Span> matchText(std::string_view text) {
    if (text.size() <= kWholeLineBytes || !search_->compiled->windows)
      return matchFrom(text, 0, PCRE2_UNSET);
    std::size_t window = std::max<std::size_t>(1, kFirstWindowWork / text.size());
    std::size_t from = 0;
    while (from < text.size()) {
      if (search_->control != nullptr &&
          search_->control->cancel.load(std::memory_order_relaxed))
        throw SearchCancelled{};
      const auto began = std::chrono::steady_clock::now();
      if (auto span = matchFrom(text, from, from + window - 1)) return span;
      const auto took = std::chrono::steady_clock::now() - began;
      from += window;
      // In UTF-8 a window starts on a character.
      if (search_->scope.codePage == CodePage::kUtf8)
        while (from < text.size() &&
               (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80)
          ++from;
      if (took < kQuickCall)
        window *= 2;
      else if (took > kSlowCall && window > 1)
        window /= 2;
    }
    return std::nullopt;
  }

  // The leftmost non-empty match that starts in [from, lastStart].
  std::optional<Span> matchFrom(std::string_view text, std::size_t from,
                                PCRE2_SIZE lastStart) {
    // The engine refuses a null subject even when it is empty.
    static constexpr char kEmpty[1] = {};
    const char* data = text.data() != nullptr ? text.data() : kEmpty;
    pcre2_set_offset_limit(context_, lastStart);
    while (from <= text.size()) {
      const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(data), text.size(),
                                 from, PCRE2_NOTEMPTY, matchData_, context_);
      budget_.tick();
      if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
      if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT)
        throw SearchError(std::string(kTooLongMessage));
      if (rc < 0) throw SearchError(engineMessage(rc));
      const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(matchData_);
      if (ovector[1] > ovector[0]) return Span(ovector[0], ovector[1]);
      // \K can leave a match with nothing in it: look on after its start.
      from = std::max<std::size_t>(from, ovector[0]) + 1;
    }
    return std::nullopt;
  }

  const LogLineList& lines_;
  std::shared_ptr<const RegexSearch> search_;
  pcre2_code* code_;
  pcre2_match_data* matchData_ = nullptr;
  pcre2_match_context* context_ = nullptr;
  pcre2_jit_stack* jitStack_ = nullptr;
  WorkBudget budget_;
  std::string marksGone_;
  std::string clean_;
};

}  // namespace

TesterFactory regexTesters(const LogLineList& lines, const SearchScope& scope,
                           const RegExpr& expression, std::size_t first,
                           std::size_t last) {
  auto search = std::make_shared<RegexSearch>();
  search->compiled = &expression.compiled();
  search->scope = scope;
  // The expression's own code page places the hit.
  search->scope.codePage = search->compiled->page;
  search->control = scope.control;
  const std::string& literal = search->compiled->literal;
  if (!literal.empty()) {
    const std::uint64_t* starts = lines.starts();
    const ByteCounts counts = sampleByteCounts(lines.bytes().substr(
        starts[first], static_cast<std::size_t>(starts[last + 1] - starts[first])));
    search->filter.emplace(literal, search->compiled->ignoreCase, scope.rawMode, counts);
  }
  return [&lines, shared = std::shared_ptr<const RegexSearch>(std::move(search))] {
    return std::make_unique<RegexTester>(lines, shared);
  };
}

}  // namespace kesh
