// What tail and play hand a terminal of a log read as terminal output: the
// colours, and nothing that could move the cursor, scroll, retitle the
// window or otherwise change the terminal that shows it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kesh_cli {

// Appends a line whose marks are already removed to out: its text, each SGR
// sequence written again from its parameters, each cursor-forward as its
// blanks, every other sequence dropped. Returns how many of the bytes
// appended come from the line's bytes before offset cut (a sequence that
// reaches past cut counts after it), so that a line can be written in two
// parts.
std::size_t appendPassedOn(std::string_view withoutMarks, std::string& out,
                           std::size_t cut = std::string_view::npos);

}  // namespace kesh_cli
