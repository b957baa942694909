// Reading a log file into lines.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "document/line_index.h"
#include "document/log_lines.h"
#include "document/terminal_codes.h"
#include "document/work_progress.h"

namespace kesh {

// A log as read: its lines, and the line index as far as it can be computed
// before the header is read (finishLineIndex completes it).
struct LoadedLog {
  LogLineList lines;
  Dialect dialect = Dialect::kKesh;  // the reading the index was made in
  std::vector<IndexPiece> pieces;
  std::int64_t fileBytes = 0;  // how much of the file was read
};

// Reads the file at path and splits it into lines. A line ends at CR LF, at a
// lone CR or at a lone LF (LF then CR is two line ends); a line break at the
// very end adds no empty line; every other byte, a 0 included, belongs to
// its line. In the result every line is followed by CR LF. The lines are indexed while
// they are read, when they are still in the cache. A file is read up to the
// size it gives; one that gives none (the kernel's files in /proc) is read
// to its end.
//
// Returns kLoaded, or why not: kCannotRead when the file cannot be opened
// or read, or is not a regular file (kNotRegularFile: a device or a pipe
// may never end); kNoMemory when it does not fit in the memory available;
// kCancelled when the progress asked the reading to stop. whyNot then holds
// the reason in words, for the user. log is left as it was then.
enum class LoadStatus { kLoaded, kCancelled, kNoMemory, kCannotRead };

inline constexpr const char* kNotRegularFile = "not a regular file";
inline constexpr const char* kNotEnoughMemory = "not enough memory";

// How much of the file to read, and where to tell how far the reading got
// (it stops, with kWorkCancelled, when asked to).
struct ReadOptions {
  WorkProgress* progress = nullptr;
  std::size_t limitBytes = std::numeric_limits<std::size_t>::max();
  // The reading of the codes to index in; none tells it from the bytes
  // (detectDialect).
  std::optional<Dialect> dialect = std::nullopt;
};

LoadStatus readLogFile(const std::string& path, LoadedLog& log, std::string& whyNot,
                       const ReadOptions& options = {});

// The same without the line index, for work that needs only the lines (the
// command-line tool's search and rewrites): log.pieces stays empty and every
// word is 0.
// fileBytes, when given, is told how much of the file was read.
LoadStatus readLogLines(const std::string& path, LogLineList& lines, std::string& whyNot,
                        std::int64_t* fileBytes = nullptr);

// Opens path for reading with the checks readLogFile makes: kCannotRead,
// with whyNot, for a file that does not open, a directory and anything but a
// regular file. Else fd is the open file, for the caller to close, and size
// the size it gives (0 for the kernel's files, which are read to their end).
LoadStatus openLogFile(const std::string& path, int& fd, std::uint64_t& size,
                       std::string& whyNot);

// Splits bytes into lines as readLogLines does, for text read a piece at a
// time: a piece that ends after a line break (never between the CR and the
// LF of a pair) gives exactly the lines the whole text has there. The line
// starts are written into startsRoom's memory (the starts of the piece
// before, say, taken back with LogLineList::release).
void splitLogLines(PodArray<char>&& bytes, LogLineList& lines,
                   PackedStarts&& startsRoom = {});

// What to tell the user when path could not be read (status) for the reason
// whyNot: "Not enough memory to open PATH" or "cannot open PATH: WHY".
std::string openFailureMessage(const std::string& path, LoadStatus status,
                               const std::string& whyNot);

}  // namespace kesh
