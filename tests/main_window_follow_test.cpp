// View > Follow and File > Reload: the window shows what the client appends
// to the log, and reads it again when it is replaced.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QScrollBar>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "support/window_fixture.h"

namespace kesh::window_test {
namespace {

void append(const TempLog& log, const std::string& bytes) {
  std::ofstream(log.path().toStdString(), std::ios::binary | std::ios::app) << bytes;
}

void rewrite(const TempLog& log, const std::string& bytes) {
  std::ofstream(log.path().toStdString(), std::ios::binary | std::ios::trunc) << bytes;
}

std::string lines(int from, int to) {
  std::string text;
  for (int i = from; i <= to; ++i)
    text += "\x1b[1;3" + std::to_string(i % 8) + "mline " + std::to_string(i) + "\r\n";
  return text;
}

bool atEnd(const MainWindow& window) {
  return window.verticalScrollBar->value() == window.verticalScrollBar->maximum();
}

TEST(MainWindowFollow, AppendedLinesShowAndTheViewStaysAtTheEndUnlessScrolledUp) {
  TempLog log(lines(1, 100));
  Window w(log.path());
  ASSERT_EQ(w.window.document().lineCount(), 100u);
  pressKey(w.window, Qt::Key_L, Qt::ControlModifier);
  ASSERT_TRUE(w.window.followAction->isChecked());
  EXPECT_TRUE(atEnd(w.window));
  EXPECT_TRUE(w.window.statusLineText().contains("Following"));

  // A line in two writes: shown at once, completed when the rest comes.
  append(log, "half a li");
  ASSERT_TRUE(waitFor([&] { return w.window.document().lineCount() == 101; }));
  EXPECT_EQ(w.window.document().logLines().line(100), "half a li");
  EXPECT_TRUE(atEnd(w.window));
  append(log, "ne\r\n" + lines(102, 150));
  ASSERT_TRUE(waitFor([&] { return w.window.document().lineCount() == 150; }));
  EXPECT_EQ(w.window.document().logLines().line(100), "half a line");
  EXPECT_TRUE(atEnd(w.window));
  EXPECT_EQ(w.window.view().topLine, w.window.verticalScrollBar->maximum() + 1);

  // Scrolled up, the view stays where the user put it; End resumes.
  pressKey(w.window, Qt::Key_Home);
  const int top = w.window.verticalScrollBar->value();
  ASSERT_FALSE(atEnd(w.window));
  append(log, lines(151, 160));
  ASSERT_TRUE(waitFor([&] { return w.window.document().lineCount() == 160; }));
  EXPECT_EQ(w.window.verticalScrollBar->value(), top);
  pressKey(w.window, Qt::Key_End);
  append(log, lines(161, 170));
  ASSERT_TRUE(waitFor([&] { return w.window.document().lineCount() == 170; }));
  EXPECT_TRUE(atEnd(w.window));

  // Off again: nothing more is read.
  pressKey(w.window, Qt::Key_L, Qt::ControlModifier);
  EXPECT_FALSE(w.window.followAction->isChecked());
  EXPECT_FALSE(w.window.statusLineText().contains("Following"));
  append(log, lines(171, 171));
  QTest::qWait(1300);  // beyond the poll
  EXPECT_EQ(w.window.document().lineCount(), 170u);
}

TEST(MainWindowFollow, AReplacedOrShortenedLogIsReadAgainFromTheStart) {
  TempLog log(lines(1, 50));
  Window w(log.path());
  w.window.setFollowOnOpen(true);
  pressKey(w.window, Qt::Key_R, Qt::ControlModifier);  // Reload, which now follows
  ASSERT_TRUE(w.window.document().following());

  rewrite(log, lines(1, 3));  // the client began a new log of that name
  ASSERT_TRUE(waitFor([&] { return w.window.document().lineCount() == 3; }));
  EXPECT_TRUE(w.window.statusLineText().contains("read again from the start"));
  EXPECT_TRUE(w.window.document().following());
  append(log, lines(4, 5));
  ASSERT_TRUE(waitFor([&] { return w.window.document().lineCount() == 5; }));

  // A rotation: the old file moves away, a new one takes its name.
  const std::string old = log.path().toStdString() + ".1";
  std::filesystem::rename(log.path().toStdString(), old);
  rewrite(log, lines(1, 30) + "new\r\n");
  ASSERT_TRUE(waitFor([&] { return w.window.document().lineCount() == 31; }));
  EXPECT_EQ(w.window.document().logLines().line(30), "new");
  std::filesystem::remove(old);
}

TEST(MainWindowFollow, EditsStopFollowingAndFollowAsksBeforeItReloads) {
  TempLog log(lines(1, 20));
  Window w(log.path());
  pressKey(w.window, Qt::Key_L, Qt::ControlModifier);
  ASSERT_TRUE(w.window.document().following());
  w.dialogs.answers = {true};  // yes, remove the colours
  w.window.runCommand(w.window.removeColorsAction);
  ASSERT_TRUE(w.window.document().modified());
  EXPECT_FALSE(w.window.followAction->isChecked());
  EXPECT_FALSE(w.window.statusLineText().contains("Following"));
  append(log, lines(21, 22));
  QTest::qWait(1300);
  EXPECT_EQ(w.window.document().lineCount(), 20u);  // the edited log stays as it is

  // Follow again: cancelled, nothing changes; answered No, the file is read.
  w.dialogs.threeWay = Answer::kCancel;
  pressKey(w.window, Qt::Key_L, Qt::ControlModifier);
  EXPECT_EQ(w.dialogs.questions, 2);
  EXPECT_TRUE(w.dialogs.lastQuestion.startsWith("Save changes to"));
  EXPECT_FALSE(w.window.followAction->isChecked());
  EXPECT_TRUE(w.window.document().modified());
  w.dialogs.threeWay = Answer::kNo;
  pressKey(w.window, Qt::Key_L, Qt::ControlModifier);
  EXPECT_TRUE(w.window.document().following());
  EXPECT_FALSE(w.window.document().modified());
  EXPECT_EQ(w.window.document().lineCount(), 22u);
  EXPECT_GT(w.window.document().ansiBytes(), 0);
}

// A large append is read on a worker a piece at a time: the window's loop
// runs between the pieces (each shows as it comes), and the log ends as a
// fresh load of the file reads it.
TEST(MainWindowFollow, ALargeAppendArrivesInPiecesWithTheWindowAliveBetween) {
  TempLog log(lines(1, 10));
  Window w(log.path());
  pressKey(w.window, Qt::Key_L, Qt::ControlModifier);
  ASSERT_TRUE(w.window.document().following());
  std::string big;
  for (int i = 11; big.size() < (std::size_t{6} << 20); i += 1000)
    big += lines(i, i + 999);
  append(log, "open line, ");
  ASSERT_TRUE(waitFor([&] { return w.window.document().lineCount() == 11; }));
  append(log, big + "last, still open");
  std::set<std::size_t> counts;
  ASSERT_TRUE(waitFor([&] {
    counts.insert(w.window.document().lineCount());
    return w.window.document().logLines().line(w.window.document().lineCount() - 1) ==
           "last, still open";
  }));
  EXPECT_GE(counts.size(), 3u);  // 6 MB in pieces of 1 MB, shown as they come
  EXPECT_TRUE(atEnd(w.window));
  LogDocument fresh;
  ASSERT_EQ(fresh.loadLog(log.path().toStdString()), LoadStatus::kLoaded);
  EXPECT_EQ(w.window.document().logLines().bytes(), fresh.logLines().bytes());
  EXPECT_EQ(w.window.document().totalTimeMs(), fresh.totalTimeMs());
  EXPECT_EQ(w.window.document().ansiBytes(), fresh.ansiBytes());
  EXPECT_TRUE(w.window.document().following());
}

// What takes the followed log's place and cannot be read (a FIFO, a folder)
// ends the following with one note in the status line: no box, then or later.
TEST(MainWindowFollow, AFollowedPathThatCannotBeReadAnyMoreStopsWithOneNote) {
  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "a FIFO" : "a folder");
    TempLog log(lines(1, 20));
    Window w(log.path());
    pressKey(w.window, Qt::Key_L, Qt::ControlModifier);
    ASSERT_TRUE(w.window.document().following());
    const std::string path = log.path().toStdString();
    std::filesystem::remove(path);
    ASSERT_EQ(fifo ? ::mkfifo(path.c_str(), 0600) : ::mkdir(path.c_str(), 0700), 0);
    ASSERT_TRUE(waitFor([&] { return !w.window.document().following(); }));
    EXPECT_FALSE(w.window.followAction->isChecked());
    EXPECT_TRUE(w.window.statusLineText().startsWith("Following stopped: cannot read"))
        << w.window.statusLineText().toStdString();
    QTest::qWait(1300);  // beyond the poll
    EXPECT_EQ(w.dialogs.errors, 0);
    EXPECT_EQ(w.window.document().lineCount(), 20u);  // the log read stays
    std::filesystem::remove(path);
  }
}

TEST(MainWindowFollow, ReloadKeepsTheTopLineAndReadsWhatChanged) {
  TempLog log(lines(1, 200));
  Window w(log.path());
  w.window.verticalScrollBar->setValue(40);
  append(log, lines(201, 210));
  pressKey(w.window, Qt::Key_R, Qt::ControlModifier);
  EXPECT_EQ(w.window.document().lineCount(), 210u);
  EXPECT_EQ(w.window.view().topLine, 41);
  EXPECT_FALSE(w.window.document().following());

  rewrite(log, lines(1, 5));  // shorter than the top line: as far as it goes
  pressKey(w.window, Qt::Key_R, Qt::ControlModifier);
  EXPECT_EQ(w.window.document().lineCount(), 5u);
  EXPECT_EQ(w.window.verticalScrollBar->value(), w.window.verticalScrollBar->maximum());
}

// The text is the file's own pages: a log cut short or written anew under
// a window that does not follow it is read again, with a note, and one with
// edits keeps them and says so; the window reads on without harm either way.
TEST(MainWindowFollow, ALogCutShortOrWrittenAnewUnderTheWindowIsToldAndReadAgain) {
  TempLog log(lines(1, 3000));
  Window w(log.path());
  w.window.verticalScrollBar->setValue(2000);
  std::filesystem::resize_file(log.path().toStdString(), 1000);  // a page's worth kept
  ASSERT_TRUE(waitFor([&] { return w.window.document().lineCount() < 3000u; }));
  EXPECT_EQ(w.window.statusLineText(),
            "The log was cut short or written anew on disk: read again from the start");
  const auto readNow = [&] {
    LogDocument fresh;
    EXPECT_EQ(fresh.loadLog(log.path().toStdString()), LoadStatus::kLoaded);
    return std::string(fresh.logLines().bytes());
  };
  EXPECT_EQ(w.window.document().logLines().bytes(), readNow());

  rewrite(log, lines(5001, 5100));  // longer, other lines
  ASSERT_TRUE(waitFor([&] { return w.window.document().lineCount() == 100u; }));
  EXPECT_EQ(w.window.document().logLines().bytes(), readNow());

  w.window.verticalScrollBar->setValue(10);
  pressKey(w.window, Qt::Key_U, Qt::ControlModifier);  // Delete up: an edit
  ASSERT_TRUE(w.window.document().modified());
  rewrite(log, lines(7001, 7200));
  ASSERT_TRUE(waitFor([&] {
    return w.window.statusLineText() ==
           "The log was cut short or written anew on disk: Reload reads it again";
  }));
  EXPECT_TRUE(w.window.document().modified());
  EXPECT_EQ(w.dialogs.errors, 0);
}

// Work on the worker holds the log: a look at the disk meanwhile leaves it
// alone, and the next one after the work tells what it found.
TEST(MainWindowFollow, TheDiskIsLookedAtOnlyWhileTheWindowMayReadTheLog) {
  TempLog log(lines(1, 3000));
  Window w(log.path());
  w.window.setLongWorkBytes(1);
  w.window.verticalScrollBar->setValue(10);
  bool lookedDuringWork = false;
  w.window.setWorkStartedHook([&] {
    std::filesystem::resize_file(log.path().toStdString(), 1000);
    w.window.lookAtDisk();
    lookedDuringWork = w.window.busy();
  });
  pressKey(w.window, Qt::Key_U, Qt::ControlModifier);  // Delete up, on the worker
  ASSERT_TRUE(waitForWork(w.window));
  ASSERT_TRUE(lookedDuringWork);
  ASSERT_TRUE(w.window.document().modified());
  w.window.lookAtDisk();
  EXPECT_EQ(w.window.statusLineText(),
            "The log was cut short or written anew on disk: Reload reads it again");
  EXPECT_EQ(w.dialogs.errors, 0);
}

}  // namespace
}  // namespace kesh::window_test

namespace kesh::window_test {
namespace {

// The end stays in view when the window grows or shrinks: a followed log
// whose lines filled part of a large pane goes on at its end in a small one.
TEST(MainWindowFollow, TheEndStaysInViewWhenThePaneShrinks) {
  TempLog log(lines(1, 10));
  Window w(log.path());
  w.window.resize(1000, 900);
  QTest::qWait(50);
  pressKey(w.window, Qt::Key_L, Qt::ControlModifier);
  ASSERT_TRUE(w.window.document().following());
  append(log, lines(11, 30));
  ASSERT_TRUE(waitFor([&] { return w.window.document().lineCount() == 30; }));
  ASSERT_LT(30, w.window.visibleRows());
  w.window.resize(600, 200);
  QTest::qWait(50);
  ASSERT_GT(30, w.window.visibleRows());
  EXPECT_TRUE(atEnd(w.window));
  append(log, lines(31, 40));
  ASSERT_TRUE(waitFor([&] { return w.window.document().lineCount() == 40; }));
  EXPECT_TRUE(atEnd(w.window));
  EXPECT_EQ(w.window.view().topLine, 40 - w.window.visibleRows() + 1);
}

}  // namespace
}  // namespace kesh::window_test
