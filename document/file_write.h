// Writing a file so that a failure never damages what was there before, and
// telling whether a file changed on disk since it was read.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "document/work_progress.h"

namespace kesh {

enum class WriteMode {
  // A new file beside the old one, renamed over it once it is whole.
  kReplace,
  // The old file itself is rewritten (space reserved first), so that a
  // program that holds it open, such as a client still logging into it,
  // goes on writing into the new content.
  kInPlace,
};

// Makes parts, one after another, the whole content of the file at path.
//
// The write decides as the system would for the user who runs it: a file
// this user may not write is not touched (the reason is EACCES, or EROFS on
// a read-only file system); the superuser keeps the superuser's rights.
//
// Replacing: the parts go to a new file beside the old one, which is
// flushed to disk and only then renamed over path: when anything fails (a
// full disk, a missing folder) the file at path is left exactly as it was
// and the new one is removed. The old file's owner, group, permission bits
// and extended attributes (and with them its access control lists) carry
// over; a new file gets the usual 0666 less the umask. A symbolic link is
// followed and the file it names is replaced.
//
// The file is written in place instead when mode asks for it, when it has
// several hard links (so that every name sees the new content), when no new
// file can be made in its folder, and when its owner, group or extended
// attributes could not be given to a new file. The space beyond the old
// length is reserved first, so that a full disk fails before an old byte is
// touched; what a program appends to the file while it is being written is
// kept after the new content. A path that names no regular file (a device,
// a pipe) is written in place.
//
// Returns false, with the system's reason in whyNot, when the file was not
// written.
// progress, when given, is told of the bytes as they are written.
bool writeFileAtomically(const std::string& path, std::span<const std::string_view> parts,
                         std::string* whyNot = nullptr,
                         WriteMode mode = WriteMode::kReplace,
                         WorkProgress* progress = nullptr);

// Content made while it is written, for a file too big to hold whole in
// memory: produce calls put with each piece in turn and returns true once
// all are put. put returns false when the write has failed; produce then
// stops and returns false.
using PieceSink = std::function<bool(std::string_view piece)>;
using ContentProducer = std::function<bool(const PieceSink& put)>;

// The same as above for content made piece by piece. Replacing (and writing
// to a device or a pipe) holds a piece at a time; writing a regular file in
// place needs the whole length first, so there the pieces are gathered
// before the file is touched.
bool writeFileAtomically(const std::string& path, const ContentProducer& produce,
                         std::string* whyNot = nullptr,
                         WriteMode mode = WriteMode::kReplace,
                         WorkProgress* progress = nullptr);

// What tells one state of a file on disk from another: the file itself
// (device and inode), its length and its modification time.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t mtimeNs = 0;

  bool sameFile(const FileStamp& other) const {
    return device == other.device && inode == other.inode;
  }
  bool operator==(const FileStamp&) const = default;
};

// The stamp of the file at path (a symbolic link is followed); none when it
// does not exist or cannot be reached.
std::optional<FileStamp> readFileStamp(const std::string& path);

}  // namespace kesh
