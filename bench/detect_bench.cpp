// Code-page detection of a whole log: the time detectCodePage takes once the
// log is in memory. Run: build/bin/kesh_detect_bench LOG...
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string_view>

#include "document/code_page.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const int fd = ::open(argv[i], O_RDONLY);
    struct stat st {};
    // An empty file is refused here because mmap fails for a length of zero. The first bad file
    // ends the run, so the logs after it are not measured.
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size == 0) {
      std::fprintf(stderr, "cannot read %s\n", argv[i]);
      return 1;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    // MAP_POPULATE reads the file in now, which keeps disk time out of the measurement. The
    // mapping stays valid after the descriptor is closed.
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    ::close(fd);
    if (data == MAP_FAILED) return 1;
    const std::string_view bytes(static_cast<const char*>(data), size);
    constexpr int kRuns = 20;
    kesh::CodePage page = kesh::detectCodePage(bytes);  // warm the sampled pages
    const auto start = std::chrono::steady_clock::now();
    for (int run = 0; run < kRuns; ++run) page = kesh::detectCodePage(bytes);
    // The total of all 20 runs, converted to fractional milliseconds; the printout divides it by
    // kRuns to give the mean.
    const std::chrono::duration<double, std::milli> took =
        std::chrono::steady_clock::now() - start;
    const std::string_view label = kesh::codePageLabel(page);
    // A string_view need not end in a zero byte, so the label is printed with an explicit length.
    std::printf("%s: %zu bytes, %.*s, %.3f ms per detection\n", argv[i], size,
                static_cast<int>(label.size()), label.data(), took.count() / kRuns);
    ::munmap(data, size);
  }
  return 0;
}
