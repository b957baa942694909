#include "document/log_files.h"

#include <fnmatch.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace kesh {

namespace {

namespace fs = std::filesystem;

std::string joined(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + '/' + name;
}

class FolderWalk {
 public:
  FolderWalk(const std::string& glob, std::vector<LogFileEntry>& files)
      : glob_(glob), byPath_(glob.find('/') != std::string::npos), files_(files) {}

  // The files under folder (named as given), relative giving the path
  // below the folder first given.
  void walk(const std::string& folder, const std::string& relative) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) {
      files_.push_back({folder, error.message()});
      return;
    }
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : entries) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      const std::string path = joined(folder, name);
      const std::string below = relative.empty() ? name : relative + '/' + name;
      const fs::file_status own = fs::symlink_status(path, error);
      if (error) continue;  // gone since it was listed
      if (fs::is_directory(own)) {
        walk(path, below);
        continue;
      }
      // A link is followed to a file, never to a folder; pipes, sockets
      // and devices are no logs (reading a pipe would wait for a writer).
      const fs::file_status target =
          fs::is_symlink(own) ? fs::status(path, error) : own;
      if (error || !fs::is_regular_file(target)) continue;
      if (!matches(name, below)) continue;
      files_.push_back({path, {}});
    }
  }

 private:
  bool matches(const std::string& name, const std::string& below) const {
    if (glob_.empty()) return true;
    return ::fnmatch(glob_.c_str(), (byPath_ ? below : name).c_str(), 0) == 0;
  }

  const std::string& glob_;
  const bool byPath_;
  std::vector<LogFileEntry>& files_;
};

}  // namespace

std::vector<LogFileEntry> listLogFiles(const std::vector<std::string>& paths,
                                       const std::string& glob) {
  std::vector<LogFileEntry> files;
  FolderWalk walk(glob, files);
  for (const std::string& path : paths) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error) {
      files.push_back({path, error.message()});
    } else if (fs::is_directory(status)) {
      walk.walk(path, {});
    } else {
      // A file named on its own is searched whatever its name, as a
      // search tool does; what it is, opening it tells.
      files.push_back({path, {}});
    }
  }
  return files;
}

bool readsAsText(std::uint64_t size, const TextReader& read) {
  // Bell, backspace, tab, the line breaks, form feed and ESC are a log's;
  // the other C0 bytes are not, and a tenth of random bytes are among them.
  // Counted without a branch or a table: the compiler does it 16 bytes at a
  // time.
  std::uint64_t seen = 0;
  std::uint64_t foreign = 0;
  forEachDetectionSlice(size, read, [&](std::string_view slice) {
    seen += slice.size();
    const auto* p = reinterpret_cast<const unsigned char*>(slice.data());
    std::uint32_t count = 0;
    for (std::size_t i = 0; i < slice.size(); ++i) {
      const unsigned char c = p[i];
      count += static_cast<std::uint32_t>((c < 0x07) | ((c > 0x0D) & (c < 0x20) & (c != 0x1B)));
    }
    foreign += count;
  });
  return foreign * 32 <= seen;
}

}  // namespace kesh
