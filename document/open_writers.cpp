#include "document/open_writers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kesh {

namespace {

bool allDigits(const char* name) {
  if (*name == '\0') return false;
  for (; *name != '\0'; ++name)
    if (!std::isdigit(static_cast<unsigned char>(*name))) return false;
  return true;
}

// The flags a descriptor was opened with, from the "flags:" line of its
// fdinfo (octal); -1 when they cannot be read.
long descriptorFlags(const std::string& fdinfo) {
  const int fd = ::open(fdinfo.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[512];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return -1;
  text[n] = '\0';
  const char* flags = std::strstr(text, "flags:");
  if (flags == nullptr) return -1;
  return std::strtol(flags + 6, nullptr, 8);
}

// Whether process pid (a name in /proc) has the file open for writing.
bool processWrites(const char* pid, dev_t device, ino_t inode) {
  const std::string base = std::string("/proc/") + pid;
  DIR* fds = ::opendir((base + "/fd").c_str());
  if (fds == nullptr) return false;  // gone, or another user's
  bool writes = false;
  while (const dirent* entry = ::readdir(fds)) {
    if (!allDigits(entry->d_name)) continue;
    struct stat file {};
    // The descriptor's link leads to the open file, even one since renamed
    // or deleted.
    if (::stat((base + "/fd/" + entry->d_name).c_str(), &file) != 0) continue;
    if (file.st_dev != device || file.st_ino != inode) continue;
    const long flags = descriptorFlags(base + "/fdinfo/" + entry->d_name);
    if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY) {
      writes = true;
      break;
    }
  }
  ::closedir(fds);
  return writes;
}

}  // namespace

bool otherProcessWrites(std::uint64_t device, std::uint64_t inode) {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return false;
  const std::string self = std::to_string(::getpid());
  bool found = false;
  while (const dirent* entry = ::readdir(proc)) {
    if (!allDigits(entry->d_name) || self == entry->d_name) continue;
    if (processWrites(entry->d_name, static_cast<dev_t>(device),
                      static_cast<ino_t>(inode))) {
      found = true;
      break;
    }
  }
  ::closedir(proc);
  return found;
}

}  // namespace kesh
