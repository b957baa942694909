// Following a log that a client is still writing: appended bytes are split
// and indexed on the end only, carrying on from the last line.
#include "document/log_follow.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>
#include <tuple>

#include "document/code_page.h"
#include "document/log_document.h"
#include "document/shown_text.h"

namespace kesh {

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';

std::int32_t countOf(const LogLineList& lines) {
  return static_cast<std::int32_t>(
      std::min<std::size_t>(lines.count(), std::numeric_limits<std::int32_t>::max()));
}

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

// The widest line of [first, last) in UTF-8 characters.
std::pair<std::int32_t, std::int32_t> charWidths(const LogLineList& lines,
                                                 std::size_t first, std::size_t last) {
  if (first >= last) return {0, 0};
  if (first == 0 && last == lines.count()) return maxCharWidths(lines);
  const std::uint64_t* starts = lines.starts();
  const std::uint64_t from = starts[first];
  PodArray<char> bytes;
  bytes.append(lines.bytes().data() + from, starts[last] - from);
  PodArray<std::uint64_t> own;
  for (std::size_t i = first; i <= last; ++i) own.push_back(starts[i] - from);
  LogLineList part;
  part.assign(std::move(bytes), std::move(own));
  return maxCharWidths(part);
}

std::pair<std::int32_t, std::int32_t> wider(std::pair<std::int32_t, std::int32_t> a,
                                            std::pair<std::int32_t, std::int32_t> b) {
  return {std::max(a.first, b.first), std::max(a.second, b.second)};
}

// Reads [offset, end) of the file at path, if it is still the file stamp
// names; returns false with errno's reason otherwise.
bool readRange(const std::string& path, const FileStamp& stamp, std::int64_t offset,
               std::string& into, std::string& whyNot) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    whyNot = std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || static_cast<std::uint64_t>(info.st_ino) != stamp.inode ||
      static_cast<std::uint64_t>(info.st_dev) != stamp.device) {
    ::close(fd);
    whyNot = "the file was replaced";
    return false;
  }
  into.resize(static_cast<std::size_t>(stamp.size - offset));
  std::size_t done = 0;
  while (done < into.size()) {
    const ssize_t got = ::pread(fd, into.data() + done, into.size() - done,
                                static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      whyNot = std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  ::close(fd);
  into.resize(done);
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
    closed.totalTimeMs = line_word::timeOf(lines_.word(count - 1));
    follow_.closedState = line_word::stateOf(lines_.word(count - 1));
    // Only when the open line is the widest do the others need measuring.
    if (static_cast<std::int64_t>(open.size()) >= closed.maxRawWidth ||
        static_cast<std::int64_t>(facts.cleanLength) >= closed.maxCleanWidth)
      std::tie(closed.maxCleanWidth, closed.maxRawWidth) =
          byteWidths(lines_, 0, count - 1);
    if (codePage_ == CodePage::kUtf8) {
      const auto openChars =
          static_cast<std::int32_t>(countColumns(open, CodePage::kUtf8));
      if (openChars >= stats_.maxRawWidth || openChars >= stats_.maxCleanWidth)
        follow_.closedCharWidths = charWidths(lines_, 0, count - 1);
    }
  }
  follow_.closedStats = closed;
  follow_.detectedAt = stats_.totalBytes;
  follow_.active = true;
  lines_.reserveForAppends();
  return true;
}

bool LogDocument::followFromEnd(const FileStamp& now) {
  // The bytes before the offset must still end in the last line as loaded,
  // which tells its line break too.
  const std::size_t count = lines_.count();
  const std::string_view lastLine =
      count > 0 ? lines_.line(count - 1) : std::string_view();
  const std::int64_t want = std::min<std::int64_t>(
      follow_.offset, static_cast<std::int64_t>(lastLine.size()) + 2);
  FileStamp upTo = now;
  upTo.size = follow_.offset;
  std::string tail;
  std::string whyNot;
  if (!readRange(logFileName_, upTo, follow_.offset - want, tail, whyNot) ||
      static_cast<std::int64_t>(tail.size()) != want)
    return false;
  const char last = tail.back();
  follow_.pendingCr = last == kCr;
  follow_.lineOpen = last != kCr && last != kLf;
  std::string_view text = tail;
  if (!follow_.lineOpen) text.remove_suffix(text.ends_with("\r\n") ? 2 : 1);
  return count > 0 && text.ends_with(lastLine);
}

void LogDocument::indexAppendedLine(std::string_view line, bool complete) {
  const std::size_t index = lines_.count();
  std::string scratch;
  const LineFacts facts = scanLine(line, scratch);
  if (index == 0) startTimeMs_ = headerTimeMs(line);
  const auto timeBefore = static_cast<std::uint64_t>(follow_.closedStats.totalTimeMs);
  lines_.appendLine(line, index == 0 ? line_word::kFirstLine
                                     : line_word::make(follow_.closedState, timeBefore));
  // The first line's mark counts unless the header says when it came.
  const std::uint64_t delay = index > 0 || startTimeMs_ == 0 ? facts.delayMs : 0u;
  LineIndexStats& target = complete ? follow_.closedStats : stats_;
  if (!complete) stats_ = follow_.closedStats;
  addLineStats(target, line, facts);
  target.totalTimeMs = static_cast<std::int64_t>(timeBefore + delay);
  if (complete && facts.setsState) follow_.closedState = facts.state;
}

void LogDocument::appendBytes(std::string_view bytes, ViewState& view) {
  if (bytes.empty()) return;
  if (follow_.pendingCr && bytes[0] == kLf) bytes.remove_prefix(1);
  follow_.pendingCr = false;
  if (bytes.empty()) return;  // the LF that completes a CR LF adds nothing
  const bool wasEmpty = lines_.count() == 0;
  std::string joined;
  std::string_view text = bytes;
  if (follow_.lineOpen && lines_.count() > 0) {
    joined = lines_.line(lines_.count() - 1);
    joined += bytes;
    text = joined;
    lines_.dropLastLine();
  }
  const std::size_t firstNew = lines_.count();
  std::size_t start = 0;
  for (std::size_t x = 0; x < text.size(); ++x) {
    const char c = text[x];
    if (c != kCr && c != kLf) continue;
    indexAppendedLine(text.substr(start, x - start), true);
    if (c == kCr && x + 1 < text.size() && text[x + 1] == kLf) ++x;
    start = x + 1;
  }
  follow_.lineOpen = start < text.size();
  follow_.pendingCr = text.back() == kCr;
  if (follow_.lineOpen)
    indexAppendedLine(text.substr(start), false);
  else
    stats_ = follow_.closedStats;
  finishAppend(firstNew, wasEmpty, view);
}

void LogDocument::finishAppend(std::size_t firstNew, bool wasEmpty, ViewState& view) {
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
      follow_.closedCharWidths = charWidths(lines_, 0, closedEnd);
      firstNew = closedEnd;
    }
  }
  byteWidths_.reset();
  if (codePage_ == CodePage::kUtf8) {
    byteWidths_.emplace(stats_.maxCleanWidth, stats_.maxRawWidth);
    const std::size_t closedEnd = lines_.count() - (follow_.lineOpen ? 1 : 0);
    follow_.closedCharWidths =
        wider(follow_.closedCharWidths, charWidths(lines_, firstNew, closedEnd));
    const auto widths =
        wider(follow_.closedCharWidths, charWidths(lines_, closedEnd, lines_.count()));
    std::tie(stats_.maxCleanWidth, stats_.maxRawWidth) = widths;
  }
  view.shownLines = countOf(lines_);
  view.maxWidth = view.rawMode ? stats_.maxRawWidth : stats_.maxCleanWidth;
}

FollowChange LogDocument::readAppended(ViewState& view, std::string* whyNot) {
  if (!follow_.active || !diskStamp_) return FollowChange::kNone;
  const std::optional<FileStamp> stamp = readFileStamp(logFileName_);
  if (!stamp) return FollowChange::kGone;
  if (!stamp->sameFile(*diskStamp_) || stamp->size < follow_.offset)
    return FollowChange::kReplaced;
  if (stamp->size == follow_.offset) return FollowChange::kNone;
  std::string bytes;
  std::string reason;
  if (!readRange(logFileName_, *stamp, follow_.offset, bytes, reason)) {
    if (whyNot != nullptr) *whyNot = reason;
    return FollowChange::kReplaced;
  }
  if (bytes.empty()) return FollowChange::kNone;
  appendBytes(bytes, view);
  follow_.offset += static_cast<std::int64_t>(bytes.size());
  diskStamp_ = *stamp;
  diskStamp_->size = follow_.offset;
  return FollowChange::kAppended;
}

}  // namespace kesh
