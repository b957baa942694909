// Writing a file so that a failure never damages what was there before.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace kesh {

// Makes parts, one after another, the whole content of the file at path.
// They go to a new file beside it, which is flushed to disk and only then
// renamed over path: when anything fails (no permission, a full disk, a
// missing folder) the file at path is left exactly as it was and the new
// one is removed. An existing file's permission bits (and owner, where
// allowed) carry over; a new one gets the usual 0666 less the umask. A
// symbolic link is followed and the file it names is replaced. A path that
// names no regular file (a device, a pipe) is written in place.
// Returns false, with the system's reason in whyNot, when the file was not
// written.
bool WriteFileAtomically(const std::string& path, std::span<const std::string_view> parts,
                         std::string* whyNot = nullptr);

}  // namespace kesh
