#include "document/log_document.h"

#include <algorithm>
#include <limits>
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
std::string_view NthWord(std::string_view s, std::size_t n, char delimiter) {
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

bool IsHeader(std::string_view firstLine) {
  // Only the first bytes of the stripped line matter, but how a sequence is
  // cut can depend on what follows it, so a line with ESC bytes is stripped
  // whole.
  if (firstLine.find(kEsc) == std::string_view::npos)
    return firstLine.starts_with(kHeaderStart);
  return StripCodes(firstLine).starts_with(kHeaderStart);
}

}  // namespace

std::string CaptionText(std::string_view logFileName, std::int64_t totalTimeMs) {
  std::string caption(kProgramTitle);
  caption += " - ";
  caption += logFileName;
  if (totalTimeMs != 0) {
    caption += " (length ";
    caption += FormatLength(totalTimeMs / 1000);
    caption += ')';
  }
  return caption;
}

std::int64_t HeaderTimeMs(std::string_view firstLine) {
  if (!IsHeader(firstLine)) return 0;
  const std::string_view time = NthWord(firstLine, kHeaderTimeWord, ' ');
  const auto hours = ParseInteger(NthWord(time, 1, ':'));
  const auto minutes = ParseInteger(NthWord(time, 2, ':'));
  if (!hours || !minutes) return 0;
  // "-1:30" or "700:00" is no time of day; taking it would show a negative
  // or wrapped time on every line.
  if (*hours < 0 || *hours > 23 || *minutes < 0 || *minutes > 59) return 0;
  return (std::int64_t{*hours} * 3600 + std::int64_t{*minutes} * 60) * 1000;
}

bool TLogDocument::LoadLog(const std::string& path, TViewState& view,
                           std::string* whyNot) {
  LoadedLog log;
  std::string reason;
  // Stamped before reading: what is appended while the file is read makes
  // it count as changed rather than slip by unseen.
  std::optional<FileStamp> stamp = ReadFileStamp(path);
  if (!ReadLogFile(path, log, reason)) {
    if (whyNot != nullptr) *whyNot = reason;
    return false;
  }
  lines_ = std::move(log.lines);
  view.ShownLines = static_cast<std::int32_t>(
      std::min<std::size_t>(lines_.Count(), std::numeric_limits<std::int32_t>::max()));
  startTimeMs_ = lines_.Count() > 0 ? HeaderTimeMs(lines_.Line(0)) : 0;
  // The lines were indexed as they were read; what the header says of the
  // first line's mark completes the index.
  stats_ =
      FinishLineIndex(log.pieces.data(), log.pieces.size(), lines_.Words(), startTimeMs_);
  byteWidths_.reset();
  codePage_ = forcedCodePage_ ? *forcedCodePage_ : DetectCodePage(lines_.Bytes());
  CountWidths();
  view.MaxWidth = view.RawMode ? stats_.MaxRawWidth : stats_.MaxCleanWidth;
  logFileName_ = path;
  diskStamp_ = stamp;
  view.Bookmarks.fill(0);
  modified_ = false;
  follow_ = {};
  return true;
}

void TLogDocument::BuildLineIndex(TViewState& view) {
  stats_ = ComputeLineIndex(lines_, startTimeMs_);
  byteWidths_.reset();
  CountWidths();
  view.MaxWidth = view.RawMode ? stats_.MaxRawWidth : stats_.MaxCleanWidth;
}

void TLogDocument::SetCodePage(CodePage page, TViewState& view) {
  if (page == codePage_) return;
  codePage_ = page;
  CountWidths();
  view.MaxWidth = view.RawMode ? stats_.MaxRawWidth : stats_.MaxCleanWidth;
  // The widths the following goes on from are in the new unit now (with
  // a last line still open counted among them).
  if (follow_.active)
    follow_.closedCharWidths = {stats_.MaxCleanWidth, stats_.MaxRawWidth};
}

void TLogDocument::CountWidths() {
  if (codePage_ != CodePage::kUtf8) {
    if (byteWidths_) {
      stats_.MaxCleanWidth = byteWidths_->first;
      stats_.MaxRawWidth = byteWidths_->second;
    }
    return;
  }
  if (!byteWidths_) byteWidths_.emplace(stats_.MaxCleanWidth, stats_.MaxRawWidth);
  const std::pair<std::int32_t, std::int32_t> widths = MaxCharWidths(lines_);
  stats_.MaxCleanWidth = widths.first;
  stats_.MaxRawWidth = widths.second;
}

namespace {

std::int32_t LineCountOf(const LogLineList& lines) {
  return static_cast<std::int32_t>(
      std::min<std::size_t>(lines.Count(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

bool TLogDocument::DeleteUp(std::int32_t topLine, TViewState& view) {
  if (topLine <= 1 || lines_.Count() == 0) return false;
  const auto gone =
      std::min<std::size_t>(static_cast<std::size_t>(topLine) - 1, lines_.Count() - 1);
  // The time of the line that comes to the top, read before anything goes.
  startTimeMs_ += LineTime(static_cast<std::int64_t>(gone));
  lines_.KeepLines(gone, lines_.Count());
  for (std::int32_t& mark : view.Bookmarks)
    mark = static_cast<std::int32_t>(
        std::max<std::int64_t>(0, std::int64_t{mark} - static_cast<std::int64_t>(gone)));
  view.ShownLines = LineCountOf(lines_);
  BuildLineIndex(view);
  modified_ = true;
  follow_ = {};
  return true;
}

bool TLogDocument::DeleteDown(std::int64_t first, TViewState& view) {
  if (first < 0 || static_cast<std::uint64_t>(first) >= lines_.Count()) return false;
  lines_.KeepLines(0, static_cast<std::size_t>(first));
  view.ShownLines = LineCountOf(lines_);
  for (std::int32_t& mark : view.Bookmarks)
    if (mark > view.ShownLines) mark = 0;
  BuildLineIndex(view);
  modified_ = true;
  follow_ = {};
  return true;
}

bool TLogDocument::RemoveRma() {
  if (stats_.RmaBytes == 0) return false;
  StripLinesInPlace(lines_, StripKind::kRma);
  stats_.TotalBytes -= stats_.RmaBytes;
  stats_.RmaBytes = 0;
  stats_.TotalTimeMs = 0;
  modified_ = true;
  follow_ = {};
  return true;
}

bool TLogDocument::RemoveAnsi(TViewState& view) {
  if (stats_.AnsiBytes == 0) return false;
  StripLinesInPlace(lines_, StripKind::kAnsi);
  BuildLineIndex(view);
  modified_ = true;
  follow_ = {};
  return true;
}

bool TLogDocument::Save(std::string* whyNot, WriteMode mode) {
  const std::string_view bytes = lines_.Bytes();
  if (!WriteFileAtomically(logFileName_, std::span(&bytes, 1), whyNot, mode))
    return false;
  // The stamp is of the file as written here: bytes another program has
  // added since (a client still logging) make it count as changed.
  diskStamp_ = ReadFileStamp(logFileName_);
  if (diskStamp_) diskStamp_->size = static_cast<std::int64_t>(bytes.size());
  modified_ = false;
  return true;
}

bool TLogDocument::ChangedOnDisk() const {
  return diskStamp_ && ReadFileStamp(logFileName_) != diskStamp_;
}

std::int64_t TLogDocument::LineTime(std::int64_t lineIndex) const {
  if (lineIndex < 0 || static_cast<std::uint64_t>(lineIndex) >= lines_.Count()) return 0;
  return line_word::TimeOf(lines_.Word(static_cast<std::size_t>(lineIndex)));
}

ColorState TLogDocument::LineAttr(std::int64_t lineIndex) const {
  if (lineIndex < 0 || static_cast<std::uint64_t>(lineIndex) >= lines_.Count())
    return {0, 7};
  return line_word::StateOf(lines_.Word(static_cast<std::size_t>(lineIndex)));
}

}  // namespace kesh
