// What a reader of logs reaches for first: the wheel, zooming the font,
// selections longer than the pane, Shift+click, and a search that says when
// it finds nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>
#include <string>

#include "app/find_dialog.h"
#include "app/main_window.h"
#include "app/view_model.h"
#include "settings/ini_file.h"
#include "support/window_fixture.h"
#include "view/console_view.h"

namespace kesh {
namespace {

using namespace window_test;

// Drives the log window with made-up wheel, mouse, key and drop events and reads the outcome from
// the view state, the status line, the clipboard and the settings file. Small helpers build the
// logs and aim the events at the pane, using the cell size and left column the view reports at
// that moment. In the expectations lines and columns count from 1, while pane rows and the
// vertical scroll bar count from 0. The last two tests check the scrolling model, first alone with
// its signals counted, then joined to a window's scroll bars.
QWidget* paneOf(MainWindow& window) {
  return reinterpret_cast<QWidget*>(window.consoleView());
}

// Adding 1000 gives each number four digits for logs of up to 8999 lines, so the lines share one
// layout: the number in columns 6 to 9, the x's from column 11, 130 characters in all. Tests aim
// at these fixed columns.
std::string numberedLog(int lines) {
  std::string log;
  for (int i = 1; i <= lines; ++i)
    log += "line " + std::to_string(1000 + i) + " " + std::string(120, 'x') + "\r\n";
  return log;
}

// Qt gives the angle in eighths of a degree, so 120 is one notch of a common wheel, and a negative
// y scrolls down. The pixel delta stays empty, which leaves the angle to go by. sendEvent handles
// the event before it returns, so a test can check the view on its next line.
void wheel(MainWindow& window, QPoint angle, Qt::KeyboardModifiers modifiers = {}) {
  QWidget* pane = paneOf(window);
  const QPointF at(pane->width() / 2.0, pane->height() / 2.0);
  QWheelEvent event(at, pane->mapToGlobal(at), QPoint(), angle, Qt::NoButton, modifiers,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(pane, &event);
}

// The row counts from 0 at the top of the pane and the column from 1 in the log's line, so a
// sideways scroll is taken out but a scroll down is not. With leftColumn at 1 and cells 8 pixels
// wide, column 6 gives x = 5 * 8 + 4 = 44.
QPoint cellCentre(const MainWindow& window, int row, int column) {
  const ViewState& view = window.view();
  return {(column - view.leftColumn) * view.charWidth + view.charWidth / 2,
          row * view.charHeight + view.charHeight / 2};
}

TEST(WindowBasics, TheWheelScrollsDownUpAndSideways) {
  const TempLog log(numberedLog(200));
  Window w(log.path());
  const int step = QApplication::wheelScrollLines();
  wheel(w.window, {0, -120});
  EXPECT_EQ(w.window.view().topLine, 1 + step);
  // Half notches add up to one.
  wheel(w.window, {0, -60});
  EXPECT_EQ(w.window.view().topLine, 1 + step);
  wheel(w.window, {0, -60});
  EXPECT_EQ(w.window.view().topLine, 1 + 2 * step);
  wheel(w.window, {0, 240});
  EXPECT_EQ(w.window.view().topLine, 1);
  // Shift turns the same downward roll into a move to the right. The left column starts at 1, as
  // the top line does.
  wheel(w.window, {0, -120}, Qt::ShiftModifier);
  EXPECT_EQ(w.window.view().leftColumn, 1 + step);
  EXPECT_EQ(w.window.view().topLine, 1);
}

TEST(WindowBasics, ZoomChangesTheFontSizeForThisRunAndGoesBack) {
  const TempLog log(numberedLog(50));
  Window w(log.path());
  const int chosen = w.window.currentConsoleFont().pointSize();
  const int cellHeight = w.window.view().charHeight;
  wheel(w.window, {0, 120}, Qt::ControlModifier);
  EXPECT_EQ(w.window.currentConsoleFont().pointSize(), chosen + 1);
  pressKey(w.window, Qt::Key_Plus, Qt::ControlModifier);
  // Ctrl and = counts as a plus too, since on many keyboards plus is Shift and that key. With the
  // wheel and the key before it that makes three steps of one point.
  pressKey(w.window, Qt::Key_Equal, Qt::ControlModifier);
  EXPECT_EQ(w.window.currentConsoleFont().pointSize(), chosen + 3);
  EXPECT_GT(w.window.view().charHeight, cellHeight);
  // The settings file, which the client reads too, keeps the size chosen.
  EXPECT_EQ(IniFile(settingsFilePath()).readInteger("LogView", "FontSize", 0), 0);
  pressKey(w.window, Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_EQ(w.window.currentConsoleFont().pointSize(), chosen + 2);
  // Ctrl and the main keyboard's 0 still stores a bookmark; Ctrl and the
  // keypad's 0 goes back to the chosen size.
  pressKey(w.window, Qt::Key_0, Qt::ControlModifier);
  EXPECT_EQ(w.window.currentConsoleFont().pointSize(), chosen + 2);
  pressKey(w.window, Qt::Key_0, Qt::ControlModifier | Qt::KeypadModifier);
  EXPECT_EQ(w.window.currentConsoleFont().pointSize(), chosen);
  EXPECT_EQ(w.window.view().charHeight, cellHeight);
  EXPECT_EQ(IniFile(settingsFilePath()).readInteger("LogView", "FontSize", 0), 0);
}

TEST(WindowBasics, ADragHeldBelowThePaneScrollsAndExtendsTheSelection) {
  const TempLog log(numberedLog(200));
  Window w(log.path());
  QWidget* pane = paneOf(w.window);
  const int rows = w.window.visibleRows();
  QTest::mousePress(pane, Qt::LeftButton, {}, cellCentre(w.window, 0, 6));
  QTest::mouseMove(pane, QPoint(cellCentre(w.window, 0, 10).x(), pane->height() + 5));
  // The scrolling goes on by time while the pointer is held outside, so the test waits instead of
  // sending more moves.
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.window.view().topLine > 5; }, 5000));
  QTest::mouseMove(pane, cellCentre(w.window, rows - 1, 10));  // back inside: it stops
  const int top = w.window.view().topLine;
  QTest::qWait(200);
  EXPECT_EQ(w.window.view().topLine, top);
  QTest::mouseRelease(pane, Qt::LeftButton, {}, cellCentre(w.window, rows - 1, 10));
  const QStringList lines = QGuiApplication::clipboard()->text().split("\n");
  ASSERT_EQ(lines.size(), top + rows - 1);
  EXPECT_TRUE(lines.front().startsWith("1001 x"));
  // The cell under the pointer at release is left out, so column 10 ends the text after the nine
  // characters of columns 1 to 9.
  EXPECT_EQ(lines.back(), QStringLiteral("line %1").arg(1000 + top + rows - 1));
}

TEST(WindowBasics, ShiftClickSelectsFromWhereTheLastSelectionBegan) {
  const TempLog log(numberedLog(50));
  Window w(log.path());
  QWidget* pane = paneOf(w.window);
  QTest::mouseClick(pane, Qt::LeftButton, {}, cellCentre(w.window, 1, 6));
  QTest::mouseClick(pane, Qt::LeftButton, Qt::ShiftModifier, cellCentre(w.window, 2, 5));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "1002 " + QString(120, 'x') + "\nline");
}

TEST(WindowBasics, ASearchWithoutAHitSaysSoUntilTheNextScroll) {
  const TempLog log(numberedLog(50));
  Window w(log.path());
  // The hook takes the place of the dialog's modal run: it fills in the text and answers Accepted,
  // which lets the search go ahead.
  w.dialogs.onModal = [&w](QDialog*) {
    w.window.findDialog->setSearchText(QStringLiteral("no such words"));
    return int(QDialog::Accepted);
  };
  pressKey(w.window, Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(w.window.statusLineText(), "Not found: no such words");
  EXPECT_EQ(w.dialogs.errors, 0);
  pressKey(w.window, Qt::Key_Down);
  EXPECT_TRUE(w.window.statusLineText().startsWith(" Line 2:50 "));
}

TEST(WindowBasics, TextAfterACursorForwardGapIsSelectedWhereItShows) {
  // The sequence ending in C moves the cursor forward by its number. The widths add up as 6 + 15 +
  // 4 + 5 + 9 = 39, counting the spaces around the words.
  const TempLog log("Eowyn \x1b[15C 49 \x1b[5C the ogre\r\nshort\r\n");
  Window w(log.path());
  EXPECT_EQ(w.window.view().maxWidth, 39);  // the gaps take their columns
  QWidget* pane = paneOf(w.window);
  // The last text starts with a space in column 31, so its t is in 32. Releasing on 36 leaves that
  // cell out and keeps columns 32 to 35.
  QTest::mousePress(pane, Qt::LeftButton, {}, cellCentre(w.window, 0, 32));
  QTest::mouseMove(pane, cellCentre(w.window, 0, 36));
  QTest::mouseRelease(pane, Qt::LeftButton, {}, cellCentre(w.window, 0, 36));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "the ");
}

TEST(WindowBasics, AReplayGoesFasterPausesStepsAndSkipsLongWaits) {
  // Marks of a minute each, but no wait lasts over a second.
  noSettings();
  {
    // Even at four times the speed a minute between marks would last 15 seconds, longer than the
    // test waits for a new line, so the cap is needed.
    IniFile settings(settingsFilePath());
    settings.writeInteger("LogView", "PlaybackLongestWait", 1);
  }
  const TempLog log(markedLog(400, 60000));
  Window w(log.path(), false);
  // Each of the two keys doubles the speed, from 1 to 2 to 4, and the file holds it as a
  // percentage, hence 400 below.
  pressKey(w.window, Qt::Key_Plus);
  pressKey(w.window, Qt::Key_Equal);  // before the replay too
  pressKey(w.window, Qt::Key_F9);
  ASSERT_TRUE(w.window.view().playbackActive);
  EXPECT_TRUE(w.window.statusLineText().startsWith(" Playing back \u00D74... "));
  EXPECT_EQ(IniFile(settingsFilePath()).readInteger("LogView", "PlaybackSpeed", 0), 400);
  int shown = w.window.view().shownLines;
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.window.view().shownLines > shown; }, 3000));

  pressKey(w.window, Qt::Key_Space);
  EXPECT_TRUE(w.window.statusLineText().startsWith(" Paused "));
  // Leaves time for a step already under way to finish, so that the count taken next is settled.
  QTest::qWait(50);
  shown = w.window.view().shownLines;
  QTest::qWait(1300);  // longer than the longest wait: paused, nothing moves
  EXPECT_EQ(w.window.view().shownLines, shown);
  pressKey(w.window, Qt::Key_Right);  // one step, still paused
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return w.window.view().shownLines == shown + 1; }, 2000));
  QTest::qWait(300);
  EXPECT_EQ(w.window.view().shownLines, shown + 1);
  EXPECT_TRUE(w.window.view().playbackActive);

  pressKey(w.window, Qt::Key_Minus);
  EXPECT_TRUE(w.window.statusLineText().startsWith(" Paused \u00D72 "));
  pressKey(w.window, Qt::Key_Escape);
  EXPECT_FALSE(w.window.view().playbackActive);
}

TEST(WindowBasics, ADroppedFileOpensAndRecentFilesComeBack) {
  const TempLog first("the first log\r\n");
  const TempLog second("the second log\r\nline two\r\n");
  Window w(first.path());
  // The Open dialog starts in the log's folder; Save as proposes its name.
  w.dialogs.fileToOpen.clear();
  pressKey(w.window, Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(w.dialogs.openFolder, QFileInfo(first.path()).absolutePath());
  w.window.runCommand(w.window.saveAsAction);
  EXPECT_EQ(w.dialogs.proposedName, QFileInfo(first.path()).absoluteFilePath());

  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(second.path())});
  QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, {});
  QApplication::sendEvent(&w.window, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, {});
  QApplication::sendEvent(&w.window, &drop);
  EXPECT_EQ(w.window.document().lineCount(), 2u);

  // Newest first; a file that has gone is not offered.
  const IniFile settings(settingsFilePath());
  EXPECT_EQ(settings.readString("Recent files", "File1", ""),
            QFileInfo(second.path()).absoluteFilePath().toStdString());
  EXPECT_EQ(settings.readString("Recent files", "File2", ""),
            QFileInfo(first.path()).absoluteFilePath().toStdString());
  {
    // The file lasts as long as this object, so it gets into the recent files and is gone after
    // the closing brace.
    const TempLog gone("soon gone\r\n");
    w.dialogs.fileToOpen = gone.path();
    pressKey(w.window, Qt::Key_O, Qt::ControlModifier);
  }
  Window again({}, false);  // the same settings file
  QMenu* recent = nullptr;
  for (QMenu* menu : again.window.findChildren<QMenu*>())
    if (menu->title() == QStringLiteral("&Recent")) recent = menu;
  ASSERT_NE(recent, nullptr);
  // The signal Qt sends before a menu appears is raised by hand, so the entries can be checked
  // without popping the menu up.
  emit recent->aboutToShow();
  ASSERT_EQ(recent->actions().size(), 2);
  EXPECT_TRUE(recent->actions()[0]->text().endsWith(QFileInfo(second.path()).fileName()));
  // Three files were opened; with the missing one dropped, the first log moves up to index 1.
  recent->actions()[1]->trigger();
  EXPECT_EQ(again.window.document().lineCount(), 1u);
  EXPECT_EQ(again.window.document().logLines().line(0), "the first log");
}

TEST(ViewModel, TheRangeFollowsTheLinesAndThePaneAndTheViewStaysInIt) {
  ViewModel view;
  QSignalSpy moved(&view, &ViewModel::topLineChanged);
  QSignalSpy ranged(&view, &ViewModel::rangeChanged);
  view.setPaneSize(10, 80);
  view.setLines(100);
  EXPECT_EQ(view.lastTopLine(), 91);
  EXPECT_FALSE(view.atEnd());
  view.scrollTo(500);  // clamped: the last line in the last full row
  EXPECT_EQ(view.topLine(), 91);
  EXPECT_TRUE(view.atEnd());
  view.scrollTo(91);  // no move, no signal
  view.scrollBy(-200);
  EXPECT_EQ(view.topLine(), 1);
  EXPECT_EQ(moved.count(), 2);
  view.scrollTo(60);
  view.setLines(50);  // fewer lines: the view moves up with the end
  EXPECT_EQ(view.lastTopLine(), 41);
  EXPECT_EQ(view.topLine(), 41);
  // Two more moves: to 60, and back to 41 when the log got shorter.
  EXPECT_EQ(moved.count(), 4);
  view.setPaneSize(60, 80);  // a pane taller than the log
  EXPECT_EQ(view.lastTopLine(), 1);
  EXPECT_EQ(view.topLine(), 1);
  // The width is written straight into the state, past the model's setters, so updateRange has to
  // be called to work out the new limit.
  view.state().maxWidth = 100;
  view.updateRange();
  EXPECT_EQ(view.lastLeftColumn(), 100 - 80 + 3);
  view.scrollColumnBy(ViewModel::kColumnPage);
  EXPECT_EQ(view.leftColumn(), 5);
  view.scrollColumnTo(1000);
  EXPECT_EQ(view.leftColumn(), 23);
  // One signal for each change of the range: to 91, to 41, to 1, and the new column limit. The
  // first pane size, set before there were lines, and the scrolls add none.
  EXPECT_EQ(ranged.count(), 4);
}

TEST(ViewModel, TheScrollBarsShowTheModelAndMoveIt) {
  const TempLog log(numberedLog(300));
  Window w(log.path());
  ViewModel& view = w.window.viewModel();
  QScrollBar* bar = w.window.verticalScrollBar;
  EXPECT_EQ(bar->maximum(), view.lastTopLine() - 1);
  // A command moves the model; the bar, the pane and the status line follow.
  view.scrollTo(120);
  // The vertical bar counts from 0 and the model from 1, so they differ by one. The horizontal bar
  // holds the column itself.
  EXPECT_EQ(bar->value(), 119);
  EXPECT_EQ(w.window.view().topLine, 120);
  EXPECT_TRUE(w.window.statusLineText().startsWith(QStringLiteral(" Line 120:")))
      << w.window.statusLineText().toStdString();
  // The user's drag on the bar moves the model.
  bar->setValue(10);
  EXPECT_EQ(view.topLine(), 11);
  EXPECT_TRUE(w.window.statusLineText().startsWith(QStringLiteral(" Line 11:")));
  // Sideways the same.
  view.scrollColumnTo(30);
  EXPECT_EQ(w.window.horizontalScrollBar->value(), 30);
  w.window.horizontalScrollBar->setValue(7);
  EXPECT_EQ(view.leftColumn(), 7);
  // The keys and the bookmarks go through the model too.
  pressKey(w.window, Qt::Key_End);
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_TRUE(view.atEnd());
  // Ctrl and 3 stores the place at the end, and 3 alone returns to it after Home has moved the
  // view away.
  pressKey(w.window, Qt::Key_3, Qt::ControlModifier);
  pressKey(w.window, Qt::Key_Home);
  EXPECT_EQ(bar->value(), 0);
  pressKey(w.window, Qt::Key_3);
  EXPECT_EQ(view.topLine(), view.lastTopLine());
  EXPECT_EQ(bar->value(), bar->maximum());
}

}  // namespace
}  // namespace kesh
