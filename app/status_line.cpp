/*
 * Turns a snapshot of the view and the replay into one line of text: the clock and the speed are
 * formatted first, then a running playback takes the line over from the position and its
 * percentage.
 */
#include "app/status_line.h"

#include <cstdio>

#include "document/clock_format.h"

namespace kesh {

std::int32_t percentThrough(std::int32_t topLine, std::int32_t shownLines) {
  if (shownLines <= 0) return 0;
  const std::int64_t scaled = std::int64_t{topLine} * 100;
  std::int64_t quotient = scaled / shownLines;
  // Twice the rest is compared with the divisor, so no fraction is needed: 3 of 8 gives 37 rest 4,
  // 8 equals 8, and the odd 37 goes up.
  const std::int64_t twiceRest = (scaled % shownLines) * 2;
  if (twiceRest > shownLines || (twiceRest == shownLines && quotient % 2 != 0))
    ++quotient;
  return static_cast<std::int32_t>(quotient);
}

std::string speedText(std::int32_t percent) {
  const std::string times = "\u00D7";  // the multiplication sign
  if (percent >= 100 && percent % 100 == 0) return times + std::to_string(percent / 100);
  // Zero must not reach the modulo. 25 gives ×1/4, while 150 falls through to ×1.50.
  if (percent > 0 && 100 % percent == 0)
    return times + "1/" + std::to_string(100 / percent);
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", percent / 100.0);
  return times + text;
}

std::string statusText(const StatusInput& in) {
  const std::string clock = formatClock(in.lastRowTimeOfDayMs / 1000);
  const std::string speed = speedText(in.playbackSpeedPercent);
  // A paused playback is tested first because it is active as well.
  if (in.playbackActive && in.playbackPaused)
    return " Paused " + speed + " Time " + clock + "  Press Space to go on, Esc to stop";
  if (in.playbackActive)
    return " Playing back " + speed + "... Time " + clock + "  Press Esc to stop";
  char text[96];
  const int percent = percentThrough(in.topLine, in.shownLines);
  if (in.totalTimeMs > 0)
    std::snprintf(text, sizeof text, " Line %d:%d (%d%%) Time %s", in.topLine,
                  in.shownLines, percent, clock.c_str());
  else
    std::snprintf(text, sizeof text, " Line %d:%d (%d%%)", in.topLine, in.shownLines,
                  percent);
  return text;
}

}  // namespace kesh
