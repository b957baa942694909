// Following a log on any bytes: the bytes appended in up to three pieces
// give the document a fresh load of the whole gives.
//
// The pieces are appended in memory, the way the follower hands them on
// after reading them; one run in sixteen reads the last piece from the
// file instead, so the reading stays covered without costing every run.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "document/code_page.h"
#include "document/log_document.h"
#include "fuzz/fuzz_support.h"

using namespace kesh;

namespace {

void append(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  fuzz::check(fd >= 0, "the scratch file opens");
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    fuzz::check(n > 0, "the scratch file takes the bytes");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
}

void checkSame(const LogDocument& followed, const LogDocument& fresh) {
  fuzz::check(followed.lineCount() == fresh.lineCount(), "line count");
  fuzz::check(followed.logLines().bytes() == fresh.logLines().bytes(), "lines");
  fuzz::check(followed.dialect() == fresh.dialect(), "reading");
  for (std::size_t i = 0; i < fresh.lineCount(); ++i) {
    // Terminal styles are numbered in the order they were met: the styles
    // must agree, and the times.
    if (fresh.dialect() == Dialect::kAnsi)
      fuzz::check(followed.lineStyle(static_cast<std::int64_t>(i)) ==
                          fresh.lineStyle(static_cast<std::int64_t>(i)) &&
                      followed.lineTime(static_cast<std::int64_t>(i)) ==
                          fresh.lineTime(static_cast<std::int64_t>(i)),
                  "line style and time");
    else
      fuzz::check(followed.logLines().word(i) == fresh.logLines().word(i), "line word");
  }
  fuzz::check(followed.totalBytes() == fresh.totalBytes(), "TotalBytes");
  fuzz::check(followed.rmaBytes() == fresh.rmaBytes(), "RmaBytes");
  fuzz::check(followed.ansiBytes() == fresh.ansiBytes(), "AnsiBytes");
  fuzz::check(followed.totalTimeMs() == fresh.totalTimeMs(), "TotalTimeMs");
  fuzz::check(followed.startTimeMs() == fresh.startTimeMs(), "StartTimeMs");
  fuzz::check(followed.maxRawWidth() == fresh.maxRawWidth(), "MaxRawWidth");
  fuzz::check(followed.maxCleanWidth() == fresh.maxCleanWidth(), "MaxCleanWidth");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first two bytes say where the pieces end; the rest is the log.
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::size_t first = bytes.size() * data[0] / 256;
  const std::size_t second = first + (bytes.size() - first) * data[1] / 256;
  const bool fromFile = ((data[0] ^ data[1]) & 15) == 0;
  // Both read the log in the page the whole of it is detected in; a few
  // bytes of it may tell another.
  const CodePage page = detectCodePage(bytes);
  const Dialect dialect = (data[0] & 1) != 0 ? Dialect::kAnsi : Dialect::kKesh;

  LogDocument fresh;
  fresh.forceCodePage(page);
  fresh.forceDialect(dialect);
  fuzz::check(fresh.loadLog(fuzz::writeScratch(bytes, 1)) == LoadStatus::kLoaded,
              "the whole file loads");

  const std::string& path = fuzz::writeScratch(bytes.substr(0, first));
  LogDocument doc;
  doc.forceCodePage(page);
  doc.forceDialect(dialect);
  fuzz::check(doc.loadLog(path) == LoadStatus::kLoaded, "the first piece loads");
  fuzz::check(doc.startFollowing(), "it can be followed");
  for (const auto& [from, to] :
       {std::pair(first, second), std::pair(second, bytes.size())}) {
    const std::string_view piece = bytes.substr(from, to - from);
    if (fromFile) {
      append(path, piece);
      doc.readAppended();
    } else {
      doc.appendBytes(piece);
    }
  }
  checkSame(doc, fresh);
  return 0;
}
