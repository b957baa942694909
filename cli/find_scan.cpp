#include "cli/find_scan.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "cli/common.h"
#include "document/log_lines.h"
#include "document/log_reader.h"
#include "document/pod_array.h"
#include "search/candidate_scan.h"
#include "search/line_scan.h"
#include "search/literal_filter.h"
#include "search/prefilter.h"
#include "search/regex_literal.h"
#include "search/regex_matcher.h"
#include "search/text_matcher.h"

namespace kesh_cli {

namespace {

constexpr std::size_t kStretchBytes = std::size_t{4} << 20;

// What KESHLOG_CLI_SCAN_BYTES tells, if anything.
std::optional<std::size_t> toldScanBytes() {
  if (const char* told = std::getenv("KESHLOG_CLI_SCAN_BYTES"))
    if (const auto bytes = parseNumber<std::size_t>(told); bytes && *bytes > 0)
      return std::min(*bytes, std::size_t{1} << 30);
  return std::nullopt;
}

std::size_t stretchBytes() { return toldScanBytes().value_or(kStretchBytes); }

bool isBreak(char c) { return c == '\r' || c == '\n'; }

// The file mapped read-only, closed and unmapped when done.
class MappedLog {
 public:
  // Empty when the file does not open or map.
  MappedLog(const std::string& path, std::uint64_t size) {
    std::uint64_t given = 0;
    std::string whyNot;
    if (kesh::openLogFile(path, fd_, given, whyNot) != kesh::LoadStatus::kLoaded) {
      fd_ = -1;
      return;
    }
    // The kernel's own files give no size and do not map.
    size = std::min(size, given);
    if (size == 0 || size > std::numeric_limits<std::size_t>::max()) return;
    // A file cut short meanwhile reads as zeros where it ended, and the
    // search says so at its end, rather than dying of the fault.
    const void* at =
        kesh::pod_memory::mapFileView(fd_, 0, static_cast<std::size_t>(size), false);
    if (at == nullptr) return;
    bytes_ =
        std::string_view(static_cast<const char*>(at), static_cast<std::size_t>(size));
  }
  MappedLog(const MappedLog&) = delete;
  MappedLog& operator=(const MappedLog&) = delete;
  ~MappedLog() {
    if (!bytes_.empty()) kesh::pod_memory::unmapFileView(bytes_.data(), bytes_.size());
    if (fd_ >= 0) ::close(fd_);
  }

  std::string_view bytes() const { return bytes_; }

  // The byte at offset, read without mapping its page: a page that one
  // byte maps brings its neighbours with it, behind a thread's back.
  char byteAt(std::size_t offset) const {
    char c = 0;
    if (::pread(fd_, &c, 1, static_cast<off_t>(offset)) == 1) return c;
    return bytes_[offset];
  }

  // Gives back the pages of [from, to): they are the file's, and come back
  // from it when read again. A small log's pages go all at once at the end:
  // each giving back stops the other threads to forget the pages too, which
  // costs more than holding a few megabytes.
  void drop(std::size_t from, std::size_t to) const {
    if (bytes_.size() <= kKeptBytes) return;
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    from -= from % page;
    to = std::min(bytes_.size(), (to + page - 1) / page * page);
    if (to > from)
      ::madvise(const_cast<char*>(bytes_.data()) + from, to - from, MADV_DONTNEED);
  }

 private:
  static constexpr std::size_t kKeptBytes = std::size_t{16} << 20;
  int fd_ = -1;
  std::string_view bytes_;
};

#if defined(__SSE2__)
inline std::uint64_t sumCounts(__m128i counts) {
  const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
  return static_cast<std::uint64_t>(_mm_cvtsi128_si32(sums)) +
         static_cast<std::uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
}
#endif

// The number of lines ending in bytes[from, to), both line starts: every CR
// and LF ends one, but the LF of a CR LF pair.
std::uint64_t linesIn(std::string_view bytes, std::size_t from, std::size_t to) {
  const char* p = bytes.data();
  std::uint64_t breaks = 0;
  std::uint64_t pairs = 0;
  std::size_t i = from;
  // A line start follows a break, so the byte before from is no CR of a
  // pair whose LF is at from.
  if (i < to) {
    breaks += isBreak(p[i]) ? 1 : 0;
    ++i;
  }
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  while (i + 16 <= to) {
    __m128i breakCounts = _mm_setzero_si128();
    __m128i pairCounts = _mm_setzero_si128();
    for (std::size_t k = 0; k < 255 && i + 16 <= to; ++k, i += 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i - 1));
      const __m128i lfs = _mm_cmpeq_epi8(block, lf);
      breakCounts =
          _mm_sub_epi8(breakCounts, _mm_or_si128(_mm_cmpeq_epi8(block, cr), lfs));
      pairCounts =
          _mm_sub_epi8(pairCounts, _mm_and_si128(lfs, _mm_cmpeq_epi8(before, cr)));
    }
    breaks += sumCounts(breakCounts);
    pairs += sumCounts(pairCounts);
  }
#endif
  for (; i < to; ++i) {
    breaks += isBreak(p[i]) ? 1 : 0;
    pairs += p[i] == '\n' && p[i - 1] == '\r' ? 1 : 0;
  }
  return breaks - pairs;
}

// Where the line that ends at the break at end (or at the end of bytes)
// is followed by the next one.
std::size_t afterBreak(std::string_view bytes, std::size_t end) {
  if (end >= bytes.size()) return bytes.size();
  return bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n' ? end + 2
                                                                                : end + 1;
}

// The end of the line that holds at: its first CR or LF, or the end.
std::size_t lineEnd(std::string_view bytes, std::size_t at) {
  const char* p = bytes.data();
  const std::size_t size = bytes.size();
  while (at < size && !isBreak(p[at])) {
    const void* lf = std::memchr(p + at, '\n', std::min<std::size_t>(size - at, 256));
    const void* cr = std::memchr(p + at, '\r', std::min<std::size_t>(size - at, 256));
    if (lf == nullptr && cr == nullptr) {
      at += std::min<std::size_t>(size - at, 256);
      continue;
    }
    const char* first = lf == nullptr   ? static_cast<const char*>(cr)
                        : cr == nullptr ? static_cast<const char*>(lf)
                                        : std::min(static_cast<const char*>(lf),
                                                   static_cast<const char*>(cr));
    return static_cast<std::size_t>(first - p);
  }
  return at;
}

// The start of the line that holds at, no earlier than from (a line start).
std::size_t lineStart(std::string_view bytes, std::size_t at, std::size_t from) {
  while (at > from && !isBreak(bytes[at - 1])) --at;
  return at;
}

// The first line start at or after at.
std::size_t lineStartFrom(std::string_view bytes, std::size_t at) {
  if (at == 0 || at >= bytes.size()) return std::min(at, bytes.size());
  return afterBreak(bytes, lineEnd(bytes, at - 1));
}

// Where line number (1-based) starts, counting from the start; none when
// the log has fewer lines.
std::optional<std::size_t> startOfLine(std::string_view bytes, std::int64_t number) {
  auto wanted = static_cast<std::uint64_t>(number - 1);
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  std::size_t at = 0;
  while (wanted > 0 && at < bytes.size()) {
    const std::size_t end = lineStartFrom(bytes, std::min(at + kBlock, bytes.size()));
    const std::uint64_t lines = linesIn(bytes, at, end);
    if (lines < wanted) {
      wanted -= lines;
      at = end;
      continue;
    }
    for (; wanted > 0; --wanted) at = afterBreak(bytes, lineEnd(bytes, at));
  }
  if (wanted > 0 || at >= bytes.size()) return std::nullopt;
  return at;
}

// What every thread shares: the query and how its candidates are found.
struct Plan {
  std::string_view bytes;
  const FindQuery* query = nullptr;
  kesh::SearchScope scope;
  std::optional<kesh::Prefilter> filter;
  std::size_t first = 0;  // where the first line searched starts
  const MappedLog* log = nullptr;
};

// The prefilter for the query, or none where this way does not cover it.
std::optional<kesh::Prefilter> prefilterOf(const FindQuery& query,
                                           const kesh::SearchScope& scope,
                                           std::string_view bytes) {
  const kesh::ByteCounts counts = kesh::sampleByteCounts(bytes);
  if (query.expression != nullptr)
    return kesh::expressionPrefilter(query.expressionText, scope, counts);
  return kesh::textPrefilter(query.text, scope, counts);
}

// One thread's close look at a line: the window's own tester, on a list
// holding that one line as the loader holds it (followed by CR LF).
class LineCheck {
 public:
  explicit LineCheck(const Plan& plan) : plan_(plan) {}

  // A new tester for the stretch of the file of bytes length: an
  // expression's budget of work is counted a stretch at a time, as the
  // reader of pieces counts it a piece at a time.
  void startStretch(std::size_t bytes) {
    tester_.reset();
    stretchBytes_ = bytes;
  }

  // Gathers the line at offset in the file; the lines are looked at a
  // batch at a time, where hits come thick.
  void add(std::size_t offset, std::string_view line) {
    if (offsets_.empty()) {
      lines_.release(bytes_, starts_);
      bytes_.clear();
      starts_.reuse();
      starts_.push_back(0);
    }
    offsets_.push_back(offset);
    bytes_.append(line.data(), line.size());
    bytes_.append("\r\n", 2);
    starts_.push_back(bytes_.size());
  }

  bool full() const { return offsets_.size() >= 256 || bytes_.size() >= 64 * 1024; }

  // Looks at the lines gathered in order, handing each hit to onHit with
  // its line's offset until it returns false; false then.
  template <typename OnHit>
  bool tryLines(OnHit&& onHit) {
    if (offsets_.empty()) return true;
    lines_.assign(std::move(bytes_), std::move(starts_));
    const std::size_t count = offsets_.size();
    offsets_.swap(tried_);
    offsets_.clear();
    if (!tester_) {
      const FindQuery& query = *plan_.query;
      const kesh::TesterFactory make =
          query.expression != nullptr
              ? kesh::regexTesters(lines_, plan_.scope, *query.expression, 0, count - 1)
              : kesh::textTesters(lines_, plan_.scope, query.text, 0, count - 1);
      if (!make) return true;
      tester_ = make();
      tester_->passed(stretchBytes_, 0);
    }
    for (std::size_t i = 0; i < count; ++i)
      if (const auto hit = tester_->tryLine(i); hit && !onHit(tried_[i], *hit))
        return false;
    return true;
  }

 private:
  const Plan& plan_;
  kesh::LogLineList lines_;
  kesh::PodArray<char> bytes_;
  kesh::PackedStarts starts_;
  std::vector<std::size_t> offsets_;  // of the lines gathered
  std::vector<std::size_t> tried_;
  std::unique_ptr<kesh::LineTester> tester_;
  std::size_t stretchBytes_ = 0;
};

// A hit as a thread finds it: where its line lies, and its number among
// the stretch's lines (0 for the first).
struct StretchHit {
  std::uint64_t offset = 0;
  std::uint32_t line = 0;  // a stretch's lines start in a step of at most 4 GiB
  std::int32_t startCol = 0;
  std::int32_t endCol = 0;
};

// How many hits the stretches searched ahead may hold before the threads
// wait for them to be handed on: a log of short lines that nearly all hit
// keeps the memory of a quarter million of them at most, and one stretch's.
constexpr std::size_t kHeldHits = std::size_t{1} << 18;

// A stretch of whole lines and what searching it found: the lines that
// start in [from, to) of the file, placed by the thread that takes it (a
// look at the file's bytes maps their pages).
struct Stretch {
  std::size_t from = 0;
  std::size_t to = 0;
  std::size_t begin = 0;
  std::size_t end = 0;
  bool done = false;
  std::vector<StretchHit> hits;
  std::optional<std::uint64_t> lines;  // its line count, once counted
  std::exception_ptr error;
};

// Finds where the stretch's lines begin and end: none when no line break
// stands in it (a line that starts before it goes on past it), so that a
// long line is gone through once.
void place(const MappedLog& log, std::size_t first, Stretch& stretch) {
  const std::string_view bytes = log.bytes();
  std::size_t begin = stretch.from;
  if (begin > first) {
    // The byte before the stretch was read by the thread before, whose
    // pages may be gone already.
    const std::size_t at = isBreak(log.byteAt(begin - 1))
                               ? begin - 1
                               : lineEnd(bytes.substr(0, stretch.to - 1), begin);
    if (at >= stretch.to - 1) return;
    begin = afterBreak(bytes, at);
  }
  stretch.begin = begin;
  stretch.end = std::max(begin, lineStartFrom(bytes, stretch.to));
}

// Searches the stretch's lines: every hit, or only the first; counts all
// its lines when count says so.
void searchStretch(const Plan& plan, LineCheck& check, Stretch& stretch,
                   const std::function<bool()>& count) {
  const std::string_view bytes = plan.bytes;
  place(*plan.log, plan.first, stretch);
  if (stretch.begin >= stretch.end) {
    if (count()) stretch.lines = 0;
    return;
  }
  check.startStretch(stretch.end - stretch.begin);
  std::size_t from = stretch.begin;
  std::size_t counted = stretch.begin;
  std::uint64_t lines = 0;  // in [begin, counted)
  const auto take = [&](std::size_t start, const kesh::SearchHit& hit) {
    lines += linesIn(bytes, counted, start);
    counted = start;
    stretch.hits.push_back(
        {start, static_cast<std::uint32_t>(lines), hit.startCol, hit.endCol});
    return plan.query->all;
  };
  while (from < stretch.end) {
    const std::size_t stop = kesh::nextStop(*plan.filter, bytes, from, stretch.end);
    if (stop >= stretch.end) break;
    if (plan.query->screen) {
      stretch.hits.push_back({stop, 0, 0, 0});
      return;
    }
    const std::size_t start = lineStart(bytes, stop, from);
    const std::size_t end = lineEnd(bytes, stop);
    check.add(start, bytes.substr(start, end - start));
    if (check.full() && !check.tryLines(take)) return;
    from = afterBreak(bytes, end);
  }
  if (!check.tryLines(take)) return;
  if (count()) stretch.lines = lines + linesIn(bytes, counted, stretch.end);
}

}  // namespace

ScanStatus searchLog(const std::string& path, std::uint64_t size, const FindQuery& query,
                     const kesh::SearchScope& scope,
                     const std::function<bool(const FoundLine&)>& onHit) {
  if (query.screen && query.expression == nullptr && query.from <= 1) {
    int fd = -1;
    std::uint64_t given = 0;
    std::string whyNot;
    if (kesh::openLogFile(path, fd, given, whyNot) != kesh::LoadStatus::kLoaded)
      return ScanStatus::kNotCovered;
    const struct Closer {
      int fd;
      ~Closer() { ::close(fd); }
    } closer{fd};
    static const std::size_t readBytes = toldScanBytes().value_or(kesh::kScreenReadBytes);
    switch (kesh::screenFile(fd, std::min(size, given), query.text, scope, readBytes)) {
      case kesh::Screen::kMayHold:
        return ScanStatus::kFound;
      case kesh::Screen::kHoldsNot:
        return ScanStatus::kNotFound;
      case kesh::Screen::kUnknown:
        break;  // the mapped file tells
    }
  }
  const MappedLog log(path, size);
  const std::string_view bytes = log.bytes();
  if (bytes.empty()) return ScanStatus::kNotCovered;
  Plan plan;
  plan.log = &log;
  plan.bytes = bytes;
  plan.query = &query;
  plan.scope = scope;
  plan.scope.control = nullptr;
  plan.filter = prefilterOf(query, scope, bytes);
  if (!plan.filter) return ScanStatus::kNotCovered;

  const std::optional<std::size_t> first =
      startOfLine(bytes, std::max<std::int64_t>(query.from, 1));
  if (!first) return ScanStatus::kNotFound;
  // Stretches of whole lines: the lines that start in each step of the
  // file from the first line on.
  const std::size_t step = stretchBytes();
  plan.first = *first;
  std::vector<Stretch> stretches;
  for (std::size_t at = *first; at < bytes.size();
       at += std::min(step, bytes.size() - at)) {
    Stretch& stretch = stretches.emplace_back();
    stretch.from = at;
    stretch.to = at + std::min(step, bytes.size() - at);
  }

  // A stretch's pages.
  const auto dropStretch = [&log](const Stretch& stretch) {
    log.drop(stretch.from, stretch.to);
    if (stretch.begin < stretch.end) log.drop(stretch.begin, stretch.end);
  };
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next = 0;                     // the stretch the next thread takes
  std::size_t handed = 0;                   // the stretches done with here
  std::size_t firstHit = stretches.size();  // the first stretch with a hit
  bool anyHit = false;
  bool quit = false;
  std::size_t held = 0;  // hits in stretches done and not handed on
  const unsigned threads =
      query.alone ? 0u : std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, 4);
  const std::size_t ahead = std::size_t{threads} + 2;

  const auto work = [&] {
    LineCheck check(plan);
    for (;;) {
      std::size_t k = 0;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] {
          return quit || next >= stretches.size() ||
                 (next < handed + ahead && (held < kHeldHits || next == handed));
        });
        if (quit || next >= stretches.size() || next > firstHit) return;
        k = next++;
      }
      Stretch& stretch = stretches[k];
      try {
        searchStretch(plan, check, stretch, [&] {
          if (!query.all) return false;
          std::lock_guard lock(mutex);
          return anyHit || !stretch.hits.empty();
        });
      } catch (...) {
        stretch.error = std::current_exception();
      }
      dropStretch(stretch);
      std::lock_guard lock(mutex);
      stretch.done = true;
      held += stretch.hits.size();
      if (!stretch.hits.empty()) {
        anyHit = true;
        if (!query.all) firstHit = std::min(firstHit, k);
      }
      if (stretch.error) firstHit = std::min(firstHit, k);
      changed.notify_all();
    }
  };
  std::vector<std::thread> helpers;
  const auto stopHelpers = [&] {
    {
      std::lock_guard lock(mutex);
      quit = true;
    }
    changed.notify_all();
    for (std::thread& helper : helpers) helper.join();
    helpers.clear();
  };
  struct Joiner {
    const std::function<void()> join;
    ~Joiner() { join(); }
  } joiner{stopHelpers};
  try {
    for (unsigned t = 0; t < threads && stretches.size() > 1; ++t)
      helpers.emplace_back(work);
  } catch (const std::system_error&) {
    // No thread to spare: the stretches are searched here.
  }
  // The lines before the stretch handed on next, but for those of the
  // stretches in uncounted: they are counted only once a hit needs them.
  std::uint64_t before =
      static_cast<std::uint64_t>(std::max<std::int64_t>(query.from, 1) - 1);
  std::vector<std::size_t> uncounted;
  std::size_t dropped = 0;  // the pages before are given back
  const auto countUncounted = [&] {
    // Half of them on a thread of its own.
    const auto countSome = [&](std::size_t from, std::size_t to) {
      std::uint64_t lines = 0;
      for (std::size_t i = from; i < to; ++i) {
        const Stretch& stretch = stretches[uncounted[i]];
        lines += linesIn(bytes, stretch.begin, stretch.end);
        dropStretch(stretch);
      }
      return lines;
    };
    const std::size_t half = uncounted.size() / 2;
    std::future<std::uint64_t> other;
    if (half > 0) {
      try {
        other = std::async(std::launch::async, countSome, 0, half);
      } catch (const std::system_error&) {
        other = std::async(std::launch::deferred, countSome, 0, half);
      }
    }
    before += countSome(half, uncounted.size());
    if (other.valid()) before += other.get();
    uncounted.clear();
    log.drop(0, dropped);  // and what counting mapped around them
  };

  bool found = false;
  for (std::size_t k = 0; k < stretches.size(); ++k) {
    Stretch& stretch = stretches[k];
    if (helpers.empty()) {
      // Alone: this thread searches the stretch itself.
      std::unique_lock lock(mutex);
      if (next == k) {
        ++next;
        lock.unlock();
        LineCheck check(plan);
        try {
          searchStretch(plan, check, stretch,
                        [&] { return query.all && (anyHit || !stretch.hits.empty()); });
        } catch (...) {
          stretch.error = std::current_exception();
        }
        dropStretch(stretch);
        anyHit = anyHit || !stretch.hits.empty();
        stretch.done = true;
      }
    }
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return stretch.done; });
    }
    const std::size_t heldHere = stretch.hits.size();
    if (query.screen && (!stretch.hits.empty() || stretch.error)) {
      if (stretch.error) std::rethrow_exception(stretch.error);
      return ScanStatus::kFound;
    }
    if (!stretch.hits.empty()) {
      countUncounted();
      for (const StretchHit& hit : stretch.hits) {
        const std::uint64_t number = before + hit.line + 1;
        // Line numbers are 32 bits wide: the lines past the largest are
        // left out, as the window leaves them.
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
          return found ? ScanStatus::kFound : ScanStatus::kNotFound;
        found = true;
        if (!onHit({static_cast<std::int64_t>(number),
                    bytes.substr(hit.offset, lineEnd(bytes, hit.offset) - hit.offset),
                    hit.startCol, hit.endCol}) ||
            !query.all)
          return ScanStatus::kFound;
      }
      std::vector<StretchHit>().swap(stretch.hits);
    }
    // What went wrong, after the hits found before it.
    if (stretch.error) std::rethrow_exception(stretch.error);
    if (stretch.lines)
      before += *stretch.lines;
    else
      uncounted.push_back(k);
    // No thread reads before the next stretch (and the byte before it) any
    // more: what a look past a stretch's end mapped there goes too.
    const std::size_t low = k + 1 < stretches.size()
                                ? std::max<std::size_t>(stretches[k + 1].from, 1) - 1
                                : bytes.size();
    log.drop(dropped, low);
    dropped = low;
    std::lock_guard lock(mutex);
    held -= std::min(held, heldHere);
    handed = k + 1;
    changed.notify_all();
  }
  return found ? ScanStatus::kFound : ScanStatus::kNotFound;
}

}  // namespace kesh_cli
