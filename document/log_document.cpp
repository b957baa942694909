#include "document/log_document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "document/term_index.h"

#include <algorithm>
#include <new>
#include <utility>

#include "document/clock_format.h"
#include "document/file_write.h"
#include "document/log_reader.h"
#include "document/shown_text.h"
#include "document/strip_lines.h"

namespace kesh {

namespace {

constexpr std::string_view kHeaderStart = "Start logging:";
constexpr std::size_t kHeaderTimeWord = 4;

// The n-th (1-based) word of s, words being separated by runs of the
// delimiter; empty when s has fewer words.
std::string_view nthWord(std::string_view s, std::size_t n, char delimiter) {
  std::size_t i = 0;
  for (std::size_t word = 1;; ++word) {
    while (i < s.size() && s[i] == delimiter) ++i;
    if (i == s.size()) return {};
    std::size_t end = s.find(delimiter, i);
    if (end == std::string_view::npos) end = s.size();
    if (word == n) return s.substr(i, end - i);
    i = end;
  }
}

bool isHeader(std::string_view firstLine) {
  // Only the first bytes of the stripped line matter, but how a sequence is
  // cut can depend on what follows it, so a line with ESC bytes is stripped
  // whole.
  if (firstLine.find(kEsc) == std::string_view::npos)
    return firstLine.starts_with(kHeaderStart);
  return stripCodes(firstLine).starts_with(kHeaderStart);
}

}  // namespace

std::string captionText(std::string_view logFileName, std::int64_t totalTimeMs) {
  std::string caption(kProgramTitle);
  caption += " - ";
  caption += logFileName;
  if (totalTimeMs != 0) {
    caption += " (length ";
    caption += formatLength(totalTimeMs / 1000);
    caption += ')';
  }
  return caption;
}

std::optional<Timing> parseTiming(std::string_view name) {
  if (name == "marks") return Timing::kMarksOnly;
  if (name == "stamps") return Timing::kStampsOnly;
  if (name == "none") return Timing::kNone;
  return std::nullopt;
}

std::string_view timeSourceName(TimeSource source) {
  switch (source) {
    case TimeSource::kMarks:
      return "marks";
    case TimeSource::kStamps:
      return "stamps";
    case TimeSource::kNone:
      break;
  }
  return "none";
}

std::int64_t headerTimeMs(std::string_view firstLine) {
  if (!isHeader(firstLine)) return 0;
  const std::string_view time = nthWord(firstLine, kHeaderTimeWord, ' ');
  const auto hours = parseInteger(nthWord(time, 1, ':'));
  const auto minutes = parseInteger(nthWord(time, 2, ':'));
  if (!hours || !minutes) return 0;
  // "-1:30" or "700:00" is no time of day; taking it would show a negative
  // or wrapped time on every line.
  if (*hours < 0 || *hours > 23 || *minutes < 0 || *minutes > 59) return 0;
  return (std::int64_t{*hours} * 3600 + std::int64_t{*minutes} * 60) * 1000;
}

LoadStatus LogDocument::loadLog(const std::string& path, std::string* whyNot,
                                const ReadOptions& options) {
  LoadedLog log;
  std::string reason;
  // Stamped before reading: what is appended while the file is read makes
  // it count as changed rather than slip by unseen.
  std::optional<FileStamp> stamp = readFileStamp(path);
  ReadOptions readOptions = options;
  readOptions.dialect = forcedDialect_;
  if (const LoadStatus status = readLogFile(path, log, reason, readOptions);
      status != LoadStatus::kLoaded) {
    if (whyNot != nullptr) *whyNot = reason;
    return status;
  }
  lines_ = std::move(log.lines);
  markStartMs_ = lines_.count() > 0 ? headerTimeMs(lines_.line(0)) : 0;
  // The lines were indexed as they were read; what the header says of the
  // first line's mark completes the index.
  stats_ =
      finishLineIndex(log.pieces.data(), log.pieces.size(), lines_.packedWords(), markStartMs_);
  byteWidths_.reset();
  codePage_ = forcedCodePage_ ? *forcedCodePage_ : detectCodePage(lines_.bytes());
  // The lines were indexed in the reading the raw bytes tell; lone line
  // breaks may hide a mark from the sample the whole log is told by.
  dialect_ = log.dialect;
  styles_.clear();
  if (dialect_ == Dialect::kAnsi) {
    finishTermStyles(log.pieces.data(), log.pieces.size(), lines_.packedWords(), styles_);
    noteTermStats();
  }
  if (const Dialect told = detectDialect(lines_.bytes()); !forcedDialect_ && told != dialect_) {
    dialect_ = told;
    stats_ = computeLineIndex(lines_, markStartMs_);
    indexTermStyles();
  }
  countWidths();
  stampForm_ = {};
  stampSample_ = kNotSampled;
  source_ = TimeSource::kNone;  // the words hold the marks' times
  applyTiming();
  logFileName_ = path;
  diskStamp_ = stamp;
  // What was read: bytes appended after the stamp was taken are in the
  // document already.
  if (diskStamp_) diskStamp_->size = log.fileBytes;
  modified_ = false;
  follow_ = {};
  noteEndOfText();
  return LoadStatus::kLoaded;
}

void LogDocument::buildLineIndex() {
  stats_ = computeLineIndex(lines_, markStartMs_);
  indexTermStyles();
  byteWidths_.reset();
  countWidths();
  applyTiming();
}

void LogDocument::setTiming(Timing timing) {
  if (timing == timing_) return;
  timing_ = timing;
  // The marks' times are read again, for a source that takes them back.
  if (lines_.count() > 0) buildLineIndex();
}

TimeSource LogDocument::sourceFor(bool stampsFound) const {
  const bool marks = stats_.rmaBytes > 0;
  switch (timing_) {
    case Timing::kMarksFirst:
      return marks ? TimeSource::kMarks : stampsFound ? TimeSource::kStamps : TimeSource::kNone;
    case Timing::kStampsFirst:
      return stampsFound ? TimeSource::kStamps : marks ? TimeSource::kMarks : TimeSource::kNone;
    case Timing::kMarksOnly:
      return marks ? TimeSource::kMarks : TimeSource::kNone;
    case Timing::kStampsOnly:
      return stampsFound ? TimeSource::kStamps : TimeSource::kNone;
    case Timing::kNone:
      break;
  }
  return TimeSource::kNone;
}

void LogDocument::chooseTimeSource() {
  markTotalMs_ = stats_.totalTimeMs;
  startTimeMs_ = markStartMs_;
  // The stamps are looked for only where they may be used: a log with
  // marks is by default read exactly as its marks say.
  const bool marks = stats_.rmaBytes > 0;
  const bool mayUseStamps = timing_ == Timing::kStampsFirst || timing_ == Timing::kStampsOnly ||
                            (timing_ == Timing::kMarksFirst && !marks);
  // A log no longer than the sample is told again whenever it is timed: a
  // followed log's last line may still grow.
  if (mayUseStamps && (stampSample_ == kNotSampled || stampSample_ <= kStampSampleLines)) {
    stampForm_ = detectStampForm(lines_, dialect_);
    stampSample_ = lines_.count();
  }
  source_ = sourceFor(mayUseStamps && static_cast<bool>(stampForm_));
}

void LogDocument::applyTiming() {
  const TimeSource was = source_;
  chooseTimeSource();
  const bool marks = stats_.rmaBytes > 0;
  if (source_ == TimeSource::kStamps) {
    StampClock clock(stampForm_, dialect_);
    const StampTimes times = writeStampTimes(lines_, 0, clock, &stampClock_);
    stampLine_ = lines_.count() > 0 ? lines_.count() - 1 : 0;
    startTimeMs_ = times.startOfDayMs;
    stats_.totalTimeMs = times.totalMs;
  } else if (source_ == TimeSource::kNone && (marks || was == TimeSource::kStamps)) {
    // The other source's times are taken out of the words.
    StampClock none;
    writeStampTimes(lines_, 0, none);
    stats_.totalTimeMs = 0;
  }
}

std::int64_t LogDocument::markTimeOf(std::size_t lineIndex) {
  if (source_ == TimeSource::kMarks) return lineTime(static_cast<std::int64_t>(lineIndex));
  if (stats_.rmaBytes == 0) return 0;
  // The words hold other times: the marks are read again, once.
  stats_ = computeLineIndex(lines_, markStartMs_);
  indexTermStyles();
  const std::int64_t time = lineTime(static_cast<std::int64_t>(lineIndex));
  byteWidths_.reset();
  countWidths();
  applyTiming();
  return time;
}

void LogDocument::indexTermStyles() {
  styles_.clear();
  if (dialect_ != Dialect::kAnsi) return;
  stats_.ansiBytes = 0;
  stats_.maxCleanWidth = 0;
  kesh::indexTermStyles(lines_, 0, TermStyle{}, styles_, stats_);
  noteTermStats();
}

void LogDocument::noteTermStats() {
  termAnsiBytes_ = stats_.ansiBytes;
  termCleanWidth_ = stats_.maxCleanWidth;
  termAnsiLast_ = lines_.count() > 0
                      ? static_cast<std::int64_t>(termCodeBytes(lines_.line(lines_.count() - 1)))
                      : 0;
}

void LogDocument::indexAppendedStyles(std::size_t firstNew) {
  if (dialect_ != Dialect::kAnsi) return;
  const std::size_t count = lines_.count();
  if (droppedLast_) termAnsiBytes_ -= termAnsiLast_;
  droppedLast_ = false;
  TermStyle start;
  if (firstNew > 0)
    start = lineEffect(lines_.line(firstNew - 1))
                .applyTo(lineStyle(static_cast<std::int64_t>(firstNew) - 1));
  LineIndexStats added;
  kesh::indexTermStyles(lines_, firstNew, start, styles_, added);
  termAnsiBytes_ += added.ansiBytes;
  termCleanWidth_ = std::max(termCleanWidth_, added.maxCleanWidth);
  termAnsiLast_ =
      count > 0 ? static_cast<std::int64_t>(termCodeBytes(lines_.line(count - 1))) : 0;
  stats_.ansiBytes = termAnsiBytes_;
  stats_.maxCleanWidth = termCleanWidth_;
}

void LogDocument::setDialect(Dialect dialect) {
  if (dialect == dialect_) return;
  dialect_ = dialect;
  // The Kesh reading's state bits share the words with the styles' numbers.
  stats_ = computeLineIndex(lines_, markStartMs_);
  indexTermStyles();
  byteWidths_.reset();
  countWidths();
  // The clean text the stamps are read in may differ too.
  stampSample_ = kNotSampled;
  applyTiming();
  if (follow_.active)
    follow_.closedCharWidths = {stats_.maxCleanWidth, stats_.maxRawWidth};
}

TermStyle LogDocument::lineStyle(std::int64_t lineIndex) const {
  if (dialect_ != Dialect::kAnsi || lineIndex < 0 ||
      static_cast<std::uint64_t>(lineIndex) >= lines_.count())
    return {};
  return termLineStyle(lines_, styles_, static_cast<std::size_t>(lineIndex));
}

void LogDocument::setCodePage(CodePage page) {
  if (page == codePage_) return;
  codePage_ = page;
  countWidths();
  // The widths the following goes on from are in the new unit now (with
  // a last line still open counted among them).
  if (follow_.active)
    follow_.closedCharWidths = {stats_.maxCleanWidth, stats_.maxRawWidth};
}

void LogDocument::countWidths() {
  if (!isMultiByte(codePage_)) {
    if (byteWidths_) {
      stats_.maxCleanWidth = byteWidths_->first;
      stats_.maxRawWidth = byteWidths_->second;
    }
    return;
  }
  if (!byteWidths_) byteWidths_.emplace(stats_.maxCleanWidth, stats_.maxRawWidth);
  const std::pair<std::int32_t, std::int32_t> widths = maxCharWidths(lines_, codePage_, dialect_);
  stats_.maxCleanWidth = widths.first;
  stats_.maxRawWidth = widths.second;
}

LinesMoved LogDocument::deleteUp(LineNumber topLine) {
  if (topLine.value <= 1 || lines_.count() == 0) return {};
  const auto gone = std::min<std::size_t>(static_cast<std::size_t>(topLine.value) - 1,
                                          lines_.count() - 1);
  // The time of the line that comes to the top, read before anything goes.
  markStartMs_ += markTimeOf(gone);
  lines_.keepLines(gone, lines_.count());
  stampSample_ = kNotSampled;
  buildLineIndex();
  modified_ = true;
  follow_ = {};
  return {true, static_cast<std::int64_t>(gone),
          static_cast<std::int64_t>(lines_.count())};
}

LinesMoved LogDocument::deleteDown(LineIndex first) {
  if (first.value < 0 || static_cast<std::uint64_t>(first.value) >= lines_.count())
    return {};
  lines_.keepLines(0, static_cast<std::size_t>(first.value));
  stampSample_ = kNotSampled;
  buildLineIndex();
  modified_ = true;
  follow_ = {};
  return {true, 0, static_cast<std::int64_t>(lines_.count())};
}

bool LogDocument::removeRma() {
  if (stats_.rmaBytes == 0) return false;
  // What an edit rewrites must not stay the file's: a file cut short takes
  // even the pages written with it.
  lines_.ownText();
  stripLinesInPlace(lines_, StripKind::kRma);
  stats_.totalBytes -= stats_.rmaBytes;
  stats_.rmaBytes = 0;
  stats_.totalTimeMs = 0;
  markTotalMs_ = 0;
  // Stamps, where the lines carry them, give the times now.
  if (source_ != TimeSource::kNone) applyTiming();
  modified_ = true;
  follow_ = {};
  return true;
}

bool LogDocument::removeAnsi() {
  if (stats_.ansiBytes == 0) return false;
  lines_.ownText();
  stripLinesInPlace(lines_, StripKind::kAnsi, dialect_);
  stampSample_ = kNotSampled;
  buildLineIndex();
  modified_ = true;
  follow_ = {};
  return true;
}

std::optional<SavedFile> LogDocument::writeFile(const std::string& path, bool chosenAnew,
                                                std::string* whyNot,
                                                WorkProgress* progress) const {
  // Text that is the pages of a file written anew since is no longer the
  // log the user sees: it is not written anywhere.
  if (lines_.textFromFile() && rewrittenOnDisk()) {
    if (whyNot != nullptr) *whyNot = kRewrittenLog;
    return std::nullopt;
  }
  const std::string_view bytes = lines_.bytes();
  if (progress != nullptr) progress->total = static_cast<std::int64_t>(bytes.size());
  WriteOptions options;
  // A name chosen anew is written as a new file, whatever took it.
  if (!chosenAnew) options.readStamp = diskStamp_;
  options.regularOnly = true;
  options.progress = progress;
  // The text may be the pages of the very file about to be rewritten in
  // place: it takes them from the whole copy written first, so that it
  // never shows the file half rewritten (or, should the rewrite fail,
  // ruined).
  options.beforeRewrite = [this](int copyFd, const FileStamp&) {
    try {
      lines_.detachText(copyFd);
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  };
  if (!writeFileAtomically(path, std::span(&bytes, 1), whyNot, options)) return std::nullopt;
  // The stamp is of the file as written here: bytes another program has
  // added since (a client still logging) make it count as changed.
  SavedFile saved{path, readFileStamp(path)};
  if (saved.stamp) saved.stamp->size = static_cast<std::int64_t>(bytes.size());
  return saved;
}

void LogDocument::markSaved(SavedFile saved) {
  logFileName_ = std::move(saved.path);
  diskStamp_ = saved.stamp;
  modified_ = false;
  mapSavedText();
  noteEndOfText();
}

void LogDocument::mapSavedText() {
  // The saved file begins with exactly the text: its pages become the
  // text's, and the memory an edit took goes back. Readers (a replay) may
  // be at work: the text stays where it is, with the same bytes.
  const std::size_t size = lines_.bytes().size();
  if (!diskStamp_ || size == 0) return;
  const int fd = ::open(logFileName_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<std::uint64_t>(info.st_dev) == diskStamp_->device &&
      static_cast<std::uint64_t>(info.st_ino) == diskStamp_->inode &&
      static_cast<std::size_t>(info.st_size) >= size)
    lines_.remapText(fd);
  ::close(fd);
}

bool LogDocument::save(std::string* whyNot, WorkProgress* progress) {
  std::optional<SavedFile> saved = writeFile(logFileName_, false, whyNot, progress);
  if (!saved) return false;
  markSaved(std::move(*saved));
  return true;
}

bool LogDocument::saveAs(const std::string& path, std::string* whyNot,
                         WorkProgress* progress) {
  std::optional<SavedFile> saved = writeFile(path, true, whyNot, progress);
  if (!saved) return false;
  markSaved(std::move(*saved));
  return true;
}

bool LogDocument::replacedOnDisk() const {
  if (!diskStamp_) return false;
  const std::optional<FileStamp> now = readFileStamp(logFileName_);
  return now && !now->sameFile(*diskStamp_);
}

bool LogDocument::grewOnDisk() const {
  if (!diskStamp_) return false;
  const std::optional<FileStamp> now = readFileStamp(logFileName_);
  return now && now->sameFile(*diskStamp_) && now->size > diskStamp_->size;
}

bool LogDocument::changedOnDisk() const {
  return diskStamp_ && readFileStamp(logFileName_) != diskStamp_;
}

std::int64_t LogDocument::lineTime(std::int64_t lineIndex) const {
  if (lineIndex < 0 || static_cast<std::uint64_t>(lineIndex) >= lines_.count()) return 0;
  return line_word::timeOf(lines_.word(static_cast<std::size_t>(lineIndex)));
}

ColorState LogDocument::lineAttr(std::int64_t lineIndex) const {
  if (lineIndex < 0 || static_cast<std::uint64_t>(lineIndex) >= lines_.count())
    return {0, 7};
  return line_word::stateOf(lines_.word(static_cast<std::size_t>(lineIndex)));
}

}  // namespace kesh
