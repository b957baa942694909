#include "search/line_scan.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

#include "document/parallel.h"

namespace kesh {

namespace {

// The next hit is mostly close by (Search again, Search fight): the lines of
// the first bytes from the start are tried one by one before anything else
// is set up. Beyond them the range goes a window at a time, and over several
// pieces' worth on every core.
constexpr std::size_t kNearBytes = 64 * 1024;
constexpr std::size_t kBytesPerPiece = std::size_t{1} << 20;
constexpr std::size_t kBytesPerWindow = 256 * 1024;
// Lines tried between two looks at the cancel flag.
constexpr std::size_t kLinesPerPoll = 256;

bool cancelRequested(const SearchControl* control) {
  return control != nullptr && control->cancel.load(std::memory_order_relaxed);
}

void addProgress(SearchControl* control, std::size_t lineCount) {
  if (control != nullptr)
    control->linesDone.fetch_add(static_cast<std::int64_t>(lineCount),
                                 std::memory_order_relaxed);
}

// The line among [from, end) whose bytes hold offset; mostly the line at
// from or one soon after it.
std::size_t lineHolding(const LogLineList& lines, std::size_t from, std::size_t end,
                        std::size_t offset) {
  for (std::size_t k = 0; k < 4 && from + 1 < end; ++k, ++from)
    if (lines.start(from + 1) > offset) return from;
  return static_cast<std::size_t>(lines.firstStartingAfter(from, end, offset) - 1);
}

// The window of lines that begins at lo, ending at hi at the latest: about
// that many bytes, and at least one line.
std::size_t windowEnd(const LogLineList& lines, std::size_t lo, std::size_t hi,
                      std::size_t bytes = kBytesPerWindow) {
  const std::uint64_t limit = lines.start(lo) + bytes;
  return static_cast<std::size_t>(lines.firstStartingFrom(lo + 1, hi, limit));
}

// The same for the window that ends before hi, beginning at lo at the
// earliest.
std::size_t windowBegin(const LogLineList& lines, std::size_t lo, std::size_t hi,
                        std::size_t bytes = kBytesPerWindow) {
  const std::uint64_t end = lines.start(hi);
  const std::uint64_t limit = end > bytes ? end - bytes : 0;
  return static_cast<std::size_t>(lines.firstStartingFrom(lo, hi - 1, limit));
}

// Tries the lines [lo, hi) in order, passing by those the tester rules out,
// and hands each hit to onHit. False once onHit or stop asks to end.
template <typename OnHit, typename Stop>
bool walkLines(const LogLineList& lines, std::size_t lo, std::size_t hi,
               LineTester& tester, OnHit&& onHit, Stop&& stop) {
  if (!tester.skips()) {
    for (std::size_t line = lo; line < hi; ++line) {
      if ((line - lo) % kLinesPerPoll == kLinesPerPoll - 1 && stop()) return false;
      if (const auto hit = tester.tryLine(line); hit && !onHit(*hit)) return false;
    }
    return true;
  }
  const auto stopAt = static_cast<std::size_t>(lines.start(hi));
  auto at = static_cast<std::size_t>(lines.start(lo));
  std::size_t line = lo;
  std::size_t tried = 0;
  while (at < stopAt) {
    const std::size_t candidate = tester.nextCandidate(at, stopAt);
    if (candidate >= stopAt) break;
    line = lineHolding(lines, line, hi, candidate);
    if (++tried % kLinesPerPoll == 0 && stop()) return false;
    if (const auto hit = tester.tryLine(line); hit && !onHit(*hit)) return false;
    ++line;
    at = static_cast<std::size_t>(lines.start(line));
  }
  return true;
}

// Lines [lo, hi) a window at a time, first to last or last to first; in a
// backward walk each window's hits are gathered and handed on last first.
template <typename OnHit, typename Stop>
bool walkWindows(const LogLineList& lines, std::size_t lo, std::size_t hi,
                 SearchDirection direction, LineTester& tester, SearchControl* control,
                 OnHit&& onHit, Stop&& stop) {
  if (direction == SearchDirection::kForward) {
    for (std::size_t w = lo; w < hi;) {
      if (stop()) return false;
      const std::size_t end = windowEnd(lines, w, hi);
      tester.passed(static_cast<std::size_t>(lines.start(end) - lines.start(w)), end - w);
      if (!walkLines(lines, w, end, tester, onHit, stop)) return false;
      addProgress(control, end - w);
      w = end;
    }
    return true;
  }
  std::vector<SearchHit> found;
  const auto gather = [&found](const SearchHit& hit) {
    found.push_back(hit);
    return true;
  };
  for (std::size_t w = hi; w > lo;) {
    if (stop()) return false;
    const std::size_t begin = windowBegin(lines, lo, w);
    tester.passed(static_cast<std::size_t>(lines.start(w) - lines.start(begin)), w - begin);
    found.clear();
    if (!walkLines(lines, begin, w, tester, gather, stop)) return false;
    addProgress(control, w - begin);
    for (auto hit = found.rbegin(); hit != found.rend(); ++hit)
      if (!onHit(*hit)) return false;
    w = begin;
  }
  return true;
}

// The near lines one by one from the range's start end; the rest of the
// range is left in [lo, hi).
std::optional<SearchHit> tryNearLines(const LogLineList& lines, const LineRange& range,
                                      LineTester& tester, SearchControl* control,
                                      std::size_t& lo, std::size_t& hi) {
  lo = range.first;
  hi = range.last + 1;
  if (range.direction == SearchDirection::kForward) {
    const std::size_t nearEnd = windowEnd(lines, lo, hi, kNearBytes);
    tester.passed(static_cast<std::size_t>(lines.start(nearEnd) - lines.start(lo)), nearEnd - lo);
    for (; lo < nearEnd; ++lo)
      if (auto hit = tester.tryLine(lo)) return hit;
    addProgress(control, nearEnd - range.first);
    return std::nullopt;
  }
  const std::size_t nearFirst = windowBegin(lines, lo, hi, kNearBytes);
  tester.passed(static_cast<std::size_t>(lines.start(hi) - lines.start(nearFirst)), hi - nearFirst);
  for (; hi > nearFirst; --hi)
    if (auto hit = tester.tryLine(hi - 1)) return hit;
  addProgress(control, range.last + 1 - nearFirst);
  return std::nullopt;
}

// Pieces of about equal bytes for [lo, hi), cut at line starts.
std::vector<std::size_t> cutPieces(const LogLineList& lines, std::size_t lo,
                                   std::size_t hi) {
  const auto rangeBytes = static_cast<std::size_t>(lines.start(hi) - lines.start(lo));
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t pieces =
      rangeBytes < 2 * kBytesPerPiece
          ? 1
          : std::min({cores, std::size_t{8}, rangeBytes / kBytesPerPiece});
  std::vector<std::size_t> cuts(pieces + 1);
  cuts[0] = lo;
  cuts[pieces] = hi;
  for (std::size_t k = 1; k < pieces; ++k) {
    const std::uint64_t at = lines.start(lo) + rangeBytes / pieces * k;
    const auto line = static_cast<std::size_t>(
        lines.firstStartingAfter(lo, hi, at) - 1);
    cuts[k] = std::max(line, cuts[k - 1]);
  }
  return cuts;
}

}  // namespace

ScanOutcome scanForHit(const LogLineList& lines, const LineRange& range,
                       const TesterFactory& makeTester, SearchControl* control) {
  ScanOutcome outcome;
  if (cancelRequested(control)) {
    outcome.status = SearchStatus::kCancelled;
    return outcome;
  }
  std::unique_ptr<LineTester> nearTester = makeTester();
  std::size_t lo = 0;
  std::size_t hi = 0;
  try {
    if (const auto hit = tryNearLines(lines, range, *nearTester, control, lo, hi)) {
      outcome.status = SearchStatus::kFound;
      outcome.hit = *hit;
      return outcome;
    }
  } catch (const SearchCancelled&) {
    outcome.status = SearchStatus::kCancelled;
    return outcome;
  }
  if (lo >= hi) return outcome;

  // Each piece walks its own lines; the hit is the one of the first piece
  // (backwards the last) that has one, and a piece gives up once a piece
  // before it (after it) has one. An error (an expression that runs away)
  // counts like a hit: it ends the pieces after it, and it is the outcome
  // unless a piece before it has a hit.
  const bool forward = range.direction == SearchDirection::kForward;
  const std::vector<std::size_t> cuts = cutPieces(lines, lo, hi);
  const std::size_t pieces = cuts.size() - 1;
  std::vector<std::optional<SearchHit>> found(pieces);
  std::vector<std::exception_ptr> errors(pieces);
  // Forwards the earliest piece decided, backwards one past the latest.
  std::atomic<std::size_t> best{forward ? pieces : 0};
  const auto beaten = [&](std::size_t piece) {
    const std::size_t b = best.load(std::memory_order_relaxed);
    return forward ? b < piece : b > piece + 1;
  };
  const auto decided = [&](std::size_t piece) {
    const std::size_t mark = forward ? piece : piece + 1;
    std::size_t seen = best.load(std::memory_order_relaxed);
    while ((forward ? mark < seen : mark > seen) &&
           !best.compare_exchange_weak(seen, mark)) {
    }
  };
  runPieces(pieces, [&](std::size_t piece) {
    try {
      std::unique_ptr<LineTester> own = piece == 0 ? std::move(nearTester) : makeTester();
      const auto stop = [&] { return cancelRequested(control) || beaten(piece); };
      const auto take = [&](const SearchHit& hit) {
        found[piece] = hit;
        decided(piece);
        return false;
      };
      walkWindows(lines, cuts[piece], cuts[piece + 1], range.direction, *own, control,
                  take, stop);
    } catch (const SearchCancelled&) {
    } catch (...) {
      errors[piece] = std::current_exception();
      decided(piece);
    }
  });
  if (cancelRequested(control)) {
    outcome.status = SearchStatus::kCancelled;
    return outcome;
  }
  for (std::size_t k = 0; k < pieces; ++k) {
    const std::size_t piece = forward ? k : pieces - 1 - k;
    if (found[piece]) {
      outcome.status = SearchStatus::kFound;
      outcome.hit = *found[piece];
      return outcome;
    }
    if (errors[piece]) std::rethrow_exception(errors[piece]);
  }
  return outcome;
}

SearchStatus scanAllHits(const LogLineList& lines, const LineRange& range,
                         LineTester& tester, SearchControl* control,
                         const HitSink& onHit) {
  bool any = false;
  const auto sink = [&](const SearchHit& hit) {
    any = true;
    return onHit(hit);
  };
  const auto stop = [control] { return cancelRequested(control); };
  try {
    walkWindows(lines, range.first, range.last + 1, range.direction, tester, control,
                sink, stop);
  } catch (const SearchCancelled&) {
    return SearchStatus::kCancelled;
  }
  if (cancelRequested(control)) return SearchStatus::kCancelled;
  return any ? SearchStatus::kFound : SearchStatus::kNotFound;
}

}  // namespace kesh
