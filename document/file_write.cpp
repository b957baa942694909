#include "document/file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace kesh {

namespace {

bool fail(std::string* whyNot, int error) {
  if (whyNot != nullptr) *whyNot = std::strerror(error);
  return false;
}

off_t totalSize(std::span<const std::string_view> parts) {
  off_t total = 0;
  for (std::string_view part : parts) total += static_cast<off_t>(part.size());
  return total;
}

// What a file is made of: fixed parts, or pieces made while it is written.
struct Content {
  std::span<const std::string_view> parts;
  const ContentProducer* produce = nullptr;
  WorkProgress* progress = nullptr;  // told of every chunk written
};

// Writes bytes from the descriptor's offset on, however the system splits
// the writes; written counts them. With startWriteback, each few megabytes
// are handed to the disk as soon as they are written, so that the flush at
// the end has little left to wait for.
bool writeBytes(int fd, std::string_view bytes, bool startWriteback, off_t& written,
                WorkProgress* progress) {
  constexpr std::size_t kChunk = std::size_t{8} << 20;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), std::min(bytes.size(), kChunk));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (startWriteback) ::sync_file_range(fd, written, n, SYNC_FILE_RANGE_WRITE);
    written += n;
    addProgress(progress, n);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The whole content, written from the descriptor's offset on. On failure
// errno holds the reason.
bool writeAll(int fd, const Content& content, bool startWriteback) {
  off_t written = 0;
  if (content.produce == nullptr) {
    for (std::string_view part : content.parts)
      if (!writeBytes(fd, part, startWriteback, written, content.progress)) return false;
    return true;
  }
  int error = 0;
  const bool done = (*content.produce)([&](std::string_view piece) {
    if (error != 0) return false;
    if (writeBytes(fd, piece, startWriteback, written, content.progress)) return true;
    error = errno;
    return false;
  });
  if (done && error == 0) return true;
  errno = error != 0 ? error : EIO;  // a producer that gave up on its own
  return false;
}

// Writes into an existing file that is no regular file.
bool writeStreamInPlace(const std::string& path, const Content& content,
                        std::string* whyNot) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return fail(whyNot, errno);
  const bool written = writeAll(fd, content, false);
  const int error = errno;
  if (::close(fd) != 0 && written) return fail(whyNot, errno);
  return written || fail(whyNot, error);
}

// Makes the file at least `to` bytes long, the disk space for the bytes from
// `from` on taken now, so that writing them later cannot run out of room.
// Returns 0, or the system's reason.
int reserve(int fd, off_t from, off_t to) {
  int error = ::fallocate(fd, 0, from, to - from) == 0 ? 0 : errno;
  if (error != EOPNOTSUPP && error != ENOSYS) return error;
  // A file system that cannot reserve space: zeros take it instead.
  static constexpr char kZeros[65536] = {};
  for (off_t at = from; at < to;) {
    const ssize_t n =
        ::pwrite(fd, kZeros,
                 static_cast<std::size_t>(std::min<off_t>(to - at, sizeof kZeros)), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    at += n;
  }
  return 0;
}

// Bytes that another program appended beyond `from` while the file was
// being written move to `to`; returns where the file now ends. Only a
// descriptor open for reading can do this; with any other, the file ends
// at `to`.
off_t keepAppended(int fd, off_t from, off_t to) {
  std::vector<char> buffer(65536);
  for (int round = 0; round < 16; ++round) {
    struct stat now {};
    if (::fstat(fd, &now) != 0 || now.st_size <= from) break;
    if (from == to) return now.st_size;  // already where they belong
    while (from < now.st_size) {
      const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), from);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return to;
      if (::pwrite(fd, buffer.data(), static_cast<std::size_t>(n), to) != n) return to;
      from += n;
      to += n;
    }
  }
  return to;
}

// Rewrites the regular file at path itself: the room for the new length is
// reserved first, then the parts are written from its start and the file
// cut to their length.
bool writeRegularInPlace(const std::string& path, std::span<const std::string_view> parts,
                         std::string* whyNot) {
  bool readable = true;
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) {
    readable = false;
    fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  }
  if (fd < 0) return fail(whyNot, errno);
  const auto abandon = [&](int error) {
    ::close(fd);
    return fail(whyNot, error);
  };
  struct stat old {};
  if (::fstat(fd, &old) != 0) return abandon(errno);
  const off_t length = totalSize(parts);
  if (length > old.st_size) {
    if (const int error = reserve(fd, old.st_size, length); error != 0) {
      // Whatever part of the room was taken goes back.
      if (::ftruncate(fd, old.st_size) != 0) {
      }
      return abandon(error);
    }
  }
  if (::lseek(fd, 0, SEEK_SET) != 0 || !writeAll(fd, Content{parts}, false))
    return abandon(errno);
  const off_t end =
      readable ? keepAppended(fd, std::max(old.st_size, length), length) : length;
  if (::ftruncate(fd, end) != 0 || ::fsync(fd) != 0) return abandon(errno);
  if (::close(fd) != 0) return fail(whyNot, errno);
  return true;
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// ".NAME.NUMBER.tmp", NAME cut short where the whole would be longer than a
// name may be.
std::string tempName(const std::string& base, std::uint64_t number) {
  const std::string digits = std::to_string(number % 1'000'000'000);
  const std::size_t room = NAME_MAX - digits.size() - 6;  // the dots and "tmp"
  std::string name(1, '.');
  name.append(base, 0, room).append(1, '.').append(digits).append(".tmp");
  return name;
}

// Gives the file at fd every extended attribute of the file at from (its
// access control lists among them). Returns false when one could not be
// read or given, except for the security and trusted ones, which an
// ordinary user may be unable to set and the system manages itself.
bool copyAttributes(const std::string& from, int fd) {
  std::vector<char> names;
  for (;;) {
    const ssize_t size = ::listxattr(from.c_str(), nullptr, 0);
    if (size < 0) return errno == ENOTSUP;
    names.resize(static_cast<std::size_t>(size));
    const ssize_t got = ::listxattr(from.c_str(), names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      break;
    }
    if (errno != ERANGE) return false;
  }
  std::vector<char> value;
  for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
    const char* name = names.data() + at;
    const bool optional =
        std::strncmp(name, "security.", 9) == 0 || std::strncmp(name, "trusted.", 8) == 0;
    const ssize_t size = ::getxattr(from.c_str(), name, nullptr, 0);
    value.resize(static_cast<std::size_t>(std::max<ssize_t>(size, 0)));
    const ssize_t got =
        size < 0 ? -1 : ::getxattr(from.c_str(), name, value.data(), value.size());
    const bool copied = got >= 0 && ::fsetxattr(fd, name, value.data(),
                                                static_cast<std::size_t>(got), 0) == 0;
    if (!copied && !optional) return false;
  }
  return true;
}

enum class Replaced { kDone, kFailed, kWriteInPlace };

// Writes the parts to a new file beside target and renames it over target.
// old is the file there now, or null when there is none. kWriteInPlace when
// the folder takes no new file, or the new one could not be made like the
// old.
Replaced replace(const std::string& target, const struct stat* old,
                 const Content& content, std::string* whyNot) {
  const std::string folder = folderOf(target);
  const std::string base = target.substr(target.rfind('/') + 1);
  std::random_device seed;
  std::mt19937_64 random(seed());
  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temp = folder + "/" + tempName(base, random());
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno == EEXIST) continue;
    if (old != nullptr && (errno == EACCES || errno == EPERM || errno == EROFS))
      return Replaced::kWriteInPlace;
    fail(whyNot, errno);
    return Replaced::kFailed;
  }
  if (fd < 0) {
    fail(whyNot, EEXIST);
    return Replaced::kFailed;
  }
  const auto abandon = [&](int error, bool closed = false) {
    if (!closed) ::close(fd);
    ::unlink(temp.c_str());
    if (error == 0) return Replaced::kWriteInPlace;
    fail(whyNot, error);
    return Replaced::kFailed;
  };
  if (old != nullptr) {
    // A new file that could not have the old one's owner, group or
    // attributes would change them: the old file is rewritten instead.
    if (::fchown(fd, old->st_uid, old->st_gid) != 0) return abandon(0);
    if (::fchmod(fd, old->st_mode & 07777) != 0) return abandon(errno);
    if (!copyAttributes(target, fd)) return abandon(0);
  }
  if (!writeAll(fd, content, true)) return abandon(errno);
  if (::fsync(fd) != 0) return abandon(errno);
  if (::close(fd) != 0) return abandon(errno, true);
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    // A sticky folder lets only the owner replace a file.
    if (old != nullptr && (errno == EACCES || errno == EPERM)) return abandon(0, true);
    return abandon(errno, true);
  }
  // The rename itself reaches the disk with the folder.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return Replaced::kDone;
}

// Writing a regular file in place: produced content is gathered first,
// since the room for it is reserved before an old byte is touched.
bool writeContentInPlace(const std::string& path, const Content& content,
                         std::string* whyNot) {
  if (content.produce == nullptr) return writeRegularInPlace(path, content.parts, whyNot);
  std::vector<std::string> pieces;
  if (!(*content.produce)([&](std::string_view piece) {
        pieces.emplace_back(piece);
        return true;
      }))
    return fail(whyNot, EIO);
  const std::vector<std::string_view> parts(pieces.begin(), pieces.end());
  return writeRegularInPlace(path, parts, whyNot);
}

bool writeContent(const std::string& path, const Content& content, std::string* whyNot,
                  WriteMode mode) {
  if (path.empty()) return fail(whyNot, ENOENT);
  std::string target = path;
  struct stat old {};
  const bool exists = ::stat(path.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) return fail(whyNot, errno);
  if (exists && !S_ISREG(old.st_mode)) {
    if (S_ISDIR(old.st_mode)) return fail(whyNot, EISDIR);
    return writeStreamInPlace(path, content, whyNot);
  }
  // A link stays a link: the file it leads to is the one replaced.
  struct stat link {};
  if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    if (!exists) return fail(whyNot, ENOENT);  // a dangling link: nothing to replace
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return fail(whyNot, errno);
    target = resolved;
    std::free(resolved);
  }
  if (exists) {
    // The rename would replace a file that the user may not write.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
      return fail(whyNot, errno);
    if (mode == WriteMode::kInPlace || old.st_nlink > 1)
      return writeContentInPlace(target, content, whyNot);
  }
  switch (replace(target, exists ? &old : nullptr, content, whyNot)) {
    case Replaced::kDone:
      return true;
    case Replaced::kFailed:
      return false;
    case Replaced::kWriteInPlace:
      break;
  }
  return writeContentInPlace(target, content, whyNot);
}

}  // namespace

bool writeFileAtomically(const std::string& path, std::span<const std::string_view> parts,
                         std::string* whyNot, WriteMode mode, WorkProgress* progress) {
  return writeContent(path, Content{parts, nullptr, progress}, whyNot, mode);
}

bool writeFileAtomically(const std::string& path, const ContentProducer& produce,
                         std::string* whyNot, WriteMode mode, WorkProgress* progress) {
  return writeContent(path, Content{{}, &produce, progress}, whyNot, mode);
}

std::optional<FileStamp> readFileStamp(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  FileStamp stamp;
  stamp.device = static_cast<std::uint64_t>(info.st_dev);
  stamp.inode = static_cast<std::uint64_t>(info.st_ino);
  stamp.size = static_cast<std::int64_t>(info.st_size);
  stamp.mtimeNs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 +
                  static_cast<std::int64_t>(info.st_mtim.tv_nsec);
  return stamp;
}

}  // namespace kesh
