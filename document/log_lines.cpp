#include "document/log_lines.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "document/file_write.h"

namespace kesh {

namespace {

// Writes the bytes into a new scratch file; -1 when none can be made or
// written.
int scratchCopy(std::string_view bytes) {
  const int fd = openScratchFile();
  if (fd < 0) return -1;
  for (std::size_t done = 0; done < bytes.size();) {
    const std::size_t round = std::min<std::size_t>(bytes.size() - done, std::size_t{8} << 20);
    const ssize_t n = ::write(fd, bytes.data() + done, round);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return -1;
    }
    done += static_cast<std::size_t>(n);
  }
  return fd;
}

}  // namespace

void LogLineList::ownText() {
  if (!bytes_.fileBacked()) return;
  // A scratch file of the program's own, mapped so that what is written
  // goes to its pages: the rewritten log takes no memory of its own either.
  if (const int fd = scratchCopy(bytes()); fd >= 0) {
    PodArray<char> own;
    try {
      own.mapFile(fd, bytes_.size(), bytes_.capacity(), true);
    } catch (const std::bad_alloc&) {
      ::close(fd);
      own = PodArray<char>();
    }
    if (own.size() == bytes_.size()) {
      ::close(fd);
      bytes_.swap(own);
      return;
    }
  }
  PodArray<char> own;
  own.reserve(bytes_.capacity());
  own.append(bytes_.data(), bytes_.size());
  bytes_.swap(own);
}

}  // namespace kesh
