// Every hit in view marked, and Find all's list of hits: what it holds,
// going to a hit, stopping it, and a change of the log emptying it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDockWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "app/find_dialog.h"
#include "app/hit_list.h"
#include "app/main_window.h"
#include "support/window_fixture.h"
#include "view/console_view.h"

namespace kesh {
namespace {

using namespace window_test;

// "orc" on lines 10, 50 and 90 of 100, twice on line 10; a mark a line from
// 10:00:00 on, each a second.
std::string orcLog() {
  std::string log = "Start logging: 14.12.2026 10:00:00\r\n";
  for (int i = 2; i <= 100; ++i) {
    log += "\x1bp:1000m";
    if (i == 10)
      log += "the orc hits the \x1b[1;31mOrc\x1b[0m " + std::to_string(i) + "\r\n";
    else if (i % 40 == 10)
      log += "an orc waits " + std::to_string(i) + "\r\n";
    else
      log += "quiet line " + std::to_string(i) + "\r\n";
  }
  return log;
}

// Searches from the Find dialog, as its Start (or Find all) button does.
void searchFor(Window& w, const char* text, bool all = false, bool regex = false) {
  w.dialogs.onModal = [&w, text, all, regex](QDialog*) {
    w.window.findDialog->setSearchText(QString::fromLatin1(text));
    w.window.findDialog->setRegularExpression(regex);
    if (all)
      w.window.findDialog->startFindAll();
    else
      w.window.findDialog->startSearch();
    return int(QDialog::Accepted);
  };
  w.window.runCommand(w.window.findAction);
}

std::vector<std::int32_t> linesOf(const std::deque<SearchHit>& hits) {
  std::vector<std::int32_t> lines;
  for (const SearchHit& hit : hits) lines.push_back(hit.line);
  return lines;
}

TEST(HitMarks, EveryHitInViewUntilEscOrAnEmptySearch) {
  const TempLog log(orcLog());
  Window w(log.path());
  searchFor(w, "orc");
  ASSERT_EQ(w.window.view().selStartLine, 10);
  // Both hits of line 10, the second behind a colour code; line 50 is in
  // view too when the window has room for it.
  std::vector<SearchHit> marked = w.window.markedHits();
  ASSERT_GE(marked.size(), 2u);
  EXPECT_EQ(marked[0], (SearchHit{10, 5, 8}));
  EXPECT_EQ(marked[1], (SearchHit{10, 18, 21}));
  // The marks are painted: the cells of the second hit, not selected,
  // differ from the same cells without marks.
  auto cellPixel = [&w] {
    const QImage image = w.window.consoleView()->grab().toImage();
    const ViewState& view = w.window.view();
    return image.pixel(17 * view.charWidth + 1, view.charHeight / 2 + 1);
  };
  const QRgb markedPixel = cellPixel();
  // In raw view the columns count the mark and the codes.
  pressKey(w.window, Qt::Key_F6);  // raw text
  marked = w.window.markedHits();
  ASSERT_GE(marked.size(), 2u);
  EXPECT_EQ(marked[0], (SearchHit{10, 13, 16}));
  EXPECT_EQ(marked[1], (SearchHit{10, 33, 36}));
  pressKey(w.window, Qt::Key_F6);

  pressKey(w.window, Qt::Key_Escape);
  EXPECT_TRUE(w.window.markedHits().empty());
  EXPECT_TRUE(w.window.isVisible());  // Esc cleared the marks, nothing more
  EXPECT_NE(cellPixel(), markedPixel);

  pressKey(w.window, Qt::Key_F3);  // searching again marks again
  EXPECT_FALSE(w.window.markedHits().empty());
  searchFor(w, "");
  EXPECT_TRUE(w.window.markedHits().empty());
}

TEST(FindAll, ListsEveryLineWithAHitAndGoesThere) {
  const TempLog log(orcLog());
  Window w(log.path());
  // The first hit stays in the rows the list leaves the pane.
  w.window.runCommand(w.window.timelineAction);
  searchFor(w, "orc", true);
  ASSERT_NE(w.window.hitList(), nullptr);
  ASSERT_TRUE(waitFor([&] { return !w.window.findAllRunning(); }));
  HitList& list = *w.window.hitList();
  EXPECT_TRUE(w.window.hitListDock()->isVisible());
  EXPECT_EQ(linesOf(list.hits()), (std::vector<std::int32_t>{10, 50, 90}));
  EXPECT_EQ(list.summary->text(), QStringLiteral("3 lines with \"orc\""));
  // Line n starts at 10:00:(n - 2), as the status line counts.
  EXPECT_EQ(list.list->timeOf(list.hits()[1]), QStringLiteral("10:00:48"));
  // The view stays where it was until a hit is chosen; the marks are on.
  EXPECT_EQ(w.window.view().topLine, 1);
  EXPECT_FALSE(w.window.markedHits().empty());

  // A click on the second row goes to line 50 and selects its hit.
  const int rowHeight = list.list->rowHeight();
  ASSERT_GT(rowHeight, 0);
  QTest::mouseClick(list.list->viewport(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(40, rowHeight + rowHeight / 2));
  EXPECT_EQ(list.list->currentRow(), 1);
  EXPECT_EQ(w.window.view().selStartLine, 50);
  EXPECT_EQ(w.window.view().selStartCol, 4);
  EXPECT_EQ(w.window.view().topLine,
            std::min(50, w.window.verticalScrollBar->maximum() + 1));
  // The list has the keys now: Down and Enter go to the next hit, and the
  // pane does not scroll on them.
  QTest::keyClick(list.list, Qt::Key_Down);
  QTest::keyClick(list.list, Qt::Key_Return);
  EXPECT_EQ(w.window.view().selStartLine, 90);
  // A regular expression that does not compile says why, and lists nothing.
  searchFor(w, "(orc", true, true);
  EXPECT_EQ(w.dialogs.errors, 1);
  EXPECT_FALSE(w.window.findAllRunning());
}

// Many lines with a hit, so that Find all is still going when stopped.
std::string busyLog() {
  std::string log;
  for (int i = 1; i <= 300'000; ++i) log += "an orc waits " + std::to_string(i) + "\r\n";
  return log;
}

TEST(FindAll, StopsOnStopOrEscAndALogChangeEmptiesTheList) {
  const TempLog log(busyLog());
  Window w(log.path());
  for (const bool byEsc : {false, true}) {
    SCOPED_TRACE(byEsc);
    searchFor(w, "orc", true);
    ASSERT_TRUE(w.window.findAllRunning());
    if (byEsc)
      pressKey(w.window, Qt::Key_Escape);
    else
      w.window.hitList()->stopButton->click();
    EXPECT_FALSE(w.window.findAllRunning());
    EXPECT_TRUE(w.window.isVisible());
    EXPECT_LT(w.window.hitList()->hits().size(), 300'000u);
    EXPECT_TRUE(
        w.window.hitList()->summary->text().endsWith(QStringLiteral(" - stopped")))
        << w.window.hitList()->summary->text().toStdString();
  }
  // Run to its end, then a change of the lines (Delete up) empties it.
  searchFor(w, "orc", true);
  ASSERT_TRUE(waitFor([&] { return !w.window.findAllRunning(); }, 60'000));
  EXPECT_EQ(w.window.hitList()->hits().size(), 300'000u);
  w.window.verticalScrollBar->setValue(10);
  w.dialogs.answer = true;
  w.window.runCommand(w.window.deleteAboveAction);
  EXPECT_TRUE(w.window.hitList()->hits().empty());
  EXPECT_EQ(w.window.hitList()->summary->text(),
            QStringLiteral("The log has changed: Find all again"));
  // Closing the window while Find all runs ends its search first.
  searchFor(w, "orc", true);
}

TEST(FindAll, AFollowedLogAddsTheHitsOfWhatItAppends) {
  const TempLog log(orcLog());
  Window w(log.path());
  pressKey(w.window, Qt::Key_L, Qt::ControlModifier);  // follow
  ASSERT_TRUE(w.window.followAction->isChecked());
  searchFor(w, "orc", true);
  ASSERT_TRUE(waitFor([&] { return !w.window.findAllRunning(); }));
  auto append = [&log](const std::string& bytes) {
    std::ofstream(log.path().toStdString(), std::ios::binary | std::ios::app) << bytes;
  };
  // Lines with a hit, the last of them in two writes: listed once.
  append("quiet\r\nanother orc\r\nthe orc e");
  ASSERT_TRUE(waitFor([&] { return w.window.document().lineCount() == 103; }));
  EXPECT_EQ(w.window.hitList()->hits().size(), 5u);
  append("nds\r\n");
  ASSERT_TRUE(waitFor(
      [&] { return w.window.document().logLines().line(102) == "the orc ends"; }));
  EXPECT_EQ(linesOf(w.window.hitList()->hits()),
            (std::vector<std::int32_t>{10, 50, 90, 102, 103}));
}

}  // namespace
}  // namespace kesh

namespace kesh::window_test {
namespace {

// Esc goes a step at a time, and only through what shows: a search without
// a hit leaves nothing to clear, so Esc closes the window at once.
TEST(EscAndKeys, EscAfterASearchWithoutAHitCloses) {
  const TempLog log(orcLog());
  Window w(log.path());
  searchFor(w, "zzzqqq");
  EXPECT_TRUE(w.window.statusLineText().startsWith("Not found"));
  EXPECT_TRUE(w.window.isVisible());
  pressKey(w.window, Qt::Key_Escape);
  EXPECT_FALSE(w.window.isVisible());
}

// Closing the list of hits gives the keys back to the pane.
TEST(EscAndKeys, KeysReachThePaneOnceTheListIsClosed) {
  const TempLog log(orcLog());
  Window w(log.path());
  searchFor(w, "orc", true);
  ASSERT_TRUE(waitFor([&] { return !w.window.findAllRunning(); }));
  w.window.hitList()->setFocus();
  ASSERT_TRUE(w.window.hitList()->isAncestorOf(QApplication::focusWidget()) ||
              QApplication::focusWidget() == w.window.hitList());
  w.window.hitListDock()->close();
  // Keys go where the focus is, as the system delivers them.
  const auto press = [](Qt::Key key) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, key);
  };
  press(Qt::Key_Home);
  const int top = w.window.view().topLine;
  press(Qt::Key_PageDown);
  EXPECT_GT(w.window.view().topLine, top);
}

// A bookmark is set with Ctrl and a digit of the main keyboard, and the
// digit with anything else jumps to it: Shift (a layout whose digit row
// needs it), Alt or none.
TEST(EscAndKeys, BookmarksNeedCtrlOnlyToBeSet) {
  const TempLog log(orcLog());
  Window w(log.path());
  w.window.verticalScrollBar->setValue(40);
  pressKey(w.window, Qt::Key_5, Qt::ControlModifier);
  struct Press {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    quint32 scanCode;  // the X key code of the digit row's "5"
  };
  for (const Press& press : {Press{Qt::Key_5, Qt::NoModifier, 14},
                             Press{Qt::Key_Percent, Qt::ShiftModifier, 14},
                             Press{Qt::Key_5, Qt::AltModifier, 14}}) {
    SCOPED_TRACE(press.key);
    w.window.verticalScrollBar->setValue(0);
    QKeyEvent down(QEvent::KeyPress, press.key, press.modifiers, press.scanCode, 0, 0);
    QApplication::sendEvent(&w.window, &down);
    EXPECT_EQ(w.window.verticalScrollBar->value(), 40);
  }
}

}  // namespace
}  // namespace kesh::window_test
