#include "document/clock_format.h"

#include <cstdio>

namespace kesh {

namespace {

// Division truncates toward zero; callers pass no negative values (times
// and delays are never below 0).
std::string format(std::int64_t hours, std::int64_t seconds) {
  char text[48];
  std::snprintf(text, sizeof text, "%.2lld:%.2lld:%.2lld", static_cast<long long>(hours),
                static_cast<long long>((seconds % 3600) / 60),
                static_cast<long long>(seconds % 60));
  return text;
}

}  // namespace

std::string formatClock(std::int64_t seconds) {
  return format((seconds / 3600) % 24, seconds);
}

std::string formatLength(std::int64_t seconds) { return format(seconds / 3600, seconds); }

}  // namespace kesh
