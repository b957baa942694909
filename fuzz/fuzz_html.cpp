// One log line through the HTML conversion, against a step-by-step reading
// of its rules: the codes stripped with cursor-forward gaps kept as blanks,
// '<' and '>' escaped, a speech or damage tag inserted, the failed attacks
// dropped; and in the terminal reading, no ESC left behind.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "export/html_export.h"
#include "fuzz/fuzz_support.h"
#include "support/naive_reference.h"

using namespace kesh;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  std::string out = "before";
  const bool kept = appendHtmlLine(line, out);
  const std::optional<std::string> expected = naive::naiveHtmlLine(line);
  fuzz::check(kept == expected.has_value(), "kept or dropped");
  fuzz::check(out == "before" + (expected ? *expected + "\r\n" : std::string()),
              "converted text");
  // Read as terminal output, the line keeps no byte of its codes.
  std::string terminal;
  appendHtmlLine(line, terminal, Dialect::kAnsi);
  fuzz::check(terminal.find('\x1b') == std::string::npos, "no ESC left");
  return 0;
}
