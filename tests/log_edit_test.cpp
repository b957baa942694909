// Editing a loaded log (delete up and down, removing marks or colours),
// saving it, and the file writing underneath that must never damage a file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "document/escape_codes.h"
#include "document/file_write.h"
#include "document/log_document.h"
#include "document/log_reader.h"
#include "document/strip_lines.h"
#include "support/naive_reference.h"
#include "support/read_only_folder.h"
#include "support/temp_dir.h"
#include "view/view_state.h"

namespace kesh {
namespace {

namespace fs = std::filesystem;
using testing::folderEntries;
using testing::readFile;
using testing::TempDir;

// Copies each line into a string of its own, so a list taken before an edit still holds the old
// text once the document has changed.
std::vector<std::string> linesOf(const LogDocument& doc) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < doc.lineCount(); ++i)
    lines.emplace_back(doc.logLines().line(i));
  return lines;
}

// Every word and statistic is the one the rules give for the lines as they
// now are, from the document's start time.
void expectIndexFollowsTheLines(const LogDocument& doc, const ViewState& view) {
  const std::vector<std::string> lines = linesOf(doc);
  // The reference index is built from nothing but the current lines and the start time, so a
  // leftover from before an edit shows up as a difference.
  const naive::NaiveIndex index = naive::naiveLineIndex(lines, doc.startTimeMs());
  // A wrong word ends only this helper, at the first one found; the test that called it goes on.
  for (std::size_t i = 0; i < lines.size(); ++i)
    ASSERT_EQ(doc.logLines().word(i), index.words[i]) << "word of line " << i;
  EXPECT_EQ(doc.totalTimeMs(), index.totalTimeMs);
  EXPECT_EQ(doc.totalBytes(), index.totalBytes);
  EXPECT_EQ(doc.rmaBytes(), index.rmaBytes);
  EXPECT_EQ(doc.ansiBytes(), index.ansiBytes);
  EXPECT_EQ(doc.maxCleanWidth(), index.maxCleanWidth);
  // The line count is the view's own copy. After deleteUp or deleteDown it has to be passed on
  // with followLinesMoved before this check.
  EXPECT_EQ(view.shownLines, static_cast<std::int32_t>(lines.size()));
}

// 300 lines after a header at 10:00, line n waiting n ms and coloured.
std::string numberedLog() {
  std::string log = "Start logging: 14.12.2026 10:00:00\r\n";
  for (int n = 2; n <= 300; ++n)
    log += "\x1bp:" + std::to_string(n) + "m\x1b[1;3" + std::to_string(n % 8) + "mline " +
           std::to_string(n) + "\r\n";
  return log;
}

// Gives each test a folder, a document and a view of its own. The folder is declared first, so it
// is destroyed last, after the document loaded from it.
class EditTest : public ::testing::Test {
 protected:
  // Fits the view to the log only once, after loading. A test that edits the document must bring
  // the view up to date itself.
  void load(const std::string& bytes) {
    path_ = dir_.write("log.txt", bytes);
    ASSERT_EQ(doc_.loadLog(path_), LoadStatus::kLoaded);
    fitToLoadedLog(view_, doc_);
  }
  TempDir dir_;
  std::string path_;
  LogDocument doc_;
  ViewState view_;
};

TEST_F(EditTest, DeleteUpMakesTheTopLineTheFirst) {
  load(numberedLog());
  const std::int64_t startBefore = doc_.startTimeMs();
  const std::int64_t timeOf101 = doc_.lineTime(100);
  view_.bookmarks[1] = 150;
  view_.bookmarks[2] = 80;
  view_.bookmarks[3] = 101;
  const LinesMoved moved = doc_.deleteUp(LineNumber{101});
  ASSERT_TRUE(moved.changed);
  EXPECT_EQ(moved.removedAbove, 100);
  EXPECT_EQ(moved.lineCount, 200);
  followLinesMoved(view_, doc_, moved);
  EXPECT_EQ(doc_.lineCount(), 200u);
  EXPECT_EQ(doc_.logLines().line(0), "\x1bp:101m\x1b[1;35mline 101");
  EXPECT_EQ(doc_.startTimeMs(), startBefore + timeOf101);
  // With a start time, the first line's own mark no longer counts: the
  // lines below move up by its delay.
  EXPECT_EQ(doc_.lineTime(1), 0);
  EXPECT_EQ(doc_.lineTime(2), 102);
  // Bookmarks count lines from 1, and 0 means unset. With 100 lines gone, 150 becomes 50 and 101
  // becomes 1, while 80 pointed at a deleted line and is cleared.
  EXPECT_EQ(view_.bookmarks[1], 50);
  EXPECT_EQ(view_.bookmarks[2], 0);
  EXPECT_EQ(view_.bookmarks[3], 1);
  EXPECT_EQ(view_.bookmarks[0], 0);  // unset stays unset
  EXPECT_TRUE(doc_.modified());
  expectIndexFollowsTheLines(doc_, view_);
}

TEST_F(EditTest, DeleteDownKeepsTheLinesAboveAndClearsBookmarksPastTheEnd) {
  load(numberedLog());
  view_.bookmarks[0] = 120;
  view_.bookmarks[1] = 121;
  const LinesMoved moved = doc_.deleteDown(LineIndex{120});
  ASSERT_TRUE(moved.changed);
  EXPECT_EQ(moved.removedAbove, 0);
  EXPECT_EQ(moved.lineCount, 120);
  followLinesMoved(view_, doc_, moved);
  EXPECT_EQ(doc_.lineCount(), 120u);
  EXPECT_EQ(doc_.logLines().line(119), "\x1bp:120m\x1b[1;30mline 120");
  // A bookmark on the new last line, 120, still has its line; 121 is the first one past the end
  // and is cleared.
  EXPECT_EQ(view_.bookmarks[0], 120);
  EXPECT_EQ(view_.bookmarks[1], 0);
  expectIndexFollowsTheLines(doc_, view_);
  // Exactly one line below: it goes.
  ASSERT_TRUE(doc_.deleteDown(LineIndex{119}).changed);
  EXPECT_EQ(doc_.lineCount(), 119u);
}

TEST_F(EditTest, NothingToDeleteOrRemoveChangesNothing) {
  load("plain\r\ntext\r\n");
  EXPECT_FALSE(doc_.deleteUp(LineNumber{1}).changed);
  EXPECT_FALSE(doc_.deleteDown(LineIndex{2}).changed);
  EXPECT_FALSE(doc_.removeRma());
  EXPECT_FALSE(doc_.removeAnsi());
  EXPECT_FALSE(doc_.modified());
  EXPECT_EQ(doc_.lineCount(), 2u);
}

TEST_F(EditTest, RemoveRmaTakesOutTheMarksAndKeepsTheWords) {
  // 1000 bytes, 120 of them in twelve marks of ten bytes.
  std::string log;
  for (int i = 0; i < 12; ++i)
    log += "\x1bp:123456m\x1b[32m" + std::string(60, 'a') + "\r\n";
  // Twelve lines of 77 bytes make 924, so the last line gets 74 letters and its line break to
  // reach exactly 1000.
  log += std::string(1000 - log.size() - 2, 'b') + "\r\n";
  load(log);
  ASSERT_EQ(doc_.totalBytes(), 1000);
  ASSERT_EQ(doc_.rmaBytes(), 120);
  // The words are compared with those from before the edit, not with newly computed ones:
  // removeRma leaves them alone although the total time drops to 0.
  std::vector<std::uint64_t> words;
  for (std::size_t i = 0; i < doc_.lineCount(); ++i)
    words.push_back(doc_.logLines().word(i));
  const std::vector<std::string> before = linesOf(doc_);
  ASSERT_TRUE(doc_.removeRma());
  EXPECT_EQ(doc_.totalBytes(), 880);
  EXPECT_EQ(doc_.rmaBytes(), 0);
  EXPECT_EQ(doc_.totalTimeMs(), 0);
  // The text itself has closed up to 880 bytes, line breaks included; it is not just the counters
  // that were lowered.
  EXPECT_EQ(doc_.logLines().bytes().size(), 880u);
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(doc_.logLines().line(i), stripRma(before[i]));
    EXPECT_EQ(doc_.logLines().word(i), words[i]);
  }
  EXPECT_TRUE(doc_.modified());
}

TEST_F(EditTest, RemoveAnsiLeavesEveryLineInTheDefaultColour) {
  load(numberedLog());
  const std::vector<std::string> before = linesOf(doc_);
  ASSERT_TRUE(doc_.removeAnsi());
  // No line has gone, so the view only needs its width fitted again, without followLinesMoved.
  fitWidth(view_, doc_);
  EXPECT_EQ(doc_.ansiBytes(), 0);
  for (std::size_t i = 0; i < before.size(); ++i) {
    ASSERT_EQ(doc_.logLines().line(i), stripAnsi(before[i]));
    ASSERT_EQ(doc_.lineAttr(static_cast<std::int64_t>(i)), (ColorState{0, 7}));
  }
  expectIndexFollowsTheLines(doc_, view_);
}

// Stripping in place on several cores gives each line as the helper strips
// it, also where the pieces meet.
TEST(StripLinesInPlace, MatchesStrippingEveryLine) {
  // The fixed seed gives the same log on each run, so a failure can be repeated.
  std::mt19937 random(5);
  // Whole codes, cut-off ones and single bytes are joined at random, so a lone escape may meet a
  // "[" from the next bit. None holds CR or LF, which would split a line and upset the count.
  const std::vector<std::string> bits = {"word ", "\x1b[1;31m", "\x1b[0m", "\x1bp:250m",
                                         "\x1b",  "\x1bp:",     "[",       "\xe0\xe1"};
  std::string log;
  std::vector<std::string> lines;
  while (log.size() < 12'000'000) {
    std::string line;
    // About one line in fifty is made of 3000 bits; the others have 0 to 19, so empty lines occur
    // too.
    const std::size_t n = random() % 50 == 0 ? 3000 : random() % 20;
    for (std::size_t k = 0; k < n; ++k) line += bits[random() % bits.size()];
    log += line + "\r\n";
    lines.push_back(std::move(line));
  }
  TempDir dir;
  const std::string file = dir.write("big.log", log);
  for (const StripKind kind : {StripKind::kRma, StripKind::kAnsi, StripKind::kCodes}) {
    // Stripping changes the list itself, so the file is read anew for each kind.
    LogLineList stripped;
    std::string why;
    ASSERT_EQ(readLogLines(file, stripped, why), LoadStatus::kLoaded);
    stripLinesInPlace(stripped, kind);
    ASSERT_EQ(stripped.count(), lines.size());
    std::string expected;
    for (const std::string& line : lines) {
      expected += kind == StripKind::kRma    ? stripRma(line)
                  : kind == StripKind::kAnsi ? stripAnsi(line)
                                             : stripCodes(line);
      expected += "\r\n";
    }
    ASSERT_EQ(stripped.bytes(), expected) << static_cast<int>(kind);
    // Samples every 997th line. Two neighbouring starts differ by the line's length plus 2 for CR
    // LF, and the bound keeps i + 1 a real line.
    for (std::size_t i = 0; i + 1 < lines.size(); i += 997)
      ASSERT_EQ(stripped.start(i + 1) - stripped.start(i) - 2,
                stripped.line(i).size());
  }
}

TEST_F(EditTest, SaveWritesEveryLineWithCrLfAndReloadsTheSame) {
  // Holds a lone LF, a lone CR, a CR LF and a last line with no break at all: four lines.
  load("first\nsecond\rthird\r\n\x1bp:5m\x1b[31mlast");
  const std::string copy = (dir_.path() / "copy.log").string();
  doc_.setLogFileName(copy);
  ASSERT_TRUE(doc_.save());
  EXPECT_FALSE(doc_.modified());
  EXPECT_EQ(readFile(copy), "first\r\nsecond\r\nthird\r\n\x1bp:5m\x1b[31mlast\r\n");
  LogDocument again;
  ASSERT_EQ(again.loadLog(copy), LoadStatus::kLoaded);
  EXPECT_EQ(linesOf(again), linesOf(doc_));
  // The 34 bytes loaded become 38 in the copy, as every line now ends in CR LF. Equal totals mean
  // the document counts its lines with those two bytes.
  EXPECT_EQ(again.totalBytes(), doc_.totalBytes());
  EXPECT_EQ(again.totalTimeMs(), doc_.totalTimeMs());
  EXPECT_EQ(again.ansiBytes(), doc_.ansiBytes());
}

TEST_F(EditTest, AFailedSaveKeepsTheFileAndModified) {
  load(numberedLog());
  doc_.deleteUp(LineNumber{3});
  ASSERT_TRUE(doc_.modified());
  doc_.setLogFileName((dir_.path() / "no-such-folder" / "log.txt").string());
  std::string why;
  EXPECT_FALSE(doc_.save(&why));
  EXPECT_EQ(why, "No such file or directory");
  // The edit is still not on disk, so the flag must outlive the failed save.
  EXPECT_TRUE(doc_.modified());
}

TEST_F(EditTest, ChangedOnDiskComparesWithTheFileAsLoadedOrSaved) {
  load("one\r\ntwo\r\n");
  EXPECT_FALSE(doc_.changedOnDisk());
  // Another file of the same length and time, put in its place: changed,
  // and not overwritten by a save.
  const std::string other = dir_.write("other.log", "one\r\ntwo\r\n");
  // With length, time and text all equal, only the identity of the file can tell the two apart.
  fs::last_write_time(other, fs::last_write_time(path_));
  fs::rename(other, path_);
  EXPECT_TRUE(doc_.changedOnDisk());
  EXPECT_TRUE(doc_.replacedOnDisk());
  std::string why;
  EXPECT_FALSE(doc_.save(&why));
  EXPECT_EQ(why, kReplacedFile);
  // Gone: saving makes it anew.
  fs::remove(path_);
  EXPECT_TRUE(doc_.changedOnDisk());
  // A missing file counts as changed but not as replaced. There is nothing to overwrite, so the
  // save below goes through.
  EXPECT_FALSE(doc_.replacedOnDisk());
  ASSERT_TRUE(doc_.save());
  EXPECT_FALSE(doc_.changedOnDisk());
  // Save as: a file this document never read or wrote has nothing to differ
  // from until it is saved.
  const std::string copy = dir_.write("copy.log", "someone else's");
  doc_.setLogFileName(copy);
  EXPECT_FALSE(doc_.changedOnDisk());
  // This overwrites text the document never read. From here on the copy is the file to compare
  // with, so the append below counts as a change.
  ASSERT_TRUE(doc_.save());
  std::ofstream(copy, std::ios::app) << "more\r\n";
  EXPECT_TRUE(doc_.changedOnDisk());
}

// --- writing files -------------------------------------------------------

bool write(const std::string& path, std::string_view text, std::string* why = nullptr) {
  // Passes the text as a list of one part; the view is a parameter here, so it lives until the
  // call returns.
  return writeFileAtomically(path, std::span(&text, 1), why);
}

TEST(WriteFileAtomically, ReplacesTheFileKeepingItsPermissions) {
  TempDir dir;
  const std::string file = dir.write("log.txt", "old text");
  ::chmod(file.c_str(), 0640);
  // Parts are joined in order, and an empty one in the middle adds nothing and does not end the
  // text.
  const std::vector<std::string_view> parts = {"new ", "", "text\r\n"};
  ASSERT_TRUE(writeFileAtomically(file, parts));
  EXPECT_EQ(readFile(file), "new text\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // Nothing but the log may remain in the folder, so a helper file used for the writing has to be
  // gone.
  EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"log.txt"});
}

TEST(WriteFileAtomically, ANewFileGetsTheUsualPermissions) {
  TempDir dir;
  // The mask belongs to the whole process and decides the result: 0666 without the bits of 022 is
  // 0644. The old one is kept to be put back.
  const mode_t mask = ::umask(022);
  const std::string file = (dir.path() / "new.log").string();
  ASSERT_TRUE(write(file, "x"));
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(WriteFileAtomically, ALinkStaysALinkToTheReplacedFile) {
  TempDir dir;
  const std::string target = dir.write("target.log", "old");
  const fs::path link = dir.path() / "link.log";
  fs::create_symlink(target, link);
  // Renaming a new file onto the link's own path would replace the link, so the writing has to go
  // to the file it points to.
  ASSERT_TRUE(write(link.string(), "new"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(readFile(target), "new");
}

TEST(WriteFileAtomically, FailuresLeaveTheOldFileAsItWas) {
  TempDir dir;
  std::string why;
  // A missing folder.
  EXPECT_FALSE(write((dir.path() / "missing" / "x.log").string(), "text", &why));
  EXPECT_EQ(why, "No such file or directory");
  // A device that is always full: written in place, and the error told.
  EXPECT_FALSE(write("/dev/full", "text", &why));
  EXPECT_EQ(why, "No space left on device");
  // A folder as the target.
  EXPECT_FALSE(write(dir.path().string(), "text", &why));

  // A disk that fills up halfway: the file-size limit stands in for it.
  const std::string file = dir.write("log.txt", "the old log\r\n");
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default this signal ends the process. Ignored, it lets the write past the limit fail with
  // an error that can be checked.
  const auto previous = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit is lowered, so the process may raise it again afterwards without special
  // rights.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is kept rather than checked at once, so the limit and the signal are restored
  // before a check can leave the test.
  const bool written = write(file, std::string(100'000, 'x'), &why);
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, previous);
  EXPECT_FALSE(written);
  EXPECT_EQ(why, "File too large");
  EXPECT_EQ(readFile(file), "the old log\r\n");
  EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"log.txt"});
}

// A folder that takes no new file, also for the superuser (an immutable
// one): the file is rewritten in place.
TEST(WriteFileAtomically, AFolderThatTakesNoNewFileHasItsFileRewritten) {
  TempDir dir;
  // The old text is longer on purpose: rewriting in place must also cut the file, or its tail
  // would follow "new".
  const std::string file = dir.write("log.txt", "the old log, longer than the new");
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  std::string why;
  bool written = false;
  {
    // The inner block ends the life of readOnly before the results are checked and before dir is
    // destroyed.
    const testing::ReadOnlyFolder readOnly(dir.path());
    if (!readOnly.active())
      GTEST_SKIP() << "this file system cannot make a folder read-only";
    written = write(file, "new", &why);
  }
  EXPECT_TRUE(written) << why;
  EXPECT_EQ(readFile(file), "new");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The same inode shows that the file itself was rewritten; a new file renamed over it would have
  // another.
  EXPECT_EQ(st.st_ino, before.st_ino);
  EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"log.txt"});
}

}  // namespace
}  // namespace kesh
