// Going through a range of lines for the searches: the lines near the start
// one by one, then the rest a window of bytes at a time, on every core for a
// big range, skipping the lines a tester rules out, in either direction.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include "document/log_lines.h"
#include "search/search_engine.h"

namespace kesh {

// One thread's way of looking at lines; every thread of a search makes its
// own, so a tester may keep scratch buffers.
class LineTester {
 public:
  virtual ~LineTester() = default;

  // The hit in the 0-based line, if it has one.
  virtual std::optional<SearchHit> tryLine(std::size_t index) = 0;

  // Whether nextCandidate can pass lines by; when not, every line is tried.
  virtual bool skips() const { return false; }

  // The 0-based buffer offset of the first byte in [from, to) of a line
  // that may hold a hit, where no line ending before it holds one; to when
  // there is none. from and to lie on line starts or inside lines.
  virtual std::size_t nextCandidate(std::size_t /*from*/, std::size_t to) { return to; }

  // Told of the bytes and lines the scan has gone through, tried or not.
  virtual void passed(std::size_t /*bytes*/, std::size_t /*lineCount*/) {}
};

using TesterFactory = std::function<std::unique_ptr<LineTester>()>;

// Lines first .. last (0-based, both included, first <= last), searched in
// the direction from first's end (forwards) or last's end (backwards).
struct LineRange {
  std::size_t first = 0;
  std::size_t last = 0;
  SearchDirection direction = SearchDirection::kForward;
  std::size_t count() const { return last - first + 1; }
};

struct ScanOutcome {
  SearchStatus status = SearchStatus::kNotFound;
  SearchHit hit;
};

// The first hit of the range in its direction.
ScanOutcome scanForHit(const LogLineList& lines, const LineRange& range,
                       const TesterFactory& makeTester, SearchControl* control);

// Every hit of the range in its direction, handed to onHit until it returns
// false (then kFound), on the calling thread with the one tester.
SearchStatus scanAllHits(const LogLineList& lines, const LineRange& range,
                         LineTester& tester, SearchControl* control,
                         const HitSink& onHit);

// Thrown by a tester that sees the control's cancel in the middle of a line;
// the scan turns it into SearchStatus::kCancelled.
struct SearchCancelled {};

}  // namespace kesh
