// What the fuzz targets share: a scratch file for inputs that go through
// the loader, and a stop that libFuzzer reports as a finding.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace kesh::fuzz {

// A file of this process in memory-backed /dev/shm when there is one.
inline const std::string& ScratchPath() {
  static const std::string path = [] {
    const char* folder = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(folder) + "/kesh-fuzz-" + std::to_string(::getpid()) + ".log";
  }();
  return path;
}

inline const std::string& WriteScratch(std::string_view bytes) {
  std::FILE* file = std::fopen(ScratchPath().c_str(), "wb");
  if (file == nullptr) std::abort();
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
    std::abort();
  std::fclose(file);
  return ScratchPath();
}

// A broken rule: printed, then the process aborts so libFuzzer keeps the input.
[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

inline void Check(bool holds, const char* what) {
  if (!holds) Fail(what);
}

}  // namespace kesh::fuzz
