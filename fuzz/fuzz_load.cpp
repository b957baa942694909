// Loading and indexing any bytes: every line, word and statistic must be
// what the literal rules give.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "document/code_page.h"
#include "document/log_document.h"
#include "document/log_reader.h"
#include "fuzz/fuzz_support.h"
#include "support/naive_reference.h"
#include "support/naive_terminal.h"
#include "support/term_style_names.h"

using namespace kesh;

namespace {

// The terminal reading's index: each line starts in the style the stepwise
// reading of the lines above leaves, and its codes take what that reading
// removes.
void checkTerminalReading(const std::string& path, const std::vector<std::string>& lines) {
  LogDocument doc;
  doc.forceDialect(Dialect::kAnsi);
  fuzz::check(doc.loadLog(path) == LoadStatus::kLoaded,
              "a readable file loads as terminal output");
  naive::NaiveStyle style;
  std::int64_t codes = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    fuzz::check(naive::naiveStyleOf(doc.lineStyle(static_cast<std::int64_t>(i))) == style,
                "terminal line style");
    const std::string withoutMarks = naive::naiveStripRma(lines[i]);
    const naive::NaiveTermLine read = naive::naiveTermLine(withoutMarks, style);
    codes += static_cast<std::int64_t>(withoutMarks.size() - read.clean.size());
    style = read.style;
  }
  fuzz::check(doc.ansiBytes() == codes, "terminal ansi bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  LogDocument doc;
  doc.forceDialect(Dialect::kKesh);  // the rules below are the Kesh reading's
  doc.setTiming(Timing::kMarksOnly);  // and the marks' times (no stamps)
  const std::string& path = fuzz::writeScratch(bytes);
  fuzz::check(doc.loadLog(path) == LoadStatus::kLoaded, "a readable file loads");
  // Reading the lines alone splits them the same way.
  LogLineList alone;
  std::string why;
  fuzz::check(readLogLines(path, alone, why) == LoadStatus::kLoaded,
              "the lines read alone");
  fuzz::check(alone.bytes() == doc.logLines().bytes() && alone.count() == doc.lineCount(),
              "the lines read alone are the loaded lines");

  const std::vector<std::string> lines = naive::naiveSplit(bytes);
  const std::int64_t header = naive::naiveHeaderTime(lines);
  const naive::NaiveIndex index = naive::naiveLineIndex(lines, header);
  fuzz::check(doc.lineCount() == lines.size(), "line count");
  std::int64_t total = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    fuzz::check(doc.logLines().line(i) == lines[i], "line text");
    fuzz::check(doc.logLines().word(i) == index.words[i], "line word");
    total += static_cast<std::int64_t>(lines[i].size()) + 2;
    const auto at = static_cast<std::int64_t>(i);
    fuzz::check(doc.lineTime(at) ==
                    static_cast<std::int64_t>(index.words[i] & line_word::kTimeMask),
                "LineTime");
    fuzz::check(doc.lineTime(at) <= index.totalTimeMs,
                "LineTime within the running time");
    const ColorState state = doc.lineAttr(at);
    fuzz::check(state.bold == 0 || state.bold == 1, "LineAttr bold");
    fuzz::check(state.color >= 0 && state.color <= 7, "LineAttr colour");
  }
  fuzz::check(doc.lineTime(static_cast<std::int64_t>(lines.size())) == 0,
              "LineTime past the end");
  fuzz::check(doc.totalBytes() == total && total == index.totalBytes, "TotalBytes");
  fuzz::check(doc.rmaBytes() == index.rmaBytes, "RmaBytes");
  fuzz::check(doc.ansiBytes() == index.ansiBytes, "AnsiBytes");
  fuzz::check(doc.totalTimeMs() == index.totalTimeMs, "TotalTimeMs");
  fuzz::check(doc.startTimeMs() == header, "StartTimeMs");
  if (isMultiByte(doc.codePage())) {
    // Widths in characters: a log detected in a page of several bytes a
    // character (UTF-8, GBK, Big5) counts a column for each.
    const CodePage page = doc.codePage();
    std::int32_t raw = 0;
    std::int32_t clean = 0;
    for (const std::string& line : lines) {
      raw = std::max(raw, static_cast<std::int32_t>(countColumns(line, page)));
      clean = std::max(clean, static_cast<std::int32_t>(
                                  countColumns(naive::naiveShownText(line), page)));
    }
    fuzz::check(doc.maxRawWidth() == raw, "MaxRawWidth in characters");
    fuzz::check(doc.maxCleanWidth() == clean, "MaxCleanWidth in characters");
  } else {
    fuzz::check(doc.maxRawWidth() == index.maxRawWidth, "MaxRawWidth");
    fuzz::check(doc.maxCleanWidth() == index.maxCleanWidth, "MaxCleanWidth");
  }
  // What the strip helpers remove is what the statistics count.
  std::int64_t rma = 0;
  std::int64_t ansi = 0;
  for (const std::string& line : lines) {
    rma += static_cast<std::int64_t>(line.size() - stripRma(line).size());
    ansi += static_cast<std::int64_t>(line.size() - stripAnsi(line).size());
  }
  fuzz::check(doc.rmaBytes() == rma, "RmaBytes against StripRma");
  fuzz::check(doc.ansiBytes() == ansi, "AnsiBytes against StripAnsi");
  checkTerminalReading(path, lines);
  return 0;
}
