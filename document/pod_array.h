// A growable array of trivially copyable values for the log's big arrays.
//
// The byte buffer and the per-line arrays of a large log run to gigabytes.
// Such an array lives in a memory mapping of its own: pages never written are
// never resident, so an array can reserve room for the worst case up front
// and pay only for what it fills, and it asks for huge pages, since on a
// virtual machine a page fault can cost ten microseconds and a gigabyte holds
// a quarter of a million small pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

namespace kesh {

namespace pod_memory {
// Blocks of this size and more are mapped; smaller ones come from malloc.
inline constexpr std::size_t kMapThreshold = std::size_t{1} << 20;

// Returns a block of at least bytes, keeping the first keep bytes of old
// (of oldBytes, mapped when oldMapped); sets mapped. Throws std::bad_alloc.
void* resize(void* old, std::size_t oldBytes, bool oldMapped, std::size_t keep,
             std::size_t bytes, bool& mapped);
void release(void* block, std::size_t bytes, bool mapped);
// For tests: every block asked for of more than bytes fails as if memory
// had run out; 0 (the default) lifts the limit.
void setFailAbove(std::size_t bytes);
// Gives the whole pages inside [block, block + bytes) of a mapped block back.
void releasePages(void* block, std::size_t bytes);

// A block of capacity bytes whose first fileBytes are the file fd's first
// bytes, mapped, not copied: its pages are the file's pages in the cache
// until one is written, which then becomes the block's own (the file never
// changes). The rest of the block is ordinary memory. Throws std::bad_alloc
// when the file cannot be mapped.
//
// A file cut short while it is mapped would kill the program at the first
// look at a page it no longer has: such a page reads as zeros instead, and
// takeFileShrank tells it happened.
//
// shared maps a file of the program's own (a scratch file) so that what is
// written there goes to the file's pages, not to memory of the program's.
void* mapFile(int fd, std::size_t fileBytes, std::size_t capacity, bool shared = false);
// Puts the first bytes of the file fd in place of the first bytes of a
// mapped block, which must hold exactly those bytes already: nothing a
// thread reads there changes, while the pages become the new file's
// (its own written pages given back, the old file let go). False, changing
// nothing, when the file cannot be mapped.
bool remapFile(void* block, std::size_t blockBytes, int fd, std::size_t bytes);
// Gives back the whole pages before block + bytes of a mapped block, whose
// start is then block + bytes (returned): the block need not start on a
// page, every call here takes the pages it starts in as its own.
void* dropFront(void* block, std::size_t bytes);
// Makes the first bytes of a block that hold a file's pages independent of
// that file, which is about to be rewritten: the pages become those of
// copyFd (a file whose first bytes are the same bytes) when the block starts
// on a page, or else memory of the block's own. Nothing a thread reads
// changes. Throws std::bad_alloc when neither can be done.
void detachFile(void* block, std::size_t bytes, int copyFd);
// The bytes [offset, offset + bytes) of the file fd mapped read-only, for
// a reader that looks at a file where it lies (offset on a page); populate
// sets the pages up at once. A page the file no longer has reads as zeros,
// as mapFile's do. Null when the file cannot be mapped.
const void* mapFileView(int fd, std::uint64_t offset, std::size_t bytes, bool populate);
void unmapFileView(const void* view, std::size_t bytes);
// Whether a mapped file was found cut short since the last call.
bool takeFileShrank();
// How many bytes of the block come from a file (0 for none).
std::size_t fileBytesOf(const void* block);
}  // namespace pod_memory

template <typename T>
class PodArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  PodArray() = default;
  PodArray(const PodArray&) = delete;
  PodArray& operator=(const PodArray&) = delete;
  PodArray(PodArray&& other) noexcept { swap(other); }
  PodArray& operator=(PodArray&& other) noexcept {
    PodArray(std::move(other)).swap(*this);
    return *this;
  }
  ~PodArray() { pod_memory::release(data_, capacity_ * sizeof(T), mapped_); }

  void swap(PodArray& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    std::swap(mapped_, other.mapped_);
  }

  T* data() { return data_; }
  const T* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::size_t capacity() const { return capacity_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  T& back() { return data_[size_ - 1]; }
  const T& back() const { return data_[size_ - 1]; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }

  // Room for count elements. Reserving far more than will be filled is
  // cheap for a mapped array: only the pages written become resident.
  void reserve(std::size_t count) {
    if (count > capacity_) reallocate(count);
  }

  // New elements are left uninitialised.
  void resize(std::size_t count) {
    reserve(count);
    size_ = count;
  }

  void push_back(const T& value) {
    if (size_ == capacity_) reallocate(capacity_ < 16 ? 16 : capacity_ * 2);
    data_[size_++] = value;
  }

  void append(const T* values, std::size_t count) {
    reserve(size_ + count);
    if (count > 0) std::memcpy(data_ + size_, values, count * sizeof(T));
    size_ += count;
  }

  // Appends the elements of other and empties it, giving its pages back as
  // they are copied: the two together never take much more memory than the
  // elements themselves.
  void appendConsuming(PodArray& other) {
    reserve(size_ + other.size_);
    constexpr std::size_t kChunk = (std::size_t{2} << 20) / sizeof(T);
    for (std::size_t done = 0; done < other.size_; done += kChunk) {
      const std::size_t n = other.size_ - done < kChunk ? other.size_ - done : kChunk;
      std::memcpy(data_ + size_ + done, other.data_ + done, n * sizeof(T));
      if (other.mapped_) pod_memory::releasePages(other.data_, (done + n) * sizeof(T));
    }
    size_ += other.size_;
    other = PodArray();
  }

  void clear() { size_ = 0; }

  // Takes the first count elements away. A mapped array only moves its
  // start and gives the whole pages before it back: nothing is copied, and
  // pages of a mapped file stay the file's.
  void eraseFront(std::size_t count) {
    if (count > size_) count = size_;
    if (count == 0) return;
    if (mapped_) {
      data_ = static_cast<T*>(pod_memory::dropFront(data_, count * sizeof(T)));
      capacity_ -= count;
    } else {
      std::memmove(data_, data_ + count, (size_ - count) * sizeof(T));
    }
    size_ -= count;
  }

  // The array holds the first count elements of the file fd, mapped (see
  // pod_memory::mapFile), with room for capacity; what it held goes.
  void mapFile(int fd, std::size_t count, std::size_t capacity, bool shared = false) {
    static_assert(sizeof(T) == 1, "a file maps into bytes");
    if (capacity < count) capacity = count;
    void* block = pod_memory::mapFile(fd, count, capacity, shared);
    PodArray mapped;
    mapped.data_ = static_cast<T*>(block);
    mapped.size_ = count;
    mapped.capacity_ = capacity;
    mapped.mapped_ = true;
    swap(mapped);
  }

  // Backs the first count elements with the file fd, whose first bytes are
  // exactly these (see pod_memory::remapFile). Only a mapped array can.
  bool remapFile(int fd, std::size_t count) const {
    static_assert(sizeof(T) == 1, "a file maps into bytes");
    if (!mapped_ || count > size_ || count == 0) return false;
    return pod_memory::remapFile(data_, capacity_, fd, count);
  }

  // Whether some of the elements are a mapped file's pages.
  bool fileBacked() const { return mapped_ && pod_memory::fileBytesOf(data_) > 0; }

  // Makes the elements independent of the file they are mapped from, which
  // is about to be rewritten (see pod_memory::detachFile).
  void detachFile(int copyFd) const {
    if (fileBacked()) pod_memory::detachFile(data_, size_ * sizeof(T), copyFd);
  }

  // Gives back the room beyond size.
  void shrink_to_fit() {
    if (capacity_ > size_) reallocate(size_);
  }

 private:
  void reallocate(std::size_t count) {
    if (count > static_cast<std::size_t>(-1) / sizeof(T))
      count = static_cast<std::size_t>(-1) / sizeof(T);
    bool mapped = false;
    void* block = pod_memory::resize(data_, capacity_ * sizeof(T), mapped_,
                                     size_ * sizeof(T), count * sizeof(T), mapped);
    data_ = static_cast<T*>(block);
    capacity_ = count;
    mapped_ = mapped;
    if (size_ > count) size_ = count;
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  bool mapped_ = false;
};

}  // namespace kesh
