// Makes a folder one that no file can be added to or renamed into, or a file
// one that cannot be written, for the tests of writes that must fail or find
// another way, and undoes it when it goes. For an ordinary user taking away
// the write permission does that; the superuser ignores permissions, so
// there the folder or file is also made immutable, where the file system
// allows it.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace kesh::testing {

// Sets or clears the immutable attribute of a file or folder, which holds
// even against the superuser; false where the file system has none.
inline bool setImmutableFlag(const std::filesystem::path& path, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(const std::filesystem::path& folder) : folder_(folder) {
    ::chmod(folder_.c_str(), 0555);
    if (::geteuid() != 0) {
      active_ = true;
      return;
    }
    active_ = setImmutable(true);
  }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
  ~ReadOnlyFolder() {
    if (::geteuid() == 0 && active_) setImmutable(false);
    ::chmod(folder_.c_str(), 0755);
  }

  // False when the folder could not be made read-only for this user.
  bool active() const { return active_; }

 private:
  bool setImmutable(bool on) { return setImmutableFlag(folder_, on); }

  std::filesystem::path folder_;
  bool active_ = false;
};

class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const std::filesystem::path& file) : file_(file) {
    struct stat st {};
    ::stat(file_.c_str(), &st);
    mode_ = st.st_mode & 07777;
    ::chmod(file_.c_str(), 0444);
    active_ = ::geteuid() != 0 || setImmutable(true);
  }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  ~ReadOnlyFile() {
    if (::geteuid() == 0 && active_) setImmutable(false);
    ::chmod(file_.c_str(), mode_);
  }

  // False when the file could not be made read-only for this user.
  bool active() const { return active_; }

 private:
  bool setImmutable(bool on) { return setImmutableFlag(file_, on); }

  std::filesystem::path file_;
  mode_t mode_ = 0644;
  bool active_ = false;
};

}  // namespace kesh::testing
