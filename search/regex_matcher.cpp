#include "search/regex_matcher.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "document/escape_codes.h"
#include "document/shown_text.h"
#include "search/candidate_scan.h"
#include "search/char_tables.h"
#include "search/literal_filter.h"
#include "search/regex_literal.h"

namespace kesh {

namespace {

// Limits of the engine for one start position; the budget below bounds the
// search as a whole.
constexpr std::uint32_t kMatchLimit = 10'000'000;
constexpr std::uint32_t kDepthLimit = 100'000;
constexpr std::uint32_t kHeapLimitKiB = 256 * 1024;
// The same for marking the hits of a line in view.
constexpr std::uint32_t kMarkMatchLimit = 1'000'000;
// The machine-code matcher's stack. An expression that keeps a backtracking
// point for every character, such as a group repeated once a character
// ("(\w|\s)+"), needs some 32 bytes of it per byte of the line: the first
// stack does for lines of a few hundred kilobytes, a longer line gets a
// larger one, up to the ceiling (lines of several megabytes). Only the part
// used is ever touched.
constexpr std::size_t kJitStackStart = 32 * 1024;
constexpr std::size_t kJitStackFirstMax = std::size_t{8} << 20;
constexpr std::size_t kJitStackCeiling = std::size_t{256} << 20;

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

// What the testers of one search share.
struct RegexSearch {
  const RegExpr::Compiled* compiled = nullptr;
  SearchScope scope;
  std::optional<LiteralFilter> filter;
  // Without a literal: the bytes a match can start with, when few lines
  // hold any of them.
  std::optional<ByteSet> firstBytes;
};

// Whether the engine picked byte 0xFF as the code unit every match starts
// or ends with.
bool endsOnLastByte(const pcre2_code* code) {
  std::uint32_t type = 0;
  std::uint32_t unit = 0;
  if (pcre2_pattern_info(code, PCRE2_INFO_FIRSTCODETYPE, &type) == 0 && type == 1 &&
      pcre2_pattern_info(code, PCRE2_INFO_FIRSTCODEUNIT, &unit) == 0 && unit == 0xFF)
    return true;
  return pcre2_pattern_info(code, PCRE2_INFO_LASTCODETYPE, &type) == 0 && type == 1 &&
         pcre2_pattern_info(code, PCRE2_INFO_LASTCODEUNIT, &unit) == 0 && unit == 0xFF;
}

// The bytes every match starts with, as the engine worked them out (its
// start bitmap, or the one code unit and, ignoring case, its other case);
// none when it knows no such set or it may be wrong for a byte skip.
std::optional<ByteSet> matchStartBytes(const RegExpr::Compiled& c);

template <typename T, void (*Free)(T*)>
struct EngineFree {
  void operator()(T* p) const { Free(p); }
};
using MatchData = std::unique_ptr<pcre2_match_data,
                                  EngineFree<pcre2_match_data, pcre2_match_data_free>>;
using MatchContext =
    std::unique_ptr<pcre2_match_context,
                    EngineFree<pcre2_match_context, pcre2_match_context_free>>;
using JitStack =
    std::unique_ptr<pcre2_jit_stack, EngineFree<pcre2_jit_stack, pcre2_jit_stack_free>>;

// The machine-code matcher's own stack, made when first needed and made
// larger when a line needs more.
class GrowingJitStack {
 public:
  // Gives context a stack larger than the one it has; false when it has
  // the largest already or no larger one can be had.
  bool grow(pcre2_match_context* context) {
    if (maxBytes_ >= kJitStackCeiling) return false;
    const std::size_t next =
        maxBytes_ == 0 ? kJitStackFirstMax : std::min(maxBytes_ * 4, kJitStackCeiling);
    JitStack stack(pcre2_jit_stack_create(kJitStackStart, next, nullptr));
    if (!stack) {
      maxBytes_ = kJitStackCeiling;  // no use asking again
      return false;
    }
    pcre2_jit_stack_assign(context, nullptr, stack.get());
    stack_ = std::move(stack);
    maxBytes_ = next;
    return true;
  }

 private:
  JitStack stack_;
  std::size_t maxBytes_ = 0;
};

// One call of the engine. Where the machine-code matcher runs out of stack,
// it is given a larger one and the call is made again; past the largest,
// the interpreter makes it, under the limits of context. Every call counts
// against the caller's limits and budget (onCall).
template <typename OnCall>
int matchOnce(const pcre2_code* code, std::string_view text, std::size_t from,
              pcre2_match_data* matchData, pcre2_match_context* context,
              GrowingJitStack& stack, OnCall onCall) {
  // The engine refuses a null subject even when it is empty.
  static constexpr char kEmpty[1] = {};
  const auto* data =
      reinterpret_cast<PCRE2_SPTR>(text.data() != nullptr ? text.data() : kEmpty);
  std::uint32_t options = PCRE2_NOTEMPTY;
  for (;;) {
    const int rc =
        pcre2_match(code, data, text.size(), from, options, matchData, context);
    onCall();
    if (rc != PCRE2_ERROR_JIT_STACKLIMIT) return rc;
    if (!stack.grow(context)) options |= PCRE2_NO_JIT;
  }
}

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

namespace {

// A regular expression in GBK or Big5 as the engine reads it, byte by byte:
// each two- or four-byte character becomes a group of its bytes in
// hexadecimal that keeps its case, so that a second byte such as '|', '\\'
// or 'M' is neither syntax nor a letter, and a quantifier after it takes the
// whole character. In a class a character stands for its bytes. A '.'
// takes a whole character too.
std::string byteExpression(std::string_view expression, CodePage page) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(expression.data());
  const auto* end = p + expression.size();
  bool inClass = false;
  while (p < end) {
    const std::size_t n = *p < 0x80 ? 1 : charLength(p, end, page);
    if (n == 1) {
      if (*p == '\\' && p + 1 < end && p[1] < 0x80) {
        out.append(reinterpret_cast<const char*>(p), 2);
        p += 2;
        continue;
      }
      if (*p == '\\' && p + 1 < end) {  // an escaped character is itself
        ++p;
        continue;
      }
      if (*p == '[' && !inClass) {
        inClass = true;
        out += '[';
        // A ']' first in the class is one of its characters.
        if (p + 1 < end && p[1] == '^') out += static_cast<char>(*++p);
        if (p + 1 < end && p[1] == ']') out += static_cast<char>(*++p);
        ++p;
        continue;
      }
      if (*p == ']') inClass = false;
      if (*p == '.' && !inClass) {
        // Any character is a whole one: its two or four bytes, or a byte
        // that is none; a lead byte alone only where no character starts
        // with it, so that backtracking never splits one.
        out += page == CodePage::kBig5
                   ? "(?:[\\x81-\\xfe][\\x40-\\x7e\\xa1-\\xfe]|[\\x00-\\x80\\xff]|"
                     "[\\x81-\\xfe](?![\\x40-\\x7e\\xa1-\\xfe]))"
                   : "(?:[\\x81-\\xfe][\\x30-\\x39][\\x81-\\xfe][\\x30-\\x39]|"
                     "[\\x81-\\xfe][\\x40-\\x7e\\x80-\\xfe]|[\\x00-\\x80\\xff]|"
                     "[\\x81-\\xfe](?![\\x40-\\x7e\\x80-\\xfe]|"
                     "[\\x30-\\x39][\\x81-\\xfe][\\x30-\\x39]))";
        ++p;
        continue;
      }
      out += static_cast<char>(*p++);
      continue;
    }
    if (!inClass) out += "(?-i:";
    for (std::size_t k = 0; k < n; ++k, ++p) {
      out += "\\x";
      out += kHex[*p >> 4];
      out += kHex[*p & 0xF];
    }
    if (!inClass) out += ')';
  }
  return out;
}

}  // namespace

RegExpr::RegExpr(std::string_view given, bool ignoreCase, CodePage page)
    : compiled_(std::make_unique<Compiled>()) {
  const std::string converted = page == CodePage::kGb18030 || page == CodePage::kBig5
                                    ? byteExpression(given, page)
                                    : std::string();
  const std::string_view expression = converted.empty() ? given : converted;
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
  auto compile = [&](std::uint32_t with) {
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* code =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expression.data()), expression.size(),
                      with, &errorCode, &errorOffset, c.compileContext);
    if (code == nullptr)
      throw SearchError(engineMessage(errorCode) + " at offset " +
                        std::to_string(errorOffset));
    return code;
  };
  c.code = compile(options);
  // The engine (10.42) does not fold byte 0xFF where it picks it as the
  // code unit a match starts or ends with, so "моя" would miss "МОЯ" in
  // Windows-1251. Such an expression goes without those shortcuts.
  if (page != CodePage::kUtf8 && ignoreCase && endsOnLastByte(c.code)) {
    pcre2_code_free(c.code);
    c.code = nullptr;
    c.code = compile(options | PCRE2_NO_START_OPTIMIZE);
  }
  // The machine-code matcher is many times faster over a whole log; where
  // the platform has none the interpreter does the same work.
  c.jit = pcre2_jit_compile(c.code, PCRE2_JIT_COMPLETE) == 0;
  c.literal = requiredLiteral(expression, ignoreCase, page == CodePage::kUtf8);
  c.windows = expression.find("\\G") == std::string_view::npos;
}

namespace {

std::optional<ByteSet> matchStartBytes(const RegExpr::Compiled& c) {
  std::uint32_t type = 0;
  if (pcre2_pattern_info(c.code, PCRE2_INFO_FIRSTCODETYPE, &type) != 0)
    return std::nullopt;
  ByteSet set;
  if (type == 1) {
    std::uint32_t unit = 0;
    pcre2_pattern_info(c.code, PCRE2_INFO_FIRSTCODEUNIT, &unit);
    if (unit > 0xFF) return std::nullopt;
    set.add(static_cast<unsigned char>(unit));
    // The other case too, whatever the options: the engine takes a class of
    // a letter's two cases ("[zZ]") for the letter ignoring case. In UTF-8
    // the other case of a letter beyond ASCII may start with another byte,
    // and 'k' and 's' have forms beyond it (the Kelvin sign, the long s).
    if (c.page == CodePage::kUtf8) {
      if (unit >= 0x80 || std::strchr("kKsS", static_cast<int>(unit)) != nullptr)
        return std::nullopt;
      if (std::isalpha(static_cast<int>(unit)) != 0)
        set.add(static_cast<unsigned char>(unit ^ 0x20u));
    } else {
      set.add(codePageCharacterTables(c.page)[256 + unit]);
    }
    return set;
  }
  if (type != 0) return std::nullopt;  // a start of line: any line may match
  const std::uint8_t* bitmap = nullptr;
  if (pcre2_pattern_info(c.code, PCRE2_INFO_FIRSTBITMAP, &bitmap) != 0 ||
      bitmap == nullptr)
    return std::nullopt;
  for (unsigned b = 0; b < 256; ++b)
    if ((bitmap[b / 8] & (1u << (b % 8))) != 0) set.add(static_cast<unsigned char>(b));
  if (set.size() == 0) return std::nullopt;
  return set;
}

}  // namespace

RegExpr::~RegExpr() = default;
RegExpr::RegExpr(RegExpr&&) noexcept = default;
RegExpr& RegExpr::operator=(RegExpr&&) noexcept = default;

namespace {

// One thread's matcher: the engine's match data and limits, its own stack
// for the machine-code matcher, the budget, and the line stripped.
class RegexTester : public LineTester {
 public:
  RegexTester(const LogLineList& lines, std::shared_ptr<const RegexSearch> search)
      : lines_(lines),
        search_(std::move(search)),
        code_(search_->compiled->code),
        matchData_(pcre2_match_data_create_from_pattern(code_, nullptr)),
        context_(pcre2_match_context_create(nullptr)) {
    if (!matchData_ || !context_) throw SearchError("out of memory");
    pcre2_set_match_limit(context_.get(), kMatchLimit);
    pcre2_set_depth_limit(context_.get(), kDepthLimit);
    pcre2_set_heap_limit(context_.get(), kHeapLimitKiB);
    // The default 32 KiB stack is soon used up by nested groups.
    if (search_->compiled->jit) jitStack_.grow(context_.get());
  }

  std::optional<SearchHit> tryLine(std::size_t index) override {
    std::string_view text = lines_.line(index);
    // A line that cannot show what every match holds is passed by (the
    // engine's own check of that gives up on long lines).
    if (search_->filter) {
      const auto begin = static_cast<std::size_t>(lines_.start(index));
      const std::size_t end = begin + text.size();
      if (search_->filter->next(lines_.bytes(), begin, end) >= end) return std::nullopt;
    }
    // A line without ESC is matched where it lies.
    if (!search_->scope.rawMode &&
        std::memchr(text.data(), kEsc, text.size()) != nullptr) {
      marksGone_.clear();
      stripRmaTo(text, marksGone_);
      clean_.clear();
      stripAnsiTo(marksGone_, clean_, search_->scope.dialect);
      text = clean_;
    }
    const auto span = matchText(text);
    if (!span) return std::nullopt;
    std::size_t start = span->first;
    std::size_t end = span->second;
    if (const CodePage page = search_->scope.codePage; isMultiByte(page)) {
      start = countColumns(text.substr(0, start), page);
      end = start +
            countColumns(text.substr(span->first, span->second - span->first), page);
    }
    return SearchHit{static_cast<std::int32_t>(index + 1),
                     static_cast<std::int32_t>(start + 1),
                     static_cast<std::int32_t>(end + 1)};
  }

  bool skips() const override {
    return search_->filter.has_value() || search_->firstBytes.has_value();
  }

  std::size_t nextCandidate(std::size_t from, std::size_t to) override {
    if (search_->filter) return search_->filter->next(lines_.bytes(), from, to);
    return search_->firstBytes->next(lines_.bytes().data(), from, to);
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
      const SearchControl* control = search_->scope.control;
      if (control != nullptr && control->cancel.load(std::memory_order_relaxed))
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
    pcre2_set_offset_limit(context_.get(), lastStart);
    while (from <= text.size()) {
      const int rc = matchOnce(code_, text, from, matchData_.get(), context_.get(),
                               jitStack_, [this] { budget_.tick(); });
      if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
      // Past the largest stack, the interpreter's heap bounds the same work.
      if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT ||
          rc == PCRE2_ERROR_HEAPLIMIT)
        throw SearchError(std::string(kTooLongMessage));
      if (rc < 0) throw SearchError(engineMessage(rc));
      const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(matchData_.get());
      // In GBK and Big5 a match may start or end inside a character: one
      // that does is looked past.
      if (ovector[1] > ovector[0] &&
          isWholeCharacters(text, ovector[0], ovector[1], search_->scope.codePage))
        return Span(ovector[0], ovector[1]);
      // \K can leave a match with nothing in it: look on after its start.
      from = std::max<std::size_t>(from, ovector[0]) + 1;
    }
    return std::nullopt;
  }

  const LogLineList& lines_;
  std::shared_ptr<const RegexSearch> search_;
  pcre2_code* code_;
  MatchData matchData_;
  MatchContext context_;
  GrowingJitStack jitStack_;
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
  const std::string& literal = search->compiled->literal;
  const auto rangeBytes = static_cast<std::size_t>(lines.start(last + 1) - lines.start(first));
  const ByteCounts counts =
      sampleByteCounts(lines.bytes().substr(lines.start(first), rangeBytes));
  if (!literal.empty()) {
    search->filter.emplace(
        literal,
        search->compiled->ignoreCase ? LiteralFold::kAsciiLetters : LiteralFold::kExact,
        scope.rawMode, counts);
  } else if (std::optional<ByteSet> firstBytes = matchStartBytes(*search->compiled)) {
    // Stripping only removes bytes, so the byte a match starts with stands
    // in the raw line too. Worth it when the lines holding one are few: the
    // share of such bytes times the mean line length well under one.
    std::size_t sampled = 0;
    std::size_t inSet = 0;
    for (std::size_t b = 0; b < counts.size(); ++b) {
      sampled += counts[b];
      if (firstBytes->contains(static_cast<unsigned char>(b))) inSet += counts[b];
    }
    if (inSet * rangeBytes * 4 < sampled * (last + 1 - first))
      search->firstBytes = std::move(firstBytes);
  }
  return [&lines, shared = std::shared_ptr<const RegexSearch>(std::move(search))] {
    return std::make_unique<RegexTester>(lines, shared);
  };
}

std::vector<std::pair<std::size_t, std::size_t>> regexSpans(const RegExpr& expression,
                                                            std::string_view text,
                                                            std::size_t maxSpans) {
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  const pcre2_code* code = expression.compiled().code;
  const MatchData matchData(pcre2_match_data_create_from_pattern(code, nullptr));
  const MatchContext context(pcre2_match_context_create(nullptr));
  if (!matchData || !context) return spans;
  // The marks are looked for at every repaint: a line that needs more work
  // than this shows no more of them.
  pcre2_set_match_limit(context.get(), kMarkMatchLimit);
  pcre2_set_depth_limit(context.get(), kDepthLimit);
  pcre2_set_heap_limit(context.get(), kHeapLimitKiB);
  // A stack of its own only for a line that needs it: this runs at every
  // repaint.
  GrowingJitStack stack;
  std::size_t from = 0;
  while (from <= text.size() && spans.size() < maxSpans) {
    const int rc =
        matchOnce(code, text, from, matchData.get(), context.get(), stack, [] {});
    if (rc < 0) break;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(matchData.get());
    if (ovector[1] > ovector[0] &&
        isWholeCharacters(text, ovector[0], ovector[1], expression.compiled().page)) {
      spans.emplace_back(ovector[0], ovector[1]);
      // A lookbehind may end a match before from: never go back.
      from = std::max<std::size_t>(ovector[1], from + 1);
    } else {
      from = std::max<std::size_t>(from, ovector[0]) + 1;
    }
    // In UTF-8 a match starts on a character.
    if (expression.compiled().page == CodePage::kUtf8)
      while (from < text.size() &&
             (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80)
        ++from;
  }
  return spans;
}

}  // namespace kesh
