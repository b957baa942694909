// What the fuzz targets share: a scratch file for inputs that go through
// the loader, and a stop that libFuzzer reports as a finding.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace kesh::fuzz {

// A file of this process in memory-backed /dev/shm when there is one; a
// second one (which 1) for a log that must stay as it was while the first
// is written anew: a loaded log's text is its file's pages.
inline const std::string& scratchPath(int which = 0) {
  static const std::string base = [] {
    const char* folder = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(folder) + "/kesh-fuzz-" + std::to_string(::getpid());
  }();
  static const std::string paths[2] = {base + ".log", base + "-2.log"};
  return paths[which == 0 ? 0 : 1];
}

// Without stdio: its buffer would be one more allocation every run.
inline const std::string& writeScratch(std::string_view bytes, int which = 0) {
  const int fd =
      ::open(scratchPath(which).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) std::abort();
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
  return scratchPath(which);
}

// A broken rule: printed, then the process aborts so libFuzzer keeps the input.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

inline void check(bool holds, const char* what) {
  if (!holds) fail(what);
}

}  // namespace kesh::fuzz
