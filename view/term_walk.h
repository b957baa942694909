// The walk the pane makes along a line in the terminal reading, without Qt:
// marks removed, codes read by readTermLine, the columns left of the view
// hidden, the visible cells handed to a sink in the look of their style.
#pragma once

#include <string>
#include <string_view>

#include "document/palette.h"
#include "document/terminal_codes.h"
#include "view/line_walk.h"

namespace kesh {

// Walks text (a stored line, marks and all) from style, the style the line
// index says it starts in, and draws its visible cells through
// sink.drawStyled. Every row starts from the index, so nothing after the
// right edge is read. scratch holds the stripped text read so far.
void walkTermLine(std::string_view text, const LineWindow& window, const TermStyle& style,
                  const Palette& palette, ChunkSink& sink, std::string& scratch);

}  // namespace kesh
