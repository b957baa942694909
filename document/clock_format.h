#pragma once

#include <cstdint>
#include <string>

namespace kesh {

// Whole seconds as a time of day, "hh:mm:ss", hours wrapping at 24 (25 hours
// give 01:00:00).
std::string formatClock(std::int64_t seconds);

// Whole seconds as a length, "hh:mm:ss" with every hour counted: 32 days give
// 768:00:00. A length is not a time of day, so its hours do not wrap.
std::string formatLength(std::int64_t seconds);

}  // namespace kesh
