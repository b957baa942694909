// The text of the status line.
#pragma once

#include <cstdint>
#include <string>

namespace kesh {

// topLine * 100 / shownLines, rounded to the nearest integer with an exact
// half going to the even neighbour: line 1 of 8 gives 12, 3 of 8 gives 38.
std::int32_t percentThrough(std::int32_t topLine, std::int32_t shownLines);

struct StatusInput {
  std::int32_t topLine = 1;
  std::int32_t shownLines = 0;
  bool playbackActive = false;
  bool playbackPaused = false;
  std::int32_t playbackSpeedPercent = 100;
  std::int64_t totalTimeMs = 0;
  // Time of day, in ms, at which the line in the view's last full row
  // starts: startTimeMs + lineTime of that line.
  std::int64_t lastRowTimeOfDayMs = 0;
};

// " Line 12:250 (5%)", with " Time hh:mm:ss" when the log has a running
// time, or the playback notice while a playback runs. UTF-8.
std::string statusText(const StatusInput& in);

// A replay speed as the status line and the menu show it: "×4", "×1/4".
std::string speedText(std::int32_t percent);

}  // namespace kesh
