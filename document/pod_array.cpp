#include "document/pod_array.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

namespace kesh::pod_memory {

namespace {

constexpr std::size_t kPage = 4096;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::atomic<std::size_t> gFailAbove{0};

std::size_t pageRound(std::size_t bytes) { return (bytes + kPage - 1) & ~(kPage - 1); }

// A mapped block may start inside its first page (eraseFront moves the
// start on): the page it starts in is the block's, and so is the rest of
// its last page.
std::uintptr_t pageOf(const void* block) {
  return reinterpret_cast<std::uintptr_t>(block) & ~std::uintptr_t{kPage - 1};
}
std::size_t leadOf(const void* block) {
  return static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(block) - pageOf(block));
}
// The pages [block, block + bytes) take, from the first.
std::size_t spanOf(const void* block, std::size_t bytes) {
  return pageRound(leadOf(block) + bytes);
}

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

// Where files are mapped: the pages [begin, end) of each. The SIGBUS
// handler reads it without a lock; changes are made under gFilesLock, a
// range being emptied (end first) before its pages go.
struct FileRange {
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::uintptr_t> end{0};
};
constexpr std::size_t kFileRanges = 64;
std::array<FileRange, kFileRanges> gFiles;
std::mutex gFilesLock;
std::atomic<bool> gFileShrank{false};
struct sigaction gPreviousBusAction {};

void onBusError(int signal, siginfo_t* info, void* context) {
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (const FileRange& range : gFiles) {
    const std::uintptr_t begin = range.begin.load(std::memory_order_acquire);
    const std::uintptr_t end = range.end.load(std::memory_order_acquire);
    if (begin == 0 || at < begin || at >= end) continue;
    // A page past the end of a file that was cut short: it reads as zeros
    // from now on, and the look that failed is made again on it.
    void* page = reinterpret_cast<void*>(at & ~std::uintptr_t{kPage - 1});
    if (::mmap(page, kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED,
               -1, 0) != MAP_FAILED) {
      gFileShrank.store(true, std::memory_order_relaxed);
      return;
    }
    break;
  }
  // Not a page of ours: what would have happened without this handler.
  if ((gPreviousBusAction.sa_flags & SA_SIGINFO) != 0 &&
      gPreviousBusAction.sa_sigaction != nullptr) {
    gPreviousBusAction.sa_sigaction(signal, info, context);
    return;
  }
  if (gPreviousBusAction.sa_handler != SIG_DFL && gPreviousBusAction.sa_handler != SIG_IGN &&
      gPreviousBusAction.sa_handler != nullptr) {
    gPreviousBusAction.sa_handler(signal);
    return;
  }
  ::signal(SIGBUS, SIG_DFL);  // the fault comes again, and ends the program
}

void installBusHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_sigaction = onBusError;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &gPreviousBusAction);
  });
}

void addFileRange(std::uintptr_t begin, std::uintptr_t end) {
  if (begin >= end) return;
  const std::lock_guard lock(gFilesLock);
  for (FileRange& range : gFiles) {
    if (range.begin.load(std::memory_order_relaxed) != 0) continue;
    range.end.store(end, std::memory_order_release);
    range.begin.store(begin, std::memory_order_release);
    return;
  }
  // More mapped files than the table holds: a cut one ends the program as
  // it would without the handler.
}

// The pages [lo, hi) are no longer a file's (unmapped, moved or replaced).
void forgetFilePages(std::uintptr_t lo, std::uintptr_t hi) {
  const std::lock_guard lock(gFilesLock);
  for (FileRange& range : gFiles) {
    const std::uintptr_t begin = range.begin.load(std::memory_order_relaxed);
    const std::uintptr_t end = range.end.load(std::memory_order_relaxed);
    if (begin == 0 || hi <= begin || lo >= end) continue;
    if (lo <= begin && hi >= end) {
      range.begin.store(0, std::memory_order_release);
      range.end.store(0, std::memory_order_release);
    } else if (lo <= begin) {
      range.begin.store(hi, std::memory_order_release);
    } else {
      // The tail, or (never asked for) the middle: the part before stays.
      range.end.store(lo, std::memory_order_release);
    }
  }
}

// How many bytes from the page at begin are a file's pages.
std::size_t filePagesAt(std::uintptr_t begin) {
  const std::lock_guard lock(gFilesLock);
  for (const FileRange& range : gFiles)
    if (range.begin.load(std::memory_order_relaxed) == begin)
      return static_cast<std::size_t>(range.end.load(std::memory_order_relaxed) - begin);
  return 0;
}

void unmap(std::uintptr_t begin, std::size_t bytes) {
  if (bytes == 0) return;
  forgetFilePages(begin, begin + bytes);
  ::munmap(reinterpret_cast<void*>(begin), bytes);
}

// Moves the pages of a block holding a file's pages to a new reservation of
// span bytes, without copying them (the file's stay the file's); null when
// the pages cannot be moved (a block patched after a cut, say).
void* moveFileBlock(std::uintptr_t old, std::size_t oldSpan, std::size_t filePart,
                    std::size_t span) {
  void* fresh = ::mmap(nullptr, span, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (fresh == MAP_FAILED) return nullptr;
  const auto to = reinterpret_cast<std::uintptr_t>(fresh);
  void* moved = ::mremap(reinterpret_cast<void*>(old), filePart, filePart,
                         MREMAP_MAYMOVE | MREMAP_FIXED, fresh);
  if (moved == MAP_FAILED) {
    ::munmap(fresh, span);
    return nullptr;
  }
  forgetFilePages(old, old + filePart);
  addFileRange(to, to + filePart);
  if (oldSpan > filePart) {
    const std::size_t tail = std::min(oldSpan, span) - filePart;
    if (tail > 0 && ::mremap(reinterpret_cast<void*>(old + filePart), tail, tail,
                             MREMAP_MAYMOVE | MREMAP_FIXED,
                             reinterpret_cast<void*>(to + filePart)) == MAP_FAILED)
      std::memcpy(reinterpret_cast<void*>(to + filePart),
                  reinterpret_cast<void*>(old + filePart), tail);
    ::munmap(reinterpret_cast<void*>(old + filePart), oldSpan - filePart);
  }
  return fresh;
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
  const std::size_t lead = oldMapped ? leadOf(old) : 0;
  const std::uintptr_t page = oldMapped ? pageOf(old) : 0;
  const std::size_t oldSpan = oldMapped ? spanOf(old, oldBytes) : 0;
  if (oldMapped && pageRound(lead + bytes) <= oldSpan) {
    // Shrinking in place gives the pages beyond back.
    const std::size_t keepMapped = pageRound(lead + bytes);
    unmap(page + keepMapped, oldSpan - keepMapped);
    mapped = true;
    return old;
  }
  if (oldMapped) {
    if (const std::size_t filePart = filePagesAt(page); filePart > 0) {
      // A mapped file's pages move with the block; growing the file's own
      // mapping would give pages past its end.
      if (void* moved = moveFileBlock(page, oldSpan, filePart, pageRound(lead + bytes))) {
        mapped = true;
        return static_cast<char*>(moved) + lead;
      }
    } else {
      // A mapped block grows by moving its pages, not by copying them, so
      // growing never holds two copies.
      void* moved =
          ::mremap(reinterpret_cast<void*>(page), oldSpan, pageRound(lead + bytes),
                   MREMAP_MAYMOVE);
      if (moved != MAP_FAILED) {
        adviseHugePages(moved, pageRound(lead + bytes));
        mapped = true;
        return static_cast<char*>(moved) + lead;
      }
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
  // Only pages wholly inside.
  const auto from = static_cast<std::uintptr_t>(pageRound(reinterpret_cast<std::uintptr_t>(block)));
  const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~std::uintptr_t{kPage - 1};
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

void release(void* block, std::size_t bytes, bool mapped) {
  if (block == nullptr) return;
  if (mapped)
    unmap(pageOf(block), spanOf(block, bytes));
  else
    std::free(block);
}

void* mapFile(int fd, std::size_t fileBytes, std::size_t capacity, bool shared) {
  if (capacity < fileBytes) capacity = fileBytes;
  if (capacity == 0) capacity = 1;
  if (const std::size_t limit = gFailAbove.load(std::memory_order_relaxed);
      limit != 0 && capacity > limit)
    throw std::bad_alloc();
  installBusHandler();
  // The room first, then the file over its start: the pages past the
  // file's last one are ordinary memory, never pages past its end.
  void* block = ::mmap(nullptr, pageRound(capacity), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (block == MAP_FAILED) throw std::bad_alloc();
  const std::size_t filePart = pageRound(fileBytes);
  if (filePart > 0) {
    if (::mmap(block, filePart, PROT_READ | PROT_WRITE,
               (shared ? MAP_SHARED : MAP_PRIVATE) | MAP_FIXED, fd, 0) == MAP_FAILED) {
      ::munmap(block, pageRound(capacity));
      throw std::bad_alloc();
    }
    const auto begin = reinterpret_cast<std::uintptr_t>(block);
    addFileRange(begin, begin + filePart);
  }
  return block;
}

bool remapFile(void* block, std::size_t blockBytes, int fd, std::size_t bytes) {
  // Only from the block's first page, and only a file that still holds
  // the bytes.
  if (leadOf(block) != 0 || bytes == 0 || bytes > blockBytes) return false;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || static_cast<std::size_t>(info.st_size) < bytes) return false;
  installBusHandler();
  const std::size_t filePart = pageRound(bytes);
  const auto begin = reinterpret_cast<std::uintptr_t>(block);
  // The new pages replace the old ones in one step: a thread reading the
  // block meanwhile sees one or the other, the same bytes either way.
  if (::mmap(block, filePart, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fd, 0) ==
      MAP_FAILED)
    return false;
  forgetFilePages(begin, begin + filePart);
  addFileRange(begin, begin + filePart);
  return true;
}

void* dropFront(void* block, std::size_t bytes) {
  void* start = static_cast<char*>(block) + bytes;
  const std::uintptr_t from = pageOf(block);
  const std::uintptr_t to = pageOf(start);
  if (to > from) unmap(from, to - from);
  return start;
}

void detachFile(void* block, std::size_t bytes, int copyFd) {
  if (bytes == 0) return;
  if (copyFd >= 0 && remapFile(block, bytes, copyFd, bytes)) return;
  // A block that no longer starts on a page cannot take the copy's pages:
  // its bytes are copied into memory of its own, which then takes the
  // place of its pages in one step. (Pages merely written would not do: a
  // file cut short takes even those with it.)
  const std::uintptr_t page = pageOf(block);
  const std::size_t span = spanOf(block, bytes);
  void* own = ::mmap(nullptr, span, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (own == MAP_FAILED) throw std::bad_alloc();
  std::memcpy(own, reinterpret_cast<void*>(page), span);
  if (::mremap(own, span, span, MREMAP_MAYMOVE | MREMAP_FIXED,
               reinterpret_cast<void*>(page)) == MAP_FAILED) {
    ::munmap(own, span);
    throw std::bad_alloc();
  }
  forgetFilePages(page, page + span);
}

const void* mapFileView(int fd, std::uint64_t offset, std::size_t bytes, bool populate) {
  if (bytes == 0) return nullptr;
  installBusHandler();
  void* view = ::mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE | (populate ? MAP_POPULATE : 0),
                      fd, static_cast<off_t>(offset));
  if (view == MAP_FAILED) return nullptr;
  const auto begin = reinterpret_cast<std::uintptr_t>(view);
  addFileRange(begin, begin + pageRound(bytes));
  return view;
}

void unmapFileView(const void* view, std::size_t bytes) {
  if (view != nullptr) unmap(reinterpret_cast<std::uintptr_t>(view), pageRound(bytes));
}

bool takeFileShrank() { return gFileShrank.exchange(false); }

std::size_t fileBytesOf(const void* block) {
  if (block == nullptr) return 0;
  const std::uintptr_t page = pageOf(block);
  const std::lock_guard lock(gFilesLock);
  for (const FileRange& range : gFiles) {
    const std::uintptr_t begin = range.begin.load(std::memory_order_relaxed);
    const std::uintptr_t end = range.end.load(std::memory_order_relaxed);
    if (begin != 0 && page >= begin && page < end)
      return static_cast<std::size_t>(end - reinterpret_cast<std::uintptr_t>(block));
  }
  return 0;
}

}  // namespace kesh::pod_memory
