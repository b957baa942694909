// The per-line arrays of a log, packed.
//
// A log of fourteen million lines would take 224 MB in plain 64-bit starts
// and words, and one of a quarter of a billion empty lines four gigabytes.
// The values grow slowly from line to line, so they are kept in blocks of
// 128 lines: each block holds a 64-bit base and its lines' offsets from it
// in the narrowest width their spread needs, none at all (every line the
// same: the times of lines no mark moves on), 8, 16 or 32 bits (the starts
// of empty lines take a byte, of ordinary ones two), or the full 64 bits
// for a block that spans more than 4 GiB (a huge line, a mark waiting for
// months). What is read back is exactly what was put in.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "document/pod_array.h"

namespace kesh {

namespace packed {
// A value's offset is read as the low bytes of a little-endian word.
static_assert(std::endian::native == std::endian::little);

inline constexpr int kBlockBits = 7;
inline constexpr std::size_t kBlock = std::size_t{1} << kBlockBits;
inline constexpr std::size_t kInBlock = kBlock - 1;

// The bytes a spread of values needs: 0, 1, 2, 4 or 8.
constexpr unsigned widthFor(std::uint64_t spread) {
  if (spread == 0) return 0;
  if (spread <= 0xFF) return 1;
  if (spread <= 0xFFFF) return 2;
  if (spread <= 0xFFFFFFFFu) return 4;
  return 8;
}
}  // namespace packed

// A column of 64-bit values. Signed is kept for the callers' sake: a value
// is stored as its difference from the block's base modulo 2^64, so a
// column holds any values either way.
template <bool Signed>
class PackedColumn {
 public:
  static constexpr std::size_t kBlock = packed::kBlock;

  PackedColumn() = default;
  PackedColumn(PackedColumn&&) noexcept = default;
  PackedColumn& operator=(PackedColumn&&) noexcept = default;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Whether a block holds its values at the full 64 bits.
  bool wide() const {
    for (std::size_t b = 0; b < blocks_.size(); ++b)
      if (widthOf(blocks_[b]) == 8) return true;
    return false;
  }
  // The bytes a value of line i takes (0, 1, 2, 4 or 8), for tests.
  unsigned widthAt(std::size_t i) const { return widthOf(blocks_[i >> packed::kBlockBits]); }

  // One look at the block's header and one load: the offset is read as 8
  // bytes and cut to the block's width. A block of width 0 points at the
  // zeros the data starts with, and 8 bytes of room follow the last block.
  std::uint64_t operator[](std::size_t i) const {
    const Block& block = blocks_[i >> packed::kBlockBits];
    const unsigned width = widthOf(block);
    std::uint64_t raw;
    std::memcpy(&raw, data_.data() + offsetOf(block) + (i & packed::kInBlock) * width, 8);
    const unsigned cut = (64 - 8 * width) & 63;
    return block.base + ((raw << cut) >> cut);
  }
  std::uint64_t back() const { return (*this)[size_ - 1]; }

  void push_back(std::uint64_t value) {
    const std::size_t i = size_;
    if ((i & packed::kInBlock) != 0) {
      const Block& block = blocks_[i >> packed::kBlockBits];
      const std::uint64_t offset = value - block.base;
      if (fits(offset, widthOf(block))) {
        store(block, i, offset);
        filled_ = ++size_;
        return;
      }
    } else {
      startBlock(value);
      filled_ = ++size_;
      return;
    }
    ++size_;
    set(i, value);
  }

  // Appends count values.
  void append(const std::uint64_t* values, std::size_t count) {
    std::size_t done = 0;
    while (done < count && (size_ & packed::kInBlock) != 0) push_back(values[done++]);
    for (; count - done >= kBlock; done += kBlock) {
      startBlock(values[done]);
      size_ += kBlock;
      filled_ = size_;
      encode(blocks_.size() - 1, values + done, kBlock);
    }
    while (done < count) push_back(values[done++]);
  }

  // Not to be called from two threads at once: a value that does not fit
  // its block re-encodes the block, which may move it to the end of the data.
  void set(std::size_t i, std::uint64_t value) {
    const std::size_t b = i >> packed::kBlockBits;
    Block& block = blocks_[b];
    const unsigned width = widthOf(block);
    const std::uint64_t offset = value - block.base;
    if (fits(offset, width)) {
      store(block, i, offset);
      filled_ = std::max(filled_, i + 1);
      return;
    }
    // Lines not set yet (resizeUnset) count as the value, so that a
    // column filled in order is packed as tightly as a pushed one.
    std::uint64_t values[kBlock];
    const std::size_t first = b << packed::kBlockBits;
    const std::size_t count = std::min(kBlock, size_ - first);
    const std::size_t set = std::min(count, filled_ > first ? filled_ - first : 0);
    for (std::size_t k = 0; k < set; ++k) values[k] = (*this)[first + k];
    std::fill(values + set, values + count, value);
    values[i - first] = value;
    filled_ = std::max(filled_, i + 1);
    encode(b, values, count);
  }

  // Adds add to the values [first, last) unless one of them would no longer
  // fit; false, with nothing changed, if so. Calls for ranges apart from
  // one another may run at once: a block wholly inside the range moves its
  // base, one the range only shares moves the range's own offsets, which
  // must fit the block's width as it is.
  bool tryAdd(std::size_t first, std::size_t last, std::uint64_t add) {
    if (first >= last || add == 0) return true;
    const std::size_t wholeFrom = (first + packed::kInBlock) & ~packed::kInBlock;
    const std::size_t wholeTo = last == size_ ? last : last & ~packed::kInBlock;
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
    if (!partial([&](std::size_t i) {
          const Block& block = blocks_[i >> packed::kBlockBits];
          return fits((*this)[i] + add - block.base, widthOf(block));
        }))
      return false;
    partial([&](std::size_t i) {
      Block& block = blocks_[i >> packed::kBlockBits];
      store(block, i, (*this)[i] + add - block.base);
      return true;
    });
    if (wholeFrom < wholeTo)
      for (std::size_t b = wholeFrom >> packed::kBlockBits;
           b <= (wholeTo - 1) >> packed::kBlockBits; ++b)
        blocks_[b].base += add;
    return true;
  }

  // Keeps the first count values. The room of the blocks dropped is taken
  // back when they were the last in the data (a followed log's last line).
  void truncate(std::size_t count) {
    if (count >= size_) return;
    const std::size_t keep = (count + packed::kInBlock) >> packed::kBlockBits;
    for (std::size_t b = blocks_.size(); b-- > keep;) {
      const unsigned width = widthOf(blocks_[b]);
      if (width != 0 && offsetOf(blocks_[b]) + kBlock * width == used_)
        used_ = offsetOf(blocks_[b]);
    }
    blocks_.resize(keep);
    lastPlaced_ = std::min(lastPlaced_, keep);
    size_ = count;
    filled_ = std::min(filled_, count);
  }

  void clear() { *this = PackedColumn(); }

  // Room for count values, at the width of those so far (two bytes a value
  // for an empty column).
  void reserve(std::size_t count) {
    blocks_.reserve((count + packed::kInBlock) >> packed::kBlockBits);
    const std::size_t each = size_ < kBlock ? 2 : (used_ + size_ - 1) / size_;
    reserveData(std::max(count, size_) * each + kBlock * 8);
  }

  // Gives back the room beyond the values, and the room of blocks that
  // were moved when they grew.
  void shrink_to_fit() {
    if (waste_ > 0) compact();
    blocks_.shrink_to_fit();
    if (data_.size() > 0) {
      data_.resize(used_ + 8);
      data_.shrink_to_fit();
    }
  }

  // count values left unset, for the caller to set one by one; set in
  // order, they are packed as tightly as pushed ones. They read as 0 until
  // set (assignZeros).
  void resizeUnset(std::size_t count) {
    *this = PackedColumn();
    blocks_.reserve((count + packed::kInBlock) >> packed::kBlockBits);
    for (std::size_t i = 0; i < count; i += kBlock) startBlock(0);
    size_ = count;
  }
  // count values of 0.
  void assignZeros(std::size_t count) {
    resizeUnset(count);
    filled_ = count;
  }

  // Empties the column but keeps its room, for filling again.
  void reuse() {
    size_ = 0;
    filled_ = 0;
    blocks_.clear();
    used_ = std::min<std::size_t>(used_, 8);
    waste_ = 0;
    lastPlaced_ = 0;
    moved_ = false;
  }

  // Appends other's values with add added to each, and empties other,
  // giving its pages back as they are read: the two together never hold
  // much more than the values once.
  void appendConsuming(PackedColumn& other, std::uint64_t add = 0) {
    reserve(size_ + other.size_);
    std::uint64_t values[kBlock];
    for (std::size_t done = 0; done < other.size_; done += kBlock) {
      const std::size_t n = std::min(kBlock, other.size_ - done);
      for (std::size_t k = 0; k < n; ++k) values[k] = other[done + k] + add;
      append(values, n);
      const std::size_t next = (done >> packed::kBlockBits) + 1;
      if ((next & 4095) == 0 && next < other.blocks_.size()) other.giveBackBefore(next);
    }
    other = PackedColumn();
  }

  // Puts newValue(i) in place of every value, i running from the first line
  // to the last, or with backward from the last to the first. newValue may
  // read the values not yet replaced (all of them but those of the blocks
  // already done). The new values are packed block by block into room of
  // their own, and the old room is given back behind them.
  template <typename NewValue>
  void rewrite(NewValue&& newValue, bool backward = false) {
    PackedColumn fresh;
    fresh.resizeUnset(size_);
    fresh.reserveData(used_);
    std::uint64_t values[kBlock];
    const std::size_t blocks = blocks_.size();
    for (std::size_t step = 0; step < blocks; ++step) {
      const std::size_t b = backward ? blocks - 1 - step : step;
      const std::size_t first = b << packed::kBlockBits;
      const std::size_t n = std::min(kBlock, size_ - first);
      if (backward)
        for (std::size_t k = n; k-- > 0;) values[k] = newValue(first + k);
      else
        for (std::size_t k = 0; k < n; ++k) values[k] = newValue(first + k);
      fresh.encode(b, values, n);
      if ((step & 4095) == 4095) {
        if (!backward)
          giveBackBefore(b);
        else if (!moved_ && widthOf(blocks_[b]) != 0)
          giveBackRange(offsetOf(blocks_[b]), used_);
      }
    }
    fresh.filled_ = size_;
    *this = std::move(fresh);
  }

  // Memory held, for tests and figures.
  std::size_t capacityBytes() const {
    return blocks_.capacity() * sizeof(Block) + data_.capacity();
  }

 private:
  struct Block {
    std::uint64_t base;
    std::uint64_t at;  // offset in data_ << 4 | width in bytes
  };
  static unsigned widthOf(const Block& block) { return static_cast<unsigned>(block.at & 15); }
  static std::size_t offsetOf(const Block& block) {
    return static_cast<std::size_t>(block.at >> 4);
  }
  static bool fits(std::uint64_t offset, unsigned width) {
    return width == 8 || offset < (std::uint64_t{1} << (8 * width));
  }
  void store(const Block& block, std::size_t i, std::uint64_t offset) {
    const unsigned width = widthOf(block);
    put(data_.data() + offsetOf(block) + (i & packed::kInBlock) * width, width, offset);
  }
  // Writes the width low bytes of value, and nothing else: lines next to
  // one another may be written from threads of their own.
  static void put(unsigned char* at, unsigned width, std::uint64_t value) {
    switch (width) {
      case 1:
        *at = static_cast<unsigned char>(value);
        break;
      case 2: {
        const auto part = static_cast<std::uint16_t>(value);
        std::memcpy(at, &part, 2);
        break;
      }
      case 4: {
        const auto part = static_cast<std::uint32_t>(value);
        std::memcpy(at, &part, 4);
        break;
      }
      case 8:
        std::memcpy(at, &value, 8);
        break;
      default:
        break;
    }
  }

  // Data for at least bytes in all, with the zeros at its start and the
  // room after its end.
  void reserveData(std::size_t bytes) {
    if (bytes + 16 <= data_.size()) return;
    const std::size_t size = std::max(bytes + 16, data_.size() + data_.size() / 2);
    const bool fresh = data_.size() == 0;
    data_.resize(size);
    if (fresh) {
      std::memset(data_.data(), 0, 8);
      used_ = 8;
    }
  }

  void startBlock(std::uint64_t base) {
    if (data_.size() == 0) reserveData(64);
    blocks_.push_back(Block{base, 0});
  }

  // Puts count values in block b at the narrowest width they need: where
  // the block is when that is no wider or the block is the last in the data,
  // else at the end of the data.
  void encode(std::size_t b, const std::uint64_t* values, std::size_t count) {
    std::uint64_t low = values[0], high = values[0];
    for (std::size_t k = 1; k < count; ++k) {
      low = std::min(low, values[k]);
      high = std::max(high, values[k]);
    }
    const unsigned width = packed::widthFor(high - low);
    Block& block = blocks_[b];
    const unsigned had = widthOf(block);
    std::size_t offset = offsetOf(block);
    if (width == 0) {
      offset = 0;
      if (had != 0) waste_ += kBlock * had;
    } else if (width > had) {
      if (had != 0 && offset + kBlock * had == used_)
        used_ = offset;
      else if (had != 0)
        waste_ += kBlock * had;
      moved_ = moved_ || b < lastPlaced_;
      lastPlaced_ = b;
      reserveData(used_ + kBlock * width);
      offset = used_;
      used_ += kBlock * width;
    } else if (width < had) {
      waste_ += kBlock * (had - width);
    }
    block.base = low;
    block.at = static_cast<std::uint64_t>(offset) << 4 | width;
    unsigned char* at = data_.data() + offset;
    for (std::size_t k = 0; k < count; ++k) put(at + k * width, width, values[k] - low);
  }

  // Lays the blocks out anew in their order, without the room left by moves.
  void compact() {
    PodArray<unsigned char> data;
    std::size_t need = 8;
    for (std::size_t b = 0; b < blocks_.size(); ++b) need += kBlock * widthOf(blocks_[b]);
    data.resize(need + 8);
    std::memset(data.data(), 0, 8);
    std::size_t at = 8;
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
      const unsigned width = widthOf(blocks_[b]);
      if (width == 0) continue;
      std::memcpy(data.data() + at, data_.data() + offsetOf(blocks_[b]), kBlock * width);
      blocks_[b].at = static_cast<std::uint64_t>(at) << 4 | width;
      at += kBlock * width;
    }
    data_ = std::move(data);
    used_ = at;
    waste_ = 0;
    lastPlaced_ = blocks_.size();
    moved_ = false;
  }

  // Gives back the pages of [from, to) of the data, once nothing there is
  // to be read again. Only a block of its own mapping has pages to give back.
  void giveBackRange(std::size_t from, std::size_t to) {
    if (data_.capacity() >= pod_memory::kMapThreshold && to > from)
      pod_memory::releasePages(data_.data() + from, to - from);
  }
  // The same for the data of the blocks before block b: theirs lies before
  // its own while no block was moved.
  void giveBackBefore(std::size_t b) {
    if (!moved_ && widthOf(blocks_[b]) != 0) giveBackRange(8, offsetOf(blocks_[b]));
  }

  PodArray<Block> blocks_;
  PodArray<unsigned char> data_;  // 8 zeros, the blocks' offsets, room
  std::size_t used_ = 0;          // bytes of data_ the blocks take
  std::size_t waste_ = 0;         // of which left behind by blocks that moved
  std::size_t size_ = 0;
  std::size_t filled_ = 0;        // the lines before it were set
  std::size_t lastPlaced_ = 0;    // the block last given room at the end
  bool moved_ = false;            // a block lies out of its order in data_
};

// Where each line starts in the buffer.
using PackedStarts = PackedColumn<false>;

// The top 16 bits of the words: the colour state or the style a line starts
// in. Most blocks of lines start in one and keep just that; a block whose
// lines differ gets an array of its own.
class PackedTops {
 public:
  PackedTops() = default;
  PackedTops(const PackedTops&) = delete;
  PackedTops& operator=(const PackedTops&) = delete;
  PackedTops(PackedTops&& other) noexcept { swap(other); }
  PackedTops& operator=(PackedTops&& other) noexcept {
    PackedTops(std::move(other)).swap(*this);
    return *this;
  }
  ~PackedTops() { freeArrays(0); }
  void swap(PackedTops& other) noexcept {
    std::swap(common_, other.common_);
    std::swap(arrays_, other.arrays_);
    std::swap(size_, other.size_);
  }

  std::size_t size() const { return size_; }

  std::uint16_t operator[](std::size_t i) const {
    const std::size_t b = i >> packed::kBlockBits;
    const std::uint16_t* own = __atomic_load_n(&arrays_[b], __ATOMIC_ACQUIRE);
    return own != nullptr ? own[i & packed::kInBlock] : common_[b];
  }
  // Whether line i's block keeps one value for all its lines, for tests.
  bool sharedAt(std::size_t i) const {
    return __atomic_load_n(&arrays_[i >> packed::kBlockBits], __ATOMIC_ACQUIRE) == nullptr;
  }

  // May be called from several threads at once, a line to each: a block
  // two of them give their own arrays gets the one put in first.
  void set(std::size_t i, std::uint16_t top) {
    const std::size_t b = i >> packed::kBlockBits;
    std::uint16_t* own = __atomic_load_n(&arrays_[b], __ATOMIC_ACQUIRE);
    if (own == nullptr) {
      if (top == common_[b]) return;
      own = newArray(common_[b]);
      std::uint16_t* expected = nullptr;
      if (!__atomic_compare_exchange_n(&arrays_[b], &expected, own, false, __ATOMIC_ACQ_REL,
                                       __ATOMIC_ACQUIRE)) {
        std::free(own);
        own = expected;
      }
    }
    own[i & packed::kInBlock] = top;
  }

  // Adds add to the tops of [first, last); calls for ranges apart from one
  // another may run at once. A block wholly inside the range keeps sharing
  // one value.
  void add(std::size_t first, std::size_t last, std::uint16_t add) {
    if (first >= last || add == 0) return;
    const std::size_t wholeFrom = (first + packed::kInBlock) & ~packed::kInBlock;
    const std::size_t wholeTo = last == size_ ? last : last & ~packed::kInBlock;
    auto addOne = [&](std::size_t i) { set(i, static_cast<std::uint16_t>((*this)[i] + add)); };
    if (wholeFrom >= wholeTo) {
      for (std::size_t i = first; i < last; ++i) addOne(i);
      return;
    }
    for (std::size_t i = first; i < wholeFrom; ++i) addOne(i);
    for (std::size_t b = wholeFrom >> packed::kBlockBits;
         b < (wholeTo + packed::kInBlock) >> packed::kBlockBits; ++b) {
      common_[b] = static_cast<std::uint16_t>(common_[b] + add);
      if (std::uint16_t* own = arrays_[b])
        for (std::size_t k = 0; k < packed::kBlock; ++k)
          own[k] = static_cast<std::uint16_t>(own[k] + add);
    }
    for (std::size_t i = wholeTo; i < last; ++i) addOne(i);
  }

  void push_back(std::uint16_t top) {
    if ((size_ & packed::kInBlock) == 0) {
      common_.push_back(top);
      arrays_.push_back(nullptr);
    }
    set(size_++, top);
  }

  // count tops of 0.
  void resizeZeros(std::size_t count) {
    *this = PackedTops();
    const std::size_t blocks = (count + packed::kInBlock) >> packed::kBlockBits;
    common_.resize(blocks);
    arrays_.resize(blocks);
    std::fill(common_.begin(), common_.end(), std::uint16_t{0});
    std::fill(arrays_.begin(), arrays_.end(), nullptr);
    size_ = count;
  }

  void truncate(std::size_t count) {
    if (count >= size_) return;
    const std::size_t keep = (count + packed::kInBlock) >> packed::kBlockBits;
    freeArrays(keep);
    common_.resize(keep);
    arrays_.resize(keep);
    size_ = count;
  }

  void reserve(std::size_t count) {
    common_.reserve((count + packed::kInBlock) >> packed::kBlockBits);
    arrays_.reserve((count + packed::kInBlock) >> packed::kBlockBits);
  }

  // Blocks whose lines came to share one value again give their arrays back.
  void shrink_to_fit() {
    for (std::size_t b = 0; b < arrays_.size(); ++b) {
      std::uint16_t* own = arrays_[b];
      if (own == nullptr) continue;
      const std::size_t count = std::min(packed::kBlock, size_ - (b << packed::kBlockBits));
      if (std::all_of(own, own + count, [&](std::uint16_t top) { return top == own[0]; })) {
        common_[b] = own[0];
        arrays_[b] = nullptr;
        std::free(own);
      }
    }
    common_.shrink_to_fit();
    arrays_.shrink_to_fit();
  }

  // Appends other's tops and empties it, giving its arrays back as they
  // are read.
  void appendConsuming(PackedTops& other) {
    reserve(size_ + other.size_);
    for (std::size_t i = 0; i < other.size_; ++i) {
      push_back(other[i]);
      if ((i & packed::kInBlock) == packed::kInBlock || i + 1 == other.size_) {
        std::free(other.arrays_[i >> packed::kBlockBits]);
        other.arrays_[i >> packed::kBlockBits] = nullptr;
      }
    }
    other = PackedTops();
  }

  std::size_t capacityBytes() const {
    std::size_t bytes = common_.capacity() * 2 + arrays_.capacity() * sizeof(void*);
    for (std::size_t b = 0; b < arrays_.size(); ++b)
      if (arrays_[b] != nullptr) bytes += packed::kBlock * 2;
    return bytes;
  }

 private:
  static std::uint16_t* newArray(std::uint16_t top) {
    auto* own = static_cast<std::uint16_t*>(std::malloc(packed::kBlock * 2));
    if (own == nullptr) throw std::bad_alloc();
    std::fill(own, own + packed::kBlock, top);
    return own;
  }
  void freeArrays(std::size_t fromBlock) {
    for (std::size_t b = fromBlock; b < arrays_.size(); ++b) {
      std::free(arrays_[b]);
      arrays_[b] = nullptr;
    }
  }

  PodArray<std::uint16_t> common_;   // a block's value while it has no array
  PodArray<std::uint16_t*> arrays_;  // a block's own values, or null
  std::size_t size_ = 0;
};

// The lines' attribute words (line_word): the 48-bit time in a packed
// column and the top 16 bits, the colour state or the style, beside it.
class PackedWords {
 public:
  static constexpr int kTopShift = 48;
  static constexpr std::uint64_t kTimeMask = (std::uint64_t{1} << kTopShift) - 1;

  std::size_t size() const { return tops_.size(); }
  bool empty() const { return tops_.size() == 0; }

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
    tops_.set(i, static_cast<std::uint16_t>(word >> kTopShift));
  }
  // The top bits alone may be set from any thread, a line to each.
  void setTopBits(std::size_t i, std::uint16_t top) { tops_.set(i, top); }
  // Adds to the top bits of [first, last), as setTopBits may be called.
  void addTopBits(std::size_t first, std::size_t last, std::uint16_t add) {
    tops_.add(first, last, add);
  }
  // Adds to the times of [first, last) (PackedColumn::tryAdd); the caller
  // keeps them within the field.
  bool tryAddTime(std::size_t first, std::size_t last, std::uint64_t add) {
    return times_.tryAdd(first, last, add);
  }

  // count words of 0, for the line index to fill.
  void resizeUnset(std::size_t count) {
    times_.resizeUnset(count);
    tops_.resizeZeros(count);
  }

  // count words of 0.
  void assignZeros(std::size_t count) {
    times_.assignZeros(count);
    tops_.resizeZeros(count);
  }

  void truncate(std::size_t count) {
    times_.truncate(count);
    tops_.truncate(count);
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
  const PackedColumn<true>& times() const { return times_; }
  const PackedTops& tops() const { return tops_; }
  std::size_t capacityBytes() const { return times_.capacityBytes() + tops_.capacityBytes(); }

 private:
  PackedColumn<true> times_;
  PackedTops tops_;
};

}  // namespace kesh
