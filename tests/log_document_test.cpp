// Loading a log: splitting, the header, the line index and the statistics,
// checked against the literal rules (support/naive_reference) on small
// hand-made files, random files, real logs and the examples.
#include "document/log_document.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "document/clock_format.h"
#include "document/line_index.h"
#include "document/log_reader.h"
#include "document/pod_array.h"
#include "support/naive_reference.h"
#include "support/temp_dir.h"
#include "view/view_state.h"

namespace kesh {
namespace {

namespace fs = std::filesystem;
using naive::inQuotes;
using naive::naiveHeaderTime;
using naive::naiveSplit;

const std::string kEscStr(1, kEsc);

using testing::TempDir;

std::string readAll(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Loads bytes through a file and checks everything against the rules.
void expectLoadsLikeRules(const TempDir& dir, std::string_view bytes) {
  SCOPED_TRACE(bytes.size() < 200 ? inQuotes(bytes)
                                  : std::to_string(bytes.size()) + " bytes");
  const std::string file = dir.write("log.txt", bytes);
  // The rules count bytes: a single-byte code page, whatever the log's
  // own (a UTF-8 log counts characters).
  LogDocument doc;
  doc.forceDialect(Dialect::kKesh);  // the Kesh reading's index
  doc.forceCodePage(CodePage::kWindows1251);
  doc.setTiming(Timing::kMarksOnly);  // the marks' times, not the stamps'
  ASSERT_EQ(doc.loadLog(file), LoadStatus::kLoaded);

  const std::vector<std::string> lines = naiveSplit(bytes);
  const std::int64_t header = naiveHeaderTime(lines);
  const naive::NaiveIndex index = naive::naiveLineIndex(lines, header);

  ASSERT_EQ(doc.lineCount(), lines.size());
  std::string saved;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    ASSERT_EQ(doc.logLines().line(i), lines[i]) << "line " << i;
    ASSERT_EQ(doc.logLines().word(i), index.words[i]) << "word of line " << i;
    saved += lines[i] + "\r\n";
  }
  EXPECT_EQ(doc.logLines().bytes(), saved);
  EXPECT_EQ(doc.startTimeMs(), header);
  EXPECT_EQ(doc.totalTimeMs(), index.totalTimeMs);
  EXPECT_EQ(doc.totalBytes(), index.totalBytes);
  EXPECT_EQ(doc.rmaBytes(), index.rmaBytes);
  EXPECT_EQ(doc.ansiBytes(), index.ansiBytes);
  EXPECT_EQ(doc.maxRawWidth(), index.maxRawWidth);
  EXPECT_EQ(doc.maxCleanWidth(), index.maxCleanWidth);
  ViewState view;
  fitToLoadedLog(view, doc);
  EXPECT_EQ(view.shownLines, static_cast<std::int32_t>(lines.size()));
  EXPECT_EQ(view.maxWidth, index.maxCleanWidth);

  // Rebuilding the index over the loaded lines gives the same words.
  LogDocument rebuilt;
  rebuilt.forceDialect(Dialect::kKesh);  // the Kesh reading's index
  rebuilt.forceCodePage(CodePage::kWindows1251);
  rebuilt.setTiming(Timing::kMarksOnly);
  ASSERT_EQ(rebuilt.loadLog(file), LoadStatus::kLoaded);
  rebuilt.buildLineIndex();
  for (std::size_t i = 0; i < lines.size(); ++i)
    ASSERT_EQ(rebuilt.logLines().word(i), index.words[i]) << "rebuilt word of line " << i;
  EXPECT_EQ(rebuilt.totalTimeMs(), index.totalTimeMs);
  EXPECT_EQ(rebuilt.maxCleanWidth(), index.maxCleanWidth);
}

TEST(LoadLog, SplitsAtEveryKindOfLineBreak) {
  const TempDir dir;
  const std::string cases[] = {
      "",
      "\r\n",
      "\r\n\r\n\r\n",
      "\n\n",
      "\r\r",
      "\n\r",  // LF then CR: two line ends
      "abc",
      "abc\r\ndef",
      "abc\r\ndef\r\n",
      "abc\ndef\n",
      "abc\rdef\r",
      "a\r\nb\nc\rd\n\re",
      "abc\r",
      std::string("abc\0def\r\nxyz", 12),
      std::string("\0abc", 4),
      std::string("abc\r\n\0def", 9),
      std::string("abc\r\0\ndef", 9),
      std::string("a\nb\r\n\0", 6),
  };
  for (const std::string& bytes : cases) expectLoadsLikeRules(dir, bytes);
}

// Reading the lines alone splits exactly as loading does.
TEST(LoadLog, ReadingTheLinesAloneSplitsTheSame) {
  const TempDir dir;
  std::mt19937 random(3);
  const std::string bits[] = {
      "a", "\r", "\n", "\r\n", "\x1b[31m", "\x1bp:5m", std::string(1, '\0')};
  for (int trial = 0; trial < 200; ++trial) {
    std::string bytes;
    const int n = static_cast<int>(random() % 40);
    for (int k = 0; k < n; ++k) bytes += bits[random() % std::size(bits)];
    const std::string file = dir.write("log.txt", bytes);
    LogDocument doc;
    doc.forceDialect(Dialect::kKesh);  // the Kesh reading's index
    ASSERT_EQ(doc.loadLog(file), LoadStatus::kLoaded);
    LogLineList lines;
    std::string why;
    ASSERT_EQ(readLogLines(file, lines, why), LoadStatus::kLoaded);
    ASSERT_EQ(lines.bytes(), doc.logLines().bytes()) << inQuotes(bytes);
    ASSERT_EQ(lines.count(), doc.lineCount()) << inQuotes(bytes);
  }
  LogLineList lines;
  std::string why;
  EXPECT_EQ(readLogLines((dir.path() / "missing.log").string(), lines, why),
            LoadStatus::kCannotRead);
  EXPECT_EQ(why, "No such file or directory");
}

// A byte 0 is text like any other: every byte loads, and Save writes every
// byte back.
TEST(LoadLog, ByteZeroIsAnOrdinaryByte) {
  const TempDir dir;
  LogDocument doc;
  doc.forceDialect(Dialect::kKesh);  // the Kesh reading's index
  const std::string bytes("abc\r\n\0def\r\n", 11);
  const std::string file = dir.write("z.log", bytes);
  ASSERT_EQ(doc.loadLog(file), LoadStatus::kLoaded);
  ASSERT_EQ(doc.lineCount(), 2u);
  EXPECT_EQ(doc.logLines().line(1), std::string_view("\0def", 4));
  EXPECT_EQ(doc.totalBytes(), 11);
  EXPECT_EQ(doc.maxCleanWidth(), 4);
  ASSERT_TRUE(doc.save());
  EXPECT_EQ(readAll(file), bytes);

  ASSERT_EQ(
      doc.loadLog(dir.write("mid.log", std::string("ab\0\x1b[1;32mc\0\r\nxyz", 18))),
      LoadStatus::kLoaded);
  ASSERT_EQ(doc.lineCount(), 2u);
  EXPECT_EQ(doc.lineAttr(1), (ColorState{1, 2}));
}

TEST(LoadLog, TotalBytesCountsCrLfAfterEveryLine) {
  const TempDir dir;
  LogDocument doc;
  doc.forceDialect(Dialect::kKesh);  // the Kesh reading's index
  ASSERT_EQ(doc.loadLog(dir.write("crlf.log", "one\r\ntwo\r\nthree\r\n")),
            LoadStatus::kLoaded);
  EXPECT_EQ(doc.totalBytes(), 17);  // the file's size
  ASSERT_EQ(doc.loadLog(dir.write("lf.log", "one\ntwo\nthree\n")), LoadStatus::kLoaded);
  EXPECT_EQ(doc.totalBytes(), 14 + 3);  // one more byte per line
}

TEST(LoadLog, HeaderTime) {
  const TempDir dir;
  struct Case {
    std::string firstLine;
    std::int64_t startTimeMs;
  };
  const Case cases[] = {
      {"Start logging: 14.12.2026 21:05:33", 75'900'000},
      {kEscStr + "[1;32mStart logging: 14.12.2026 21:05:33", 75'900'000},
      {kEscStr + "p:250mStart logging: 14.12.2026 01:40:46", 6'000'000},
      {"Start logging:   14.12.2026    21:05", 75'900'000},
      {"Start logging: 14.12.2026 " + kEscStr + "[0m21:05:33", 0},  // glued sequence
      {"Start logging: 21:05:33", 0},                      // fewer than four words
      {"Start logging: 14.12.2026 2105", 0},               // no ':'
      {"Start logging: 14.12.2026 ::21::05", 75'900'000},  // runs of ':' are one
      {"Start logging: 14.12.2026 $A:x1F", 37'860'000},
      {"start logging: 14.12.2026 21:05:33", 0},  // case-sensitive
      {"Start logging:", 0},
      // Only a time of day is a header time.
      {"Start logging: 14.12.2026 23:59", 86'340'000},
      {"Start logging: 14.12.2026 00:00", 0},
      {"Start logging: 14.12.2026 -1:30", 0},
      {"Start logging: 14.12.2026 700:00", 0},
      {"Start logging: 14.12.2026 24:00", 0},
      {"Start logging: 14.12.2026 12:60", 0},
      {"Start logging: 14.12.2026 12:-5", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(inQuotes(c.firstLine));
    EXPECT_EQ(headerTimeMs(c.firstLine), c.startTimeMs);
    expectLoadsLikeRules(dir, c.firstLine + "\r\n" + kEscStr + "p:100mnext\r\n");
  }
}

TEST(LoadLog, FirstMarkCountsOnlyWithoutHeader) {
  const TempDir dir;
  LogDocument doc;
  doc.forceDialect(Dialect::kKesh);  // the Kesh reading's index
  const std::string body =
      kEscStr + "p:500mfirst\r\n" + kEscStr + "p:250msecond\r\nthird\r\n";
  ASSERT_EQ(doc.loadLog(dir.write("plain.log", body)), LoadStatus::kLoaded);
  EXPECT_EQ(doc.lineTime(1), 500);
  EXPECT_EQ(doc.lineTime(2), 750);
  EXPECT_EQ(doc.totalTimeMs(), 750);

  const std::string headed = kEscStr + "p:500mStart logging: 14.12.2026 21:05:33\r\n" +
                             kEscStr + "p:250msecond\r\n";
  ASSERT_EQ(doc.loadLog(dir.write("headed.log", headed)), LoadStatus::kLoaded);
  EXPECT_EQ(doc.startTimeMs(), 75'900'000);
  EXPECT_EQ(doc.lineTime(1), 0);
  EXPECT_EQ(doc.totalTimeMs(), 250);
}

TEST(LoadLog, LineIndexFollowsTheLastSequenceOfEachLine) {
  const TempDir dir;
  const std::string e = kEscStr;
  const std::string log = "plain\r\n" + e + "[1;31mred " + e + "[0;32mgreen\r\n" +
                          "no sequences\r\n" + e + "[5C\r\n" + e + "[34m\r\n" + e +
                          "p:10m" + e + "p:20mtwo marks\r\nlast\r\n";
  LogDocument doc;
  doc.forceDialect(Dialect::kKesh);  // the Kesh reading's index
  ASSERT_EQ(doc.loadLog(dir.write("colours.log", log)), LoadStatus::kLoaded);
  const ColorState expected[] = {{0, 7}, {0, 7}, {0, 2}, {0, 2}, {1, 7}, {1, 4}, {1, 4}};
  for (std::size_t i = 0; i < std::size(expected); ++i)
    EXPECT_EQ(doc.lineAttr(static_cast<std::int64_t>(i)), expected[i]) << "line " << i;
  EXPECT_EQ(doc.lineTime(6), 10);                  // only the first mark of a line counts
  EXPECT_EQ(doc.lineAttr(7), (ColorState{0, 7}));  // past the end
  EXPECT_EQ(doc.lineTime(7), 0);
  EXPECT_EQ(doc.lineTime(-1), 0);
  expectLoadsLikeRules(dir, log);
}

// Running times past 2^28 ms (74.5 hours) and 2^31 ms (24.8 days) stay
// true, and no time reaches a colour.
TEST(LoadLog, LongRunningTimesKeepTheirTimesAndColours) {
  const TempDir dir;
  const std::string e = kEscStr;
  const std::string longest = e + "p:99999999m";  // the longest mark the index reads
  struct Check {
    std::int64_t line;
    std::int64_t timeMs;
    ColorState state;
  };
  struct Row {
    const char* what;
    std::string log;
    std::int64_t totalTimeMs;
    std::vector<Check> checks;
  };
  std::string past31;
  for (int i = 0; i < 30; ++i)
    past31 += longest + e + "[0;3" + std::to_string(i % 8) + "mx\r\n";
  const Row rows[] = {
      {"three longest marks, then bold white",
       longest + "a\r\n" + longest + "b\r\n" + longest + "c\r\n" + e + "[1;37md\r\ne\r\n",
       299'999'997,
       {{3, 299'999'997, {0, 7}}, {4, 299'999'997, {1, 7}}}},
      {"a colour on every line past 2^31 ms",
       past31,
       2'999'999'970,
       {{22, 2'199'999'978, {0, 5}}, {29, 2'899'999'971, {0, 4}}}},
      {"a header, then past 2^28 ms",
       "Start logging: 14.12.2026 23:59\r\n" + longest + "\r\n" + longest + e +
           "[1;34m\r\n" + longest + "\r\nend\r\n",
       299'999'997,
       {{1, 0, {0, 7}}, {3, 199'999'998, {1, 4}}, {4, 299'999'997, {1, 4}}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    LogDocument doc;
    doc.forceDialect(Dialect::kKesh);  // the Kesh reading's index
    ASSERT_EQ(doc.loadLog(dir.write("long.log", row.log)), LoadStatus::kLoaded);
    EXPECT_EQ(doc.totalTimeMs(), row.totalTimeMs);
    for (const Check& check : row.checks) {
      EXPECT_EQ(doc.lineTime(check.line), check.timeMs) << "line " << check.line;
      EXPECT_EQ(doc.lineAttr(check.line), check.state) << "line " << check.line;
    }
    expectLoadsLikeRules(dir, row.log);
  }
}

// A negative mark waits nothing, so it adds nothing to the running time.
TEST(LoadLog, NegativeDelayCountsAsZero) {
  const TempDir dir;
  const std::string log = kEscStr + "p:-5000mfirst\r\n" + kEscStr + "p:200msecond\r\n" +
                          kEscStr + "p:-1mthird\r\nlast\r\n";
  LogDocument doc;
  doc.forceDialect(Dialect::kKesh);  // the Kesh reading's index
  ASSERT_EQ(doc.loadLog(dir.write("negative.log", log)), LoadStatus::kLoaded);
  EXPECT_EQ(doc.lineTime(1), 0);
  EXPECT_EQ(doc.lineTime(3), 200);
  EXPECT_EQ(doc.totalTimeMs(), 200);
  expectLoadsLikeRules(dir, log);

  ASSERT_EQ(doc.loadLog(dir.write("only.log", kEscStr + "p:-5000mx\r\n")),
            LoadStatus::kLoaded);
  EXPECT_EQ(doc.totalTimeMs(), 0);
  EXPECT_EQ(doc.caption(), "KeshLog v1.0a - " + doc.logFileName());
}

TEST(LoadLog, MarkWithNineOrMoreDigitsAddsNothing) {
  const TempDir dir;
  for (const char* digits : {"123456789", "1234567890", "1234567890123"}) {
    const std::string log = kEscStr + "p:" + digits + "mtext\r\nnext\r\n";
    LogDocument doc;
    doc.forceDialect(Dialect::kKesh);  // the Kesh reading's index
    ASSERT_EQ(doc.loadLog(dir.write("nine.log", log)), LoadStatus::kLoaded);
    EXPECT_EQ(doc.totalTimeMs(), 0) << digits;
    expectLoadsLikeRules(dir, log);
  }
}

TEST(LoadLog, SetsTheViewAndKeepsThePreviousLogOnFailure) {
  const TempDir dir;
  LogDocument doc;
  doc.forceDialect(Dialect::kKesh);  // the Kesh reading's index
  ViewState view;
  view.bookmarks.fill(7);
  view.rawMode = true;
  const std::string good =
      dir.write("good.log", kEscStr + "[1;32mgreen text\r\nplain\r\n");
  ASSERT_EQ(doc.loadLog(good), LoadStatus::kLoaded);
  fitToLoadedLog(view, doc);
  EXPECT_EQ(view.shownLines, 2);
  EXPECT_EQ(view.maxWidth, doc.maxRawWidth());
  EXPECT_EQ(view.bookmarks[9], 0);
  EXPECT_EQ(doc.logFileName(), good);
  EXPECT_FALSE(doc.modified());

  std::string whyNot;
  view.bookmarks.fill(3);
  EXPECT_EQ(doc.loadLog((dir.path() / "missing.log").string(), &whyNot),
            LoadStatus::kCannotRead);
  EXPECT_EQ(whyNot, "No such file or directory");
  EXPECT_EQ(doc.loadLog(dir.path().string(), &whyNot), LoadStatus::kCannotRead);
  EXPECT_EQ(whyNot, "Is a directory");
  if (::geteuid() != 0) {  // root reads any file
    const std::string locked = dir.write("locked.log", "secret\r\n");
    ::chmod(locked.c_str(), 0);
    EXPECT_EQ(doc.loadLog(locked, &whyNot), LoadStatus::kCannotRead);
    EXPECT_EQ(whyNot, "Permission denied");
  }
  // A reading asked to stop says so: the caller tells no error for it.
  WorkProgress stopped;
  stopped.cancel = true;
  EXPECT_EQ(doc.loadLog(dir.write("other.log", "other\r\n"), &whyNot, {&stopped}),
            LoadStatus::kCancelled);
  EXPECT_EQ(doc.logFileName(), good);
  EXPECT_EQ(doc.lineCount(), 2u);
  EXPECT_EQ(doc.logLines().line(1), "plain");
  EXPECT_EQ(view.bookmarks[0], 3);
  EXPECT_EQ(view.shownLines, 2);
}

TEST(LoadLog, EmptyFileIsALogWithoutLines) {
  const TempDir dir;
  LogDocument doc;
  doc.forceDialect(Dialect::kKesh);  // the Kesh reading's index
  const std::string file = dir.write("empty.log", "");
  ASSERT_EQ(doc.loadLog(file), LoadStatus::kLoaded);
  EXPECT_EQ(doc.lineCount(), 0u);
  EXPECT_EQ(doc.totalBytes(), 0);
  EXPECT_EQ(doc.totalTimeMs(), 0);
  EXPECT_EQ(doc.logFileName(), file);
  EXPECT_EQ(doc.lineAttr(0), (ColorState{0, 7}));
}

TEST(LoadLog, RandomFilesMatchTheRules) {
  const TempDir dir;
  std::mt19937 random(20261215);
  const std::string alphabet =
      std::string("\x1b\x1b\x1b[[p::mmC0123456789;? abxyz\r\n\r\n") + "\xc0\xe0\xff" +
      "\r\n\r\n";
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    const std::size_t length = random() % 400;
    for (std::size_t i = 0; i < length; ++i)
      bytes += alphabet[random() % alphabet.size()];
    if (round % 50 == 0) bytes.insert(random() % (bytes.size() + 1), 1, '\0');
    if (round % 7 == 0)
      bytes = "Start logging: 1.1.2026 10:" + std::to_string(round % 60) + "\r\n" + bytes;
    expectLoadsLikeRules(dir, bytes);
    if (HasFatalFailure()) return;
  }
}

// Marks in the middle of a line, apart from the other codes or touching
// them: taking a mark out may join what stood around it into a new code.
TEST(LoadLog, MarksThatTouchOtherCodesMatchTheRules) {
  const TempDir dir;
  const std::string e = kEscStr;
  const std::string mark = e + "p:1m";
  const std::string lines[] = {
      "ab" + e + "[1;31mcd" + mark + "ef" + e + "[5Cgh" + e + "p:22mij",  // apart
      e + "p" + mark + ":5mX",      // "ESC p" and ":5m" join into a mark
      e + mark + "p:5mX",           // and "ESC" and "p:5m"
      e + mark + "[31mX",           // "ESC" and "[31m" into a colour
      "a" + e + "[3" + mark + "1mX",  // the mark inside a colour's cut
      "a" + e + "p:12" + e + "[31mX",  // a colour inside a mark's cut
      "a" + e + "x" + mark + "[31mX",  // an ESC two bytes before the mark
  };
  for (const std::string& line : lines) {
    // The widest line: its shown length is the log's widest.
    expectLoadsLikeRules(dir, "first\r\n" + line + std::string(40, 'w') + "\r\n" + e +
                                  "[32mlast\r\n");
    if (HasFatalFailure()) return;
  }
}

// A log large enough to be read and indexed in several pieces at once: the
// pieces must join exactly, whatever lies at their borders.
TEST(LoadLog, LargeLogsJoinTheirPiecesExactly) {
  const TempDir dir;
  std::mt19937 random(7);
  const std::string e = kEscStr;
  const std::string pieces[] = {e + "p:", e + "[0;3", e + "[1;3", "m",  "1",
                                "2",      "5",        "C",        "; ", "text ",
                                "\r\n",   "\r\n",     "\n",       "\r", e};
  std::string bytes;
  while (bytes.size() < (std::size_t{24} << 20))
    bytes += pieces[random() % std::size(pieces)];
  expectLoadsLikeRules(dir, bytes);

  // A single line that spans every piece, then ordinary lines.
  std::string spanning(std::size_t{20} << 20, 'x');
  for (std::size_t i = 0; i < spanning.size(); i += std::size_t{1} << 20)
    spanning.replace(i, 7, e + "[1;33m");
  expectLoadsLikeRules(dir, spanning + "\r\nshort\r\n" + e + "p:5mlast");

  // A byte 0 in the second half is one more byte of its line.
  std::string zero = bytes;
  zero[zero.size() * 3 / 4] = '\0';
  expectLoadsLikeRules(dir, zero);
}

// The pieces' times count from each piece's own start until they are
// joined: a log whose first piece alone runs for years and whose lines wait
// a second or a day apart still gets every time exact.
TEST(LoadLog, LargeLogsWithLongWaitsJoinTheirPiecesExactly) {
  const TempDir dir;
  std::mt19937 random(5);
  const std::string e = kEscStr;
  std::string bytes;
  while (bytes.size() < (std::size_t{12} << 20)) {
    const unsigned pick = random() % 8;
    bytes += pick == 0 ? e + "p:99999999m" : pick < 4 ? e + "p:1000m" : "";
    bytes += pick == 5 ? e + "[1;3" + std::to_string(random() % 8) + "m" : "";
    bytes += random() % 5 == 0 ? "\n" : "text\r\n";
  }
  expectLoadsLikeRules(dir, bytes);
}

// Half a minute a line: each piece of the log runs for weeks, but the lines
// of any one group of the packed words lie within days of one another, so
// that the words stay packed where the pieces join, after an edit too.
TEST(LoadLog, ALongSessionKeepsItsWordsPacked) {
  const TempDir dir;
  const std::string line = kEscStr + "p:30000mline of the fight\r\n";
  std::string bytes;
  while (bytes.size() < (std::size_t{12} << 20)) bytes += line;
  const std::size_t lines = bytes.size() / line.size();
  LogDocument doc;
  ASSERT_EQ(doc.loadLog(dir.write("long.log", bytes)), LoadStatus::kLoaded);
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "loaded" : "indexed anew");
    EXPECT_FALSE(doc.logLines().packedWords().wide());
    EXPECT_EQ(doc.totalTimeMs(), static_cast<std::int64_t>(lines) * 30000);
    for (std::size_t i = 0; i < lines; i += 9973)
      ASSERT_EQ(doc.lineTime(static_cast<std::int64_t>(i)),
                static_cast<std::int64_t>(i) * 30000)
          << i;
    doc.buildLineIndex();
  }
}

TEST(LoadLog, BinaryDataLoadsSoundly) {
  const TempDir dir;
  std::mt19937 random(99);
  std::string noise(std::size_t{1} << 20, '\0');
  for (char& c : noise) c = static_cast<char>(random() % 256);
  expectLoadsLikeRules(dir, noise);
  const char pngStart[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10";
  const std::string png(pngStart, sizeof pngStart - 1);
  expectLoadsLikeRules(dir, png);
}

TEST(LoadLog, LineWithAMillionSequences) {
  const TempDir dir;
  std::string line;
  for (int i = 0; i < 500'000; ++i) line += kEscStr + "[0;32m" + kEscStr + "p:12m";
  line += "end";
  LogDocument doc;
  doc.forceDialect(Dialect::kKesh);  // the Kesh reading's index
  ASSERT_EQ(doc.loadLog(dir.write("dense.log", line)), LoadStatus::kLoaded);
  EXPECT_EQ(doc.maxCleanWidth(), 3);
  EXPECT_EQ(doc.rmaBytes(), 500'000 * 6);
  EXPECT_EQ(doc.ansiBytes(), 500'000 * 7);
  EXPECT_EQ(doc.totalTimeMs(), 12);
}

TEST(LoadLog, RealLogsMatchTheRules) {
  const TempDir dir;
  std::vector<fs::path> logs;
  for (const char* folder :
       {KESH_SOURCE_DIR "/examples", KESH_SOURCE_DIR "/../shared/fixtures/real"}) {
    std::error_code missing;
    for (const auto& entry : fs::directory_iterator(folder, missing))
      if (entry.is_regular_file() && entry.path().filename() != "SOURCES.md")
        logs.push_back(entry.path());
  }
  ASSERT_FALSE(logs.empty());
  for (const fs::path& log : logs) {
    SCOPED_TRACE(log.string());
    expectLoadsLikeRules(dir, readAll(log.string()));
  }
}

// A device or a pipe is refused at once: /dev/zero never ends, and a FIFO
// without a writer would block the open itself.
TEST(LoadLog, RefusesWhatIsNoRegularFile) {
  const TempDir dir;
  const std::string fifo = (dir.path() / "pipe.log").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  LogDocument doc;
  doc.forceDialect(Dialect::kKesh);  // the Kesh reading's index
  ASSERT_EQ(doc.loadLog(dir.write("kept.log", "one\r\ntwo\r\n")), LoadStatus::kLoaded);
  for (const std::string& path :
       {std::string("/dev/zero"), std::string("/dev/null"), fifo}) {
    SCOPED_TRACE(path);
    const auto start = std::chrono::steady_clock::now();
    std::string why;
    EXPECT_EQ(doc.loadLog(path, &why), LoadStatus::kCannotRead);
    EXPECT_EQ(why, kNotRegularFile);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    LogLineList lines;
    EXPECT_EQ(readLogLines(path, lines, why), LoadStatus::kCannotRead);
    EXPECT_EQ(why, kNotRegularFile);
  }
  std::string why;
  EXPECT_EQ(doc.loadLog(dir.path().string(), &why), LoadStatus::kCannotRead);
  EXPECT_EQ(doc.lineCount(), 2u);
  EXPECT_EQ(doc.logLines().line(1), "two");
}

// The kernel's files (/proc) say they hold nothing and have text all the
// same: they are read to their end, however long (kallsyms: megabytes).
TEST(LoadLog, FilesThatGiveNoSizeAreReadToTheirEnd) {
  for (const std::string path :
       {"/proc/version", "/proc/self/limits", "/proc/kallsyms"}) {
    SCOPED_TRACE(path);
    std::ifstream in(path, std::ios::binary);
    if (!in) continue;  // a kernel without it
    const std::string bytes{std::istreambuf_iterator<char>(in),
                            std::istreambuf_iterator<char>()};
    ASSERT_FALSE(bytes.empty());
    LogLineList lines;
    std::string why;
    ASSERT_EQ(readLogLines(path, lines, why), LoadStatus::kLoaded) << why;
    const std::vector<std::string> expected = naiveSplit(bytes);
    ASSERT_EQ(lines.count(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
      ASSERT_EQ(lines.line(i), expected[i]) << "line " << i + 1;
    LogDocument doc;
    doc.forceDialect(Dialect::kKesh);  // the Kesh reading's index
    ASSERT_EQ(doc.loadLog(path, &why), LoadStatus::kLoaded) << why;
    EXPECT_EQ(doc.lineCount(), expected.size());
  }
}

// Memory running out while a log is read is an error like any other: the
// document keeps the log it had. The limits make the first allocation fail
// and, with the last, the growth of the text for its lone line breaks.
TEST(LoadLog, RunningOutOfMemoryKeepsThePreviousLog) {
  const TempDir dir;
  std::string big;
  for (int i = 0; big.size() < (std::size_t{12} << 20); ++i)
    big += "\x1b[3" + std::to_string(i % 8) + "mline " + std::to_string(i) +
           (i % 3 == 0 ? "\n" : "\r\n");
  const std::string bigPath = dir.write("big.log", big);
  LogDocument doc;
  doc.forceDialect(Dialect::kKesh);  // the Kesh reading's index
  ASSERT_EQ(doc.loadLog(dir.write("small.log", "\x1b[31mred\r\nplain\r\n")),
            LoadStatus::kLoaded);
  const LineIndexStats before{doc.maxCleanWidth(), doc.maxRawWidth(), doc.totalTimeMs(),
                              doc.totalBytes(),    doc.rmaBytes(),    doc.ansiBytes()};
  for (const std::size_t limit : {std::size_t{1} << 20, std::size_t{4} << 20,
                                  std::size_t{12} << 20, big.size() + 1024}) {
    SCOPED_TRACE(limit);
    pod_memory::setFailAbove(limit);
    std::string why;
    const LoadStatus loaded = doc.loadLog(bigPath, &why);
    LogLineList lines;
    std::string whyLines;
    const LoadStatus linesRead = readLogLines(bigPath, lines, whyLines);
    pod_memory::setFailAbove(0);
    ASSERT_EQ(loaded, LoadStatus::kNoMemory);
    EXPECT_EQ(why, kNotEnoughMemory);
    EXPECT_EQ(openFailureMessage(bigPath, loaded, why),
              "Not enough memory to open " + bigPath);
    EXPECT_EQ(linesRead, LoadStatus::kNoMemory);
    EXPECT_EQ(whyLines, kNotEnoughMemory);
    ASSERT_EQ(doc.lineCount(), 2u);
    EXPECT_EQ(doc.logLines().line(0), "\x1b[31mred");
    EXPECT_EQ(doc.logLines().line(1), "plain");
    EXPECT_EQ(doc.lineAttr(1).color, 1);
    const LineIndexStats after{doc.maxCleanWidth(), doc.maxRawWidth(), doc.totalTimeMs(),
                               doc.totalBytes(),    doc.rmaBytes(),    doc.ansiBytes()};
    EXPECT_EQ(after, before);
  }
  // With the memory back, the same log loads.
  EXPECT_EQ(doc.loadLog(bigPath), LoadStatus::kLoaded);
}

TEST(Caption, ShowsTheLengthOnlyWithARunningTime) {
  EXPECT_EQ(captionText("/logs/a.log", 5'025'000),
            "KeshLog v1.0a - /logs/a.log (length 01:23:45)");
  EXPECT_EQ(captionText("/logs/a.log", 999),
            "KeshLog v1.0a - /logs/a.log (length 00:00:00)");
  EXPECT_EQ(captionText("/logs/a.log", 0), "KeshLog v1.0a - /logs/a.log");
  // A length is not a time of day: its hours do not wrap at 24.
  EXPECT_EQ(captionText("/logs/a.log", 25 * 3600 * 1000),
            "KeshLog v1.0a - /logs/a.log (length 25:00:00)");
  EXPECT_EQ(captionText("/logs/a.log", std::int64_t{768 * 3600 + 4} * 1000 + 999),
            "KeshLog v1.0a - /logs/a.log (length 768:00:04)");
}

}  // namespace
}  // namespace kesh
