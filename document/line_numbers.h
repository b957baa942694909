// How a line is named where it passes from one part to another: by its
// number as the user sees it, from 1, or by its index in the log, from 0.
// Each has its own type, so that one is not taken for the other.
#pragma once

#include <cstdint>

namespace kesh {

// A line's number as the user sees it: 1 for the first line.
struct LineNumber {
  std::int32_t value = 1;
};

// A line's index in the log: 0 for the first line.
struct LineIndex {
  std::int64_t value = 0;
};

// What an edit that takes lines out did to the lines kept, for what points
// at lines (the view's bookmarks) to follow them.
struct LinesMoved {
  bool changed = false;  // false: no line went and nothing moved
  // The lines that went above those kept: each line kept is that many
  // lines higher now.
  std::int64_t removedAbove = 0;
  // The lines kept; a line beyond them went.
  std::int64_t lineCount = 0;
};

}  // namespace kesh
