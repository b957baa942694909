// The terminal reading's part of the line index: the style each line starts
// in, as a number in the table of distinct styles, and what the codes take.
#pragma once

#include <cstddef>
#include <cstdint>

#include "document/line_index.h"
#include "document/log_lines.h"
#include "document/terminal_codes.h"

namespace kesh {

// The SGR effect of a whole line (marks removed first): what it does to the
// style it starts in.
SgrEffect lineEffect(std::string_view line);

// The bytes the terminal reading removes from a line, its marks aside.
std::size_t termCodeBytes(std::string_view line);

// Indexes lines [first, count) in the terminal reading: line first starts
// in style start. Sets the style bits of their words (the times stay), adds
// their styles to the table, and in stats adds to ansiBytes the bytes the
// reading removes from these lines (marks aside), and raises maxCleanWidth
// to the widest shown line in bytes. The lines before first keep their
// words. Runs on every core for a big log.
void indexTermStyles(LogLineList& lines, std::size_t first, TermStyle start,
                     TermStyleTable& styles, LineIndexStats& stats);

// The style line index starts in, read from its word; a line whose word
// holds kUnknownStyle is found by reading on from the nearest line before it
// that knows its own.
TermStyle termLineStyle(const LogLineList& lines, const TermStyleTable& styles,
                        std::size_t index);

}  // namespace kesh
