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
#include "document/line_numbers.h"
#include "document/log_follow.h"
#include "document/log_lines.h"
#include "document/log_reader.h"
#include "document/terminal_codes.h"
#include "document/time_stamps.h"

namespace kesh {

inline constexpr std::string_view kProgramTitle = "KeshLog v1.0a";

// The window caption for a log: "KeshLog v1.0a - PATH (length hh:mm:ss)",
// with every hour of the length (768:00:04 for 32 days), or without the
// length when the log has no running time.
std::string captionText(std::string_view logFileName, std::int64_t totalTimeMs);

// The time of day, in ms after midnight, that a "Start logging:" first line
// gives: hours and minutes of its 4th word (seconds are ignored); 0 when the
// line is no such header, its time does not read, or it is no time of day
// (hours outside 0-23, minutes outside 0-59).
std::int64_t headerTimeMs(std::string_view firstLine);

// Why a log is not saved: its file was written anew since it was read,
// and the text shown is partly that file's new pages.
inline constexpr const char* kRewrittenLog =
    "its file was written anew since it was read: Reload reads it again";

// Where the lines' times come from: the RMA marks, the time stamps the
// lines carry (time_stamps.h), or nowhere.
enum class TimeSource : std::uint8_t { kNone, kMarks, kStamps };

// What a document is told to take its times from: one source, and the other
// for a log without it (the default takes the marks where there are any),
// one source only, or none.
enum class Timing : std::uint8_t { kMarksFirst, kStampsFirst, kMarksOnly, kStampsOnly, kNone };

// "marks", "stamps", "none": one source only, or none.
std::optional<Timing> parseTiming(std::string_view name);
// The same names for the source in use.
std::string_view timeSourceName(TimeSource source);

// A log written to disk: where, and the file as written there.
struct SavedFile {
  std::string path;
  std::optional<FileStamp> stamp;
};

class LogDocument {
 public:
  // Loads the file at path. On success (kLoaded) the document holds the new
  // log; whatever pointed at lines of the old one (the view's bookmarks) no
  // longer means anything. When the file cannot be opened or read, or the
  // reading was cancelled, returns why (with the reason in words in whyNot,
  // when given) and nothing changes.
  // options: how far to tell the progress, and a limit for a first look
  // at the start of a large log.
  LoadStatus loadLog(const std::string& path, std::string* whyNot = nullptr,
                     const ReadOptions& options = {});

  // The code page the log's bytes are read in. loadLog detects it, unless
  // one is forced; setting it again counts the widths anew (in UTF-8 a
  // column is a character): maxCleanWidth and maxRawWidth change.
  CodePage codePage() const { return codePage_; }
  void setCodePage(CodePage page);
  void forceCodePage(std::optional<CodePage> page) { forcedCodePage_ = page; }
  std::optional<CodePage> forcedCodePage() const { return forcedCodePage_; }

  // How the log's codes are read: as the Kesh client writes them, or as
  // standard terminal output. loadLog detects it (detectDialect) unless one
  // is forced; setting it again indexes the lines anew.
  Dialect dialect() const { return dialect_; }
  void setDialect(Dialect dialect);
  void forceDialect(std::optional<Dialect> dialect) { forcedDialect_ = dialect; }
  std::optional<Dialect> forcedDialect() const { return forcedDialect_; }

  // Where the times come from. Setting it again applies it to the log as
  // loaded (the words' times, startTimeMs and totalTimeMs change); loads,
  // edits and following apply it to what they read. A log with RMA marks
  // gives, by default, exactly what its marks give.
  Timing timing() const { return timing_; }
  void setTiming(Timing timing);
  // The source the times come from now, and the form of the stamps when
  // they are it.
  TimeSource timeSource() const { return source_; }
  const StampForm& stampForm() const { return stampForm_; }

  // In the terminal reading: the style the line starts in (the default
  // outside the log, and in the Kesh reading).
  TermStyle lineStyle(std::int64_t lineIndex) const;
  const TermStyleTable& styles() const { return styles_; }

  // Computes every attribute word and statistic (the widths among them)
  // from the lines.
  void buildLineIndex();

  // Editing. Each tells whether it changed anything, and a change sets
  // Modified.

  // Delete up: the lines above topLine go, so that it becomes line 1. The
  // start time grows by that line's time, so the times of the lines below
  // stay as they were (times from stamps start at the first stamp kept). Every line kept moves up by the lines that went
  // (removedAbove): what pointed at a line that went points at none. The
  // index is rebuilt.
  LinesMoved deleteUp(LineNumber topLine);

  // Delete down: the lines from first to the end go; the lines kept keep
  // their numbers (removedAbove 0), and what pointed beyond the new last
  // line points at none. The index is rebuilt.
  LinesMoved deleteDown(LineIndex first);

  // Every timing mark taken out of every line; totalBytes loses rmaBytes,
  // rmaBytes and totalTimeMs become 0. The words and the other statistics
  // stay: the marks never change a colour, and nothing shows a time once
  // the running time is 0. Stamps the lines carry give the times then, as
  // for any log without marks (unless the timing is marks only or none).
  bool removeRma();

  // Every colour sequence taken out; the index is rebuilt, so every line
  // has the default colour.
  bool removeAnsi();

  // Writes every line, each followed by CR LF, to logFileName, as
  // writeFileAtomically does: replaced only once the new file is whole, or
  // rewritten in place when a client still logs into it, which then goes
  // on writing into the saved file; what was appended to it since it was
  // loaded is kept after the lines. Only a regular file is written, and not
  // one that another file has replaced since it was loaded
  // (kReplacedFile). Clears Modified on success; on failure returns false
  // with the reason in whyNot and keeps Modified as it was.
  bool save(std::string* whyNot = nullptr, WorkProgress* progress = nullptr);

  // The same to a file chosen anew, which Save writes from then on: written
  // as a new file, whatever took that name (the log's own name included, so
  // that a user who chose to overwrite what replaced the log can); on
  // failure the document keeps its file.
  bool saveAs(const std::string& path, std::string* whyNot = nullptr,
              WorkProgress* progress = nullptr);

  // The two halves of save and saveAs, for a worker that may only read the
  // log: writeFile writes it and changes nothing (none on failure, with the
  // reason in whyNot); markSaved then makes path the log's file, written.
  std::optional<SavedFile> writeFile(const std::string& path, bool chosenAnew,
                                     std::string* whyNot = nullptr,
                                     WorkProgress* progress = nullptr) const;
  void markSaved(SavedFile saved);

  // Whether the file at logFileName is another file than the one loaded or
  // last saved (a client started a new log under the name).
  bool replacedOnDisk() const;
  // Whether the file is the one loaded, grown since (a client logging on).
  bool grewOnDisk() const;
  // Whether the file is the one loaded, but no longer holds the log read
  // from it: cut short, or written anew where it was read (not only
  // appended to).
  bool rewrittenOnDisk() const;

  // Whether the file at logFileName is no longer the one loaded or last
  // saved: its length or modification time differ, it was replaced or it
  // is gone. False for a file this document never read or wrote.
  bool changedOnDisk() const;

  // The file that Save writes from now on.
  void setLogFileName(std::string path) {
    if (path != logFileName_) diskStamp_.reset();
    logFileName_ = std::move(path);
  }

  // Following: bytes appended to the file are split and indexed on the end
  // only, exactly as a fresh load of the whole file would index them.
  // What pointed at lines keeps pointing at them; lineCount() and the
  // widths grow.
  //
  // startFollowing takes the file as loaded (or last saved) as the point
  // from which appended bytes are read; false when the document has no file
  // or it changed on disk since (then it must be loaded again first).
  bool startFollowing();
  void stopFollowing() { follow_.active = false; }
  bool following() const { return follow_.active; }
  // Whether the last line, as followed, still waits for its line break.
  bool lastLineOpen() const { return follow_.active && follow_.lineOpen; }

  // What a look at the file finds, without reading it; with kAppended,
  // grown is the file's stamp, for appendStart.
  FollowChange lookAtFile(FileStamp& grown) const;

  // Reads what was appended to the file since the last look, a piece of
  // kAppendPieceBytes at a time.
  FollowChange readAppended(std::string* whyNot = nullptr);
  static constexpr std::size_t kAppendPieceBytes = std::size_t{4} << 20;

  // The same in two halves, for reading on another thread: appendStart
  // gives what an AppendReader goes on from (the file as stamp names it);
  // takeAppended adds a piece it read, and is false, changing nothing, for
  // a piece that no longer fits (the log was read again, edited or no
  // longer followed meanwhile).
  AppendReader::Start appendStart(const FileStamp& stamp) const;
  bool takeAppended(const AppendedPiece& piece);

  // Adds bytes as if they were appended to the loaded file: a line still
  // without its line break is completed by them, a CR at the end of the
  // last bytes is joined by an LF at the start of these.
  void appendBytes(std::string_view bytes);

  // Time at which the line starts, in ms from the start of the log (from
  // the first stamp, with times from stamps); 0 for an index outside the
  // log.
  std::int64_t lineTime(std::int64_t lineIndex) const;

  // Colour state at the start of the line; bold 0, colour 7 outside the log.
  ColorState lineAttr(std::int64_t lineIndex) const;

  // The caption for this document.
  std::string caption() const { return captionText(logFileName_, stats_.totalTimeMs); }

  const std::string& logFileName() const { return logFileName_; }
  const LogLineList& logLines() const { return lines_; }
  std::size_t lineCount() const { return lines_.count(); }
  std::int32_t maxCleanWidth() const { return stats_.maxCleanWidth; }
  std::int32_t maxRawWidth() const { return stats_.maxRawWidth; }
  std::int64_t totalBytes() const { return stats_.totalBytes; }
  std::int64_t rmaBytes() const { return stats_.rmaBytes; }
  std::int64_t ansiBytes() const { return stats_.ansiBytes; }
  bool modified() const { return modified_; }
  // The time of day at which the log starts, in ms after midnight: the
  // header's, or the first stamp's.
  std::int64_t startTimeMs() const { return startTimeMs_; }
  std::int64_t totalTimeMs() const { return stats_.totalTimeMs; }

 private:
  // In UTF-8 the widths count characters; the byte widths of the index are
  // kept for a change back to a single-byte page.
  void countWidths();

  // The terminal reading's part of the index, over the words and
  // statistics the Kesh reading's index made.
  void indexTermStyles();
  // Keeps what following in the terminal reading goes on from.
  void noteTermStats();
  // After lines from firstNew on were appended while following.
  void indexAppendedStyles(std::size_t firstNew);

  std::string logFileName_;
  CodePage codePage_ = CodePage::kWindows1251;
  Dialect dialect_ = Dialect::kKesh;
  std::optional<Dialect> forcedDialect_;
  TermStyleTable styles_;
  // While following in the terminal reading: what the codes of every line
  // and of the last one take, and the widest line in bytes.
  std::int64_t termAnsiBytes_ = 0;
  std::int64_t termAnsiLast_ = 0;
  std::int32_t termCleanWidth_ = 0;
  bool droppedLast_ = false;  // the append replaced the open last line
  std::optional<CodePage> forcedCodePage_;
  std::optional<std::pair<std::int32_t, std::int32_t>> byteWidths_;
  LogLineList lines_;
  LineIndexStats stats_;
  bool modified_ = false;
  std::int64_t startTimeMs_ = 0;
  // Times.
  Timing timing_ = Timing::kMarksFirst;
  TimeSource source_ = TimeSource::kNone;
  // What the marks give: the header's time (moved on by Delete up) and the
  // running time, whatever source is in use.
  std::int64_t markStartMs_ = 0;
  std::int64_t markTotalMs_ = 0;
  StampForm stampForm_;
  // The lines the log had when the form was told; a log no longer than
  // the sample is told again as it grows.
  static constexpr std::size_t kNotSampled = static_cast<std::size_t>(-1);
  std::size_t stampSample_ = kNotSampled;
  // While the times come from stamps: the clock as it stands before the
  // last line (line stampLine_), for the lines following adds.
  StampClock stampClock_;
  std::size_t stampLine_ = 0;
  // The file as it was when loaded or last saved.
  std::optional<FileStamp> diskStamp_;
  FollowState follow_;
  // The end of the last line as read from the file (noteEndOfText).
  std::string endOfText_;

  // After a save: the text becomes the pages of the file it was saved to.
  void mapSavedText();
  // Keeps the end of the last line as the file holds it now (loaded,
  // saved or followed).
  void noteEndOfText();
  // Whether the file (as now) still ends in lastLine where it was read;
  // tail is given the bytes read there.
  bool fileEndsWith(const FileStamp& now, std::string_view lastLine, std::string& tail) const;
  bool followFromEnd(const FileStamp& now);
  void addPiece(const AppendedPiece& piece);
  // After the mark index of the whole log was computed: takes the times
  // from the source the timing gives.
  void applyTiming();
  // Tells the source from the timing and what the log holds (the stamps'
  // form, where they may be used); the words stay.
  void chooseTimeSource();
  // After lines from firstNew on were appended while following.
  void applyTimingToAppended(std::size_t firstNew);
  TimeSource sourceFor(bool stampsFound) const;
  // The time the marks give the line, whatever the source in use.
  std::int64_t markTimeOf(std::size_t lineIndex);
  // Whether the whole log was indexed anew (its reading was told).
  bool finishAppend(std::size_t firstNew, bool wasEmpty);
};

}  // namespace kesh
