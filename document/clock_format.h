#pragma once

#include <cstdint>
#include <string>

namespace kesh {

// Whole seconds as "hh:mm:ss", hours wrapping at 24 (25 hours give 01:00:00).
std::string FormatClock(std::int32_t seconds);

}  // namespace kesh
