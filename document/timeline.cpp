/*
 * Counts a log's lines, and weights marked on them, in a fixed number of buckets of equal key
 * width, so memory stays constant as the log grows. Lines are counted first, the buckets widening
 * to fit each key; marks then land in buckets wide enough for their line.
 */
#include "document/timeline.h"

#include <algorithm>
#include <limits>

namespace kesh {

namespace {

// A bucket's count stops at the largest it holds rather than wrapping.
void addOne(std::uint32_t& count) {
  if (count < std::numeric_limits<std::uint32_t>::max()) ++count;
}

std::uint32_t sum(std::uint32_t a, std::uint32_t b) {
  const std::uint64_t total = std::uint64_t{a} + b;
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(total, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

// Doubles the width until key fits, folding each pair of buckets into one. Working in place is
// sound because bucket to is written only after 2 * to and 2 * to + 1 are read.
void Timeline::widenFor(std::int64_t key) {
  while (key / width_ >= static_cast<std::int64_t>(kBuckets)) {
    for (std::size_t to = 0; to < kBuckets / 2; ++to) {
      const std::size_t a = 2 * to;
      const std::size_t b = a + 1;
      lines_[to] = sum(lines_[a], lines_[b]);
      fights_[to] = sum(fights_[a], fights_[b]);
      first_[to] = first_[a] >= 0 ? first_[a] : first_[b];
    }
    std::fill(lines_.begin() + kBuckets / 2, lines_.end(), 0u);
    std::fill(fights_.begin() + kBuckets / 2, fights_.end(), 0u);
    std::fill(first_.begin() + kBuckets / 2, first_.end(), std::int64_t{-1});
    width_ *= 2;
  }
}

bool Timeline::extend(const LogLineList& lines, const std::atomic<bool>* cancel) {
  const std::size_t count = lines.count();
  // A look at cancel every so many lines costs nothing against the words.
  constexpr std::size_t kCancelLook = 65536;
  for (std::size_t i = lineCount_; i < count; ++i) {
    if (cancel != nullptr && i % kCancelLook == 0 && cancel->load()) return false;
    const std::int64_t key = std::max<std::int64_t>(0, keyOf(lines, i));
    widenFor(key);
    const std::size_t bucket = bucketOf(key);
    addOne(lines_[bucket]);
    if (first_[bucket] < 0) first_[bucket] = static_cast<std::int64_t>(i);
    lastKey_ = std::max(lastKey_, key);
    // Kept in step with the counts, so a call after a cancel resumes at the next line and counts
    // none twice.
    lineCount_ = i + 1;
  }
  return true;
}

void Timeline::markFight(const LogLineList& lines, std::size_t lineIndex,
                         std::uint32_t weight) {
  if (lineIndex >= lineCount_) return;
  std::uint32_t& count = fights_[bucketOf(keyOf(lines, lineIndex))];
  count = sum(count, weight);
}

std::uint32_t Timeline::peak() const {
  return *std::max_element(lines_.begin(), lines_.end());
}

std::int64_t Timeline::firstLineFrom(std::size_t bucket) const {
  for (std::size_t b = bucket; b < kBuckets; ++b)
    if (first_[b] >= 0) return first_[b];
  return -1;
}

// Binary search, so times must not decrease along the lines. For times 0, 5, 5, 9 and timeMs 5 it
// gives 1; when all are earlier, it gives the searched count.
std::size_t firstLineAtOrAfter(const LogLineList& lines, std::size_t lineCount,
                               std::int64_t timeMs) {
  std::size_t low = 0;
  std::size_t high = std::min(lineCount, lines.count());
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (line_word::timeOf(lines.word(middle)) < timeMs)
      low = middle + 1;
    else
      high = middle;
  }
  return low;
}

}  // namespace kesh
