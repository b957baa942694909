#include "document/file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

namespace kesh {

namespace {

bool Fail(std::string* whyNot, int error) {
  if (whyNot != nullptr) *whyNot = std::strerror(error);
  return false;
}

// Every part written, however the system splits the writes. With
// startWriteback, each few megabytes are handed to the disk as soon as they
// are written, so that the flush at the end has little left to wait for.
bool WriteAll(int fd, std::span<const std::string_view> parts, bool startWriteback) {
  constexpr std::size_t kChunk = std::size_t{8} << 20;
  off_t written = 0;
  for (std::string_view part : parts) {
    while (!part.empty()) {
      const ssize_t n = ::write(fd, part.data(), std::min(part.size(), kChunk));
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (startWriteback) ::sync_file_range(fd, written, n, SYNC_FILE_RANGE_WRITE);
      written += n;
      part.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  return true;
}

// Writes into an existing file that is no regular file.
bool WriteInPlace(const std::string& path, std::span<const std::string_view> parts,
                  std::string* whyNot) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return Fail(whyNot, errno);
  const bool written = WriteAll(fd, parts, false);
  const int error = errno;
  if (::close(fd) != 0 && written) return Fail(whyNot, errno);
  return written || Fail(whyNot, error);
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

bool WriteFileAtomically(const std::string& path, std::span<const std::string_view> parts,
                         std::string* whyNot) {
  if (path.empty()) return Fail(whyNot, ENOENT);
  std::string target = path;
  struct stat old {};
  bool exists = ::stat(path.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) return Fail(whyNot, errno);
  if (exists && !S_ISREG(old.st_mode)) {
    if (S_ISDIR(old.st_mode)) return Fail(whyNot, EISDIR);
    return WriteInPlace(path, parts, whyNot);
  }
  // A link stays a link: the file it leads to is the one replaced.
  struct stat link {};
  if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    if (exists) {
      char* resolved = ::realpath(path.c_str(), nullptr);
      if (resolved == nullptr) return Fail(whyNot, errno);
      target = resolved;
      std::free(resolved);
    } else {
      return Fail(whyNot, ENOENT);  // a dangling link: nothing to replace
    }
  }

  const std::string folder = FolderOf(target);
  const std::string base = target.substr(target.rfind('/') + 1);
  std::random_device seed;
  std::mt19937_64 random(seed());
  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temp = folder + "/." + base + "." + std::to_string(random() % 1'000'000'000) + ".tmp";
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return Fail(whyNot, errno);
  }
  if (fd < 0) return Fail(whyNot, EEXIST);

  const auto abandon = [&](int error) {
    ::close(fd);
    ::unlink(temp.c_str());
    return Fail(whyNot, error);
  };
  if (exists) {
    // The owner may only change for a privileged user; that failing is fine.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
    }
    if (::fchmod(fd, old.st_mode & 07777) != 0) return abandon(errno);
  }
  if (!WriteAll(fd, parts, true)) return abandon(errno);
  if (::fsync(fd) != 0) return abandon(errno);
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return Fail(whyNot, error);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return Fail(whyNot, error);
  }
  // The rename itself reaches the disk with the folder.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace kesh
