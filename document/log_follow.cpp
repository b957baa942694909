// Following a log that a client is still writing: appended bytes are split
// and indexed on the end only, carrying on from the last line.
#include "document/log_follow.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <tuple>

#include "document/code_page.h"
#include "document/log_document.h"
#include "document/shown_text.h"

namespace kesh {

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';

// The widest line of [first, last) in bytes, as the index counts them.
std::pair<std::int32_t, std::int32_t> byteWidths(const LogLineList& lines,
                                                 std::size_t first, std::size_t last) {
  LineIndexStats stats;
  std::string scratch;
  for (std::size_t i = first; i < last; ++i) {
    const std::string_view line = lines.line(i);
    addLineStats(stats, line, scanLine(line, scratch));
  }
  return {stats.maxCleanWidth, stats.maxRawWidth};
}

// The widest line of [first, last) in characters of a multi-byte page.
std::pair<std::int32_t, std::int32_t> charWidths(const LogLineList& lines,
                                                 std::size_t first, std::size_t last,
                                                 CodePage page, Dialect dialect) {
  if (first >= last) return {0, 0};
  if (first == 0 && last == lines.count()) return maxCharWidths(lines, page, dialect);
  const std::uint64_t from = lines.start(first);
  PodArray<char> bytes;
  bytes.append(lines.bytes().data() + from, lines.start(last) - from);
  PackedStarts own;
  for (std::size_t i = first; i <= last; ++i) own.push_back(lines.start(i) - from);
  LogLineList part;
  part.assign(std::move(bytes), std::move(own));
  return maxCharWidths(part, page, dialect);
}

std::pair<std::int32_t, std::int32_t> wider(std::pair<std::int32_t, std::int32_t> a,
                                            std::pair<std::int32_t, std::int32_t> b) {
  return {std::max(a.first, b.first), std::max(a.second, b.second)};
}

// Opens the followed file for reading, if it is still the regular file
// stamp names; -1 with the reason otherwise. Never waits: a FIFO put in the
// log's place would block an ordinary open until a writer came.
int openFollowed(const std::string& path, const FileStamp& stamp, std::string& whyNot) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    whyNot = std::strerror(errno);
    return -1;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::uint64_t>(info.st_ino) != stamp.inode ||
      static_cast<std::uint64_t>(info.st_dev) != stamp.device) {
    ::close(fd);
    whyNot = "the file was replaced";
    return -1;
  }
  return fd;
}

// Reads up to size bytes at offset; the count read, or -1 with the reason.
std::int64_t readAt(int fd, std::int64_t offset, char* into, std::size_t size,
                    std::string& whyNot) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(fd, into + done, size - done,
                                static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      whyNot = std::strerror(errno);
      return -1;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<std::int64_t>(done);
}

// Reads [offset, stamp.size) of the file at path, if it is still the file
// stamp names; returns false with the reason otherwise.
bool readRange(const std::string& path, const FileStamp& stamp, std::int64_t offset,
               std::string& into, std::string& whyNot) {
  const int fd = openFollowed(path, stamp, whyNot);
  if (fd < 0) return false;
  into.resize(static_cast<std::size_t>(stamp.size - offset));
  const std::int64_t got = readAt(fd, offset, into.data(), into.size(), whyNot);
  ::close(fd);
  if (got < 0) return false;
  into.resize(static_cast<std::size_t>(got));
  return true;
}

}  // namespace

bool LogDocument::startFollowing() {
  // The file may have grown since it was read (the client goes on
  // writing); what it gained is read as appended.
  if (!diskStamp_) return false;
  const std::optional<FileStamp> now = readFileStamp(logFileName_);
  if (!now || !now->sameFile(*diskStamp_) || now->size < diskStamp_->size) return false;
  follow_ = {};
  follow_.offset = diskStamp_->size;
  if (follow_.offset > 0 && !followFromEnd(*now)) return false;
  LineIndexStats closed = stats_;
  // The index of appended lines goes on from the marks' running time,
  // whatever source the times come from.
  closed.totalTimeMs = markTotalMs_;
  if (byteWidths_) std::tie(closed.maxCleanWidth, closed.maxRawWidth) = *byteWidths_;
  const std::size_t count = lines_.count();
  follow_.closedCharWidths = {stats_.maxCleanWidth, stats_.maxRawWidth};
  if (count == 0) {
    closed = {};
  } else if (!follow_.lineOpen) {
    std::string scratch;
    const LineFacts facts = scanLine(lines_.line(count - 1), scratch);
    follow_.closedState =
        facts.setsState ? facts.state : line_word::stateOf(lines_.word(count - 1));
  } else {
    // The open line is read again when the rest of it comes; the lines
    // above it are what the index goes on from.
    const std::string_view open = lines_.line(count - 1);
    std::string scratch;
    const LineFacts facts = scanLine(open, scratch);
    closed.totalBytes -= static_cast<std::int64_t>(open.size()) + 2;
    closed.rmaBytes -= static_cast<std::int64_t>(facts.rmaBytes);
    closed.ansiBytes -= static_cast<std::int64_t>(facts.ansiBytes);
    closed.totalTimeMs = markTimeOf(count - 1);
    follow_.closedState = line_word::stateOf(lines_.word(count - 1));
    // Only when the open line is the widest do the others need measuring.
    if (static_cast<std::int64_t>(open.size()) >= closed.maxRawWidth ||
        static_cast<std::int64_t>(facts.cleanLength) >= closed.maxCleanWidth)
      std::tie(closed.maxCleanWidth, closed.maxRawWidth) =
          byteWidths(lines_, 0, count - 1);
    if (isMultiByte(codePage_)) {
      const auto openChars = static_cast<std::int32_t>(countColumns(open, codePage_));
      if (openChars >= stats_.maxRawWidth || openChars >= stats_.maxCleanWidth)
        follow_.closedCharWidths = charWidths(lines_, 0, count - 1, codePage_, dialect_);
    }
  }
  follow_.closedStats = closed;
  follow_.detectedAt = stats_.totalBytes;
  follow_.active = true;
  lines_.reserveForAppends();
  return true;
}

bool LogDocument::fileEndsWith(const FileStamp& now, std::string_view lastLine,
                               std::string& tail) const {
  if (lines_.count() == 0 || !diskStamp_) return false;
  const std::int64_t end = diskStamp_->size;
  const std::int64_t want =
      std::min<std::int64_t>(end, static_cast<std::int64_t>(lastLine.size()) + 2);
  FileStamp upTo = now;
  upTo.size = end;
  std::string whyNot;
  if (!readRange(logFileName_, upTo, end - want, tail, whyNot) ||
      static_cast<std::int64_t>(tail.size()) != want || tail.empty())
    return false;
  const char last = tail.back();
  std::string_view text = tail;
  if (last == kCr || last == kLf) text.remove_suffix(text.ends_with("\r\n") ? 2 : 1);
  return text.ends_with(lastLine);
}

bool LogDocument::followFromEnd(const FileStamp& now) {
  // The bytes before the end read must still end in the last line, which
  // tells its break too: as the document holds it when edited, else as it
  // was read (the document's own text may be the file's rewritten pages).
  const std::size_t count = lines_.count();
  std::string tail;
  if (!fileEndsWith(now, modified_ && count > 0 ? lines_.line(count - 1) : endOfText_, tail))
    return false;
  const char last = tail.back();
  follow_.pendingCr = last == kCr;
  follow_.lineOpen = last != kCr && last != kLf;
  return true;
}

bool LogDocument::rewrittenOnDisk() const {
  if (!diskStamp_) return false;
  const std::optional<FileStamp> now = readFileStamp(logFileName_);
  if (!now || !now->sameFile(*diskStamp_)) return false;
  if (now->size < diskStamp_->size) return true;
  if (now->mtimeNs == diskStamp_->mtimeNs || lines_.count() == 0) return false;
  // Written since: appended to, or rewritten.
  std::string tail;
  return !fileEndsWith(*now, endOfText_, tail);
}

void LogDocument::noteEndOfText() {
  // The last line's end is enough to tell a file appended to from one
  // written anew; a line of any length is not kept whole.
  constexpr std::size_t kKept = std::size_t{64} << 10;
  const std::size_t count = lines_.count();
  const std::string_view last = count > 0 ? lines_.line(count - 1) : std::string_view();
  endOfText_.assign(last.substr(last.size() > kKept ? last.size() - kKept : 0));
}

bool LogDocument::finishAppend(std::size_t firstNew, bool wasEmpty) {
  bool wholeIndexed = false;
  // The code page is told again from time to time while the log grows: it
  // reads a sample of bounded size, so every eighth more is cheap enough.
  const std::int64_t size = stats_.totalBytes;
  if (!forcedCodePage_ &&
      (wasEmpty || size - follow_.detectedAt >= follow_.detectedAt / 8)) {
    follow_.detectedAt = size;
    const CodePage page = detectCodePage(lines_.bytes());
    if (page != codePage_) {
      codePage_ = page;
      // The widths of all lines in the new unit; rare, and only early on.
      const std::size_t closedEnd = lines_.count() - (follow_.lineOpen ? 1 : 0);
      follow_.closedCharWidths = charWidths(lines_, 0, closedEnd, codePage_, dialect_);
      firstNew = closedEnd;
    }
  }
  // A log that began empty shows what it is once its first lines come.
  if (!forcedDialect_ && wasEmpty) {
    const Dialect dialect = detectDialect(lines_.bytes());
    if (dialect != dialect_) {
      dialect_ = dialect;
      stats_ = computeLineIndex(lines_, markStartMs_);
      indexTermStyles();
      firstNew = lines_.count();
      stampSample_ = kNotSampled;  // told again in the new reading
      wholeIndexed = true;
    }
  }
  indexAppendedStyles(firstNew);
  byteWidths_.reset();
  if (isMultiByte(codePage_)) {
    byteWidths_.emplace(stats_.maxCleanWidth, stats_.maxRawWidth);
    const std::size_t closedEnd = lines_.count() - (follow_.lineOpen ? 1 : 0);
    follow_.closedCharWidths = wider(follow_.closedCharWidths,
                                     charWidths(lines_, firstNew, closedEnd, codePage_, dialect_));
    const auto widths = wider(follow_.closedCharWidths,
                              charWidths(lines_, closedEnd, lines_.count(), codePage_, dialect_));
    std::tie(stats_.maxCleanWidth, stats_.maxRawWidth) = widths;
  }
  return wholeIndexed;
}

AppendReader::Start LogDocument::appendStart(const FileStamp& stamp) const {
  AppendReader::Start start;
  start.path = logFileName_;
  start.stamp = stamp;
  start.offset = follow_.offset;
  start.pendingCr = follow_.pendingCr;
  const std::size_t count = lines_.count();
  start.lineOpen = follow_.lineOpen && count > 0;
  if (start.lineOpen) start.openLine = lines_.line(count - 1);
  start.closedLines = count - (start.lineOpen ? 1 : 0);
  start.closedStats = follow_.closedStats;
  start.closedState = follow_.closedState;
  start.startTimeMs = markStartMs_;
  return start;
}

bool LogDocument::takeAppended(const AppendedPiece& piece) {
  if (!follow_.active || !diskStamp_ || piece.fromOffset != follow_.offset ||
      !piece.stamp.sameFile(*diskStamp_))
    return false;
  addPiece(piece);
  follow_.offset = piece.toOffset;
  diskStamp_ = piece.stamp;
  diskStamp_->size = follow_.offset;
  noteEndOfText();
  return true;
}

void LogDocument::addPiece(const AppendedPiece& piece) {
  follow_.pendingCr = piece.pendingCr;
  if (piece.lineCount() == 0) return;  // no line closed, none grew
  const bool wasEmpty = lines_.count() == 0;
  droppedLast_ = piece.completesLast && follow_.lineOpen;
  if (droppedLast_) lines_.dropLastLine();
  const std::size_t firstNew = lines_.count();
  try {
    for (std::size_t i = 0; i < piece.lineCount(); ++i)
      lines_.appendLine(piece.line(i), piece.words[i]);
  } catch (const std::bad_alloc&) {
    // The lines that were whole before stay, consistent with their index;
    // what did not fit (and the open line it completed) is not followed.
    lines_.keepLines(0, firstNew);
    follow_ = {};
    buildLineIndex();
    throw;
  }
  follow_.lineOpen = piece.lineOpen;
  follow_.closedStats = piece.closedStats;
  follow_.closedState = piece.closedState;
  stats_ = piece.stats;
  markStartMs_ = piece.startTimeMs;
  const bool wholeIndexed = finishAppend(firstNew, wasEmpty);
  applyTimingToAppended(wholeIndexed ? 0 : firstNew);
}

void LogDocument::applyTimingToAppended(std::size_t firstNew) {
  const TimeSource was = source_;
  const StampForm formWas = stampForm_;
  // A log shorter than the sample has its form told again as it grows.
  chooseTimeSource();
  if (source_ != was || stampForm_ != formWas ||
      (source_ == TimeSource::kStamps && firstNew < stampLine_)) {
    // The words of the lines before hold another source's times.
    source_ = was;
    buildLineIndex();
    if (follow_.active) follow_.closedCharWidths = {stats_.maxCleanWidth, stats_.maxRawWidth};
    return;
  }
  if (source_ == TimeSource::kStamps) {
    StampClock clock = stampClock_;
    for (std::size_t i = stampLine_; i < firstNew; ++i) clock.add(lines_.line(i));
    const StampTimes times = writeStampTimes(lines_, firstNew, clock, &stampClock_);
    stampLine_ = lines_.count() > 0 ? lines_.count() - 1 : 0;
    startTimeMs_ = times.startOfDayMs;
    stats_.totalTimeMs = times.totalMs;
  } else if (source_ == TimeSource::kNone && stats_.rmaBytes > 0) {
    StampClock none;
    writeStampTimes(lines_, firstNew, none);
    stats_.totalTimeMs = 0;
  }
}

void LogDocument::appendBytes(std::string_view bytes) {
  AppendReader reader(appendStart(diskStamp_.value_or(FileStamp{})));
  AppendedPiece piece;
  reader.add(bytes, true, piece);
  addPiece(piece);
}

bool canReadLog(const std::string& path, std::string& whyNot) {
  // Told by its type before it is opened: opening a FIFO, even without
  // waiting, would let a writer waiting for a reader go on into a pipe that
  // is closed again at once.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    whyNot = std::strerror(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    whyNot = S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : kNotRegularFile;
    return false;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    whyNot = std::strerror(errno);
    return false;
  }
  ::close(fd);
  return true;
}

FollowChange LogDocument::lookAtFile(FileStamp& grown) const {
  if (!follow_.active || !diskStamp_) return FollowChange::kNone;
  const std::optional<FileStamp> stamp = readFileStamp(logFileName_);
  if (!stamp) return FollowChange::kGone;
  if (!stamp->sameFile(*diskStamp_) || stamp->size < follow_.offset)
    return FollowChange::kReplaced;
  if (stamp->size == follow_.offset) return FollowChange::kNone;
  grown = *stamp;
  return FollowChange::kAppended;
}

FollowChange LogDocument::readAppended(std::string* whyNot) {
  FileStamp stamp;
  const FollowChange change = lookAtFile(stamp);
  if (change != FollowChange::kAppended) return change;
  const std::int64_t before = follow_.offset;
  AppendReader reader(appendStart(stamp));
  AppendedPiece piece;
  for (;;) {
    std::string reason;
    const AppendReader::Read read = reader.readPiece(kAppendPieceBytes, piece, reason);
    if (read == AppendReader::Read::kFailed) {
      if (whyNot != nullptr) *whyNot = reason;
      if (follow_.offset > before) break;  // the next look tells of it
      return FollowChange::kReplaced;
    }
    takeAppended(piece);
    if (read == AppendReader::Read::kEnd) break;
  }
  return follow_.offset > before ? FollowChange::kAppended : FollowChange::kNone;
}

AppendReader::AppendReader(Start start) : at_(std::move(start)) {
  carriesLast_ = at_.lineOpen;
  docOffset_ = at_.offset;
  tailStart_ = at_.offset;
}

AppendReader::~AppendReader() {
  if (fd_ >= 0) ::close(fd_);
}

AppendReader::Read AppendReader::readPiece(std::size_t maxBytes, AppendedPiece& piece,
                                           std::string& whyNot) {
  if (fd_ < 0) {
    fd_ = openFollowed(at_.path, at_.stamp, whyNot);
    if (fd_ < 0) return Read::kFailed;
  }
  if (buffer_.size() < maxBytes) buffer_.resize(maxBytes);
  const std::int64_t got = readAt(fd_, at_.offset, buffer_.data(), maxBytes, whyNot);
  if (got < 0) return Read::kFailed;
  const bool atEnd = static_cast<std::size_t>(got) < maxBytes;
  add(std::string_view(buffer_.data(), static_cast<std::size_t>(got)), atEnd, piece);
  return atEnd ? Read::kEnd : Read::kPiece;
}

void AppendReader::add(std::string_view bytes, bool atEnd, AppendedPiece& piece) {
  piece.text.clear();
  piece.ends.clear();
  piece.words.clear();
  piece.completesLast = false;
  piece.fromOffset = docOffset_;
  piece.stamp = at_.stamp;
  std::int64_t base = at_.offset;  // the file offset of bytes[0]
  at_.offset += static_cast<std::int64_t>(bytes.size());
  if (!bytes.empty()) {
    if (at_.pendingCr && bytes[0] == kLf) {
      bytes.remove_prefix(1);  // the LF that completes a CR LF adds nothing
      ++base;
      if (!at_.lineOpen) tailStart_ = base;
    }
    at_.pendingCr = !bytes.empty() && bytes.back() == kCr;
  }
  std::size_t start = 0;
  for (std::size_t x = 0; x < bytes.size(); ++x) {
    const char c = bytes[x];
    if (c != kCr && c != kLf) continue;
    const std::string_view line = bytes.substr(start, x - start);
    if (at_.lineOpen) {
      at_.openLine += line;
      indexLine(at_.openLine, true, piece);
      at_.openLine.clear();
      at_.lineOpen = false;
    } else {
      indexLine(line, true, piece);
    }
    if (c == kCr && x + 1 < bytes.size() && bytes[x + 1] == kLf) ++x;
    start = x + 1;
    tailStart_ = base + static_cast<std::int64_t>(start);
  }
  if (start < bytes.size()) {
    if (!at_.lineOpen) at_.openLine.clear();
    at_.openLine += bytes.substr(start);
    at_.lineOpen = true;
    openGrew_ = true;
  }
  const bool emitOpen = atEnd && at_.lineOpen && openGrew_;
  if (emitOpen) {
    indexLine(at_.openLine, false, piece);
    openGrew_ = false;
  }
  // The document after the piece: with the open line when it went out, else
  // up to the last line break (the open line's bytes are read again by the
  // document's next reader, should this one go no further).
  const bool heldBack = at_.lineOpen && !emitOpen;
  piece.lineOpen = emitOpen;
  piece.pendingCr = heldBack ? false : at_.pendingCr;
  piece.toOffset = !heldBack      ? at_.offset
                   : carriesLast_ ? docOffset_  // the document's open line as it was
                                  : tailStart_;
  piece.closedStats = at_.closedStats;
  piece.closedState = at_.closedState;
  if (!emitOpen) piece.stats = at_.closedStats;
  piece.startTimeMs = at_.startTimeMs;
  docOffset_ = piece.toOffset;
}

void AppendReader::indexLine(std::string_view line, bool complete, AppendedPiece& piece) {
  const std::size_t index = at_.closedLines;
  const LineFacts facts = scanLine(line, scratch_);
  if (index == 0) at_.startTimeMs = headerTimeMs(line);
  if (carriesLast_) {
    // The document's last line, completed or grown: it takes that line's place.
    piece.completesLast = true;
    carriesLast_ = false;
  }
  const auto timeBefore = static_cast<std::uint64_t>(at_.closedStats.totalTimeMs);
  piece.text += line;
  piece.ends.push_back(piece.text.size());
  piece.words.push_back(index == 0 ? line_word::kFirstLine
                                   : line_word::make(at_.closedState, timeBefore));
  // The first line's mark counts unless the header says when it came.
  const std::uint64_t delay = index > 0 || at_.startTimeMs == 0 ? facts.delayMs : 0u;
  LineIndexStats& target = complete ? at_.closedStats : piece.stats;
  if (!complete) piece.stats = at_.closedStats;
  addLineStats(target, line, facts);
  target.totalTimeMs = static_cast<std::int64_t>(timeBefore + delay);
  if (complete) {
    if (facts.setsState) at_.closedState = facts.state;
    ++at_.closedLines;
  }
}

}  // namespace kesh
