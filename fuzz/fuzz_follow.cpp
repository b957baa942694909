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

void Append(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  fuzz::Check(fd >= 0, "the scratch file opens");
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    fuzz::Check(n > 0, "the scratch file takes the bytes");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
}

void CheckSame(const TLogDocument& followed, const TViewState& view,
               const TLogDocument& fresh, const TViewState& freshView) {
  fuzz::Check(followed.LineCount() == fresh.LineCount(), "line count");
  fuzz::Check(followed.LogLines().Bytes() == fresh.LogLines().Bytes(), "lines");
  for (std::size_t i = 0; i < fresh.LineCount(); ++i)
    fuzz::Check(followed.LogLines().Word(i) == fresh.LogLines().Word(i), "line word");
  fuzz::Check(followed.TotalBytes() == fresh.TotalBytes(), "TotalBytes");
  fuzz::Check(followed.RmaBytes() == fresh.RmaBytes(), "RmaBytes");
  fuzz::Check(followed.AnsiBytes() == fresh.AnsiBytes(), "AnsiBytes");
  fuzz::Check(followed.TotalTimeMs() == fresh.TotalTimeMs(), "TotalTimeMs");
  fuzz::Check(followed.StartTimeMs() == fresh.StartTimeMs(), "StartTimeMs");
  fuzz::Check(followed.MaxRawWidth() == fresh.MaxRawWidth(), "MaxRawWidth");
  fuzz::Check(followed.MaxCleanWidth() == fresh.MaxCleanWidth(), "MaxCleanWidth");
  fuzz::Check(view.ShownLines == freshView.ShownLines, "ShownLines");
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
  const CodePage page = DetectCodePage(bytes);

  TLogDocument fresh;
  fresh.ForceCodePage(page);
  TViewState freshView;
  fuzz::Check(fresh.LoadLog(fuzz::WriteScratch(bytes), freshView), "the whole file loads");

  const std::string& path = fuzz::WriteScratch(bytes.substr(0, first));
  TLogDocument doc;
  doc.ForceCodePage(page);
  TViewState view;
  fuzz::Check(doc.LoadLog(path, view), "the first piece loads");
  fuzz::Check(doc.StartFollowing(), "it can be followed");
  for (const auto& [from, to] :
       {std::pair(first, second), std::pair(second, bytes.size())}) {
    const std::string_view piece = bytes.substr(from, to - from);
    if (fromFile) {
      Append(path, piece);
      doc.ReadAppended(view);
    } else {
      doc.AppendBytes(piece, view);
    }
  }
  CheckSame(doc, view, fresh, freshView);
  return 0;
}
