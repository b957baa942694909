// The main window as a user drives it: keys, menus and what they show.
#include "app/main_window.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/colors_dialog.h"
#include "app/command_line.h"
#include "app/find_dialog.h"
#include "app/program_icon.h"
#include "app/status_line.h"
#include "document/clock_format.h"
#include "document/pod_array.h"
#include "settings/ini_file.h"
#include "support/read_only_folder.h"
#include "support/window_fixture.h"
#include "view/console_view.h"

namespace kesh {
namespace {

namespace fs = std::filesystem;
using namespace window_test;

// With no path given there is no log, so whatever needs lines, marks or a file must be off while
// opening, settings and About stay on. The two lists are checked apart, and a failure prints the
// caption of the command that broke the rule.
TEST(MainWindow, StartsEmptyWithOnlyTheAlwaysAvailableCommands) {
  Window w;
  EXPECT_EQ(w.window.applicationTitle(), "KeshLog v1.0a");
  EXPECT_EQ(w.window.applicationTitle(), "KeshLog v1.0a");
  EXPECT_EQ(w.window.statusLineText(), "");
  const QAction* enabled[] = {w.window.openAction,    w.window.exitAction,
                              w.window.rawTextAction, w.window.fontAction,
                              w.window.colorsAction,  w.window.aboutAction};
  for (const QAction* a : enabled) EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
  const QAction* disabled[] = {
      w.window.copyAction,         w.window.findAction,       w.window.findNextAction,
      w.window.findFightAction,    w.window.playbackAction,   w.window.removeMarksAction,
      w.window.removeColorsAction, w.window.saveAction,       w.window.saveAsAction,
      w.window.deleteAboveAction,  w.window.deleteBelowAction};
  for (const QAction* a : disabled)
    EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
  EXPECT_FALSE(w.window.mudProgramsMenu->menuAction()->isEnabled());
  // With no lines there is nothing to scroll to, so the range collapses to the single position 0.
  EXPECT_EQ(w.window.verticalScrollBar->maximum(), 0);
}

TEST(MainWindow, CommandTableCaptionsAndShortcuts) {
  Window w;
  // A row pairs a command with its exact caption, including the "&" before its mnemonic letter,
  // and its shortcut. An empty `{}` gives an empty key sequence, so those rows also prove that the
  // command has no shortcut.
  struct Row {
    QAction* action;
    const char* caption;
    QKeySequence shortcut;
  };
  const Row rows[] = {
      {w.window.openAction, "&Open", QKeySequence(Qt::CTRL | Qt::Key_O)},
      {w.window.exitAction, "E&xit", {}},
      {w.window.copyAction, "&Copy", QKeySequence(Qt::CTRL | Qt::Key_C)},
      {w.window.findAction, "&Find...", QKeySequence(Qt::CTRL | Qt::Key_F)},
      {w.window.findNextAction, "&Search again", QKeySequence(Qt::Key_F3)},
      {w.window.findFightAction, "Search fi&ght (Veyra)", QKeySequence(Qt::Key_F5)},
      {w.window.rawTextAction, "Show &raw text", QKeySequence(Qt::Key_F6)},
      {w.window.fontAction, "&Font", {}},
      {w.window.aboutAction, "&About", QKeySequence(Qt::Key_F1)},
      {w.window.playbackAction, "&Playback (RMA ext.)", QKeySequence(Qt::Key_F9)},
      {w.window.colorsAction, "&Colors", {}},
      {w.window.removeMarksAction, "&Remove RMA extensions", {}},
      {w.window.removeColorsAction, "Remove &ANSI extensions", {}},
      {w.window.saveAction, "&Save", QKeySequence(Qt::CTRL | Qt::Key_S)},
      {w.window.saveAsAction, "Save &as", {}},
      {w.window.deleteAboveAction, "Delete &up", QKeySequence(Qt::CTRL | Qt::Key_U)},
      {w.window.deleteBelowAction, "Delete &down", QKeySequence(Qt::CTRL | Qt::Key_D)},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.action->text(), row.caption);
    EXPECT_EQ(row.action->shortcut(), row.shortcut) << row.caption;
  }
}

// The header has no mark and the other 249 lines wait 1000 ms each, so the length is 249 s, shown
// as 00:04:09.
TEST(MainWindow, LoadsTheFirstArgumentAndShowsWhereTheViewIs) {
  const TempLog log(timedLog(250));
  Window w(log.path());
  EXPECT_TRUE(w.window.applicationTitle().startsWith("KeshLog v1.0a - "));
  EXPECT_TRUE(w.window.applicationTitle().endsWith("(length 00:04:09)"));
  for (const QAction* a :
       {w.window.copyAction, w.window.findAction, w.window.saveAction,
        w.window.deleteBelowAction, w.window.playbackAction, w.window.removeMarksAction})
    EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
  EXPECT_FALSE(w.window.removeColorsAction->isEnabled());  // the log has no sequences
  EXPECT_TRUE(w.window.mudProgramsMenu->menuAction()->isEnabled());
  const int rows = w.window.visibleRows();
  // Below, `rows - 2` counts the marks up to the last full row. At least two rows keep that count
  // from going negative.
  ASSERT_GT(rows, 1);
  EXPECT_EQ(w.window.verticalScrollBar->maximum(), 250 - rows);
  // The last full row holds line `rows`; a mark delays the text after it, so
  // that line starts (rows - 2) s after 10:00 (the header has no mark).
  const std::string time =
      "10:00:" + std::string(rows - 2 < 10 ? "0" : "") + std::to_string(rows - 2);
  EXPECT_EQ(w.window.statusLineText().toStdString(), " Line 1:250 (0%) Time " + time);
}

// A log that runs for weeks shows its whole length in the caption and a true
// time of day in the status line; one whose only mark is negative has no
// running time and nothing to play back.
TEST(MainWindow, LongAndNegativeRunningTimes) {
  // The 39 marks add up to 3,899,999,961 ms, which is 1083 h 19 min 59 s. That is more than a
  // signed 32-bit count of milliseconds can hold, so the sum has to be kept in a wider type.
  std::string weeks = "Start logging: 14.12.2026 23:59\r\n";
  for (int i = 0; i < 39; ++i) weeks += "\x1bp:99999999m\x1b[1;32mline\r\n";
  const TempLog log(weeks);
  Window w(log.path());
  EXPECT_TRUE(w.window.applicationTitle().endsWith("(length 1083:19:59)"));
  EXPECT_TRUE(w.window.playbackAction->isEnabled());
  const int rows = w.window.visibleRows();
  // The log has 40 lines, the header and 39 marked ones. A pane of fewer rows has a line of the
  // log on its last row, which the sum below takes for granted.
  ASSERT_LT(rows, 40);
  // 86,340,000 ms is 23:59:00, the time in the header. The last full row comes after `rows - 2`
  // marks, as the header has none. The sum runs far past one day, and `std::int64_t` keeps the
  // product from overflowing.
  const std::int64_t lastRowMs = 86'340'000 + std::int64_t{rows - 2} * 99'999'999;
  EXPECT_TRUE(w.window.statusLineText().toStdString().ends_with(
      " Time " + formatClock(lastRowMs / 1000)));

  const TempLog negative("\x1bp:-5000mline\r\n");
  Window n(negative.path());
  // The caption ends with the path: a log without a running time gets no "(length ...)" after its
  // name.
  EXPECT_EQ(n.window.applicationTitle(), "KeshLog v1.0a - " + negative.path());
  EXPECT_FALSE(n.window.playbackAction->isEnabled());
}

TEST(MainWindow, NavigationKeysAndBookmarks) {
  const TempLog log(timedLog(500));
  Window w(log.path());
  const int rows = w.window.visibleRows();
  pressKey(w.window, Qt::Key_Down);
  EXPECT_EQ(w.window.view().topLine, 2);
  pressKey(w.window, Qt::Key_Up, Qt::ControlModifier);  // Ctrl+Up is Up
  EXPECT_EQ(w.window.view().topLine, 1);
  pressKey(w.window, Qt::Key_PageDown);
  // A page is the number of full rows, so the line just below the old view becomes the top one and
  // no line is shown twice.
  EXPECT_EQ(w.window.view().topLine, 1 + rows);
  pressKey(w.window, Qt::Key_End);
  // End puts the last line on the last row rather than at the top. With 40 rows the top line
  // becomes 461, and 461 to 500 fill the pane.
  EXPECT_EQ(w.window.view().topLine, 500 - rows + 1);
  pressKey(w.window, Qt::Key_Home);
  EXPECT_EQ(w.window.view().topLine, 1);

  for (int i = 0; i < 119; ++i) pressKey(w.window, Qt::Key_Down);
  ASSERT_EQ(w.window.view().topLine, 120);
  pressKey(w.window, Qt::Key_5, Qt::ControlModifier);
  EXPECT_EQ(w.window.view().bookmarks[5], 119);
  pressKey(w.window, Qt::Key_Home);
  pressKey(w.window, Qt::Key_5, Qt::KeypadModifier);  // a keypad digit is another key
  EXPECT_EQ(w.window.view().topLine, 1);
  pressKey(w.window, Qt::Key_5);
  EXPECT_EQ(w.window.view().topLine, 120);
  pressKey(w.window, Qt::Key_7);  // never stored: the first line
  EXPECT_EQ(w.window.view().topLine, 1);
}

// The left column counts from 1. Right goes from 1 to 2, Ctrl+Right adds four to reach 6, and Left
// takes one off again.
TEST(MainWindow, HorizontalScrollByColumnAndByFour) {
  const TempLog log(std::string(400, 'x') + "\r\nshort\r\n");
  Window w(log.path());
  EXPECT_EQ(w.window.view().leftColumn, 1);
  pressKey(w.window, Qt::Key_Right);
  EXPECT_EQ(w.window.view().leftColumn, 2);
  pressKey(w.window, Qt::Key_Right, Qt::ControlModifier);
  EXPECT_EQ(w.window.view().leftColumn, 6);
  pressKey(w.window, Qt::Key_Left);
  EXPECT_EQ(w.window.view().leftColumn, 5);
  // The longest line, 400 columns, sets the range, and the view may go 3 columns further. With 80
  // visible columns the maximum is 323.
  EXPECT_EQ(w.window.horizontalScrollBar->maximum(), 400 - w.window.visibleCols() + 3);
}

TEST(MainWindow, MenuShortcutsAreConsumedEvenWhileDisabled) {
  Window w;
  // F9 belongs to the disabled Playback item: nothing happens.
  pressKey(w.window, Qt::Key_F9);
  EXPECT_FALSE(w.window.playbackAction->isEnabled());
  // A key without a function enables Playback only for a log with a
  // running time.
  pressKey(w.window, Qt::Key_A);
  EXPECT_FALSE(w.window.playbackAction->isEnabled());
  {
    // F9 starts and stops a replay; a key with a function of its own during
    // a replay (Space pauses) does not stop it, any other key does.
    const TempLog log(markedLog(50, 60000));
    // The delays of 60000 ms keep the replay from reaching its end by itself, so a stop seen below
    // comes from the key just pressed.
    Window playing(log.path());
    pressKey(playing.window, Qt::Key_F9);
    ASSERT_TRUE(playing.window.view().playbackActive);
    pressKey(playing.window, Qt::Key_Space);
    EXPECT_TRUE(playing.window.view().playbackActive);
    EXPECT_TRUE(playing.window.statusLineText().startsWith(" Paused "));
    // F9 comes while the replay is paused and must still stop it. The next F9 starts a new replay
    // that runs at once: the pause is not carried over, as the "Playing back" text shows.
    pressKey(playing.window, Qt::Key_F9);
    EXPECT_FALSE(playing.window.view().playbackActive);
    pressKey(playing.window, Qt::Key_F9);
    EXPECT_TRUE(playing.window.view().playbackActive);
    EXPECT_TRUE(playing.window.statusLineText().startsWith(" Playing back "));
    // Modifiers alone (Alt on its way to a menu, Ctrl to Ctrl+C) stop nothing.
    for (const Qt::Key modifier : {Qt::Key_Alt, Qt::Key_Control, Qt::Key_Shift})
      pressKey(playing.window, modifier);
    EXPECT_TRUE(playing.window.view().playbackActive);
    // A is no modifier and has no function of its own, so it ends the replay, and Playback is on
    // offer again.
    pressKey(playing.window, Qt::Key_A);
    EXPECT_FALSE(playing.window.view().playbackActive);
    EXPECT_TRUE(playing.window.playbackAction->isEnabled());
  }
  // F6 toggles raw text even without a log.
  pressKey(w.window, Qt::Key_F6);
  EXPECT_TRUE(w.window.view().rawMode);
  EXPECT_TRUE(w.window.rawTextAction->isChecked());
  pressKey(w.window, Qt::Key_F6);
  EXPECT_FALSE(w.window.view().rawMode);
  EXPECT_FALSE(w.window.rawTextAction->isChecked());
  pressKey(w.window, Qt::Key_F1);
  EXPECT_EQ(w.dialogs.modals, 1);  // the About box
}

TEST(MainWindow, OpenLoadsTheChosenLogAndCancelChangesNothing) {
  const TempLog first(timedLog(300));
  const TempLog second("one\r\ntwo\r\n");
  Window w(first.path());
  // The view leaves the first line, so a cancelled Open that reset the view would be noticed.
  pressKey(w.window, Qt::Key_PageDown);
  const int top = w.window.view().topLine;
  pressKey(w.window, Qt::Key_O, Qt::ControlModifier);  // the fake dialog cancels
  EXPECT_EQ(w.window.view().topLine, top);
  EXPECT_EQ(w.window.document().lineCount(), 300u);

  w.dialogs.fileToOpen = second.path();
  pressKey(w.window, Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(w.window.document().lineCount(), 2u);
  EXPECT_EQ(w.window.view().topLine, 1);
  EXPECT_EQ(w.window.statusLineText(), " Line 1:2 (50%)");
  EXPECT_EQ(w.window.applicationTitle(),
            "KeshLog v1.0a - " + QFileInfo(second.path()).absoluteFilePath());
  EXPECT_FALSE(w.window.playbackAction->isEnabled());
}

// A FIFO, a device or a log too large for the memory left is refused with a
// box at once; the log shown before stays, where it was.
TEST(MainWindow, ALogThatCannotBeOpenedKeepsThePreviousOne) {
  // This log stays open through all three refusals. The bigger one has 20,000 marked lines, so
  // reading it needs more than the 64 KB allowed in its case.
  const TempLog first(timedLog(300));
  const TempLog big(markedLog(20'000, 5));
  const fs::path fifo =
      fs::temp_directory_path() / ("kesh-fifo-" + std::to_string(::getpid()) + ".log");
  // Opening a FIFO to read normally blocks until something opens it to write, and `/dev/zero` has
  // no end. Both must therefore be refused by their kind, before any reading, or the window would
  // hang.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Window w(first.path());
  pressKey(w.window, Qt::Key_PageDown);
  const int top = w.window.view().topLine;
  // A case is a path to open, the memory limit in force while it is opened, and the exact text of
  // the error box.
  struct Case {
    QString path;
    std::size_t failAbove;  // 0: no limit
    QString error;
  };
  const QString fifoPath = QString::fromStdString(fifo.string());
  for (const Case& c :
       {Case{fifoPath, 0, "Cannot open \"" + fifoPath + "\": not a regular file"},
        Case{"/dev/zero", 0, "Cannot open \"/dev/zero\": not a regular file"},
        Case{big.path(), 64 * 1024,
             "Not enough memory to open \"" + big.path() + "\""}}) {
    SCOPED_TRACE(c.path.toStdString());
    // The window is shared by the cases, so the count is compared with what it was before this
    // one: one more box each time, not one in total.
    const int errors = w.dialogs.errors;
    w.dialogs.fileToOpen = c.path;
    pod_memory::setFailAbove(c.failAbove);
    pressKey(w.window, Qt::Key_O, Qt::ControlModifier);
    // The limit is lifted right after the key press. It is meant for the opening alone; left in
    // place, it could fail the allocations of the checks and of the next case.
    pod_memory::setFailAbove(0);
    EXPECT_EQ(w.dialogs.errors, errors + 1);
    EXPECT_EQ(w.dialogs.lastError, c.error);
    EXPECT_EQ(w.window.document().lineCount(), 300u);
    EXPECT_EQ(w.window.view().topLine, top);
  }
  fs::remove(fifo);
}

TEST(MainWindow, EscClosesTheWindow) {
  Window w;
  ASSERT_TRUE(w.window.isVisible());
  pressKey(w.window, Qt::Key_Escape);
  EXPECT_FALSE(w.window.isVisible());
  EXPECT_EQ(w.dialogs.questions, 0);  // nothing modified, nothing asked
}

TEST(StatusLine, RoundsHalfToEvenAndShowsTheTimeOfDay) {
  // Halves show the rounding: 1 of 8 is 12.5 and gives 12, 3 of 8 is 37.5 and gives 38, 5 of 8 is
  // 62.5 and gives 62. Rounding halves up would give 13 and 63. 1 of 200 is 0.5 and gives 0.
  struct Case {
    int top, shown, percent;
  };
  for (const Case& c : {Case{1, 8, 12}, Case{3, 8, 38}, Case{2, 3, 67}, Case{1, 250, 0},
                        Case{1, 200, 0}, Case{5, 8, 62}, Case{8, 8, 100}})
    EXPECT_EQ(percentThrough(c.top, c.shown), c.percent) << c.top << " of " << c.shown;

  StatusInput in;
  in.topLine = 1;
  in.shownLines = 250;
  EXPECT_EQ(statusText(in), " Line 1:250 (0%)");
  in.totalTimeMs = 5000;
  // 75,900,000 ms is 21:05:00, and 61,500 ms more makes 21:06:01.5. The half second is cut off,
  // not rounded up to 21:06:02.
  in.lastRowTimeOfDayMs = 75'900'000 + 61'500;
  EXPECT_EQ(statusText(in), " Line 1:250 (0%) Time 21:06:01");
  // During a replay the line number and percentage make way for the speed and the key that stops
  // it; the time stays.
  in.playbackActive = true;
  EXPECT_EQ(statusText(in), " Playing back \u00D71... Time 21:06:01  Press Esc to stop");
  // 100 percent is normal speed, shown as ×1. Slower speeds read as fractions, 25 as ×1/4 and 50
  // as ×1/2, and faster ones as whole factors, 1600 as ×16.
  in.playbackSpeedPercent = 25;
  in.playbackPaused = true;
  EXPECT_EQ(statusText(in),
            " Paused \u00D71/4 Time 21:06:01  Press Space to go on, Esc to stop");
  EXPECT_EQ(speedText(1600), "\u00D716");
  EXPECT_EQ(speedText(50), "\u00D71/2");
}

// Delays of 2 ms let the replay run out by itself within the wait. It must end as a stop does: all
// 120 lines shown, the view at the bottom, the status line back to its usual text.
TEST(Playback, FollowsToTheEndAndIsOfferedAgain) {
  const TempLog log(markedLog(120, 2));
  Window w(log.path());
  const int rows = w.window.visibleRows();
  ASSERT_TRUE(w.window.playbackAction->isEnabled());
  pressKey(w.window, Qt::Key_F9);
  EXPECT_TRUE(w.window.view().playbackActive);
  EXPECT_TRUE(w.window.playbackAction->isEnabled());  // F9 stops it
  EXPECT_TRUE(w.window.statusLineText().startsWith(" Playing back \u00D71... Time "));
  ASSERT_TRUE(waitFor([&] { return !w.window.view().playbackActive; }));
  EXPECT_EQ(w.window.view().shownLines, 120);
  EXPECT_EQ(w.window.view().topLine, 120 - rows + 1);  // the last line on the last row
  EXPECT_TRUE(w.window.playbackAction->isEnabled());
  EXPECT_TRUE(w.window.statusLineText().startsWith(" Line "));
}

TEST(Playback, AStopDuringADelayRevealsTheWaitedLineOnTheLastRow) {
  // The number of rows decides where the long wait goes; a log with times
  // leaves the pane room for the timeline, as the log below will.
  const TempLog probeLog(markedLog(1, 1));
  Window probe(probeLog.path());
  const int rows = probe.window.visibleRows();
  std::string text;
  for (int i = 1; i <= rows; ++i) text += "plain " + std::to_string(i) + "\r\n";
  text += "before\x1bp:60000mafter\r\n" + markedLog(30, 1);
  const TempLog log(text);
  Window w(log.path());
  pressKey(w.window, Qt::Key_F9);
  // The count stops at `rows + 1` because the 60 s delay is inside that line. This leaves ample
  // time to look at the half-shown line before anything moves.
  ASSERT_TRUE(waitFor([&] { return w.window.view().shownLines == rows + 1; }));
  EXPECT_EQ(w.window.view().playbackLine, "before");  // revealed up to the mark
  EXPECT_EQ(w.window.view().topLine, 2);
  pressKey(w.window, Qt::Key_A);  // any key without a function stops the playback
  EXPECT_FALSE(w.window.view().playbackActive);
  // The stop shows the whole log: the plain lines, the waited line and the 30 after it. The view
  // does not jump to the new end.
  EXPECT_EQ(w.window.view().shownLines, rows + 31);
  EXPECT_EQ(w.window.view().topLine, 2);  // the waited line stays on the last row
  // The value is 31 whatever the number of rows: that many lines have to scroll by before the last
  // one stands on the last row.
  EXPECT_EQ(w.window.verticalScrollBar->maximum(), rows + 31 - rows);
  EXPECT_TRUE(w.window.playbackAction->isEnabled());
}

// Times from stamps: each line shows whole, then the wait until the next
// line's time.
TEST(Playback, ALogWithStampsWaitsUntilTheNextLinesTime) {
  // The number taken from this empty window only sets how many lines come before the wait. The
  // checks below count lines and do not ask which row one stands on, so the pane of the second
  // window may differ in height.
  Window probe;
  const int rows = probe.window.visibleRows();
  std::string text;
  for (int i = 1; i <= rows; ++i) text += "[10:00:00] plain " + std::to_string(i) + "\r\n";
  text += "[10:00:00] before\r\n[10:01:00] after\r\n";
  const TempLog log(text);
  Window w(log.path());
  ASSERT_TRUE(w.window.playbackAction->isEnabled());
  pressKey(w.window, Qt::Key_F9);
  // The lines stamped 10:00:00 follow each other without a delay, and the last of them waits 60 s
  // for 10:01:00. Unlike a mark inside a line, a stamp leaves the waiting line complete.
  ASSERT_TRUE(waitFor([&] { return w.window.view().shownLines == rows + 1; }));
  EXPECT_EQ(w.window.view().playbackLine, "[10:00:00] before");
  EXPECT_TRUE(w.window.view().playbackActive);
  pressKey(w.window, Qt::Key_A);
  EXPECT_FALSE(w.window.view().playbackActive);
  EXPECT_EQ(w.window.view().shownLines, rows + 2);
}

// Esc has two meanings, and the replay comes first: one press stops it and keeps the window, the
// next closes the window. The long delays make sure that the replay is still running at the first
// press.
TEST(Playback, EscStopsThenCloses) {
  const TempLog log(std::string("x\r\n") + markedLog(50, 60000));
  Window w(log.path());
  pressKey(w.window, Qt::Key_End);
  pressKey(w.window, Qt::Key_Home);
  pressKey(w.window, Qt::Key_F9);
  ASSERT_TRUE(w.window.view().playbackActive);
  pressKey(w.window, Qt::Key_Escape);
  EXPECT_FALSE(w.window.view().playbackActive);
  EXPECT_TRUE(w.window.isVisible());
  pressKey(w.window, Qt::Key_Escape);
  EXPECT_FALSE(w.window.isVisible());
}

TEST(Playback, AWorkerThatCannotStartChangesNothing) {
  const TempLog log(markedLog(50, 5));
  Window w(log.path());
  // The starter fails with the error that `std::thread` itself reports when the system has no
  // thread to give. The return type is spelled out because a body that only throws would be
  // deduced as `void`.
  w.window.setThreadStarter([](std::function<void()>) -> std::thread {
    throw std::system_error(
        std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  pressKey(w.window, Qt::Key_F9);
  EXPECT_EQ(w.dialogs.errors, 1);
  // The failed start must be undone completely: no replay is active, the 50 lines are still shown,
  // and Playback stays on offer for another try.
  EXPECT_FALSE(w.window.view().playbackActive);
  EXPECT_EQ(w.window.view().shownLines, 50);
  EXPECT_TRUE(w.window.playbackAction->isEnabled());
}

TEST(Playback, AViewScrolledUpHoldsStillUntilBroughtBack) {
  const TempLog log(markedLog(400, 20));
  Window w(log.path());
  pressKey(w.window, Qt::Key_F9);
  const int rows = w.window.visibleRows();
  ASSERT_TRUE(waitFor([&] { return w.window.view().shownLines > rows + 3; }));
  pressKey(w.window, Qt::Key_Up);
  const int held = w.window.view().topLine;
  const int shown = w.window.view().shownLines;
  // Waiting for more than three further lines proves that the replay went on. Without it, an
  // unmoved top line could just mean that nothing had happened yet.
  ASSERT_TRUE(waitFor([&] { return w.window.view().shownLines > shown + 3; }));
  EXPECT_EQ(w.window.view().topLine, held);  // the range grew, the view did not move
  pressKey(w.window, Qt::Key_End);           // back at the bottom: following resumes
  const int top = w.window.view().topLine;
  ASSERT_TRUE(waitFor([&] { return w.window.view().topLine > top; }));
  pressKey(w.window, Qt::Key_Escape);
  EXPECT_FALSE(w.window.view().playbackActive);
}

// The centre of the cell showing `column` of the view's row `row` (0-based).
QPoint cellCentre(const MainWindow& window, int row, int column) {
  // The row counts from 0 but the column from 1, as `leftColumn` does. With cells of 8 by 16
  // pixels and the view at column 1, row 2 and column 5 give x = 4 * 8 + 4 = 36 and y = 2 * 16 + 8
  // = 40. A column left of the view gives a point outside the pane.
  const ViewState& view = window.view();
  return {(column - view.leftColumn) * view.charWidth + view.charWidth / 2,
          row * view.charHeight + view.charHeight / 2};
}

std::string lettersLog(int lines) {
  std::string log;
  // Starting at 101 keeps the numbers three digits wide for up to 899 lines, so "a" stands in
  // column 10 on each line. The colour sequence takes bytes in the log but no column on the pane.
  for (int i = 1; i <= lines; ++i)
    log += "\x1b[1;3" + std::to_string(i % 8) + "mline " + std::to_string(100 + i) +
           " abcdefghijklmnopqrstuvwxyz\r\n";
  return log;
}

void drag(MainWindow& window, QPoint from, QPoint to) {
  QWidget* pane = reinterpret_cast<QWidget*>(window.consoleView());
  // The button is left pressed, so a caller can look at the selection while it is being dragged.
  // The copy comes with the release, which the caller has to send. Both points are in the pane's
  // own coordinates.
  QTest::mousePress(pane, Qt::LeftButton, {}, from);
  QTest::mouseMove(pane, to);
}

TEST(Selection, DragInvertsThePresentedCellsAndCopiesOnRelease) {
  const TempLog log(lettersLog(40));
  Window w(log.path());
  QWidget* pane = reinterpret_cast<QWidget*>(w.window.consoleView());
  // Line 3 reads "line 103 abcdef..." once stripped; columns 5..10 are " 103 a"
  drag(w.window, cellCentre(w.window, 2, 5), cellCentre(w.window, 2, 10));
  EXPECT_EQ(w.window.view().selStartCol, 5);
  // The end column is the first one not selected. Dragging from 5 to 10 takes columns 5 to 9, the
  // five characters of " 103 ".
  EXPECT_EQ(w.window.view().selEndCol, 10);
  const QImage shown = pane->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QImage& buffer = w.window.consoleView()->backBuffer();
  // Columns 5 and 9 are the first and last selected cells, 4 and 10 their neighbours outside, so a
  // range one cell too wide or too narrow fails. The mask drops the top byte, which holds no
  // colour and would spoil the comparison after `~`.
  for (int column : {5, 9}) {  // inverted on the pane, not in the back buffer
    const QPoint p = cellCentre(w.window, 2, column);
    EXPECT_EQ(shown.pixel(p) & 0xFFFFFF, ~buffer.pixel(p) & 0xFFFFFF) << column;
  }
  for (int column : {4, 10}) {
    const QPoint p = cellCentre(w.window, 2, column);
    EXPECT_EQ(shown.pixel(p) & 0xFFFFFF, buffer.pixel(p) & 0xFFFFFF) << column;
  }
  QTest::mouseRelease(pane, Qt::LeftButton, {}, cellCentre(w.window, 2, 10));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), " 103 ");
  EXPECT_EQ(w.window.view().selStartLine, 0);  // cleared after the copy
}

TEST(Selection, MultiLineAndBackwardDrags) {
  const TempLog log(lettersLog(40));
  Window w(log.path());
  QWidget* pane = reinterpret_cast<QWidget*>(w.window.consoleView());
  drag(w.window, cellCentre(w.window, 9, 30), cellCentre(w.window, 11, 3));
  QTest::mouseRelease(pane, Qt::LeftButton, {}, cellCentre(w.window, 11, 3));
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            "uvwxyz\nline 111 abcdefghijklmnopqrstuvwxyz\nli");
  // Dragged upward, the text still reads from top to bottom.
  drag(w.window, cellCentre(w.window, 5, 10), cellCentre(w.window, 3, 12));
  QTest::mouseRelease(pane, Qt::LeftButton, {}, cellCentre(w.window, 3, 12));
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            "cdefghijklmnopqrstuvwxyz\nline 105 abcdefghijklmnopqrstuvwxyz\nline 106 ");
  // Leftward on one line, too.
  drag(w.window, cellCentre(w.window, 0, 12), cellCentre(w.window, 0, 10));
  QTest::mouseRelease(pane, Qt::LeftButton, {}, cellCentre(w.window, 0, 10));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "ab");
}

std::string fightLog() {
  std::string log;
  for (int i = 1; i <= 200; ++i) {
    if (i == 50)
      log += "\x1b[1;31mThe orc DEMOLISHES you.\x1b[0m\r\n";
    else if (i == 120)
      log += "the rat DEMOLISHES Bob, Bob ANNIHILATES the rat\r\n";
    else if (i == 150)
      log += "The kobold misses you.\r\n";
    else
      log += "quiet line " + std::to_string(i) + "\r\n";
  }
  return log;
}

// The Find dialog "ends" with Start after the test has filled it in.
void answerFind(Window& w, const QString& text, bool regular = false) {
  // The hook runs in place of the dialog and stays set until another replaces it, so later
  // searches get the same answer. It copies the text and the flag because it outlives this call,
  // but refers to `w`, which must live as long as the hook. Other dialogs are turned down.
  w.dialogs.onModal = [&w, text, regular](QDialog* dialog) {
    if (dialog != reinterpret_cast<QDialog*>(w.window.findDialog))
      return int(QDialog::Rejected);
    w.window.findDialog->setSearchText(text);
    w.window.findDialog->setRegularExpression(regular);
    return int(QDialog::Accepted);
  };
}

TEST(Search, FindSearchAgainFightAndCopy) {
  const TempLog log(fightLog());
  Window w(log.path());
  answerFind(w, "ANNIHILATES|DEMOLISHES");
  pressKey(w.window, Qt::Key_F, Qt::ControlModifier);
  // On line 50 only the second alternative occurs; it is the hit.
  EXPECT_EQ(w.window.view().selStartLine, 50);
  // "The orc " takes eight columns, so the word starts in column 9 and, being ten long, ends
  // before 19. The colour sequence in front of it is not counted.
  EXPECT_EQ(w.window.view().selStartCol, 9);
  EXPECT_EQ(w.window.view().selEndCol, 19);
  EXPECT_EQ(w.window.view().topLine, 50);
  pressKey(w.window, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "DEMOLISHES");
  pressKey(w.window, Qt::Key_F3);
  // Line 120 holds both; the first alternative of the pattern is the hit,
  // although the other one stands further left.
  EXPECT_EQ(w.window.view().selStartLine, 120);
  EXPECT_EQ(w.window.view().selStartCol, 29);
  pressKey(w.window, Qt::Key_F5);
  EXPECT_EQ(w.window.view().selStartLine, 150);  // "misses", case-folded
}

TEST(Search, ABadRegularExpressionIsReportedAndChangesNothing) {
  const TempLog log(fightLog());
  Window w(log.path());
  answerFind(w, "DEMOL(ISHES");
  // The hook sets the option back to off when the dialog comes up, so the first search takes the
  // text literally. The open parenthesis is then an ordinary character and no error is due.
  w.window.findDialog->setRegularExpression(true);
  pressKey(w.window, Qt::Key_F7);  // F7 reaches Find through the key handler
  EXPECT_EQ(w.dialogs.errors, 0);
  answerFind(w, "DEMOL(ISHES", true);
  pressKey(w.window, Qt::Key_F7);
  EXPECT_EQ(w.dialogs.errors, 1);
  // The refused pattern leaves both the selection and the view alone: nothing is selected and the
  // first line is still on top.
  EXPECT_EQ(w.window.view().selStartLine, 0);
  EXPECT_EQ(w.window.view().topLine, 1);
  answerFind(w, "ANNIHIL[A-Z]+", true);
  pressKey(w.window, Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(w.window.view().selStartLine, 120);
}

TEST(Search, APressBelowTheLogKeepsAHitAndItsReleaseCopiesIt) {
  const TempLog log("one\r\nthe orc DEMOLISHES you\r\nthree\r\n");
  Window w(log.path());
  answerFind(w, "demolishes");
  pressKey(w.window, Qt::Key_F, Qt::ControlModifier);
  ASSERT_EQ(w.window.view().selStartLine, 2);
  QWidget* pane = reinterpret_cast<QWidget*>(w.window.consoleView());
  // The log has three lines, so row 10 is empty pane. A press there starts no selection and must
  // not clear the hit, and the release then copies what is still selected.
  const QPoint below = cellCentre(w.window, 10, 1);
  QTest::mousePress(pane, Qt::LeftButton, {}, below);
  EXPECT_EQ(w.window.view().selStartLine, 2);
  QTest::mouseRelease(pane, Qt::LeftButton, {}, below);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "DEMOLISHES");
  EXPECT_EQ(w.window.view().selStartLine, 0);
}

TEST(Editing, DeleteUpAndDeleteDownThroughTheirShortcuts) {
  const TempLog log(timedLog(500));
  // Delete up at the top does nothing.
  Window fresh(log.path());
  pressKey(fresh.window, Qt::Key_U, Qt::ControlModifier);
  EXPECT_FALSE(fresh.window.document().modified());
  EXPECT_EQ(fresh.window.document().lineCount(), 500u);

  fresh.window.verticalScrollBar->setValue(100);
  ASSERT_EQ(fresh.window.view().topLine, 101);
  pressKey(fresh.window, Qt::Key_U, Qt::ControlModifier);
  EXPECT_EQ(fresh.window.document().lineCount(), 400u);
  EXPECT_EQ(fresh.window.document().logLines().line(0), "\x1bp:1000mline 101");
  EXPECT_EQ(fresh.window.view().topLine, 1);
  EXPECT_EQ(fresh.window.verticalScrollBar->value(), 0);
  EXPECT_EQ(fresh.window.view().shownLines, 400);
  EXPECT_TRUE(fresh.window.document().modified());
  EXPECT_TRUE(fresh.window.statusLineText().startsWith(" Line 1:400 "));

  // A pane whose last row is cut off: its line counts as below the view.
  const int ch = fresh.window.view().charHeight;
  // The window grows a pixel at a time until the pane's height is no whole number of rows. One
  // step is enough when the pane follows the window, and the bound ends the loop if it does not.
  for (int grow = 0; fresh.window.consoleView()->height() % ch == 0 && grow < ch;
       ++grow) {
    fresh.window.resize(fresh.window.width(), fresh.window.height() + 1);
    QApplication::processEvents();
  }
  ASSERT_NE(fresh.window.consoleView()->height() % ch, 0);
  const int rows = fresh.window.visibleRows();
  pressKey(fresh.window, Qt::Key_D, Qt::ControlModifier);
  // `rows` counts full rows only. The line that shows in part on the cut-off row is deleted with
  // those below it, so exactly the full rows are left.
  EXPECT_EQ(fresh.window.document().lineCount(), static_cast<std::size_t>(rows));
  EXPECT_EQ(fresh.window.view().topLine, 1);
  // Now the end is in view: nothing more to delete.
  pressKey(fresh.window, Qt::Key_D, Qt::ControlModifier);
  EXPECT_EQ(fresh.window.document().lineCount(), static_cast<std::size_t>(rows));
}

// 1000 bytes after a header, 120 of them in twelve marks of ten bytes.
std::string thousandByteLog() {
  std::string log = "Start logging: 14.12.2026 10:00:00\r\n";
  for (int i = 0; i < 12; ++i) log += "\x1bp:100000m\x1b[32mwords words\r\n";
  // The 2 leaves room for this line's own end, so the total is exactly 1000 whatever the lines
  // above add up to, as long as they stay below 998 bytes.
  log += std::string(1000 - log.size() - 2, 'b') + "\r\n";
  return log;
}

TEST(Editing, RemoveRmaAsksThenTakesTheRunningTimeAway) {
  const TempLog log(thousandByteLog());
  Window w(log.path());
  ASSERT_EQ(w.window.document().totalBytes(), 1000);
  ASSERT_TRUE(w.window.applicationTitle().endsWith("(length 00:20:00)"));
  w.window.runCommand(w.window.removeMarksAction);  // answered No
  EXPECT_EQ(w.dialogs.lastQuestion,
            "Removing RMA extensions will reduce log size\r\n"
            "from 1000 downto 880 (by 120 bytes).\r\n"
            "You will no longer be able to playback. Continue?");
  EXPECT_EQ(w.window.document().rmaBytes(), 120);
  EXPECT_FALSE(w.window.document().modified());

  w.dialogs.answer = true;
  w.window.runCommand(w.window.removeMarksAction);
  // The caption has lost its "(length ...)" along with the marks, and the commands that need marks
  // go off in the same step.
  EXPECT_EQ(w.window.document().totalBytes(), 880);
  // Unsaved edits: a "*" after the name.
  EXPECT_EQ(w.window.applicationTitle(),
            "KeshLog v1.0a - " + QFileInfo(log.path()).absoluteFilePath() + "*");
  EXPECT_FALSE(w.window.playbackAction->isEnabled());
  EXPECT_FALSE(w.window.removeMarksAction->isEnabled());
  EXPECT_FALSE(w.window.statusLineText().contains("Time"));
  EXPECT_TRUE(w.window.document().modified());
}

TEST(Editing, RemoveAnsiLeavesTheDefaultColourAndDisablesItself) {
  const TempLog log(thousandByteLog());
  Window w(log.path());
  w.dialogs.answer = true;
  w.window.runCommand(w.window.removeColorsAction);
  EXPECT_EQ(w.dialogs.lastQuestion,
            "Removing ANSI extensions will reduce log size\r\n"
            "from 1000 downto 940 (by 60 bytes).\r\n"
            "You will no longer see colors. Continue?");
  EXPECT_EQ(w.window.document().ansiBytes(), 0);
  for (std::int64_t i = 0; i < 13; ++i)
    EXPECT_EQ(w.window.document().lineAttr(i), (ColorState{0, 7}));
  EXPECT_FALSE(w.window.removeColorsAction->isEnabled());
  EXPECT_TRUE(w.window.removeMarksAction->isEnabled());
}

TEST(Saving, CloseSavesOnYesAndStaysOpenWhenTheSaveFails) {
  const TempLog log(timedLog(300));
  {
    Window w(log.path());
    w.window.verticalScrollBar->setValue(100);
    pressKey(w.window, Qt::Key_U, Qt::ControlModifier);
    // Saved elsewhere, into a folder that does not exist: the error is told
    // and the log stays modified.
    w.dialogs.fileToSave = QString::fromStdString(
        (fs::temp_directory_path() / "kesh-no-such-folder" / "x.log").string());
    w.window.runCommand(w.window.saveAsAction);
    EXPECT_EQ(w.dialogs.errors, 1);
    EXPECT_TRUE(w.dialogs.lastError.endsWith(": No such file or directory"));
    EXPECT_TRUE(w.window.document().modified());
    // Save goes on writing the log's own file.
    EXPECT_EQ(w.window.document().logFileName(), log.path().toStdString());
    // A folder has taken the log's name, and saving there fails.
    const std::string name = log.path().toStdString();
    // The log is moved aside and a folder put in its place, so writing to that name fails for any
    // user, even one whom file permissions do not stop.
    fs::rename(name, name + ".away");
    fs::create_directory(name);
    w.dialogs.answer = true;
    // A failed save must cancel the close, or the edits would be lost with the window. The 200
    // lines are still there and a second error is told.
    EXPECT_FALSE(w.window.close());  // Yes, but the save fails: the window stays
    EXPECT_TRUE(w.window.isVisible());
    EXPECT_EQ(w.dialogs.errors, 2);
    EXPECT_EQ(w.window.document().lineCount(), 200u);
    fs::remove(name);
    fs::rename(name + ".away", name);
    // The real log is back under its name before this close. Answering No must then leave the file
    // as it was, which the comparison after this block checks.
    w.dialogs.answer = false;
    EXPECT_TRUE(w.window.close());  // No: nothing written
  }
  EXPECT_EQ(fileText(log.path()), timedLog(300));
  Window w(log.path());
  w.window.verticalScrollBar->setValue(100);
  pressKey(w.window, Qt::Key_U, Qt::ControlModifier);
  w.dialogs.answer = true;
  // The file is compared right after this call, so the save has to be finished when `close()`
  // returns.
  EXPECT_TRUE(w.window.close());
  std::string expected;
  for (int i = 101; i <= 300; ++i)
    expected += (i == 1 ? "" : "\x1bp:1000mline " + std::to_string(i)) + "\r\n";
  EXPECT_EQ(fileText(log.path()), expected);
}

TEST(Saving, SaveAsWritesThePlainLogOrThePage) {
  const TempLog log(
      "Bob says 'hello'\r\nYour slash hits the orc.\r\nThe orc misses you.\r\n");
  Window w(log.path());
  // The process number keeps runs at the same time out of each other's folder. The path must hold
  // no "." above "with.dot", because a "." anywhere in it keeps ".htm" from being added to "page".
  const fs::path folder =
      fs::temp_directory_path() / ("kesh-save-as-" + std::to_string(::getpid()));
  fs::create_directories(folder / "with.dot");
  pressKey(w.window, Qt::Key_D,
           Qt::ControlModifier);  // nothing below the view: unchanged

  // Plain: written, Modified cleared, the caption names the new file.
  w.dialogs.fileToSave = QString::fromStdString((folder / "plain").string());
  w.window.runCommand(w.window.saveAsAction);
  EXPECT_EQ(fileText(w.dialogs.fileToSave), fileText(log.path()));
  EXPECT_TRUE(w.window.applicationTitle().endsWith("/plain"));

  // HTML: asked first; No writes nothing.
  w.dialogs.fileToSave = QString::fromStdString((folder / "page").string());
  w.dialogs.saveType = SaveFileType::kHtml;
  w.window.runCommand(w.window.saveAsAction);
  EXPECT_TRUE(
      w.dialogs.lastQuestion.startsWith("Convertion to html was designed for Veyra"));
  // With ".htm" added this is the name a page would get, so its absence shows that No wrote
  // nothing.
  EXPECT_FALSE(fs::exists(folder / "page.htm"));
  // Yes: ".htm" goes on a name without any '.', and the type is remembered.
  w.dialogs.answer = true;
  w.window.runCommand(w.window.saveAsAction);
  EXPECT_EQ(w.dialogs.offeredType, SaveFileType::kHtml);
  EXPECT_EQ(fileText(QString::fromStdString((folder / "page.htm").string())),
            "<!-- This log was converted by Kesh log viewer https://keshlog.example.org/ "
            "-->\r\n"
            "<HTML><HEAD><META charset=\"windows-1251\"></HEAD><BODY BGCOLOR=\"Black\" "
            "TEXT=\"Silver\" font=\"Fixedsys\"><PRE>\r\n"
            "Bob says '<FONT COLOR=\"#FFFF00\">hello</FONT>'\r\n"
            "Your slash <FONT COLOR=\"#FF0000\">hits</FONT> the orc.\r\n"
            "</PRE></BODY></HTML>\r\n");
  EXPECT_TRUE(w.window.applicationTitle().endsWith("/plain"));  // the page is an export
  // A '.' in a folder's name is a '.' too.
  w.dialogs.fileToSave = QString::fromStdString((folder / "with.dot" / "page").string());
  w.window.runCommand(w.window.saveAsAction);
  EXPECT_TRUE(fs::exists(folder / "with.dot" / "page"));
  // A name ending in .htm or .html is a page, whatever the type chosen.
  w.dialogs.saveType = SaveFileType::kAnyFile;
  // Both spellings are tried because the ending counts without regard to case. The chosen type is
  // not HTML here, so only the name can make the file a page.
  for (const char* name : {"named.htm", "named.HTML"}) {
    w.dialogs.fileToSave = QString::fromStdString((folder / name).string());
    w.window.runCommand(w.window.saveAsAction);
    EXPECT_TRUE(fileText(w.dialogs.fileToSave).starts_with("<!-- This log was converted"))
        << name;
    EXPECT_TRUE(w.window.applicationTitle().endsWith("/plain"));
  }
  fs::remove_all(folder);
}

TEST(MainWindow, OpensANameThatIsNoUtf8AndSaysWhyALogDoesNotOpen) {
  // Windows-1251 bytes, as a Russian client names its logs.
  const std::string name =
      (fs::temp_directory_path() /
       ("kesh-\xcf\xf0\xe8\xe2\xe5\xf2-" + std::to_string(::getpid()) + ".log"))
          .string();
  std::ofstream(name, std::ios::binary) << "one\r\ntwo\r\n";
  // These bytes are not valid UTF-8, and a plain conversion to `QString` would replace them.
  // Decoding and encoding again must give back the same bytes, or the file could not be found
  // under its name.
  const QString decoded = decodeFileName(name);
  EXPECT_EQ(encodeFileName(decoded), name);
  {
    Window w(decoded);
    EXPECT_EQ(w.window.document().lineCount(), 2u);
    EXPECT_EQ(w.window.document().logFileName(), name);
    EXPECT_EQ(w.dialogs.errors, 0);
  }
  fs::remove(name);
  // The file is gone by now, so the same name opens an empty window with one error box that ends
  // in the system's reason.
  Window missing(decoded);
  EXPECT_EQ(missing.window.document().lineCount(), 0u);
  EXPECT_EQ(missing.dialogs.errors, 1);
  EXPECT_TRUE(missing.dialogs.lastError.endsWith(": No such file or directory"))
      << missing.dialogs.lastError.toStdString();
}

}  // namespace
}  // namespace kesh

namespace kesh {
namespace {

using namespace window_test;

// MUD Info hands its program the file last saved under a new name: the
// page just written, while Save goes on writing the log.
TEST(MudInfo, GetsThePageLastSaved) {
  const std::string stem = "kesh-mud-" + std::to_string(::getpid());
  const fs::path folder = fs::temp_directory_path();
  const fs::path program = folder / (stem + ".mud");
  const fs::path record = folder / (stem + ".out");
  // The script writes its arguments, one per line, to a ".part" file and then renames it. The
  // record thus appears complete, and a test that waits for it cannot read half of it. The stream
  // is a temporary, closed at the end of the statement, before the script is run.
  std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << record.string()
                         << ".part'\nmv '" << record.string() << ".part' '"
                         << record.string() << "'\n";
  // The script must be executable and in place before the window is made, as its menu item is
  // looked up right after that.
  fs::permissions(program, fs::perms::owner_all);
  const TempLog log("Bob says 'hello'\r\n");
  {
    Window w(log.path());
    QAction* item = nullptr;
    for (QAction* action : w.window.mudProgramsMenu->actions())
      if (action->text().contains(QString::fromStdString(stem))) item = action;
    ASSERT_NE(item, nullptr);
    const auto run = [&] {
      // The record of an earlier run is removed first. Otherwise the wait would be over at once
      // and the old argument would be read as the new one.
      fs::remove(record);
      item->trigger();
      EXPECT_TRUE(waitFor([&] { return fs::exists(record); }));
      return fileText(QString::fromStdString(record.string()));
    };
    // Nothing has been saved under a new name yet, so the program gets the path of the log itself.
    EXPECT_EQ(run(), log.path().toStdString() + "\n");
    const fs::path page = folder / (stem + ".htm");
    w.dialogs.fileToSave = QString::fromStdString(page.string());
    w.dialogs.saveType = SaveFileType::kHtml;
    w.dialogs.answer = true;
    w.window.runCommand(w.window.saveAsAction);
    EXPECT_EQ(run(), page.string() + "\n");
    // The page goes to the program, but it does not become the window's file: the log keeps its
    // own name.
    EXPECT_EQ(w.window.document().logFileName(), log.path().toStdString());
    fs::remove(page);
  }
  fs::remove(program);
  fs::remove(record);
}

}  // namespace
}  // namespace kesh
