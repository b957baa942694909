#include "document/pod_array.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace kesh::pod_memory {

namespace {

constexpr std::size_t kPage = 4096;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::atomic<std::size_t> gFailAbove{0};

std::size_t pageRound(std::size_t bytes) { return (bytes + kPage - 1) & ~(kPage - 1); }

void adviseHugePages(void* block, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  // The whole mapping, so that it stays one region the kernel can move;
  // huge pages go where whole ones fit.
  if (bytes >= kHugePage) ::madvise(block, bytes, MADV_HUGEPAGE);
#else
  (void)block;
  (void)bytes;
#endif
}

void* map(std::size_t bytes) {
  // No swap space is set aside: most of a worst-case reservation is never
  // touched, and what is touched is ordinary memory.
  void* block = ::mmap(nullptr, pageRound(bytes), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (block == MAP_FAILED) throw std::bad_alloc();
  adviseHugePages(block, pageRound(bytes));
  return block;
}

}  // namespace

void* resize(void* old, std::size_t oldBytes, bool oldMapped, std::size_t keep,
             std::size_t bytes, bool& mapped) {
  if (bytes == 0) {
    release(old, oldBytes, oldMapped);
    mapped = false;
    return nullptr;
  }
  if (const std::size_t limit = gFailAbove.load(std::memory_order_relaxed);
      limit != 0 && bytes > limit)
    throw std::bad_alloc();
  if (bytes < kMapThreshold && !oldMapped) {
    void* block = std::realloc(old, bytes);
    if (block == nullptr) throw std::bad_alloc();
    mapped = false;
    return block;
  }
  if (oldMapped && bytes <= pageRound(oldBytes)) {
    // Shrinking in place gives the pages beyond back.
    const std::size_t keepMapped = pageRound(bytes);
    if (keepMapped < pageRound(oldBytes))
      ::munmap(static_cast<char*>(old) + keepMapped, pageRound(oldBytes) - keepMapped);
    mapped = true;
    return old;
  }
  if (oldMapped) {
    // A mapped block grows by moving its pages, not by copying them, so
    // growing never holds two copies.
    void* moved = ::mremap(old, pageRound(oldBytes), pageRound(bytes), MREMAP_MAYMOVE);
    if (moved != MAP_FAILED) {
      adviseHugePages(moved, pageRound(bytes));
      mapped = true;
      return moved;
    }
  }
  void* block = map(bytes);
  if (old != nullptr) {
    std::memcpy(block, old, keep < bytes ? keep : bytes);
    release(old, oldBytes, oldMapped);
  }
  mapped = true;
  return block;
}

void setFailAbove(std::size_t bytes) { gFailAbove.store(bytes); }

void releasePages(void* block, std::size_t bytes) {
  // Only pages wholly inside; the block itself starts on a page.
  const std::size_t whole = bytes & ~(kPage - 1);
  if (whole > 0) ::madvise(block, whole, MADV_DONTNEED);
}

void release(void* block, std::size_t bytes, bool mapped) {
  if (block == nullptr) return;
  if (mapped)
    ::munmap(block, pageRound(bytes));
  else
    std::free(block);
}

}  // namespace kesh::pod_memory
