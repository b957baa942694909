// Following a log that a client is still writing: what the document keeps
// to go on indexing from its last line.
#pragma once

#include <cstdint>
#include <utility>

#include "document/escape_codes.h"
#include "document/line_index.h"

namespace kesh {

// Where a followed log stands after its last complete line.
struct FollowState {
  bool active = false;
  std::int64_t offset = 0;  // bytes of the file taken in
  bool lineOpen = false;    // the last line has no line break yet
  bool pendingCr = false;   // the last byte was a CR: an LF next belongs to it
  // The lines before the open one (all of them when none is open): their
  // statistics, in bytes and, for UTF-8, in characters, and the time and
  // colour state the next line starts with.
  LineIndexStats closedStats;
  std::pair<std::int32_t, std::int32_t> closedCharWidths{0, 0};
  std::uint64_t closedTimeMs = 0;
  ColorState closedState;
  std::int64_t detectedAt = 0;  // the log's size when its code page was told
};

// What a look at the followed file found.
enum class FollowChange {
  kNone,      // nothing new
  kAppended,  // lines were added at the end
  kReplaced,  // the file shrank or is another file: it must be read again
  kGone,      // no file at the path (yet)
};

}  // namespace kesh
