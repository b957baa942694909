// The per-line arrays of a log, packed.
//
// A log of fourteen million lines would take 224 MB in plain 64-bit starts
// and words. Both grow slowly from line to line, so each is kept as a 32-bit
// difference from a 64-bit base shared by a group of lines: about 4 bytes a
// line. A group whose values will not fit (a 4 GiB line, a mark waiting for
// months) turns the whole column back into plain 64-bit values; what is read
// back is the same either way.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

#include "document/pod_array.h"

namespace kesh {

// A column of 64-bit values. Unsigned, a group's values must lie within
// 4 GiB above its first; signed, within 2 GiB either side of it.
template <bool Signed>
class PackedColumn {
 public:
  static constexpr int kGroupBits = 16;
  static constexpr std::size_t kGroup = std::size_t{1} << kGroupBits;
  using Delta = std::conditional_t<Signed, std::int32_t, std::uint32_t>;

  PackedColumn() = default;
  PackedColumn(PackedColumn&&) noexcept = default;
  PackedColumn& operator=(PackedColumn&&) noexcept = default;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Whether the values are held as plain 64-bit ones.
  bool wide() const { return wide_; }

  std::uint64_t operator[](std::size_t i) const {
    if (wide_) return values_[i];
    return bases_[i >> kGroupBits] +
           static_cast<std::uint64_t>(static_cast<std::int64_t>(deltas_[i]));
  }
  std::uint64_t back() const { return (*this)[size_ - 1]; }

  void push_back(std::uint64_t value) {
    if (!wide_) {
      if ((size_ & (kGroup - 1)) == 0) {
        bases_.push_back(value);
        deltas_.push_back(0);
        ++size_;
        return;
      }
      Delta delta;
      if (fits(value, bases_[size_ >> kGroupBits], delta)) {
        deltas_.push_back(delta);
        ++size_;
        return;
      }
      widen();
    }
    values_.push_back(value);
    ++size_;
  }

  // Not to be called from two threads at once: a value that does not fit
  // widens the whole column.
  void set(std::size_t i, std::uint64_t value) {
    if (!wide_) {
      Delta delta;
      if (fits(value, bases_[i >> kGroupBits], delta)) {
        deltas_[i] = delta;
        return;
      }
      widen();
    }
    values_[i] = value;
  }

  // Adds add to the values [first, last) unless one of them would no longer
  // fit; false, with nothing changed, if so. Calls for ranges apart from
  // one another may run at once: a group wholly inside the range moves its
  // base, one the range only shares moves the range's own differences.
  bool tryAdd(std::size_t first, std::size_t last, std::uint64_t add) {
    if (first >= last || add == 0) return true;
    if (wide_) {
      for (std::size_t i = first; i < last; ++i) values_[i] += add;
      return true;
    }
    const std::size_t wholeFrom = (first + kGroup - 1) & ~(kGroup - 1);
    const std::size_t wholeTo = last == size_ ? last : last & ~(kGroup - 1);
    auto partial = [&](auto&& apply) {
      if (wholeFrom >= wholeTo) {
        for (std::size_t i = first; i < last; ++i)
          if (!apply(i)) return false;
        return true;
      }
      for (std::size_t i = first; i < wholeFrom; ++i)
        if (!apply(i)) return false;
      for (std::size_t i = wholeTo; i < last; ++i)
        if (!apply(i)) return false;
      return true;
    };
    Delta unused;
    if (!partial([&](std::size_t i) {
          return fits((*this)[i] + add, bases_[i >> kGroupBits], unused);
        }))
      return false;
    partial([&](std::size_t i) {
      fits((*this)[i] + add, bases_[i >> kGroupBits], deltas_[i]);
      return true;
    });
    if (wholeFrom < wholeTo)
      for (std::size_t g = wholeFrom >> kGroupBits; g <= (wholeTo - 1) >> kGroupBits; ++g)
        bases_[g] += add;
    return true;
  }

  // Keeps the first count values.
  void truncate(std::size_t count) {
    if (count >= size_) return;
    size_ = count;
    if (wide_) {
      values_.resize(count);
      return;
    }
    deltas_.resize(count);
    bases_.resize((count + kGroup - 1) >> kGroupBits);
  }

  void clear() { *this = PackedColumn(); }

  void reserve(std::size_t count) {
    if (wide_) {
      values_.reserve(count);
      return;
    }
    deltas_.reserve(count);
    bases_.reserve((count + kGroup - 1) >> kGroupBits);
  }

  void shrink_to_fit() {
    values_.shrink_to_fit();
    deltas_.shrink_to_fit();
    bases_.shrink_to_fit();
  }

  // count values left unset, for the caller to set one by one.
  void resizeUnset(std::size_t count) {
    *this = PackedColumn();
    size_ = count;
    deltas_.resize(count);
    bases_.resize((count + kGroup - 1) >> kGroupBits);
  }

  // Empties the column but keeps its room, for filling again.
  void reuse() {
    size_ = 0;
    wide_ = false;
    values_ = PodArray<std::uint64_t>();
    deltas_.clear();
    bases_.clear();
  }

  // Appends other's values with add added to each, and empties other,
  // giving its pages back as they are read: the two together never hold
  // much more than the values once.
  void appendConsuming(PackedColumn& other, std::uint64_t add = 0) {
    reserve(size_ + other.size_);
    constexpr std::size_t kChunk = std::size_t{1} << 19;
    for (std::size_t done = 0; done < other.size_; done += kChunk) {
      const std::size_t n = std::min(kChunk, other.size_ - done);
      for (std::size_t i = done; i < done + n; ++i) push_back(other[i] + add);
      if (other.wide_)
        giveBack(other.values_, done + n);
      else
        giveBack(other.deltas_, done + n);
    }
    other = PackedColumn();
  }

  // Memory held, for tests and figures.
  std::size_t capacityBytes() const {
    return values_.capacity() * 8 + deltas_.capacity() * sizeof(Delta) +
           bases_.capacity() * 8;
  }

 private:
  static bool fits(std::uint64_t value, std::uint64_t base, Delta& delta) {
    if constexpr (Signed) {
      const auto diff = static_cast<std::int64_t>(value - base);
      if (diff < std::numeric_limits<std::int32_t>::min() ||
          diff > std::numeric_limits<std::int32_t>::max())
        return false;
      delta = static_cast<Delta>(diff);
      return true;
    } else {
      if (value < base || value - base > std::numeric_limits<std::uint32_t>::max())
        return false;
      delta = static_cast<Delta>(value - base);
      return true;
    }
  }

  template <typename T>
  static void giveBack(PodArray<T>& array, std::size_t count) {
    // Only a block of its own mapping has pages to give back.
    if (array.capacity() * sizeof(T) >= pod_memory::kMapThreshold)
      pod_memory::releasePages(array.data(), count * sizeof(T));
  }

  void widen() {
    PodArray<std::uint64_t> values;
    values.reserve(std::max(size_ + 1, deltas_.capacity()));
    values.resize(size_);
    for (std::size_t i = 0; i < size_; ++i) values[i] = (*this)[i];
    values_ = std::move(values);
    deltas_ = PodArray<Delta>();
    bases_ = PodArray<std::uint64_t>();
    wide_ = true;
  }

  PodArray<Delta> deltas_;
  PodArray<std::uint64_t> bases_;
  PodArray<std::uint64_t> values_;  // once wide
  std::size_t size_ = 0;
  bool wide_ = false;
};

// Where each line starts in the buffer.
using PackedStarts = PackedColumn<false>;

// The lines' attribute words (line_word): the 48-bit time in a packed
// column and the top 16 bits, the colour state or the style, beside it.
class PackedWords {
 public:
  static constexpr int kTopShift = 48;
  static constexpr std::uint64_t kTimeMask = (std::uint64_t{1} << kTopShift) - 1;

  std::size_t size() const { return tops_.size(); }
  bool empty() const { return tops_.empty(); }

  std::uint64_t operator[](std::size_t i) const {
    return times_[i] | std::uint64_t{tops_[i]} << kTopShift;
  }
  std::uint64_t timeBits(std::size_t i) const { return times_[i]; }
  std::uint16_t topBits(std::size_t i) const { return tops_[i]; }

  void push_back(std::uint64_t word) {
    times_.push_back(word & kTimeMask);
    tops_.push_back(static_cast<std::uint16_t>(word >> kTopShift));
  }
  // Not to be called from two threads at once (PackedColumn::set).
  void set(std::size_t i, std::uint64_t word) {
    times_.set(i, word & kTimeMask);
    tops_[i] = static_cast<std::uint16_t>(word >> kTopShift);
  }
  // The top bits alone may be set from any thread, a line to each.
  void setTopBits(std::size_t i, std::uint16_t top) { tops_[i] = top; }
  // Adds to the times of [first, last) (PackedColumn::tryAdd); the caller
  // keeps them within the field.
  bool tryAddTime(std::size_t first, std::size_t last, std::uint64_t add) {
    return times_.tryAdd(first, last, add);
  }

  // count words left unset, for the line index to fill.
  void resizeUnset(std::size_t count) {
    times_.resizeUnset(count);
    tops_ = PodArray<std::uint16_t>();
    tops_.resize(count);
  }

  // count words of 0.
  void assignZeros(std::size_t count) {
    *this = PackedWords();
    reserve(count);
    for (std::size_t i = 0; i < count; ++i) push_back(0);
  }

  void truncate(std::size_t count) {
    times_.truncate(count);
    if (count < tops_.size()) tops_.resize(count);
  }
  void reserve(std::size_t count) {
    times_.reserve(count);
    tops_.reserve(count);
  }
  void shrink_to_fit() {
    times_.shrink_to_fit();
    tops_.shrink_to_fit();
  }
  // Appends other's words, their times moved on by addTime.
  void appendConsuming(PackedWords& other, std::uint64_t addTime = 0) {
    times_.appendConsuming(other.times_, addTime);
    tops_.appendConsuming(other.tops_);
  }
  bool wide() const { return times_.wide(); }
  std::size_t capacityBytes() const { return times_.capacityBytes() + tops_.capacity() * 2; }

 private:
  PackedColumn<true> times_;
  PodArray<std::uint16_t> tops_;
};

}  // namespace kesh
