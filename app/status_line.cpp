#include "app/status_line.h"

#include <cstdio>

#include "document/clock_format.h"

namespace kesh {

std::int32_t PercentThrough(std::int32_t topLine, std::int32_t shownLines) {
  if (shownLines <= 0) return 0;
  const std::int64_t scaled = std::int64_t{topLine} * 100;
  std::int64_t quotient = scaled / shownLines;
  const std::int64_t twiceRest = (scaled % shownLines) * 2;
  if (twiceRest > shownLines || (twiceRest == shownLines && quotient % 2 != 0))
    ++quotient;
  return static_cast<std::int32_t>(quotient);
}

std::string StatusText(const StatusInput& in) {
  const std::string clock = FormatClock(in.lastRowTimeOfDayMs / 1000);
  if (in.playbackActive)
    return " Playing back... Time " + clock + "  Press any key to abort";
  char text[96];
  const int percent = PercentThrough(in.topLine, in.shownLines);
  if (in.totalTimeMs > 0)
    std::snprintf(text, sizeof text, " Line %d:%d (%d%%) Time %s", in.topLine,
                  in.shownLines, percent, clock.c_str());
  else
    std::snprintf(text, sizeof text, " Line %d:%d (%d%%)", in.topLine, in.shownLines,
                  percent);
  return text;
}

}  // namespace kesh
