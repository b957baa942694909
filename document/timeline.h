// The session at a glance: a fixed number of buckets along the log's time
// axis (or along its lines, for a log without times), each with the lines
// that start in it and the lines among them that hold a fight word, and the
// first line in it. One pass over the lines' words, which following extends;
// the memory stays the same however long the log is.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "document/log_lines.h"

namespace kesh {

class Timeline {
 public:
  static constexpr std::size_t kBuckets = 1024;

  // Along the time of the lines (ms from the start of the log), or along
  // their 0-based index.
  enum class Axis { kTime, kLines };

  explicit Timeline(Axis axis = Axis::kLines) : axis_(axis) { first_.fill(-1); }

  Axis axis() const { return axis_; }
  // The lines taken in so far.
  std::size_t lineCount() const { return lineCount_; }

  // Takes in lines [lineCount(), lines.count()): lines that a load or
  // following added. Stops early, at a line boundary, once cancel is set;
  // false then.
  bool extend(const LogLineList& lines, const std::atomic<bool>* cancel = nullptr);

  // The 0-based line, already taken in, holds a fight word; weight is how
  // many lines it stands for (the lines of a sample).
  void markFight(const LogLineList& lines, std::size_t lineIndex, std::uint32_t weight = 1);

  // Where a line stands on the axis: its time, or its index.
  std::int64_t keyOf(const LogLineList& lines, std::size_t lineIndex) const {
    return axis_ == Axis::kTime ? line_word::timeOf(lines.word(lineIndex))
                                : static_cast<std::int64_t>(lineIndex);
  }

  // The axis runs from 0 to end() (exclusive): the last line's key + 1; 0
  // without lines.
  std::int64_t end() const { return lineCount_ == 0 ? 0 : lastKey_ + 1; }
  // The buckets in use (those up to the last line's); each spans width()
  // keys, a power of two, so that a longer log merges neighbours.
  std::size_t usedBuckets() const { return lineCount_ == 0 ? 0 : bucketOf(lastKey_) + 1; }
  std::int64_t width() const { return width_; }
  std::size_t bucketOf(std::int64_t key) const {
    const std::int64_t bucket = (key < 0 ? 0 : key) / width_;
    return bucket < static_cast<std::int64_t>(kBuckets) ? static_cast<std::size_t>(bucket)
                                                        : kBuckets - 1;
  }
  std::int64_t bucketStart(std::size_t bucket) const {
    return static_cast<std::int64_t>(bucket) * width_;
  }

  std::uint32_t lines(std::size_t bucket) const { return lines_[bucket]; }
  std::uint32_t fights(std::size_t bucket) const { return fights_[bucket]; }
  // The most lines any bucket holds.
  std::uint32_t peak() const;
  // The first line of the bucket, or of the first bucket after it that has
  // one; -1 past the last line.
  std::int64_t firstLineFrom(std::size_t bucket) const;

 private:
  // Doubles the width until key fits, merging buckets pairwise.
  void widenFor(std::int64_t key);

  Axis axis_;
  std::size_t lineCount_ = 0;
  std::int64_t lastKey_ = 0;
  std::int64_t width_ = 1;
  std::array<std::uint32_t, kBuckets> lines_{};
  std::array<std::uint32_t, kBuckets> fights_{};
  std::array<std::int64_t, kBuckets> first_{};
};

// The first line (0-based) among the first lineCount whose time is at or
// after timeMs, by halving (the times only grow); lineCount when none is.
std::size_t firstLineAtOrAfter(const LogLineList& lines, std::size_t lineCount,
                               std::int64_t timeMs);

}  // namespace kesh
