// Times from the time stamps lines carry: the forms told from a sample, the
// clock that turns lines into times, and the document that takes its times
// from them where a log has no marks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "document/log_document.h"
#include "document/time_stamps.h"
#include "support/temp_dir.h"

namespace kesh {
namespace {

using testing::TempDir;

// 86,400,000 ms. It is the expected step between dated stamps that lie one day apart, and twice
// that is added where they lie two days apart.
constexpr std::int64_t kDayMs = std::int64_t{24} * 60 * 60 * 1000;

// Serves both as a time of day, in milliseconds since midnight, and as a length. For example,
// hms(17, 12, 5) is 61,925 seconds, so 61,925,000, and hms(0, 4, 17) is 257,000. Nothing is range
// checked.
constexpr std::int64_t hms(std::int64_t h, std::int64_t m, std::int64_t s) {
  return ((h * 60 + m) * 60 + s) * 1000;
}

// The last line gets its CR LF too, so a file written from this ends in a complete line. No lines
// give an empty string.
std::string joined(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

// Builds the list without a file or a LogDocument, so that form detection and the clock can be
// tested apart from loading. The lines must come without line breaks, and all start with the same
// word.
LogLineList linesOf(const std::vector<std::string>& lines) {
  LogLineList list;
  for (const std::string& line : lines) list.appendLine(line, line_word::kFirstLine);
  return list;
}

// Times count from the first stamp, while startOfDayMs holds that stamp's own time of day. There
// must be exactly one time per line, because the whole vector is compared with what the clock
// returns.
struct StampCase {
  const char* name;
  std::vector<std::string> lines;
  Dialect dialect;
  std::int64_t startOfDayMs;
  std::vector<std::int64_t> times;  // one per line
};

// Each form is run through both ways of timing, the clock fed line by line and the pass that
// writes into the words, and both must give the same numbers.
TEST(StampClockTest, EachFormGivesItsLinesTheirTimes) {
  // Digits after the seconds depend on the form. In the prompts with milliseconds, 18:62 is 18.062
  // s, so 3594 ms after 14.468. In those with hundredths, 14:25 is 14.250 s, 750 ms after 13.500.
  // Microseconds are cut, not rounded: 52.632795 counts as 52.632, which gives 1451 after 51.181.
  // A stamp slightly behind the latest, such as 23:59:58 after 00:00:01, keeps the time reached
  // and is not taken for one nearly a day later.
  const std::vector<StampCase> cases = {
      {"twelve-hour, a line without a stamp",
       {"05:12:05p | You feel an aura.", "05:12:06p | rub window", "no stamp here",
        "05:12:09p | snort spore"},
       Dialect::kKesh,
       hms(17, 12, 5),
       {0, 1000, 1000, 4000}},
      {"milliseconds printed without leading zeros",
       {"10:56:13.187p | Shikha tells you", "10:56:13.202p | 7969h", "10:56:19.15p | ",
        "10:56:19.77p | scan"},
       Dialect::kKesh,
       hms(22, 56, 13) + 187,
       {0, 15, 5828, 5890}},
      {"colour codes inside the digits",
       {"\x1b[32m05:1\x1b[0m2:05p | a", "05:12:0\x1b[1;37m7p\x1b[0m | b",
        "\x1b[37m05:12:08p | c\x1b[0m"},
       Dialect::kKesh,
       hms(17, 12, 5),
       {0, 2000, 3000}},
      {"am/pm across midnight, noon and midnight hours",
       {"11:59:58p | a", "12:00:03a | b", "12:30:03a | c"},
       Dialect::kKesh,
       hms(23, 59, 58),
       {0, 5000, 1'805'000}},
      {"bracketed, across midnight",
       {"[23:59:59] <<< a", "[23:59:59] <<< b", "[00:00:01] <<< c", "[23:59:58] <<< late",
        "[00:00:04] <<< d"},
       Dialect::kKesh,
       hms(23, 59, 59),
       {0, 0, 2000, 2000, 5000}},
      {"a stamp behind the latest keeps the time",
       {"[10:00:05] a", "[10:00:04] b", "[10:00:06] c"},
       Dialect::kKesh,
       hms(10, 0, 5),
       {0, 0, 1000}},
      {"dated, days apart",
       {"[2026-06-05 23:59:59] a", "[2026-06-06 00:00:01] b", "[2026-06-08 00:00:01] c"},
       Dialect::kKesh,
       hms(23, 59, 59),
       {0, 2000, 2000 + 2 * kDayMs}},
      {"day first, two-digit years",
       {"26-07-23 22:40:15 :: <Svetodar> [north]", "27-07-23 01:00:00 :: <Svetodar> [look]"},
       Dialect::kKesh,
       hms(22, 40, 15),
       {0, hms(2, 19, 45)}},
      {"prompts with milliseconds, among lines without",
       {"Your aura of weapons rebounding disappears.",
        "3912h, 2997m c-  \x1b[1;30m(\x1b[0m15\x1b[1;30m:\x1b[0m10\x1b[1;30m:\x1b[0m14"
        "\x1b[1;30m:\x1b[0m468\x1b[1;30m)\x1b[0m",
        "You take a long drag off your pipe.", "3912h, 2997m c-  (15:10:18:62)",
        "A falcon dives (at 12:00:00:00) at Lilin.", "3737h, 2947m c-  (15:10:18:171)"},
       Dialect::kKesh,
       hms(15, 10, 14) + 468,
       {0, 0, 0, 3594, 3594, 3703}},
      {"prompts with hundredths",
       {"H:4392 (15:10:13:50)", "You hit.", "H:4392 (15:10:14:25)", "H:4392 (15:10:14:75)"},
       Dialect::kKesh,
       hms(15, 10, 13) + 500,
       {0, 0, 750, 1250}},
      {"prompts with microseconds, read as terminal output",
       {"\x1b[32mH:4392(106%) \x1b[0;0m(14:22:51:181057)", "\x1b[37mYou must regain.",
        "\x1b[32mH:4392 \x1b[0;0m(14:22:52:632795)"},
       Dialect::kAnsi,
       hms(14, 22, 51) + 181,
       {0, 0, 1451}},
  };
  for (const StampCase& c : cases) {
    SCOPED_TRACE(c.name);
    LogLineList lines = linesOf(c.lines);
    const StampForm form = detectStampForm(lines, c.dialect);
    // An assertion, since the clock and the writing below both need a form. A failure ends the
    // whole test, so later cases do not run.
    ASSERT_TRUE(form);
    // Line by line, as a log read a piece at a time is fed.
    StampClock clock(form, c.dialect);
    // The clock carries its state from call to call, so lines must be added in log order. A line
    // without a stamp gets the time reached so far, or 0 before the first stamp.
    std::vector<std::int64_t> fed;
    for (const std::string& line : c.lines) fed.push_back(clock.add(line));
    EXPECT_EQ(fed, c.times);
    // Asked after the last line on purpose: the start must still be that of the first stamp, even
    // where the lines have crossed midnight.
    EXPECT_EQ(clock.startOfDayMs(), c.startOfDayMs);
    // Into the words, whose colour state stays.
    lines.setWord(0, line_word::make(ColorState{1, 3}, 0));
    // Makes its own pass over all lines, independent of the clock above. Word 0 now holds a colour
    // state, which shares the word with the time and must survive the writing.
    const StampTimes times = writeStampTimes(lines, form, c.dialect);
    EXPECT_TRUE(times.found);
    EXPECT_EQ(times.startOfDayMs, c.startOfDayMs);
    EXPECT_EQ(times.totalMs, c.times.back());
    for (std::size_t i = 0; i < c.times.size(); ++i)
      EXPECT_EQ(line_word::timeOf(lines.word(i)), c.times[i]) << "line " << i;
    EXPECT_EQ(line_word::stateOf(lines.word(0)), (ColorState{1, 3}));
  }
}

// Both sides of the threshold are tried: one line in four that starts with a time is too few, and
// so is one prompt in twelve lines, but four stamped lines out of eight, among a short header and
// an empty line, are enough.
TEST(StampFormTest, IsToldOnlyWhenEnoughLinesCarryOne) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    StampForm::Place place;
  };
  const std::vector<Case> cases = {
      {"a few lines start with a time",
       {"12:30:00 was when we met", "You see a troll.", "The troll hits you.", "You flee."},
       StampForm::Place::kNone},
      {"times without seconds", {"[10:49] a", "[10:50] b", "[10:51] c"}, StampForm::Place::kNone},
      {"a time inside a word", {"a10:49:13 x", "b10:49:14 y"}, StampForm::Place::kNone},
      {"one prompt in many lines",
       {"(15:10:13:50)", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"},
       StampForm::Place::kNone},
      {"most lines start with one",
       {"+++", "title = x", "+++", "", "05:12:05p | a", "05:12:05p | b", "05:12:06p | c",
        "05:12:06p | d"},
       StampForm::Place::kLineStart},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the place is compared. kNone stands for no form found.
    EXPECT_EQ(detectStampForm(linesOf(c.lines), Dialect::kKesh).place, c.place);
  }
}

TEST(StampFormTest, TellsTheOrderOfADatesFields) {
  auto orderOf = [](std::vector<std::string> lines) {
    return detectStampForm(linesOf(lines), Dialect::kKesh).date;
  };
  // The 13 cannot be a month, so the first field is the day. That one line settles the order for
  // the whole sample, including 05-06, which could be read either way.
  EXPECT_EQ(orderOf({"05-06-26 10:00:00 :: a", "13-06-26 10:00:00 :: b"}),
            StampForm::Date::kDmy);
  // The same dates with the fields swapped: here the 13 stands second, so the month comes first.
  EXPECT_EQ(orderOf({"06-05-26 10:00:00 :: a", "06-13-26 10:00:00 :: b"}),
            StampForm::Date::kMdy);
  EXPECT_EQ(orderOf({"2026-06-05 10:00:00 a", "2026-06-05 10:00:01 b"}),
            StampForm::Date::kYmd);
  // Neither field above 12: day first.
  StampForm form = detectStampForm(linesOf({"05-06-26 10:00:00 :: a"}), Dialect::kKesh);
  EXPECT_EQ(form.date, StampForm::Date::kDmy);
  StampClock clock(form, Dialect::kKesh);
  // The first line only sets the start, so its result, 0, is not looked at.
  clock.add("05-06-26 10:00:00 :: a");
  // One day apart when read day first. Read month first, the same two stamps would be 6 May and 6
  // June, 31 days apart, so this checks that the clock follows the order that was chosen.
  EXPECT_EQ(clock.add("06-06-26 10:00:00 :: b"), kDayMs);
}

// A log with a stamp at the start of each line, one without any.
const std::vector<std::string> kStamped = {
    "[10:49:13] <<< Welcome", "[10:49:15] <<< \x1b[1;33mInput 1 for GBK\x1b[0m",
    "a line without a stamp", "[10:50:13] <<< look", "[10:51:00] <<< north"};

// The test framework makes a new fixture object for each test, so each has a folder of its own and
// file names need not differ between tests.
class StampedDocumentTest : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::vector<std::string>& lines) {
    return dir_.write(name, joined(lines));
  }
  TempDir dir_;
};

// Follows one document through loading, switching its times off and on, and deleting lines. The
// steps build on each other, so their order matters.
TEST_F(StampedDocumentTest, TakesItsTimesFromTheStampsWithoutMarks) {
  LogDocument doc;
  ASSERT_EQ(doc.loadLog(write("stamped.log", kStamped)), LoadStatus::kLoaded);
  EXPECT_EQ(doc.timeSource(), TimeSource::kStamps);
  EXPECT_EQ(doc.startTimeMs(), hms(10, 49, 13));
  // From 10:49:13 to 10:51:00 is 1 min 47 s, so 107,000 ms, which the caption shows as 00:01:47.
  EXPECT_EQ(doc.totalTimeMs(), 107'000);
  // The third line has no stamp and repeats the 2000 of the line above it.
  const std::vector<std::int64_t> times = {0, 2000, 2000, 60'000, 107'000};
  for (std::size_t i = 0; i < times.size(); ++i)
    EXPECT_EQ(doc.lineTime(static_cast<std::int64_t>(i)), times[i]) << "line " << i;
  EXPECT_NE(doc.caption().find("(length 00:01:47)"), std::string::npos) << doc.caption();

  // None: no times at all; and back.
  doc.setTiming(Timing::kNone);
  // The change takes effect on the loaded document, with no second load.
  EXPECT_EQ(doc.timeSource(), TimeSource::kNone);
  EXPECT_EQ(doc.totalTimeMs(), 0);
  EXPECT_EQ(doc.lineTime(4), 0);
  EXPECT_EQ(doc.caption().find("length"), std::string::npos);
  doc.setTiming(Timing::kMarksFirst);
  // This log has no marks, so putting marks first still ends at the stamps, and the times come
  // back as they were.
  EXPECT_EQ(doc.lineTime(3), 60'000);

  // Delete up: the first stamp kept is the start.
  doc.deleteUp(LineNumber{4});
  EXPECT_EQ(doc.startTimeMs(), hms(10, 50, 13));
  EXPECT_EQ(doc.totalTimeMs(), 47'000);
  EXPECT_EQ(doc.lineTime(1), 47'000);
}

TEST_F(StampedDocumentTest, MarksWinOverStampsUnlessTold) {
  // Each stamped line with a mark of its own: the marks say other times.
  std::vector<std::string> marked = kStamped;
  // The mark stands at the end of its line, so it counts for the lines after it: index 3 has three
  // marks before it and starts at 1500, while the total of five marks is 2500.
  for (std::string& line : marked) line += "\x1bp:500m";
  const std::string file = write("marked.log", marked);
  LogDocument doc;
  ASSERT_EQ(doc.loadLog(file), LoadStatus::kLoaded);
  EXPECT_EQ(doc.timeSource(), TimeSource::kMarks);
  EXPECT_EQ(doc.totalTimeMs(), 2500);
  EXPECT_EQ(doc.lineTime(3), 1500);
  // Marks say only how much time passes, not the time of day, so the start is 0 where stamps would
  // give 10:49:13.
  EXPECT_EQ(doc.startTimeMs(), 0);

  doc.setTiming(Timing::kStampsOnly);
  EXPECT_EQ(doc.timeSource(), TimeSource::kStamps);
  EXPECT_EQ(doc.totalTimeMs(), 107'000);
  EXPECT_EQ(doc.lineTime(3), 60'000);
  doc.setTiming(Timing::kMarksOnly);
  EXPECT_EQ(doc.totalTimeMs(), 2500);
  EXPECT_EQ(doc.lineTime(3), 1500);

  // Once the marks are removed, the stamps give the times.
  doc.setTiming(Timing::kMarksFirst);
  // Removing the marks must also make the document choose its time source anew, without another
  // call to setTiming.
  ASSERT_TRUE(doc.removeRma());
  EXPECT_EQ(doc.timeSource(), TimeSource::kStamps);
  EXPECT_EQ(doc.totalTimeMs(), 107'000);

  // Delete up moves the marks' start on as with the marks in use.
  LogDocument byMarks;
  ASSERT_EQ(byMarks.loadLog(file), LoadStatus::kLoaded);
  // Drops three lines and their marks, 3 times 500 ms, which is where the start of 1500 expected
  // below comes from.
  byMarks.deleteUp(LineNumber{4});
  LogDocument byStamps;
  byStamps.setTiming(Timing::kStampsOnly);
  ASSERT_EQ(byStamps.loadLog(file), LoadStatus::kLoaded);
  byStamps.deleteUp(LineNumber{4});
  EXPECT_EQ(byStamps.startTimeMs(), hms(10, 50, 13));
  // The lines were deleted while the stamps were in use. Going back to the marks must still show
  // the 1500 ms that went with them, so the document has to keep count of the marks' start even
  // when it is not showing it.
  byStamps.setTiming(Timing::kMarksFirst);
  EXPECT_EQ(byStamps.startTimeMs(), byMarks.startTimeMs());
  EXPECT_EQ(byStamps.startTimeMs(), 1500);
  EXPECT_EQ(byStamps.totalTimeMs(), byMarks.totalTimeMs());

  // Told before loading, the timing holds for the load.
  LogDocument stamps;
  stamps.setTiming(Timing::kStampsFirst);
  ASSERT_EQ(stamps.loadLog(file), LoadStatus::kLoaded);
  EXPECT_EQ(stamps.lineTime(3), 60'000);
  LogDocument marksOnly;
  // Marks only means no falling back: this log has good stamps, yet it is left without times.
  marksOnly.setTiming(Timing::kMarksOnly);
  ASSERT_EQ(marksOnly.loadLog(write("plain.log", kStamped)), LoadStatus::kLoaded);
  EXPECT_EQ(marksOnly.timeSource(), TimeSource::kNone);
  EXPECT_EQ(marksOnly.totalTimeMs(), 0);
}

TEST_F(StampedDocumentTest, TheTerminalReadingKeepsItsStyles) {
  LogDocument plain;
  plain.forceDialect(Dialect::kAnsi);
  // Without times nothing is written over the words after the styles are set, so this document is
  // the reference for the styles of the timed one.
  plain.setTiming(Timing::kNone);
  const std::string file = write("ansi.log", kStamped);
  ASSERT_EQ(plain.loadLog(file), LoadStatus::kLoaded);
  LogDocument timed;
  timed.forceDialect(Dialect::kAnsi);
  ASSERT_EQ(timed.loadLog(file), LoadStatus::kLoaded);
  EXPECT_EQ(timed.totalTimeMs(), 107'000);
  // The 5 is the number of lines in kStamped and has to change along with it.
  for (std::int64_t i = 0; i < 5; ++i) EXPECT_EQ(timed.lineStyle(i), plain.lineStyle(i));
}

TEST_F(StampedDocumentTest, FollowingTimesTheLinesAsAFreshLoadDoes) {
  // Lines come a few at a time, the last one now and then without its line
  // break; a log that starts empty learns its form as lines come.
  const std::string all = joined(kStamped) + "[10:52:00] <<< sou" + "th\r\n[10:53:30] x\r\n";
  // Starting at 0, the log is empty and has no form yet. Starting at 30, the first load ends
  // inside the second line's stamp, after "[10:49", since the first line takes 24 bytes with its
  // line break.
  for (const std::size_t startAt : {std::size_t{0}, std::size_t{30}}) {
    SCOPED_TRACE(startAt);
    const std::string file = dir_.write("followed.log", all.substr(0, startAt));
    LogDocument doc;
    ASSERT_EQ(doc.loadLog(file), LoadStatus::kLoaded);
    ASSERT_TRUE(doc.startFollowing());
    // Steps of 23 bytes do not match the line lengths, so pieces end in awkward places. From 0,
    // the first piece ends between the CR and the LF of the first line.
    for (std::size_t at = startAt; at < all.size(); at += 23) {
      // The stream is a temporary and closes at the end of this statement, so the bytes are in the
      // file before readAppended looks for them.
      std::ofstream(file, std::ios::binary | std::ios::app)
          << all.substr(at, std::min<std::size_t>(23, all.size() - at));
      doc.readAppended();
    }
    LogDocument fresh;
    ASSERT_EQ(fresh.loadLog(file), LoadStatus::kLoaded);
    // An assertion, because the loop below uses the index on both documents.
    ASSERT_EQ(doc.lineCount(), fresh.lineCount());
    // Whole words are compared, so the colour state must agree as well as the time.
    for (std::size_t i = 0; i < fresh.lineCount(); ++i)
      EXPECT_EQ(doc.logLines().word(i), fresh.logLines().word(i)) << "line " << i;
    EXPECT_EQ(doc.totalTimeMs(), fresh.totalTimeMs());
    // A fixed number besides the comparison, so that both documents being wrong in the same way
    // would show: 10:49:13 to 10:53:30 is 4 min 17 s.
    EXPECT_EQ(doc.totalTimeMs(), hms(0, 4, 17));
    EXPECT_EQ(doc.startTimeMs(), fresh.startTimeMs());
  }
}

// The real logs with stamps, from first stamp to last.
TEST(RealStampedLogsTest, GiveTheirLengths) {
  const std::filesystem::path real = KESH_SOURCE_DIR "/../shared/fixtures/real";
  // The logs lie beside the repository, not in it, so a checkout without them skips the test. Once
  // the folder exists, each file named below must load.
  if (!std::filesystem::is_directory(real)) GTEST_SKIP() << "no " << real;
  struct Case {
    const char* file;
    StampForm::Place place;
    std::int64_t startOfDayMs;
    std::int64_t totalMs;
  };
  // Some of these need more than times of day. 4,932,812 ms from 22:56:13.187 ends past midnight,
  // and 1,356,633,000 ms is over 15 days, which only dated stamps can tell.
  const Case cases[] = {
      {"ire_lusternia_13_second_club_timestamped.md", StampForm::Place::kLineStart,
       hms(17, 12, 5), 2'544'000},
      {"ire_lusternia_plex_drama_bg_1p6MB.md", StampForm::Place::kLineStart,
       hms(22, 56, 13) + 187, 4'932'812},
      {"ire_achaea_trendor_vs_lilin.md", StampForm::Place::kInLine, hms(15, 10, 14) + 468,
       116'485},
      {"ire_aetolia_khezar_vs_xiuhcoatl.md", StampForm::Place::kInLine,
       hms(14, 22, 51) + 181, 297'206},
      {"pkuxkx_assistant_raw_timestamped_utf8_256.log", StampForm::Place::kLineStart,
       hms(10, 48, 54), 15'558'000},
      {"bylins_perslog_svetodar_koi8r.log", StampForm::Place::kLineStart, hms(22, 40, 15),
       1'356'633'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Neither dialect nor timing is set, so the document has to find the reading, the form and the
    // time source by itself.
    LogDocument doc;
    ASSERT_EQ(doc.loadLog((real / c.file).string()), LoadStatus::kLoaded);
    EXPECT_EQ(doc.timeSource(), TimeSource::kStamps);
    EXPECT_EQ(doc.stampForm().place, c.place);
    EXPECT_EQ(doc.startTimeMs(), c.startOfDayMs);
    EXPECT_EQ(doc.totalTimeMs(), c.totalMs);
    // The last line must reach the total even when it carries no stamp itself, as it then keeps
    // the latest time.
    EXPECT_EQ(doc.lineTime(static_cast<std::int64_t>(doc.lineCount()) - 1), c.totalMs);
  }
}

}  // namespace
}  // namespace kesh
