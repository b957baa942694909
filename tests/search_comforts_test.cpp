// Going to a line or a time of day, and the Find dialog's history kept
// from one run to the next.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>
#include <string>
#include <vector>

#include "app/find_dialog.h"
#include "app/main_window.h"
#include "settings/ini_file.h"
#include "support/window_fixture.h"

namespace kesh {
namespace {

using namespace window_test;

TEST(GoTo, ALineByItsNumber) {
  const TempLog log(timedLog(200));
  Window w(log.path());
  struct Case {
    const char* typed;
    std::int32_t top;  // 0: the view stays
    const char* note;
  };
  for (const Case& c :
       {Case{"40", 40, ""}, Case{" 7 ", 7, ""}, Case{"100000", 200, ""},
        Case{"0", 0, "No such line: 0"}, Case{"x1", 0, "No such line: x1"}}) {
    SCOPED_TRACE(c.typed);
    w.window.verticalScrollBar->setValue(4);  // line 5 on top
    w.dialogs.textToGive = QString::fromLatin1(c.typed);
    pressKey(w.window, Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(w.dialogs.lastTextAsked, QStringLiteral("Go to line"));
    // The last line cannot come higher than the last row.
    const std::int32_t lastTop = w.window.verticalScrollBar->maximum() + 1;
    EXPECT_EQ(w.window.view().topLine, c.top == 0 ? 5 : std::min(c.top, lastTop));
    if (*c.note != '\0') {
      EXPECT_EQ(w.window.statusLineText(), QString::fromLatin1(c.note));
    }
  }
  w.dialogs.textToGive.reset();  // cancelled
  pressKey(w.window, Qt::Key_G, Qt::ControlModifier);
  EXPECT_EQ(w.window.view().topLine, 5);
}

TEST(GoTo, TheFirstLineAtOrAfterATimeOfDay) {
  // A mark a line from 10:00:00 on, each delaying what follows it by a
  // second: line n (n > 1) starts at 10:00:(n - 2), as the status line says.
  const TempLog log(timedLog(3000));
  Window w(log.path());
  ASSERT_TRUE(w.window.goToTimeAction->isEnabled());
  struct Case {
    const char* typed;
    std::int32_t top;  // 0: the view stays, with a note
    const char* note;
  };
  for (const Case& c :
       {Case{"10:00:30", 32, ""}, Case{"10:05", 302, ""}, Case{"10:00", 1, ""},
        Case{"10:49:58", 3000, ""}, Case{"10:49:59", 0, "No line at or after 10:49:59"},
        Case{"09:59:59", 0, "No line at or after 09:59:59"},
        Case{"25:00", 0, "Not a time of day: 25:00"}}) {
    SCOPED_TRACE(c.typed);
    w.window.verticalScrollBar->setValue(9);
    w.dialogs.textToGive = QString::fromLatin1(c.typed);
    pressKey(w.window, Qt::Key_T, Qt::ControlModifier);
    const std::int32_t lastTop = w.window.verticalScrollBar->maximum() + 1;
    EXPECT_EQ(w.window.view().topLine, c.top == 0 ? 10 : std::min(c.top, lastTop));
    if (*c.note != '\0') {
      EXPECT_EQ(w.window.statusLineText(), QString::fromLatin1(c.note));
    }
  }

  // A log without marks has no times to go to.
  const TempLog plain("one\r\ntwo\r\n");
  Window untimed(plain.path());
  EXPECT_TRUE(untimed.window.goToLineAction->isEnabled());
  EXPECT_FALSE(untimed.window.goToTimeAction->isEnabled());
}

TEST(SearchHistory, IsKeptForTheNextRunBlanksIncluded) {
  const TempLog log("the orc hits you\r\nthe troll \r\n");
  {
    Window w(log.path());
    for (const char* text : {"orc", "troll ", "  spaced out  "}) {
      w.dialogs.onModal = [&w, text](QDialog*) {
        w.window.findDialog->setSearchText(QString::fromLatin1(text));
        w.window.findDialog->startSearch();
        return int(QDialog::Accepted);
      };
      w.window.runCommand(w.window.findAction);
    }
  }
  Window next(log.path(), false);  // the settings of the run before
  const std::vector<std::string> expected = {"  spaced out  ", "troll ", "orc"};
  EXPECT_EQ(next.window.findDialog->history(), expected);
}

// "orc" on lines 10, 50 and 90 of 100.
std::string orcLog() {
  std::string log;
  for (int i = 1; i <= 100; ++i)
    log +=
        (i % 40 == 10 ? "the orc hits you " : "quiet line ") + std::to_string(i) + "\r\n";
  return log;
}

void searchFor(Window& w, const char* text) {
  w.dialogs.onModal = [&w, text](QDialog*) {
    w.window.findDialog->setSearchText(QString::fromLatin1(text));
    return int(QDialog::Accepted);
  };
  w.window.runCommand(w.window.findAction);
}

TEST(SearchComforts, BackwardsAndOnFromTheOtherEnd) {
  const TempLog log(orcLog());
  Window w(log.path());
  searchFor(w, "orc");
  EXPECT_EQ(w.window.view().selStartLine, 10);
  struct Step {
    Qt::KeyboardModifiers modifiers;
    std::int32_t line;
    const char* note;  // the status line's note, when there is one
  };
  for (const Step& step :
       {Step{Qt::NoModifier, 50, ""}, Step{Qt::NoModifier, 90, ""},
        Step{Qt::NoModifier, 10, "Search wrapped: on from the top"},
        Step{Qt::ShiftModifier, 90, "Search wrapped: on from the bottom"},
        Step{Qt::ShiftModifier, 50, ""}, Step{Qt::ShiftModifier, 10, ""}}) {
    SCOPED_TRACE(step.line);
    pressKey(w.window, Qt::Key_F3, step.modifiers);
    EXPECT_EQ(w.window.view().selStartLine, step.line);
    EXPECT_EQ(w.window.view().selStartCol, 5);
    if (*step.note != '\0') {
      EXPECT_EQ(w.window.statusLineText(), QString::fromLatin1(step.note));
    }
  }
  searchFor(w, "goblin");
  EXPECT_EQ(w.window.view().selStartLine, 10);  // nothing found: the selection stays
  EXPECT_EQ(w.window.statusLineText(), QStringLiteral("Not found: goblin"));
}

TEST(SearchComforts, ASearchOnAWorkerCanBeCancelled) {
  const TempLog log(orcLog());
  Window w(log.path());
  w.window.setLongWorkBytes(1);
  searchFor(w, "orc");
  ASSERT_TRUE(waitForWork(w.window));
  EXPECT_EQ(w.window.view().selStartLine, 10);  // on a worker, as on the window's thread
  w.window.setWorkStartedHook([&] { QTest::keyClick(&w.window, Qt::Key_Escape); });
  pressKey(w.window, Qt::Key_F3);
  ASSERT_TRUE(waitForWork(w.window));
  EXPECT_EQ(w.window.statusLineText(), QStringLiteral("Search cancelled"));
  EXPECT_EQ(w.window.view().selStartLine, 10);
  EXPECT_TRUE(w.window.isVisible());
}

TEST(SearchComforts, AHitOutOfViewSidewaysIsBroughtIntoIt) {
  // "orc" at column 501 of line 2 and at columns 3 and 4 of lines 4 and 5.
  const TempLog log("quiet\r\n" + std::string(500, '.') +
                    "orc\r\nquiet\r\nn orc\r\nan orc\r\n");
  Window w(log.path());
  auto inView = [&w](std::int32_t column) {
    const ViewState& view = w.window.view();
    return column >= view.leftColumn && column < view.leftColumn + w.window.visibleCols();
  };
  searchFor(w, "orc");
  ASSERT_EQ(w.window.view().selStartLine, 2);
  EXPECT_TRUE(inView(501) && inView(503)) << w.window.view().leftColumn;
  pressKey(w.window, Qt::Key_F3);
  ASSERT_EQ(w.window.view().selStartLine, 4);
  EXPECT_EQ(w.window.view().leftColumn, 1);
  // A hit in view leaves the columns as they are.
  w.window.horizontalScrollBar->setValue(2);
  pressKey(w.window, Qt::Key_F3);
  EXPECT_EQ(w.window.view().selStartLine, 5);
  EXPECT_EQ(w.window.view().leftColumn, 2);
}

}  // namespace
}  // namespace kesh
