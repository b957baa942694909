#include "document/file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "document/open_writers.h"

namespace kesh {

namespace {

bool fail(std::string* whyNot, int error) {
  if (whyNot != nullptr) *whyNot = std::strerror(error);
  return false;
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
  bool done = false;
  try {
    done = (*content.produce)([&](std::string_view piece) {
      if (error != 0) return false;
      if (writeBytes(fd, piece, startWriteback, written, content.progress)) return true;
      error = errno;
      return false;
    });
  } catch (const std::bad_alloc&) {
    // The content could not be made: a failed write like any other, the
    // files it made removed by the caller.
    error = ENOMEM;
  }
  if (done && error == 0) return true;
  errno = error != 0 ? error : EIO;  // a producer that gave up on its own
  return false;
}

// SIGINT, SIGTERM, SIGHUP and SIGQUIT held back while it lives: a signal
// that comes meanwhile is only noted, and raised again, with the program's
// own handling of it back in place, once the deferral ends. One at a time
// in the process.
class SignalDeferral {
 public:
  SignalDeferral() : lock_(mutex()) {
    pending() = 0;
    struct sigaction note {};
    note.sa_handler = [](int signal) { pending() = signal; };
    sigemptyset(&note.sa_mask);
    note.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignals.size(); ++i)
      ::sigaction(kSignals[i], &note, &old_[i]);
  }
  ~SignalDeferral() {
    for (std::size_t i = 0; i < kSignals.size(); ++i)
      ::sigaction(kSignals[i], &old_[i], nullptr);
    if (const int signal = pending(); signal != 0) ::raise(signal);
  }
  SignalDeferral(const SignalDeferral&) = delete;
  SignalDeferral& operator=(const SignalDeferral&) = delete;

 private:
  static constexpr std::array<int, 4> kSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  static std::mutex& mutex() {
    static std::mutex deferring;
    return deferring;
  }
  static volatile std::sig_atomic_t& pending() {
    static volatile std::sig_atomic_t signal = 0;
    return signal;
  }
  std::lock_guard<std::mutex> lock_;
  std::array<struct sigaction, 4> old_{};
};

// Writes into an existing file that is no regular file. A pipe is opened
// without waiting for a reader: with none there, the write fails at once.
bool writeStreamInPlace(const std::string& path, const Content& content,
                        std::string* whyNot) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(whyNot, errno);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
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

// Copies the bytes of one file from `from` to the other from `to`, up to
// the end the source has when the copy gets there (or up to `until`);
// returns where the source's bytes ended, or -1 with errno set.
off_t copyBytes(int source, off_t from, int sink, off_t to, off_t until = -1) {
  std::vector<char> buffer(std::size_t{1} << 20);
  for (;;) {
    std::size_t want = buffer.size();
    if (until >= 0) {
      if (from >= until) return from;
      want = static_cast<std::size_t>(std::min<off_t>(until - from, off_t(want)));
    }
    const ssize_t n = ::pread(source, buffer.data(), want, from);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) return from;
    for (ssize_t done = 0; done < n;) {
      const ssize_t put = ::pwrite(sink, buffer.data() + done,
                                   static_cast<std::size_t>(n - done), to + done);
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return -1;
      done += put;
    }
    from += n;
    to += n;
  }
}

// Bytes that another program appended beyond `from` while the file was
// being written move to `to`; returns where the file now ends. Only a
// descriptor open for reading can do this; with any other, the file ends
// at `to`.
off_t keepAppended(int fd, off_t from, off_t to) {
  for (int round = 0; round < 16; ++round) {
    struct stat now {};
    if (::fstat(fd, &now) != 0 || now.st_size <= from) break;
    if (from == to) return now.st_size;  // already where they belong
    const off_t end = copyBytes(fd, from, fd, to);
    if (end < 0) return to;
    to += end - from;
    from = end;
  }
  return to;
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

// A new file, open for reading and writing, in folder under a name made
// from base; path is its name. Returns the descriptor, or -1 with errno set.
int makeTempFile(const std::string& folder, const std::string& base, mode_t mode,
                 std::string& path) {
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    path = folder + "/" + tempName(base, random());
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Where a copy goes when the file's own folder takes none: the user's cache
// folder, else the system's folder for files that outlive a restart.
std::vector<std::string> copyFolders() {
  std::vector<std::string> folders;
  std::string cache;
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && *xdg == '/')
    cache = xdg;
  else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/')
    cache = std::string(home) + "/.cache";
  if (!cache.empty()) {
    ::mkdir(cache.c_str(), 0700);
    const std::string own = cache + "/kesh";
    ::mkdir(own.c_str(), 0700);
    folders.push_back(own);
  }
  folders.push_back("/var/tmp");
  return folders;
}

bool isAccessError(int error) {
  return error == EACCES || error == EPERM || error == EROFS;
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

// A whole new version of a file, flushed to disk beside it (or in a copy
// folder) while the file itself is rewritten.
struct Copy {
  std::string path;
  int fd = -1;
  off_t length = 0;
};

// Writes the content to a new copy of target. Returns false, with the
// reason in whyNot and nothing left behind, when that fails.
bool makeCopy(const std::string& target, const Content& content, Copy& copy,
              std::string* whyNot) {
  const std::string base = target.substr(target.rfind('/') + 1);
  copy.fd = makeTempFile(folderOf(target), base, 0600, copy.path);
  if (copy.fd < 0 && isAccessError(errno)) {
    for (const std::string& folder : copyFolders()) {
      copy.fd = makeTempFile(folder, base, 0600, copy.path);
      if (copy.fd >= 0 || !isAccessError(errno)) break;
    }
  }
  if (copy.fd < 0) return fail(whyNot, errno);
  if (!writeAll(copy.fd, content, true)) {
    const int error = errno;
    ::close(copy.fd);
    ::unlink(copy.path.c_str());
    return fail(whyNot, error);
  }
  struct stat written {};
  ::fstat(copy.fd, &written);
  copy.length = written.st_size;
  return true;
}

// Rewrites the regular file target itself with the content. The content
// goes to a copy first (or is in `made`, a copy already made): the target
// is touched only once a whole new version is on disk. Bytes of target
// past madeFrom (appended by a program since the content was made from it)
// are kept after the new content.
bool writeInPlace(const std::string& target, const Content& content, off_t madeFrom,
                  Copy* made, std::string* whyNot, const RewriteHook& beforeRewrite) {
  Copy copy = made != nullptr ? *made : Copy{};
  const auto dropCopy = [&] {
    if (copy.fd >= 0) ::close(copy.fd);
    if (!copy.path.empty()) ::unlink(copy.path.c_str());
  };
  bool readable = true;
  int fd = ::open(target.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) {
    readable = false;
    fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
  }
  if (fd < 0) {
    const int error = errno;
    dropCopy();
    return fail(whyNot, error);
  }
  const auto abandon = [&](int error) {
    ::close(fd);
    dropCopy();
    return fail(whyNot, error);
  };
  struct stat old {};
  if (::fstat(fd, &old) != 0) return abandon(errno);
  if (copy.fd < 0 && !makeCopy(target, content, copy, whyNot)) {
    ::close(fd);
    return false;
  }
  // What was appended since the content was made joins the copy, so that
  // the copy is the whole new version.
  off_t seen = old.st_size;
  if (readable) {
    const off_t from = std::min<off_t>(madeFrom, old.st_size);
    const off_t end = copyBytes(fd, from, copy.fd, copy.length);
    if (end < 0) return abandon(errno);
    copy.length += end - from;
    seen = std::max(end, old.st_size);
  }
  if (::fsync(copy.fd) != 0) return abandon(errno);
  if (beforeRewrite &&
      !beforeRewrite(copy.fd, FileStamp{static_cast<std::uint64_t>(old.st_dev),
                                        static_cast<std::uint64_t>(old.st_ino),
                                        static_cast<std::int64_t>(old.st_size), 0}))
    return abandon(ENOMEM);
  const off_t length = copy.length;
  {
    // From the first change to the file (its new length) until it is whole.
    const SignalDeferral deferral;
    if (length > seen) {
      if (const int error = reserve(fd, seen, length); error != 0) {
        // Whatever part of the room was taken goes back.
        if (::ftruncate(fd, seen) != 0) {
        }
        return abandon(error);
      }
    }
    const bool copied = copyBytes(copy.fd, 0, fd, 0, length) == length;
    const off_t end =
        copied && readable ? keepAppended(fd, std::max(seen, length), length) : length;
    if (!copied || ::ftruncate(fd, end) != 0 || ::fsync(fd) != 0) {
      const int error = errno;
      ::close(fd);
      ::close(copy.fd);
      if (whyNot != nullptr)
        *whyNot = std::string(std::strerror(error)) + "; the new content is kept in " +
                  copy.path;
      return false;
    }
    // Writing takes the set-user-ID and set-group-ID bits off a file that
    // is not the superuser's to write: they go back as far as allowed.
    struct stat now {};
    if (::fstat(fd, &now) == 0 && (now.st_mode & 07777) != (old.st_mode & 07777)) {
      [[maybe_unused]] const int ignored = ::fchmod(fd, old.st_mode & 07777);
    }
    const bool closed = ::close(fd) == 0;
    const int error = errno;
    dropCopy();
    if (!closed) return fail(whyNot, error);
  }
  return true;
}

enum class Replaced { kDone, kFailed, kWriteInPlace, kWriteInPlaceFromCopy };

// Writes the parts to a new file beside target and renames it over target.
// old is the file there now, or null when there is none. kWriteInPlace when
// the folder takes no new file, or the new one could not be made like the
// old; kWriteInPlaceFromCopy, with the new file in made, when target grew
// or was opened for writing meanwhile.
Replaced replace(const std::string& target, const struct stat* old,
                 const Content& content, bool lookForWriters, Copy& made,
                 std::string* whyNot) {
  const std::string folder = folderOf(target);
  const std::string base = target.substr(target.rfind('/') + 1);
  std::string temp;
  const int fd = makeTempFile(folder, base, 0666, temp);
  if (fd < 0) {
    if (old != nullptr && isAccessError(errno)) return Replaced::kWriteInPlace;
    fail(whyNot, errno);
    return Replaced::kFailed;
  }
  const auto abandon = [&](int error, bool closed = false) {
    if (!closed) ::close(fd);
    ::unlink(temp.c_str());
    if (error == 0) return Replaced::kWriteInPlace;
    fail(whyNot, error);
    return Replaced::kFailed;
  };
  // A new file that could not have the old one's owner, group or
  // attributes would change them: the old file is rewritten instead.
  if (old != nullptr) {
    if (::fchown(fd, old->st_uid, old->st_gid) != 0) return abandon(0);
    if (!copyAttributes(target, fd)) return abandon(0);
  }
  if (!writeAll(fd, content, true)) return abandon(errno);
  // The mode after the bytes: writing takes the set-user-ID and
  // set-group-ID bits off a file.
  if (old != nullptr && ::fchmod(fd, old->st_mode & 07777) != 0) return abandon(errno);
  if (::fsync(fd) != 0) return abandon(errno);
  if (old != nullptr) {
    // A client may have appended to the file, opened it or put another one
    // under its name while this one was written.
    struct stat now {};
    if (::stat(target.c_str(), &now) == 0) {
      if (now.st_dev != old->st_dev || now.st_ino != old->st_ino) {
        ::close(fd);
        ::unlink(temp.c_str());
        if (whyNot != nullptr) *whyNot = kReplacedFile;
        return Replaced::kFailed;
      }
      if (now.st_size != old->st_size || now.st_mtim.tv_sec != old->st_mtim.tv_sec ||
          now.st_mtim.tv_nsec != old->st_mtim.tv_nsec ||
          (lookForWriters && otherProcessWrites(now.st_dev, now.st_ino))) {
        struct stat written {};
        ::fstat(fd, &written);
        made = Copy{temp, fd, written.st_size};
        return Replaced::kWriteInPlaceFromCopy;
      }
    }
  }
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

bool writeContent(const std::string& path, const Content& content, std::string* whyNot,
                  const WriteOptions& options) {
  if (path.empty()) return fail(whyNot, ENOENT);
  std::string target = path;
  struct stat old {};
  const bool exists = ::stat(path.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) return fail(whyNot, errno);
  if (exists && !S_ISREG(old.st_mode)) {
    if (S_ISDIR(old.st_mode)) return fail(whyNot, EISDIR);
    if (options.regularOnly) {
      if (whyNot != nullptr) *whyNot = kNotRegularTarget;
      return false;
    }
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
  off_t madeFrom = exists ? old.st_size : 0;
  bool changedSinceRead = false;
  if (exists) {
    // The rename would replace a file that the user may not write.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
      return fail(whyNot, errno);
    if (options.readStamp) {
      if (static_cast<std::uint64_t>(old.st_dev) != options.readStamp->device ||
          static_cast<std::uint64_t>(old.st_ino) != options.readStamp->inode) {
        if (whyNot != nullptr) *whyNot = kReplacedFile;
        return false;
      }
      madeFrom = static_cast<off_t>(options.readStamp->size);
      // Grown since it was read: what was added stays, after the content.
      changedSinceRead = old.st_size != madeFrom ||
                         old.st_mtim.tv_sec * 1'000'000'000 + old.st_mtim.tv_nsec !=
                             options.readStamp->mtimeNs;
    }
    if (options.mode == WriteMode::kInPlace || changedSinceRead || old.st_nlink > 1 ||
        (options.lookForWriters && otherProcessWrites(old.st_dev, old.st_ino)))
      return writeInPlace(target, content, madeFrom, nullptr, whyNot, options.beforeRewrite);
  }
  Copy made;
  switch (replace(target, exists ? &old : nullptr, content, options.lookForWriters, made,
                  whyNot)) {
    case Replaced::kDone:
      return true;
    case Replaced::kFailed:
      return false;
    case Replaced::kWriteInPlace:
      return writeInPlace(target, content, madeFrom, nullptr, whyNot, options.beforeRewrite);
    case Replaced::kWriteInPlaceFromCopy:
      return writeInPlace(target, content, madeFrom, &made, whyNot, options.beforeRewrite);
  }
  return false;
}

}  // namespace

int openScratchFile() {
  for (const std::string& folder : copyFolders()) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
  }
  return -1;
}

bool writeFileAtomically(const std::string& path, std::span<const std::string_view> parts,
                         std::string* whyNot, const WriteOptions& options) {
  return writeContent(path, Content{parts, nullptr, options.progress}, whyNot, options);
}

bool writeFileAtomically(const std::string& path, const ContentProducer& produce,
                         std::string* whyNot, const WriteOptions& options) {
  return writeContent(path, Content{{}, &produce, options.progress}, whyNot, options);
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
