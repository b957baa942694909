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

namespace kesh {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::vector<std::string> LinesOf(const TLogDocument& doc) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < doc.LineCount(); ++i)
    lines.emplace_back(doc.LogLines().Line(i));
  return lines;
}

// Every word and statistic is the one the rules give for the lines as they
// now are, from the document's start time.
void ExpectIndexFollowsTheLines(const TLogDocument& doc, const TViewState& view) {
  const std::vector<std::string> lines = LinesOf(doc);
  const naive::NaiveIndex index = naive::NaiveLineIndex(lines, doc.StartTimeMs());
  for (std::size_t i = 0; i < lines.size(); ++i)
    ASSERT_EQ(doc.LogLines().Word(i), index.words[i]) << "word of line " << i;
  EXPECT_EQ(doc.TotalTimeMs(), index.totalTimeMs);
  EXPECT_EQ(doc.TotalBytes(), index.totalBytes);
  EXPECT_EQ(doc.RmaBytes(), index.rmaBytes);
  EXPECT_EQ(doc.AnsiBytes(), index.ansiBytes);
  EXPECT_EQ(doc.MaxCleanWidth(), index.maxCleanWidth);
  EXPECT_EQ(view.ShownLines, static_cast<std::int32_t>(lines.size()));
}

// 300 lines after a header at 10:00, line n waiting n ms and coloured.
std::string NumberedLog() {
  std::string log = "Start logging: 14.12.2026 10:00:00\r\n";
  for (int n = 2; n <= 300; ++n)
    log += "\x1bp:" + std::to_string(n) + "m\x1b[1;3" + std::to_string(n % 8) + "mline " +
           std::to_string(n) + "\r\n";
  return log;
}

class EditTest : public ::testing::Test {
 protected:
  void Load(const std::string& bytes) {
    path_ = dir_.Write("log.txt", bytes);
    ASSERT_TRUE(doc_.LoadLog(path_, view_));
  }
  TempDir dir_;
  std::string path_;
  TLogDocument doc_;
  TViewState view_;
};

TEST_F(EditTest, DeleteUpMakesTheTopLineTheFirst) {
  Load(NumberedLog());
  const std::int64_t startBefore = doc_.StartTimeMs();
  const std::int64_t timeOf101 = doc_.LineTime(100);
  view_.Bookmarks[1] = 150;
  view_.Bookmarks[2] = 80;
  view_.Bookmarks[3] = 101;
  ASSERT_TRUE(doc_.DeleteUp(101, view_));
  EXPECT_EQ(doc_.LineCount(), 200u);
  EXPECT_EQ(doc_.LogLines().Line(0), "\x1bp:101m\x1b[1;35mline 101");
  EXPECT_EQ(doc_.StartTimeMs(), startBefore + timeOf101);
  // With a start time, the first line's own mark no longer counts: the
  // lines below move up by its delay.
  EXPECT_EQ(doc_.LineTime(1), 0);
  EXPECT_EQ(doc_.LineTime(2), 102);
  EXPECT_EQ(view_.Bookmarks[1], 50);
  EXPECT_EQ(view_.Bookmarks[2], 0);
  EXPECT_EQ(view_.Bookmarks[3], 1);
  EXPECT_EQ(view_.Bookmarks[0], 0);  // unset stays unset
  EXPECT_TRUE(doc_.Modified());
  ExpectIndexFollowsTheLines(doc_, view_);
}

TEST_F(EditTest, DeleteDownKeepsTheLinesAboveAndClearsBookmarksPastTheEnd) {
  Load(NumberedLog());
  view_.Bookmarks[0] = 120;
  view_.Bookmarks[1] = 121;
  ASSERT_TRUE(doc_.DeleteDown(120, view_));
  EXPECT_EQ(doc_.LineCount(), 120u);
  EXPECT_EQ(doc_.LogLines().Line(119), "\x1bp:120m\x1b[1;30mline 120");
  EXPECT_EQ(view_.Bookmarks[0], 120);
  EXPECT_EQ(view_.Bookmarks[1], 0);
  ExpectIndexFollowsTheLines(doc_, view_);
  // Exactly one line below: it goes.
  ASSERT_TRUE(doc_.DeleteDown(119, view_));
  EXPECT_EQ(doc_.LineCount(), 119u);
}

TEST_F(EditTest, NothingToDeleteOrRemoveChangesNothing) {
  Load("plain\r\ntext\r\n");
  EXPECT_FALSE(doc_.DeleteUp(1, view_));
  EXPECT_FALSE(doc_.DeleteDown(2, view_));
  EXPECT_FALSE(doc_.RemoveRma());
  EXPECT_FALSE(doc_.RemoveAnsi(view_));
  EXPECT_FALSE(doc_.Modified());
  EXPECT_EQ(doc_.LineCount(), 2u);
}

TEST_F(EditTest, RemoveRmaTakesOutTheMarksAndKeepsTheWords) {
  // 1000 bytes, 120 of them in twelve marks of ten bytes.
  std::string log;
  for (int i = 0; i < 12; ++i)
    log += "\x1bp:123456m\x1b[32m" + std::string(60, 'a') + "\r\n";
  log += std::string(1000 - log.size() - 2, 'b') + "\r\n";
  Load(log);
  ASSERT_EQ(doc_.TotalBytes(), 1000);
  ASSERT_EQ(doc_.RmaBytes(), 120);
  std::vector<std::uint64_t> words;
  for (std::size_t i = 0; i < doc_.LineCount(); ++i)
    words.push_back(doc_.LogLines().Word(i));
  const std::vector<std::string> before = LinesOf(doc_);
  ASSERT_TRUE(doc_.RemoveRma());
  EXPECT_EQ(doc_.TotalBytes(), 880);
  EXPECT_EQ(doc_.RmaBytes(), 0);
  EXPECT_EQ(doc_.TotalTimeMs(), 0);
  EXPECT_EQ(doc_.LogLines().Bytes().size(), 880u);
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(doc_.LogLines().Line(i), StripRma(before[i]));
    EXPECT_EQ(doc_.LogLines().Word(i), words[i]);
  }
  EXPECT_TRUE(doc_.Modified());
}

TEST_F(EditTest, RemoveAnsiLeavesEveryLineInTheDefaultColour) {
  Load(NumberedLog());
  const std::vector<std::string> before = LinesOf(doc_);
  ASSERT_TRUE(doc_.RemoveAnsi(view_));
  EXPECT_EQ(doc_.AnsiBytes(), 0);
  for (std::size_t i = 0; i < before.size(); ++i) {
    ASSERT_EQ(doc_.LogLines().Line(i), StripAnsi(before[i]));
    ASSERT_EQ(doc_.LineAttr(static_cast<std::int64_t>(i)), (ColorState{0, 7}));
  }
  ExpectIndexFollowsTheLines(doc_, view_);
}

// Stripping in place on several cores gives each line as the helper strips
// it, also where the pieces meet.
TEST(StripLinesInPlace, MatchesStrippingEveryLine) {
  std::mt19937 random(5);
  const std::vector<std::string> bits = {"word ", "\x1b[1;31m", "\x1b[0m", "\x1bp:250m",
                                         "\x1b",  "\x1bp:",     "[",       "\xe0\xe1"};
  std::string log;
  std::vector<std::string> lines;
  while (log.size() < 12'000'000) {
    std::string line;
    const std::size_t n = random() % 50 == 0 ? 3000 : random() % 20;
    for (std::size_t k = 0; k < n; ++k) line += bits[random() % bits.size()];
    log += line + "\r\n";
    lines.push_back(std::move(line));
  }
  TempDir dir;
  const std::string file = dir.Write("big.log", log);
  for (const StripKind kind : {StripKind::kRma, StripKind::kAnsi, StripKind::kCodes}) {
    LogLineList stripped;
    std::string why;
    ASSERT_TRUE(ReadLogLines(file, stripped, why));
    StripLinesInPlace(stripped, kind);
    ASSERT_EQ(stripped.Count(), lines.size());
    std::string expected;
    for (const std::string& line : lines) {
      expected += kind == StripKind::kRma    ? StripRma(line)
                  : kind == StripKind::kAnsi ? StripAnsi(line)
                                             : StripCodes(line);
      expected += "\r\n";
    }
    ASSERT_EQ(stripped.Bytes(), expected) << static_cast<int>(kind);
    for (std::size_t i = 0; i + 1 < lines.size(); i += 997)
      ASSERT_EQ(stripped.Starts()[i + 1] - stripped.Starts()[i] - 2,
                stripped.Line(i).size());
  }
}

TEST_F(EditTest, SaveWritesEveryLineWithCrLfAndReloadsTheSame) {
  Load("first\nsecond\rthird\r\n\x1bp:5m\x1b[31mlast");
  const std::string copy = (dir_.path() / "copy.log").string();
  doc_.SetLogFileName(copy);
  ASSERT_TRUE(doc_.Save());
  EXPECT_FALSE(doc_.Modified());
  EXPECT_EQ(ReadFile(copy), "first\r\nsecond\r\nthird\r\n\x1bp:5m\x1b[31mlast\r\n");
  TLogDocument again;
  TViewState view;
  ASSERT_TRUE(again.LoadLog(copy, view));
  EXPECT_EQ(LinesOf(again), LinesOf(doc_));
  EXPECT_EQ(again.TotalBytes(), doc_.TotalBytes());
  EXPECT_EQ(again.TotalTimeMs(), doc_.TotalTimeMs());
  EXPECT_EQ(again.AnsiBytes(), doc_.AnsiBytes());
}

TEST_F(EditTest, AFailedSaveKeepsTheFileAndModified) {
  Load(NumberedLog());
  doc_.DeleteUp(3, view_);
  ASSERT_TRUE(doc_.Modified());
  doc_.SetLogFileName((dir_.path() / "no-such-folder" / "log.txt").string());
  std::string why;
  EXPECT_FALSE(doc_.Save(&why));
  EXPECT_EQ(why, "No such file or directory");
  EXPECT_TRUE(doc_.Modified());
}

TEST_F(EditTest, ChangedOnDiskComparesWithTheFileAsLoadedOrSaved) {
  Load("one\r\ntwo\r\n");
  EXPECT_FALSE(doc_.ChangedOnDisk());
  // Another file of the same length and time, put in its place.
  const std::string other = dir_.Write("other.log", "one\r\ntwo\r\n");
  fs::last_write_time(other, fs::last_write_time(path_));
  fs::rename(other, path_);
  EXPECT_TRUE(doc_.ChangedOnDisk());
  ASSERT_TRUE(doc_.Save());
  EXPECT_FALSE(doc_.ChangedOnDisk());
  fs::remove(path_);
  EXPECT_TRUE(doc_.ChangedOnDisk());
  // Save as: a file this document never read or wrote has nothing to differ
  // from until it is saved.
  const std::string copy = dir_.Write("copy.log", "someone else's");
  doc_.SetLogFileName(copy);
  EXPECT_FALSE(doc_.ChangedOnDisk());
  ASSERT_TRUE(doc_.Save());
  std::ofstream(copy, std::ios::app) << "more\r\n";
  EXPECT_TRUE(doc_.ChangedOnDisk());
}

// --- writing files -------------------------------------------------------

bool Write(const std::string& path, std::string_view text, std::string* why = nullptr) {
  return WriteFileAtomically(path, std::span(&text, 1), why);
}

std::vector<std::string> FolderEntries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WriteFileAtomically, ReplacesTheFileKeepingItsPermissions) {
  TempDir dir;
  const std::string file = dir.Write("log.txt", "old text");
  ::chmod(file.c_str(), 0640);
  const std::vector<std::string_view> parts = {"new ", "", "text\r\n"};
  ASSERT_TRUE(WriteFileAtomically(file, parts));
  EXPECT_EQ(ReadFile(file), "new text\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"log.txt"});
}

TEST(WriteFileAtomically, ANewFileGetsTheUsualPermissions) {
  TempDir dir;
  const mode_t mask = ::umask(022);
  const std::string file = (dir.path() / "new.log").string();
  ASSERT_TRUE(Write(file, "x"));
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(WriteFileAtomically, ALinkStaysALinkToTheReplacedFile) {
  TempDir dir;
  const std::string target = dir.Write("target.log", "old");
  const fs::path link = dir.path() / "link.log";
  fs::create_symlink(target, link);
  ASSERT_TRUE(Write(link.string(), "new"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadFile(target), "new");
}

TEST(WriteFileAtomically, FailuresLeaveTheOldFileAsItWas) {
  TempDir dir;
  std::string why;
  // A missing folder.
  EXPECT_FALSE(Write((dir.path() / "missing" / "x.log").string(), "text", &why));
  EXPECT_EQ(why, "No such file or directory");
  // A device that is always full: written in place, and the error told.
  EXPECT_FALSE(Write("/dev/full", "text", &why));
  EXPECT_EQ(why, "No space left on device");
  // A folder as the target.
  EXPECT_FALSE(Write(dir.path().string(), "text", &why));

  // A disk that fills up halfway: the file-size limit stands in for it.
  const std::string file = dir.Write("log.txt", "the old log\r\n");
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto previous = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool written = Write(file, std::string(100'000, 'x'), &why);
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, previous);
  EXPECT_FALSE(written);
  EXPECT_EQ(why, "File too large");
  EXPECT_EQ(ReadFile(file), "the old log\r\n");
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"log.txt"});
}

// A folder that takes no new file, also for the superuser (an immutable
// one): the file is rewritten in place.
TEST(WriteFileAtomically, AFolderThatTakesNoNewFileHasItsFileRewritten) {
  TempDir dir;
  const std::string file = dir.Write("log.txt", "the old log, longer than the new");
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  std::string why;
  bool written = false;
  {
    const testing::ReadOnlyFolder readOnly(dir.path());
    if (!readOnly.active())
      GTEST_SKIP() << "this file system cannot make a folder read-only";
    written = Write(file, "new", &why);
  }
  EXPECT_TRUE(written) << why;
  EXPECT_EQ(ReadFile(file), "new");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_ino, before.st_ino);
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"log.txt"});
}

}  // namespace
}  // namespace kesh
