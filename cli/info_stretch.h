// What a stretch of a log's file adds to keshlog-cli info's figures: its
// lines, their bytes and widths, the bytes of their marks and colour codes,
// and the time the marks give. Stretches cut one after another are read side
// by side and their figures joined in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cli/log_pieces.h"
#include "document/line_index.h"

namespace kesh_cli {

struct StretchFigures {
  kesh::LineIndexStats stats;  // all but the time
  std::uint64_t timeMs = 0;    // the delays of its lines, but the log's first
  std::uint32_t firstDelayMs = 0;
  std::int64_t startTimeMs = 0;  // the header's, read from the log's first line
  std::size_t lines = 0;
  std::size_t cleanChars = 0;  // the widest lines in a multi-byte page's characters
  std::size_t rawChars = 0;
  bool lone = false;            // a line ends in a lone CR or LF
  bool unended = false;         // the last line has no line break
  std::uint64_t textBytes = 0;  // what its lines take in the loader's text
  // Now and then where a line starts, for detection to read the text from:
  // the text counted from the stretch's start.
  std::vector<TextMap::Place> places;
};

// The figures of the lines that start in [from, to), read through windows of
// about windowBytes, in a reading. In a single-byte page the lines are told
// from the bytes 64 at a time, and only a line whose codes touch one
// another (in the Kesh reading) or that has any (in the terminal reading)
// is read on its own as the line index reads it; in a multi-byte page
// every line is. baseline keeps to the instructions every x86-64
// processor has (the tests compare the two).
StretchFigures stretchFigures(LogFile& file, std::uint64_t from, std::uint64_t to,
                              std::size_t windowBytes, const LogReading& reading,
                              bool baseline = false);

// The same, every line read on its own as the line index reads it.
StretchFigures stretchFiguresLineByLine(LogFile& file, std::uint64_t from,
                                        std::uint64_t to, std::size_t windowBytes,
                                        const LogReading& reading);

}  // namespace kesh_cli
