// The loaded log: its lines with their attribute words, the header time,
// the running time and the statistics.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "document/code_page.h"
#include "document/escape_codes.h"
#include "document/file_write.h"
#include "document/line_index.h"
#include "document/log_follow.h"
#include "document/log_lines.h"
#include "document/view_state.h"

namespace kesh {

inline constexpr std::string_view kProgramTitle = "KeshLog v1.0a";

// The window caption for a log: "KeshLog v1.0a - PATH (length hh:mm:ss)",
// with every hour of the length (768:00:04 for 32 days), or without the
// length when the log has no running time.
std::string CaptionText(std::string_view logFileName, std::int64_t totalTimeMs);

// The time of day, in ms after midnight, that a "Start logging:" first line
// gives: hours and minutes of its 4th word (seconds are ignored); 0 when the
// line is no such header, its time does not read, or it is no time of day
// (hours outside 0-23, minutes outside 0-59).
std::int64_t HeaderTimeMs(std::string_view firstLine);

class TLogDocument {
 public:
  // Loads the file at path. On success the document holds the new log,
  // view.ShownLines its line count, view.MaxWidth its width, and the
  // bookmarks are cleared. When the file cannot be opened or read, returns
  // false (with the reason in whyNot, when given) and nothing changes.
  bool LoadLog(const std::string& path, TViewState& view, std::string* whyNot = nullptr);

  // The code page the log's bytes are read in. LoadLog detects it, unless
  // one is forced; setting it again counts the widths anew (in UTF-8 a
  // column is a character) and sets view.MaxWidth.
  CodePage GetCodePage() const { return codePage_; }
  void SetCodePage(CodePage page, TViewState& view);
  void ForceCodePage(std::optional<CodePage> page) { forcedCodePage_ = page; }
  std::optional<CodePage> ForcedCodePage() const { return forcedCodePage_; }

  // Computes every attribute word and statistic from the lines, and sets
  // view.MaxWidth for the view's raw or clean mode.
  void BuildLineIndex(TViewState& view);

  // Editing. Each returns whether it changed anything, and a change sets
  // Modified. view.ShownLines is the line count afterwards.

  // Delete up: the lines above topLine (1-based) go, so that it becomes
  // line 1. The start time grows by that line's time, so the times of the
  // lines below stay as they were; a bookmark keeps pointing at its line,
  // and one above it becomes 0. The index is rebuilt.
  bool DeleteUp(std::int32_t topLine, TViewState& view);

  // Delete down: the lines from the 0-based index first to the end go, and
  // the bookmarks beyond the new last line become 0. The index is rebuilt.
  bool DeleteDown(std::int64_t first, TViewState& view);

  // Every timing mark taken out of every line; TotalBytes loses RmaBytes,
  // RmaBytes and TotalTimeMs become 0. The words and the other statistics
  // stay: the marks never change a colour, and nothing shows a time once
  // the running time is 0.
  bool RemoveRma();

  // Every colour sequence taken out; the index is rebuilt, so every line
  // has the default colour.
  bool RemoveAnsi(TViewState& view);

  // Writes every line, each followed by CR LF, to LogFileName; the old file
  // is replaced only once the new one is whole, or with kInPlace rewritten
  // itself, so that a client still logging into it goes on writing into the
  // saved file. Clears Modified on success; on failure returns false with
  // the system's reason in whyNot and keeps Modified as it was.
  bool Save(std::string* whyNot = nullptr, WriteMode mode = WriteMode::kReplace);

  // Whether the file at LogFileName is no longer the one loaded or last
  // saved: its length or modification time differ, it was replaced or it
  // is gone. False for a file this document never read or wrote.
  bool ChangedOnDisk() const;

  // The file that Save writes from now on.
  void SetLogFileName(std::string path) {
    if (path != logFileName_) diskStamp_.reset();
    logFileName_ = std::move(path);
  }

  // Following: bytes appended to the file are split and indexed on the end
  // only, exactly as a fresh load of the whole file would index them.
  //
  // StartFollowing takes the file as loaded (or last saved) as the point
  // from which appended bytes are read; false when the document has no file
  // or it changed on disk since (then it must be loaded again first).
  bool StartFollowing();
  void StopFollowing() { follow_.active = false; }
  bool Following() const { return follow_.active; }
  // Whether the last line, as followed, still waits for its line break.
  bool LastLineOpen() const { return follow_.active && follow_.lineOpen; }

  // Reads what was appended to the file since the last look.
  FollowChange ReadAppended(TViewState& view, std::string* whyNot = nullptr);

  // Adds bytes as if they were appended to the loaded file: a line still
  // without its line break is completed by them, a CR at the end of the
  // last bytes is joined by an LF at the start of these.
  void AppendBytes(std::string_view bytes, TViewState& view);

  // Time at which the line starts, in ms from the start of the log; 0 for an
  // index outside the log.
  std::int64_t LineTime(std::int64_t lineIndex) const;

  // Colour state at the start of the line; bold 0, colour 7 outside the log.
  ColorState LineAttr(std::int64_t lineIndex) const;

  // The caption for this document.
  std::string Caption() const { return CaptionText(logFileName_, stats_.TotalTimeMs); }

  const std::string& LogFileName() const { return logFileName_; }
  const LogLineList& LogLines() const { return lines_; }
  std::size_t LineCount() const { return lines_.Count(); }
  std::int32_t MaxCleanWidth() const { return stats_.MaxCleanWidth; }
  std::int32_t MaxRawWidth() const { return stats_.MaxRawWidth; }
  std::int64_t TotalBytes() const { return stats_.TotalBytes; }
  std::int64_t RmaBytes() const { return stats_.RmaBytes; }
  std::int64_t AnsiBytes() const { return stats_.AnsiBytes; }
  bool Modified() const { return modified_; }
  std::int64_t StartTimeMs() const { return startTimeMs_; }
  std::int64_t TotalTimeMs() const { return stats_.TotalTimeMs; }

 private:
  // In UTF-8 the widths count characters; the byte widths of the index are
  // kept for a change back to a single-byte page.
  void CountWidths();

  std::string logFileName_;
  CodePage codePage_ = CodePage::kWindows1251;
  std::optional<CodePage> forcedCodePage_;
  std::optional<std::pair<std::int32_t, std::int32_t>> byteWidths_;
  LogLineList lines_;
  LineIndexStats stats_;
  bool modified_ = false;
  std::int64_t startTimeMs_ = 0;
  // The file as it was when loaded or last saved.
  std::optional<FileStamp> diskStamp_;
  FollowState follow_;

  bool FollowFromEnd(const FileStamp& now);
  void IndexAppendedLine(std::string_view line, bool complete);
  void FinishAppend(std::size_t firstNew, bool wasEmpty, TViewState& view);
};

}  // namespace kesh
