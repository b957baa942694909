// Following a log that a client is still writing: what the document keeps
// to go on indexing from its last line, and the reader that reads and
// indexes what the client appends, piece by piece, apart from the document.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "document/escape_codes.h"
#include "document/file_write.h"
#include "document/line_index.h"

namespace kesh {

// Where a followed log stands after its last complete line.
struct FollowState {
  bool active = false;
  std::int64_t offset = 0;  // bytes of the file taken in
  bool lineOpen = false;    // the last line has no line break yet
  bool pendingCr = false;   // the last byte was a CR: an LF next belongs to it
  // The lines before the open one (all of them when none is open): their
  // statistics, in bytes and, for UTF-8, in characters, and the time and
  // colour state the next line starts with.
  LineIndexStats closedStats;
  std::pair<std::int32_t, std::int32_t> closedCharWidths{0, 0};
  std::uint64_t closedTimeMs = 0;
  ColorState closedState;
  std::int64_t detectedAt = 0;  // the log's size when its code page was told
};

// What a look at the followed file found.
enum class FollowChange {
  kNone,      // nothing new
  kAppended,  // lines were added at the end
  kReplaced,  // the file shrank or is another file: it must be read again
  kGone,      // no file at the path (yet)
};

// Whether path is a regular file that can be opened for reading (anything
// else is not opened at all); false with the reason otherwise.
bool canReadLog(const std::string& path, std::string& whyNot);

// Lines a followed log gained, split and indexed apart from the document,
// for LogDocument::takeAppended to add on the document's own thread.
struct AppendedPiece {
  std::string text;                  // the lines' bytes, one after another
  std::vector<std::size_t> ends;     // where each line ends in text
  std::vector<std::uint64_t> words;  // each line's attribute word
  // The first line takes the place of the document's last, which was
  // still waiting for its line break.
  bool completesLast = false;
  std::int64_t fromOffset = 0;  // the followed offset the piece goes on from
  std::int64_t toOffset = 0;    // and the one it reaches
  bool lineOpen = false;        // the piece's last line has no line break yet
  bool pendingCr = false;
  LineIndexStats closedStats;  // as FollowState's, after the piece
  ColorState closedState;
  LineIndexStats stats;  // the whole log's, after the piece (widths in bytes)
  std::int64_t startTimeMs = 0;
  FileStamp stamp;  // the file the bytes came from

  std::size_t lineCount() const { return ends.size(); }
  std::string_view line(std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends[i - 1];
    return std::string_view(text).substr(begin, ends[i] - begin);
  }
};

// Reads what was appended to a followed log and indexes it, carrying on
// from where the document stood when it was made (LogDocument::
// appendReader). It holds nothing of the document's, so it may run on a
// thread of its own while the document is read or painted; each piece is
// then handed to the document, in order, on the document's thread.
//
// Complete lines go out a piece at a time; a last line without its line
// break goes out only with the bytes at the end of the file, so that a long
// one is not handed over again and again as it grows.
class AppendReader {
 public:
  struct Start {
    std::string path;
    FileStamp stamp;  // the file being followed
    std::int64_t offset = 0;
    bool lineOpen = false;
    bool pendingCr = false;
    std::string openLine;  // the document's last line while lineOpen
    std::size_t closedLines = 0;
    LineIndexStats closedStats;
    ColorState closedState;
    std::int64_t startTimeMs = 0;
  };
  explicit AppendReader(Start start);
  ~AppendReader();
  AppendReader(const AppendReader&) = delete;
  AppendReader& operator=(const AppendReader&) = delete;

  enum class Read {
    kPiece,   // a piece, and there may be more
    kEnd,     // the last piece, up to the end of the file (maybe empty)
    kFailed,  // the file cannot be read (whyNot says why) or is another one
  };
  // Reads at most maxBytes more of the file into piece (emptied first).
  Read readPiece(std::size_t maxBytes, AppendedPiece& piece, std::string& whyNot);

  // Indexes bytes as if read from the file at the reader's offset; atEnd:
  // they reach the end of the file, so an open last line goes out too.
  void add(std::string_view bytes, bool atEnd, AppendedPiece& piece);

 private:
  void beginPiece(AppendedPiece& piece) const;
  void indexLine(std::string_view line, bool complete, AppendedPiece& piece);
  void finishPiece(AppendedPiece& piece);

  Start at_;
  int fd_ = -1;
  bool carriesLast_ = false;    // openLine is the document's last line
  bool openGrew_ = false;       // openLine has bytes no piece has shown yet
  std::int64_t docOffset_ = 0;  // where the document stands after the last piece
  std::int64_t tailStart_ = 0;  // where openLine starts in the file, when not carried
  std::string buffer_;
  std::string scratch_;
};

}  // namespace kesh
