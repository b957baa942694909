// Guessing a log's code page from a sample of its bytes, with the charset
// detector of the uchardet library.
#include <uchardet.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "document/code_page.h"

namespace kesh {

namespace {

// The sample: the start of the log and slices spread over the rest.
constexpr std::size_t kHeadBytes = 64 * 1024;
constexpr std::size_t kSlices = 16;
constexpr std::size_t kSliceBytes = 4 * 1024;

// The detector names no certainty. A few Cyrillic words make it answer
// KOI8-R or CP866 for Windows-1251 ones mostly in capitals (which read as
// common small letters there): on fewer bytes above ASCII than these such
// an answer is too weak to leave Windows-1251 for.
constexpr std::size_t kFewHighBytes = 64;

// A slice from the middle is cut to whole lines, so that no character is
// cut in two at either end: a line break is never part of a character in
// any of the pages.
std::string_view wholeLines(std::string_view slice) {
  const std::size_t first = slice.find('\n');
  const std::size_t last = slice.rfind('\n');
  if (first == std::string_view::npos || first == last) return {};
  return slice.substr(first + 1, last - first);
}

// The reader of a text held whole.
TextReader readerOf(std::string_view bytes) {
  return [bytes](std::uint64_t offset, std::size_t count) {
    return bytes.substr(static_cast<std::size_t>(offset), count);
  };
}

struct DetectorDeleter {
  void operator()(uchardet* detector) const { uchardet_delete(detector); }
};

// The page of a charset the detector names. Anything else, and no answer
// at all (the detector's way of being unsure), is none.
std::optional<CodePage> pageOfCharset(std::string_view name) {
  struct Known {
    std::string_view charset;
    CodePage page;
  };
  static constexpr Known kKnown[] = {
      {"UTF-8", CodePage::kUtf8},
      {"WINDOWS-1251", CodePage::kWindows1251},
      {"KOI8-R", CodePage::kKoi8R},
      {"IBM866", CodePage::kCp866},
      {"GB18030", CodePage::kGb18030},
      {"GBK", CodePage::kGb18030},
      {"GB2312", CodePage::kGb18030},
      {"BIG5", CodePage::kBig5},
      {"ISO-8859-1", CodePage::kWindows1252},
      {"ISO-8859-15", CodePage::kWindows1252},
      {"WINDOWS-1252", CodePage::kWindows1252},
  };
  for (const Known& known : kKnown)
    if (known.charset == name) return known.page;
  return std::nullopt;
}

}  // namespace

void forEachDetectionSlice(std::uint64_t size, const TextReader& read,
                           const std::function<void(std::string_view)>& take) {
  if (size <= kHeadBytes + kSlices * kSliceBytes) {
    take(read(0, static_cast<std::size_t>(size)));
    return;
  }
  // The head, cut at its last line break if it has one.
  const std::string_view head = read(0, kHeadBytes);
  const std::size_t cut = head.rfind('\n');
  take(cut == std::string_view::npos ? head : head.substr(0, cut + 1));
  const std::uint64_t rest = size - kHeadBytes - kSliceBytes;
  for (std::size_t k = 1; k <= kSlices; ++k)
    take(wholeLines(read(kHeadBytes + rest / kSlices * k, kSliceBytes)));
}

void forEachDetectionSlice(std::string_view bytes,
                           const std::function<void(std::string_view)>& take) {
  forEachDetectionSlice(bytes.size(), readerOf(bytes), take);
}

CodePage detectCodePage(std::string_view bytes) {
  return detectCodePage(bytes.size(), readerOf(bytes));
}

CodePage detectCodePage(std::uint64_t size, const TextReader& read) {
  const std::unique_ptr<uchardet, DetectorDeleter> detector(uchardet_new());
  if (!detector) return CodePage::kWindows1251;
  std::size_t high = 0;
  forEachDetectionSlice(size, read, [&](std::string_view slice) {
    // Each slice on a line of its own, so that two never join into one
    // character.
    if (slice.empty()) return;
    for (const char c : slice) high += static_cast<unsigned char>(c) >= 0x80 ? 1 : 0;
    uchardet_handle_data(detector.get(), slice.data(), slice.size());
    uchardet_handle_data(detector.get(), "\n", 1);
  });
  uchardet_data_end(detector.get());
  const char* charset = uchardet_get_charset(detector.get());
  const CodePage page =
      pageOfCharset(charset != nullptr ? charset : "").value_or(CodePage::kWindows1251);
  if ((page == CodePage::kKoi8R || page == CodePage::kCp866) && high < kFewHighBytes)
    return CodePage::kWindows1251;
  return page;
}

}  // namespace kesh
