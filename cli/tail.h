// keshlog-cli tail: the end of a log with its colours, and what is appended.
#pragma once

#include <optional>

#include "document/code_page.h"

namespace kesh_cli {

// Runs the command on its arguments (those after "tail").
int tail(int argc, char** argv, std::optional<kesh::CodePage> encoding);

}  // namespace kesh_cli
