// Which other programs hold a file open for writing, as a MUD client holds
// the log it is still writing.
#pragma once

#include <cstdint>

namespace kesh {

// Whether a process other than this one has the file (device and inode)
// open for writing. Looks through every process this user may see (all of
// a user's own programs, every program for the superuser); false where the
// system shows no such list.
bool otherProcessWrites(std::uint64_t device, std::uint64_t inode);

}  // namespace kesh
