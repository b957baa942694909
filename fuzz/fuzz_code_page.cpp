// The code pages on any bytes: detection never fails, every page turns the
// bytes into well-formed UTF-8 with one character per column in a
// single-byte page (at most two in a multi-byte one, where a wide character
// takes two cells and a combining mark none), and UTF-8 that was well formed
// to begin with comes back byte for byte.
#include <cstddef>
#include <cstdint>
#include <string>

#include "document/code_page.h"
#include "fuzz/fuzz_support.h"

using namespace kesh;

namespace {

// The characters of well-formed UTF-8, or -1 when it is not.
std::int64_t utf8Characters(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  std::int64_t count = 0;
  while (p < end) {
    const std::size_t length = utf8Length(p, end);
    if (length == 1 && *p >= 0x80) return -1;
    p += length;
    ++count;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const CodePage detected = detectCodePage(bytes);
  fuzz::check(static_cast<std::size_t>(detected) < kAllCodePages.size(),
              "DetectCodePage");
  for (const CodePage page : kAllCodePages) {
    const std::string text = toUtf8(bytes, page);
    const std::int64_t characters = utf8Characters(text);
    fuzz::check(characters >= 0, "ToUtf8 gives well-formed UTF-8");
    const std::size_t columns = countColumns(bytes, page);
    if (isMultiByte(page))
      fuzz::check(static_cast<std::int64_t>(columns) <= 2 * characters,
                  "at most two cells a character");
    else
      fuzz::check(static_cast<std::int64_t>(columns) == characters, "a column a character");
    fuzz::check(bytesOfColumns(bytes, columns, page) == bytes.size(), "BytesOfColumns");
    if (columns > 0)
      fuzz::check(bytesOfColumns(bytes, columns - 1, page) < bytes.size(),
                  "one column fewer takes fewer bytes");
  }
  if (utf8Characters(std::string(bytes)) >= 0)
    fuzz::check(fromUtf8(toUtf8(bytes, CodePage::kUtf8), CodePage::kUtf8) == bytes,
                "UTF-8 round trip");
  return 0;
}
