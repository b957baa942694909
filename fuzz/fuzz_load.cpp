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

using namespace kesh;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  TLogDocument doc;
  TViewState view;
  const std::string& path = fuzz::WriteScratch(bytes);
  fuzz::Check(doc.LoadLog(path, view), "a readable file loads");
  // Reading the lines alone splits them the same way.
  LogLineList alone;
  std::string why;
  fuzz::Check(ReadLogLines(path, alone, why), "the lines read alone");
  fuzz::Check(alone.Bytes() == doc.LogLines().Bytes() && alone.Count() == doc.LineCount(),
              "the lines read alone are the loaded lines");

  const std::vector<std::string> lines = naive::NaiveSplit(bytes);
  const std::int64_t header = naive::NaiveHeaderTime(lines);
  const naive::NaiveIndex index = naive::NaiveLineIndex(lines, header);
  fuzz::Check(doc.LineCount() == lines.size(), "line count");
  std::int64_t total = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    fuzz::Check(doc.LogLines().Line(i) == lines[i], "line text");
    fuzz::Check(doc.LogLines().Word(i) == index.words[i], "line word");
    total += static_cast<std::int64_t>(lines[i].size()) + 2;
    const auto at = static_cast<std::int64_t>(i);
    fuzz::Check(doc.LineTime(at) ==
                    static_cast<std::int64_t>(index.words[i] & line_word::kTimeMask),
                "LineTime");
    fuzz::Check(doc.LineTime(at) <= index.totalTimeMs,
                "LineTime within the running time");
    const ColorState state = doc.LineAttr(at);
    fuzz::Check(state.bold == 0 || state.bold == 1, "LineAttr bold");
    fuzz::Check(state.color >= 0 && state.color <= 7, "LineAttr colour");
  }
  fuzz::Check(doc.LineTime(static_cast<std::int64_t>(lines.size())) == 0,
              "LineTime past the end");
  fuzz::Check(doc.TotalBytes() == total && total == index.totalBytes, "TotalBytes");
  fuzz::Check(doc.RmaBytes() == index.rmaBytes, "RmaBytes");
  fuzz::Check(doc.AnsiBytes() == index.ansiBytes, "AnsiBytes");
  fuzz::Check(doc.TotalTimeMs() == index.totalTimeMs, "TotalTimeMs");
  fuzz::Check(doc.StartTimeMs() == header, "StartTimeMs");
  if (doc.GetCodePage() == CodePage::kUtf8) {
    // Widths in characters: a log detected as UTF-8 counts a column for each.
    std::int32_t raw = 0;
    std::int32_t clean = 0;
    for (const std::string& line : lines) {
      raw = std::max(raw, static_cast<std::int32_t>(CountColumns(line, CodePage::kUtf8)));
      clean = std::max(clean, static_cast<std::int32_t>(CountColumns(
                                  naive::NaiveShownText(line), CodePage::kUtf8)));
    }
    fuzz::Check(doc.MaxRawWidth() == raw, "MaxRawWidth in characters");
    fuzz::Check(doc.MaxCleanWidth() == clean, "MaxCleanWidth in characters");
  } else {
    fuzz::Check(doc.MaxRawWidth() == index.maxRawWidth, "MaxRawWidth");
    fuzz::Check(doc.MaxCleanWidth() == index.maxCleanWidth, "MaxCleanWidth");
  }
  // What the strip helpers remove is what the statistics count.
  std::int64_t rma = 0;
  std::int64_t ansi = 0;
  for (const std::string& line : lines) {
    rma += static_cast<std::int64_t>(line.size() - StripRma(line).size());
    ansi += static_cast<std::int64_t>(line.size() - StripAnsi(line).size());
  }
  fuzz::Check(doc.RmaBytes() == rma, "RmaBytes against StripRma");
  fuzz::Check(doc.AnsiBytes() == ansi, "AnsiBytes against StripAnsi");
  return 0;
}
