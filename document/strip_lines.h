// Removing timing marks, colour codes or both from every line of a log.
#pragma once

#include "document/log_lines.h"
#include "document/terminal_codes.h"

namespace kesh {

enum class StripKind {
  kRma,    // stripRma: the timing marks
  kAnsi,   // the colour sequences (stripAnsi in the Kesh reading)
  kCodes,  // both
};

// Replaces every line by its stripped text, in place and on every core for
// a big log; the words are left as they were. The buffer shrinks to the new
// size, which is the old one less what the helper removed.
void stripLinesInPlace(LogLineList& lines, StripKind kind,
                       Dialect dialect = Dialect::kKesh);

}  // namespace kesh
