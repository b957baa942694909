#include "document/clock_format.h"

#include <cstdio>

namespace kesh {

std::string FormatClock(std::int32_t seconds) {
  // Division truncates toward zero, as the format always has; a negative
  // running time (from negative marks) shows negative fields.
  const int hours = (seconds / 3600) % 24;
  const int minutes = (seconds % 3600) / 60;
  const int secs = seconds % 60;
  char text[40];
  std::snprintf(text, sizeof text, "%.2d:%.2d:%.2d", hours, minutes, secs);
  return text;
}

}  // namespace kesh
