// The terminal reader against the stepwise reading of the same rules, and
// the effect of a line against reading it from a style; any difference is a
// finding.
#include <cstddef>
#include <cstdint>
#include <string>

#include "document/term_index.h"
#include "document/terminal_codes.h"
#include "fuzz/fuzz_support.h"
#include "support/naive_terminal.h"
#include "support/term_style_names.h"

using namespace kesh;

namespace {

struct StyleSink {
  TermStyle style;
  void text(std::string_view) {}
  void sgr(std::string_view params) { applySgr(params, style); }
  void forward(std::int64_t) {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view s(reinterpret_cast<const char*>(data), size);
  // The first bytes set up the style the line starts in.
  TermStyle start;
  const std::size_t setup = size == 0 ? 0 : data[0] % 16;
  if (setup < size) applySgr(s.substr(1, setup), start);
  const std::string_view line = s.substr(setup < size ? setup + 1 : size);

  const naive::NaiveTermLine expected = naive::naiveTermLine(line, naive::naiveStyleOf(start));
  std::string clean = "x";
  const std::size_t removed = termStripTo(line, clean);
  fuzz::check(clean == "x" + expected.clean, "TermStripTo text");
  fuzz::check(removed == line.size() - expected.clean.size(), "TermStripTo count");
  std::string shown;
  termShownTo(line, shown);
  fuzz::check(shown == expected.shown, "TermShownTo");
  fuzz::check(termShownBlanks(line) ==
                  static_cast<std::int64_t>(expected.shown.size() - expected.clean.size()),
              "TermShownBlanks");
  StyleSink sink{start};
  readTermLine(line, sink);
  fuzz::check(naive::naiveStyleOf(sink.style) == expected.style, "Style after the line");
  // What the index keeps of a line: its effect, whatever style it starts in.
  if (line.find("\x1bp:") == std::string_view::npos)
    fuzz::check(lineEffect(line).applyTo(start) == sink.style, "LineEffect");
  return 0;
}
