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

// The reasons a write gives beyond the system's own.
// The name leads to another file than the one the content was made from
// (a client started a new log under it): that file is not overwritten.
inline constexpr const char* kReplacedFile = "replaced by another file since it was read";
// The name leads to a device, a pipe or a socket, and only a regular file
// was asked for.
inline constexpr const char* kNotRegularTarget = "not a regular file";

// Told, when a file is about to be rewritten in place, of a file that holds
// the whole new content (copyFd, from its first byte) and of the file to be
// rewritten (its device and inode, and its length then); false stops the
// write before the file is touched (for want of memory).
using RewriteHook = std::function<bool(int copyFd, const FileStamp& target)>;

// How a write goes about its file.
struct WriteOptions {
  WriteMode mode = WriteMode::kReplace;
  // When the content is a new version of the file at path, the stamp of
  // that file as it was read. A name that leads to another file by the
  // time it is written is not written (kReplacedFile); bytes beyond the
  // length read (what a client appended since) are kept after the new
  // content.
  std::optional<FileStamp> readStamp;
  // Refuses a device, a pipe or a socket (kNotRegularTarget) instead of
  // writing into it.
  bool regularOnly = false;
  // Looks for other programs that hold the file open for writing (a client
  // logging into it), which takes a look at every process: off for a file
  // no program keeps open, such as the settings file.
  bool lookForWriters = true;
  // Told of the bytes of the content as they are written.
  WorkProgress* progress = nullptr;
  // Called before a file is rewritten in place, once the new content is
  // whole on disk beside it: what reads the file's pages (a document whose
  // text they are) lets go of them first.
  RewriteHook beforeRewrite;
};

// Content made while it is written, for a file too big to hold whole in
// memory: produce calls put with each piece in turn and returns true once
// all are put. put returns false when the write has failed; produce then
// stops and returns false.
using PieceSink = std::function<bool(std::string_view piece)>;
using ContentProducer = std::function<bool(const PieceSink& put)>;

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
// (set-user-ID and set-group-ID among them, as far as the system lets this
// user keep them) and extended attributes (and with them its access
// control lists) carry over; a new file gets the usual 0666 less the umask.
// A symbolic link is followed and the file it names is replaced. Just
// before the rename the file is looked at again: one that grew or that a
// program opened for writing meanwhile is written in place instead, one
// that was replaced by another file is not written.
//
// The file is written in place instead when mode asks for it, when another
// program holds it open for writing (a client still logging into it, which
// then goes on writing into the new content), when it has several hard
// links (so that every name sees the new content), when no new file can be
// made in its folder, and when its owner, group or extended attributes
// could not be given to a new file. The whole new content is first written
// and flushed to a file beside it (or, in a folder that takes no new file,
// in the user's cache folder), which stays until the file itself is
// rewritten and flushed: a write cut short, even by a power cut, leaves one
// whole version on disk, and the error of a failed one names the copy.
// The space beyond the old length is reserved before an old byte is
// touched, so that a full disk fails first; what a program appends while
// the file is written is kept after the new content; SIGINT, SIGTERM,
// SIGHUP and SIGQUIT wait until the file is whole.
//
// A path that names no regular file (a device, a pipe) is written into as
// it is, a pipe only when a reader is there (never waiting for one), unless
// options.regularOnly refuses it.
//
// Returns false, with the reason in whyNot, when the file was not written.
bool writeFileAtomically(const std::string& path, std::span<const std::string_view> parts,
                         std::string* whyNot = nullptr, const WriteOptions& options = {});

// The same for content made piece by piece; it is never held whole.
bool writeFileAtomically(const std::string& path, const ContentProducer& produce,
                         std::string* whyNot = nullptr, const WriteOptions& options = {});

// The stamp of the file at path (a symbolic link is followed); none when it
// does not exist or cannot be reached.
std::optional<FileStamp> readFileStamp(const std::string& path);

// A new file without a name, for the caller to read and write and close
// (it goes with its last descriptor or mapping), in the user's cache folder
// or else /var/tmp: room on disk for text too big to keep in memory. -1
// when none can be made there.
int openScratchFile();

}  // namespace kesh
