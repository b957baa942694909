// A line's text as the pane shows it outside raw mode, against the stepwise
// rules: the cursor-forward blanks, their count, and the column each kept
// byte shows at.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "document/escape_codes.h"
#include "document/shown_text.h"
#include "fuzz/fuzz_support.h"
#include "support/naive_reference.h"

using namespace kesh;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const std::string shown = shownText(line);
  fuzz::check(shown == naive::naiveShownText(line), "ShownText");
  const std::string withoutMarks = stripRma(line);
  std::string appended = "x";
  appendShownText(withoutMarks, appended);
  fuzz::check(appended == "x" + shown, "AppendShownText");
  const std::string stripped = stripCodes(line);
  fuzz::check(shownBlanks(withoutMarks) ==
                  static_cast<std::int64_t>(shown.size() - stripped.size()),
              "ShownBlanks");
  // Each kept byte shows at its column; the columns only grow, and the one
  // past the end comes after every blank. Each look-up reads the line, so a
  // long one is sampled at about 64 of its bytes.
  std::int64_t before = 0;
  const std::size_t step = stripped.size() / 64 + 1;
  const std::size_t end = stripped.size() + 1;
  for (std::size_t k = 1;; k = std::min(k + step, end)) {
    const std::int64_t column = shownColumn(line, static_cast<std::int64_t>(k));
    fuzz::check(column > before, "ShownColumn grows");
    before = column;
    if (k <= stripped.size()) {
      fuzz::check(column <= static_cast<std::int64_t>(shown.size()) &&
                      shown[static_cast<std::size_t>(column - 1)] == stripped[k - 1],
                  "ShownColumn finds the byte");
    } else {
      fuzz::check(column == static_cast<std::int64_t>(shown.size()) + 1,
                  "ShownColumn past the end");
      break;
    }
  }
  return 0;
}
