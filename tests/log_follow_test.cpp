// Following a log while a writer appends to it: whatever pieces the bytes
// come in, the followed document equals a fresh load of the whole file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "document/log_document.h"
#include "document/pod_array.h"
#include "support/temp_dir.h"

namespace kesh {
namespace {

using testing::TempDir;

void appendToFile(const std::string& file, std::string_view bytes) {
  std::ofstream(file, std::ios::binary | std::ios::app)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void expectSameAsFreshLoad(const LogDocument& followed, const std::string& file) {
  LogDocument fresh;
  fresh.forceCodePage(followed.forcedCodePage());
  fresh.forceDialect(followed.forcedDialect());
  ASSERT_EQ(fresh.loadLog(file), LoadStatus::kLoaded);
  ASSERT_EQ(followed.lineCount(), fresh.lineCount());
  for (std::size_t i = 0; i < fresh.lineCount(); ++i) {
    ASSERT_EQ(followed.logLines().line(i), fresh.logLines().line(i)) << "line " << i;
    // Styles are numbered in the order they were met: the styles must agree,
    // not their numbers.
    if (fresh.dialect() == Dialect::kAnsi) {
      ASSERT_EQ(line_word::timeOf(followed.logLines().word(i)),
                line_word::timeOf(fresh.logLines().word(i)))
          << "time " << i;
      ASSERT_EQ(followed.lineStyle(static_cast<std::int64_t>(i)),
                fresh.lineStyle(static_cast<std::int64_t>(i)))
          << "style " << i;
    } else {
      ASSERT_EQ(followed.logLines().word(i), fresh.logLines().word(i)) << "word " << i;
    }
  }
  EXPECT_EQ(followed.logLines().bytes(), fresh.logLines().bytes());
  EXPECT_EQ(followed.totalBytes(), fresh.totalBytes());
  EXPECT_EQ(followed.rmaBytes(), fresh.rmaBytes());
  EXPECT_EQ(followed.ansiBytes(), fresh.ansiBytes());
  EXPECT_EQ(followed.totalTimeMs(), fresh.totalTimeMs());
  EXPECT_EQ(followed.maxRawWidth(), fresh.maxRawWidth());
  EXPECT_EQ(followed.maxCleanWidth(), fresh.maxCleanWidth());
  EXPECT_EQ(followed.startTimeMs(), fresh.startTimeMs());
  EXPECT_EQ(followed.codePage(), fresh.codePage());
  EXPECT_EQ(followed.dialect(), fresh.dialect());
}

void followInPieces(std::string_view bytes, const std::vector<std::size_t>& cuts,
                    Dialect dialect);

// Writes bytes[0, cuts[0]) before loading, then each further piece, reading
// what was appended after each; compares with a fresh load at every step.
// Both read the log in the code page the whole log is detected in: a few
// bytes of it may tell another.
// Each reading of the codes is followed in turn.
void followInPieces(std::string_view bytes, const std::vector<std::size_t>& cuts) {
  for (const Dialect dialect : kAllDialects) {
    SCOPED_TRACE(std::string(dialectName(dialect)));
    followInPieces(bytes, cuts, dialect);
    if (::testing::Test::HasFailure()) return;
  }
}

void followInPieces(std::string_view bytes, const std::vector<std::size_t>& cuts,
                    Dialect dialect) {
  TempDir dir;
  const std::string file = dir.write("log.txt", bytes.substr(0, cuts.front()));
  LogDocument doc;
  doc.forceCodePage(detectCodePage(bytes));
  doc.forceDialect(dialect);
  ASSERT_EQ(doc.loadLog(file), LoadStatus::kLoaded);
  ASSERT_TRUE(doc.startFollowing());
  for (std::size_t k = 0; k < cuts.size(); ++k) {
    const std::size_t from = cuts[k];
    const std::size_t to = k + 1 < cuts.size() ? cuts[k + 1] : bytes.size();
    SCOPED_TRACE("after byte " + std::to_string(to));
    appendToFile(file, bytes.substr(from, to - from));
    const FollowChange change = doc.readAppended();
    EXPECT_EQ(change, to > from ? FollowChange::kAppended : FollowChange::kNone);
    expectSameAsFreshLoad(doc, file);
    if (::testing::Test::HasFatalFailure() || ::testing::Test::HasFailure()) return;
  }
}

const std::string kEsc1(1, kEsc);

// Line breaks of every kind, colour sequences, timing marks, a header, a
// long line that is the widest only until its colour sequence is complete.
const std::vector<std::string> kLogs = {
    "Start logging: 14.12.2026 21:05:33\r\n" + kEsc1 + "p:250m" + kEsc1 +
        "[1;31mred\r\n" + kEsc1 + "p:100mplain\n" + kEsc1 + "[0;32mgreen\rlone cr\n\r" +
        kEsc1 + "p:7mlast",
    kEsc1 + "p:500mfirst with mark\r\n\r\n\n\n\r\r" + kEsc1 + "[33mx\r\n",
    "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 " + kEsc1 +
        "[1;36m\xd0\xbc\xd0\xb8\xd1\x80\r\n" + kEsc1 + "p:20m\xd0\xb4\xd0\xb0\r\nwide " +
        kEsc1 + "[31m" + kEsc1 + "[32m" + kEsc1 + "[33mend",
};

TEST(LogFollow, EveryTwoPieceSplitEqualsAFreshLoad) {
  for (const std::string& log : kLogs)
    for (std::size_t cut = 0; cut <= log.size(); ++cut) {
      SCOPED_TRACE("loaded " + std::to_string(cut) + " bytes first");
      followInPieces(log, {cut, cut});  // a first look that finds nothing new
      if (HasFailure()) return;
    }
}

TEST(LogFollow, ByteByByteAndRandomPiecesEqualAFreshLoad) {
  std::mt19937 random(21);
  for (const std::string& log : kLogs) {
    std::vector<std::size_t> single;
    for (std::size_t i = 0; i < log.size(); ++i) single.push_back(i);
    followInPieces(log, single);
    for (int round = 0; round < 20 && !HasFailure(); ++round) {
      std::vector<std::size_t> cuts{0};
      while (cuts.back() < log.size())
        cuts.push_back(std::min(log.size(), cuts.back() + random() % 9));
      cuts.pop_back();
      followInPieces(log, cuts);
    }
  }
}

// Read apart from the document in small pieces, each taken in as it comes:
// the same lines, also when the reader is dropped after any piece and the
// next look reads on from where the document stands.
TEST(LogFollow, PiecesReadApartEqualAFreshLoadWhereverTheReaderStops) {
  for (const std::string& log : kLogs)
    for (std::size_t cut = 0; cut <= log.size(); cut += 3)
      for (const std::size_t pieceBytes : {1u, 2u, 5u, 16u})
        for (const int stopAfter : {1, 3, 1 << 20}) {
          SCOPED_TRACE("loaded " + std::to_string(cut) + " bytes first, pieces of " +
                       std::to_string(pieceBytes) + ", dropped after " +
                       std::to_string(stopAfter));
          TempDir dir;
          const std::string file = dir.write("log.txt", log.substr(0, cut));
          LogDocument doc;
          doc.forceCodePage(detectCodePage(log));
          // Both readings, one after the other with the cuts.
          doc.forceDialect(cut % 2 == 0 ? Dialect::kKesh : Dialect::kAnsi);
          ASSERT_EQ(doc.loadLog(file), LoadStatus::kLoaded);
          ASSERT_TRUE(doc.startFollowing());
          appendToFile(file, log.substr(cut));
          AppendReader reader(doc.appendStart(*readFileStamp(file)));
          AppendedPiece piece;
          std::string whyNot;
          for (int n = 0; n < stopAfter; ++n) {
            const AppendReader::Read read = reader.readPiece(pieceBytes, piece, whyNot);
            ASSERT_NE(read, AppendReader::Read::kFailed) << whyNot;
            ASSERT_TRUE(doc.takeAppended(piece));
            if (read == AppendReader::Read::kEnd) break;
          }
          doc.readAppended();
          expectSameAsFreshLoad(doc, file);
          if (HasFailure()) return;
        }
}

// A piece read for the log as it was is not taken once it was read again;
// a FIFO or a folder put in the log's place is not read, and never waited on.
TEST(LogFollow, StalePiecesAndFilesNoLongerTheLogAreRefused) {
  TempDir dir;
  const std::string file = dir.write("log.txt", "one\r\n");
  LogDocument doc;
  ASSERT_EQ(doc.loadLog(file), LoadStatus::kLoaded);
  ASSERT_TRUE(doc.startFollowing());
  appendToFile(file, "two\r\n");
  AppendReader reader(doc.appendStart(*readFileStamp(file)));
  AppendedPiece piece;
  std::string whyNot;
  ASSERT_EQ(reader.readPiece(1024, piece, whyNot), AppendReader::Read::kEnd);
  ASSERT_EQ(doc.readAppended(), FollowChange::kAppended);
  EXPECT_FALSE(doc.takeAppended(piece));
  EXPECT_EQ(doc.lineCount(), 2u);

  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "a FIFO" : "a folder");
    ASSERT_EQ(doc.loadLog(file), LoadStatus::kLoaded);
    ASSERT_TRUE(doc.startFollowing());
    const FileStamp stamp = *readFileStamp(file);
    AppendReader stale(doc.appendStart(stamp));
    std::filesystem::remove(file);
    ASSERT_EQ(fifo ? ::mkfifo(file.c_str(), 0600) : ::mkdir(file.c_str(), 0700), 0);
    EXPECT_EQ(stale.readPiece(1024, piece, whyNot), AppendReader::Read::kFailed);
    EXPECT_EQ(doc.readAppended(), FollowChange::kReplaced);
    EXPECT_EQ(doc.lineCount(), 2u);
    std::filesystem::remove(file);
    appendToFile(file, "one\r\ntwo\r\n");
  }
}

// Out of memory while a piece goes in, the document keeps the lines it had
// whole, with their index, and stops following.
TEST(LogFollow, RunningOutOfMemoryInAPieceLeavesTheLogConsistent) {
  TempDir dir;
  std::string log;
  for (int i = 0; i < 1000; ++i)
    log += kEsc1 + "p:5m" + kEsc1 + "[1;3" + std::to_string(i % 8) + "mline " +
           std::to_string(i) + "\r\n";
  const std::string file = dir.write("log.txt", log + "open");
  LogDocument doc;
  ASSERT_EQ(doc.loadLog(file), LoadStatus::kLoaded);
  ASSERT_TRUE(doc.startFollowing());
  appendToFile(file, " line, done\r\n" + log + log + log + log + log + log + log + log);
  pod_memory::setFailAbove(std::size_t{64} << 10);
  EXPECT_THROW(doc.readAppended(), std::bad_alloc);
  pod_memory::setFailAbove(0);
  EXPECT_FALSE(doc.following());
  const std::string kept = dir.write("kept.txt", std::string(doc.logLines().bytes()));
  doc.setLogFileName(kept);
  expectSameAsFreshLoad(doc, kept);
}

TEST(LogFollow, TheCodePageIsToldAgainAsTheLogGrows) {
  TempDir dir;
  const std::string file = dir.write("log.txt", "plain ascii\r\n");
  LogDocument doc;
  ASSERT_EQ(doc.loadLog(file), LoadStatus::kLoaded);
  ASSERT_TRUE(doc.startFollowing());
  ASSERT_EQ(doc.codePage(), CodePage::kWindows1251);
  std::string cyrillic;
  for (int i = 0; i < 50; ++i)
    cyrillic +=
        "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82, \xd0\xbc\xd0\xb8\xd1\x80\r\n";
  appendToFile(file, cyrillic);
  ASSERT_EQ(doc.readAppended(), FollowChange::kAppended);
  EXPECT_EQ(doc.codePage(), CodePage::kUtf8);
  expectSameAsFreshLoad(doc, file);
}

TEST(LogFollow, ShrinkingOrReplacingTheFileAsksForAReload) {
  TempDir dir;
  const std::string file = dir.write("log.txt", "one\r\ntwo\r\n");
  LogDocument doc;
  ASSERT_EQ(doc.loadLog(file), LoadStatus::kLoaded);
  ASSERT_TRUE(doc.startFollowing());
  EXPECT_EQ(doc.readAppended(), FollowChange::kNone);

  dir.write("log.txt", "new\r\n");  // truncated and rewritten: shorter
  EXPECT_EQ(doc.readAppended(), FollowChange::kReplaced);
  EXPECT_EQ(doc.lineCount(), 2u);  // nothing changed behind the caller's back

  ASSERT_EQ(doc.loadLog(file), LoadStatus::kLoaded);
  ASSERT_TRUE(doc.startFollowing());
  // A rotation: the old file moved away, a new one (longer) in its place.
  const std::string rotated = (dir.path() / "old.txt").string();
  ASSERT_EQ(std::rename(file.c_str(), rotated.c_str()), 0);
  EXPECT_EQ(doc.readAppended(), FollowChange::kGone);
  dir.write("log.txt", "a much longer new log\r\nwith two lines\r\n");
  EXPECT_EQ(doc.readAppended(), FollowChange::kReplaced);
}

TEST(LogFollow, EditsStopFollowingAndAChangedFileCannotBeFollowed) {
  TempDir dir;
  const std::string file = dir.write("log.txt", "one\r\ntwo\r\n");
  LogDocument doc;
  ASSERT_EQ(doc.loadLog(file), LoadStatus::kLoaded);
  // Lines the client added after the load are read as appended.
  appendToFile(file, "three\r\n");
  ASSERT_TRUE(doc.startFollowing());
  EXPECT_EQ(doc.readAppended(), FollowChange::kAppended);
  EXPECT_EQ(doc.lineCount(), 3u);
  // A file rewritten in place (longer, but not by appending) is not
  // followed: it must be read again.
  ASSERT_EQ(doc.loadLog(file), LoadStatus::kLoaded);
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      << "one\r\ntwo\r\nTHREE\r\nfour";  // the last line loaded differs
  EXPECT_FALSE(doc.startFollowing());
  ASSERT_EQ(doc.loadLog(file), LoadStatus::kLoaded);
  ASSERT_TRUE(doc.startFollowing());
  ASSERT_TRUE(doc.deleteDown(LineIndex{1}).changed);
  EXPECT_FALSE(doc.following());
  appendToFile(file, "five\r\n");
  EXPECT_EQ(doc.readAppended(), FollowChange::kNone);
  EXPECT_EQ(doc.lineCount(), 1u);
}

}  // namespace
}  // namespace kesh
