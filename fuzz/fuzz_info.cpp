// info's figures of a log read from masks of 64 bytes at a time against
// every line read on its own as the line index reads it, in both readings
// of the codes, whatever the windows and where a stretch is cut; any
// difference is a finding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/info_stretch.h"
#include "cli/log_pieces.h"
#include "fuzz/fuzz_support.h"

namespace {

bool sameFigures(const kesh_cli::StretchFigures& a, const kesh_cli::StretchFigures& b) {
  if (a.places.size() != b.places.size()) return false;
  for (std::size_t i = 0; i < a.places.size(); ++i)
    if (a.places[i].raw != b.places[i].raw || a.places[i].text != b.places[i].text)
      return false;
  return a.stats == b.stats && a.timeMs == b.timeMs && a.firstDelayMs == b.firstDelayMs &&
         a.startTimeMs == b.startTimeMs && a.lines == b.lines && a.lone == b.lone &&
         a.unended == b.unended && a.textBytes == b.textBytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the windows and where the log is cut in two.
  const std::size_t window = 1 + data[0] % 200;
  const std::string_view log(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::uint64_t cut = log.empty() ? 0 : data[1] % (log.size() + 1);
  try {
    kesh_cli::LogFile file(kesh::fuzz::writeScratch(log));
    for (const kesh::Dialect dialect : {kesh::Dialect::kKesh, kesh::Dialect::kAnsi}) {
      kesh_cli::LogReading reading;
      reading.dialect = dialect;
      for (const auto& [from, to] :
           {std::pair<std::uint64_t, std::uint64_t>{0, log.size()}, {0, cut}, {cut, log.size()}}) {
        const kesh_cli::StretchFigures lines =
            kesh_cli::stretchFiguresLineByLine(file, from, to, window, reading);
        kesh::fuzz::check(
            sameFigures(kesh_cli::stretchFigures(file, from, to, window, reading), lines),
            "StretchFigures");
        kesh::fuzz::check(
            sameFigures(kesh_cli::stretchFigures(file, from, to, window, reading, true), lines),
            "StretchFigures baseline");
        kesh::fuzz::check(
            sameFigures(kesh_cli::stretchFigures(file, from, to, 4096, reading), lines),
            "StretchFigures one window");
      }
    }
  } catch (const kesh_cli::ReadFailure&) {
    std::abort();
  }
  return 0;
}
