// Long work on a worker: the window stays alive, Esc cancels what may be
// cancelled, and what the work leaves equals what the window's own thread
// would have made.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QApplication>
#include <QMenuBar>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/find_dialog.h"
#include "app/main_window.h"
#include "document/pod_array.h"
#include "support/window_fixture.h"

namespace kesh {
namespace {

using namespace window_test;

std::string numberedLog(int lines) {
  std::string log = "Start logging: 14.12.2026 10:00:00\r\n";
  for (int i = 2; i <= lines; ++i)
    log += "\x1bp:20m\x1b[1;3" + std::to_string(i % 8) + "mline " + std::to_string(i) +
           " of the fight\r\n";
  return log;
}

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Every log counts as large: the work goes to a worker.
struct WorkWindow : Window {
  explicit WorkWindow(const QString& log) : Window(log) { window.setLongWorkBytes(1); }
};

TEST(LongWork, OpeningOnAWorkerGivesTheDocumentALoadGives) {
  const TempLog first(numberedLog(50));
  const TempLog second(numberedLog(3000));
  WorkWindow w(first.path());
  int started = 0;
  w.window.setWorkStartedHook([&] { ++started; });
  w.dialogs.fileToOpen = second.path();
  w.window.runCommand(w.window.openAction);
  ASSERT_TRUE(waitForWork(w.window));
  EXPECT_EQ(started, 1);
  LogDocument direct;
  ASSERT_EQ(direct.loadLog(second.path().toStdString()), LoadStatus::kLoaded);
  EXPECT_EQ(w.window.document().logLines().bytes(), direct.logLines().bytes());
  EXPECT_EQ(w.window.document().totalTimeMs(), direct.totalTimeMs());
  EXPECT_EQ(w.window.view().shownLines, 3000);
  EXPECT_EQ(w.window.view().topLine, 1);
  EXPECT_TRUE(w.window.saveAction->isEnabled());
  EXPECT_TRUE(w.window.menuBar()->isEnabled());

  // Scrolled in the log's start while the rest is read, the view stays
  // there once it is all read.
  w.window.setWorkStartedHook([&] { w.window.viewModel().scrollTo(20); });
  w.dialogs.fileToOpen = first.path();
  w.window.runCommand(w.window.openAction);
  ASSERT_TRUE(waitForWork(w.window));
  EXPECT_EQ(w.window.view().shownLines, 50);
  EXPECT_EQ(w.window.view().topLine, 20);
  EXPECT_EQ(w.window.verticalScrollBar->value(), 19);
}

TEST(LongWork, ACancelledOpenLeavesThePreviousLogAsItWas) {
  const TempLog first(numberedLog(50));
  const TempLog second(numberedLog(3000));
  WorkWindow w(first.path());
  w.window.verticalScrollBar->setValue(10);
  const std::string before(w.window.document().logLines().bytes());
  w.window.setWorkStartedHook([&] {
    // While it opens, the start of the new log shows; Esc calls it off.
    EXPECT_EQ(w.window.document().logFileName(), second.path().toStdString());
    QTest::keyClick(&w.window, Qt::Key_Escape);
  });
  w.dialogs.fileToOpen = second.path();
  w.window.runCommand(w.window.openAction);
  ASSERT_TRUE(waitForWork(w.window));
  EXPECT_EQ(w.window.document().logFileName(), first.path().toStdString());
  EXPECT_EQ(w.window.document().logLines().bytes(), before);
  EXPECT_EQ(w.window.view().shownLines, 50);
  EXPECT_EQ(w.window.view().topLine, 11);
  EXPECT_EQ(w.window.statusLineText(), QStringLiteral("Opening cancelled"));
  EXPECT_EQ(w.dialogs.errors, 0);
  EXPECT_TRUE(w.window.isVisible());  // Esc cancelled; it did not close the window
}

TEST(LongWork, ACancelledPageLeavesNoFileBehind) {
  const TempLog log(numberedLog(3000));
  const fs::path folder = fs::temp_directory_path() / "kesh-long-work-page";
  fs::remove_all(folder);
  fs::create_directories(folder);
  WorkWindow w(log.path());
  w.window.setWorkStartedHook([&] { w.window.cancelWork(); });
  w.dialogs.answer = true;
  w.dialogs.fileToSave = QString::fromStdString((folder / "fight.htm").string());
  w.dialogs.saveType = SaveFileType::kHtml;
  w.window.runCommand(w.window.saveAsAction);
  ASSERT_TRUE(waitForWork(w.window));
  EXPECT_TRUE(fs::is_empty(folder));
  EXPECT_EQ(w.window.statusLineText(), QStringLiteral("Page not written"));
  EXPECT_EQ(w.dialogs.errors, 0);

  // Not cancelled, the page is the one the window's own thread writes.
  w.window.setWorkStartedHook({});
  w.window.runCommand(w.window.saveAsAction);
  ASSERT_TRUE(waitForWork(w.window));
  w.window.setLongWorkBytes(std::int64_t{1} << 40);
  w.dialogs.fileToSave = QString::fromStdString((folder / "direct.htm").string());
  w.window.runCommand(w.window.saveAsAction);
  EXPECT_EQ(fileBytes((folder / "fight.htm").string()),
            fileBytes((folder / "direct.htm").string()));
  fs::remove_all(folder);
}

TEST(LongWork, ASaveFinishesWhileTheWindowRepaintsAndScrolls) {
  const TempLog log(numberedLog(3000));
  WorkWindow w(log.path());
  w.window.verticalScrollBar->setValue(100);
  w.window.runCommand(w.window.deleteAboveAction);  // modified: 2900 lines
  ASSERT_TRUE(waitForWork(w.window));
  ASSERT_TRUE(w.window.document().modified());
  int repaints = 0;
  w.window.setWorkStartedHook([&] {
    // The view moves and repaints while the log is written.
    w.window.verticalScrollBar->setValue(40);
    w.window.repaintConsole();
    QApplication::processEvents();
    ++repaints;
    EXPECT_TRUE(w.window.busy());
    EXPECT_FALSE(w.window.menuBar()->isEnabled());
  });
  w.window.runCommand(w.window.saveAction);
  ASSERT_TRUE(waitForWork(w.window));
  EXPECT_EQ(repaints, 1);
  EXPECT_FALSE(w.window.document().modified());
  EXPECT_EQ(fileBytes(log.path().toStdString()), w.window.document().logLines().bytes());
  EXPECT_EQ(w.window.view().topLine, 41);
}

// Edits and searches on a worker leave what they leave on the window's thread.
TEST(LongWork, EditsAndSearchesOnAWorkerEqualTheDirectResult) {
  const TempLog log(numberedLog(3000));
  WorkWindow worked(log.path());
  Window direct(log.path());
  for (Window* w : {static_cast<Window*>(&worked), &direct}) {
    w->dialogs.answer = true;
    w->window.verticalScrollBar->setValue(500);
    w->window.runCommand(w->window.deleteAboveAction);
    ASSERT_TRUE(waitForWork(w->window));
    w->window.verticalScrollBar->setValue(1000);
    w->window.runCommand(w->window.deleteBelowAction);
    ASSERT_TRUE(waitForWork(w->window));
    w->window.runCommand(w->window.removeMarksAction);
    ASSERT_TRUE(waitForWork(w->window));
    w->window.findDialog->setSearchText(QStringLiteral("line 1510 "));
    w->window.runCommand(w->window.findNextAction);
    ASSERT_TRUE(waitForWork(w->window));
  }
  EXPECT_EQ(worked.window.document().logLines().bytes(),
            direct.window.document().logLines().bytes());
  EXPECT_EQ(worked.window.view().shownLines, direct.window.view().shownLines);
  EXPECT_EQ(worked.window.view().selStartLine, direct.window.view().selStartLine);
  EXPECT_EQ(worked.window.view().selStartCol, direct.window.view().selStartCol);
  EXPECT_EQ(worked.window.view().topLine, direct.window.view().topLine);
  EXPECT_GT(worked.window.view().selStartLine, 0);
}

// While the work runs a drag on the pane selects nothing; the wheel still
// scrolls while the work only reads the log, and not while it changes it.
TEST(LongWork, TheMouseSelectsNothingAndTheWheelWaitsForAChange) {
  const TempLog log(numberedLog(3000));
  WorkWindow w(log.path());
  QWidget* pane = reinterpret_cast<QWidget*>(w.window.consoleView());
  const ViewState& view = w.window.view();
  const QPoint start(view.charWidth * 2, view.charHeight / 2);
  const QPoint end(view.charWidth * 8, view.charHeight * 3);
  auto wheelDown = [&] {
    const QPointF at(pane->width() / 2.0, pane->height() / 2.0);
    QWheelEvent event(at, pane->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(pane, &event);
  };
  w.window.verticalScrollBar->setValue(100);
  w.window.runCommand(w.window.deleteAboveAction);  // modified: a save has work
  ASSERT_TRUE(waitForWork(w.window));
  int topWhileSaving = 0;
  w.window.setWorkStartedHook([&] {
    QTest::mousePress(pane, Qt::LeftButton, {}, start);
    QTest::mouseMove(pane, end);
    EXPECT_FALSE(w.window.view().selecting);
    EXPECT_EQ(w.window.view().selStartLine, 0);
    QTest::mouseRelease(pane, Qt::LeftButton, {}, end);
    wheelDown();
    topWhileSaving = w.window.view().topLine;
  });
  w.window.runCommand(w.window.saveAction);
  ASSERT_TRUE(waitForWork(w.window));
  EXPECT_EQ(topWhileSaving, 1 + QApplication::wheelScrollLines());
  EXPECT_EQ(w.window.view().selStartLine, 0);

  w.window.verticalScrollBar->setValue(100);
  int topWhileDeleting = 0;
  w.window.setWorkStartedHook([&] {
    wheelDown();
    QTest::mousePress(pane, Qt::LeftButton, {}, start);
    topWhileDeleting = w.window.view().topLine;
    EXPECT_FALSE(w.window.view().selecting);
  });
  w.window.runCommand(w.window.deleteAboveAction);
  ASSERT_TRUE(waitForWork(w.window));
  EXPECT_EQ(topWhileDeleting, 101);
  EXPECT_EQ(w.window.view().selStartLine, 0);
}

// While the work runs no key but Esc does anything, and a close waits for it.
TEST(LongWork, KeysWaitAndACloseComesAfterTheWork) {
  const TempLog log(numberedLog(3000));
  WorkWindow w(log.path());
  w.window.verticalScrollBar->setValue(100);
  w.window.runCommand(w.window.deleteAboveAction);
  ASSERT_TRUE(waitForWork(w.window));
  w.window.setWorkStartedHook([&] {
    QTest::keyClick(&w.window, Qt::Key_U, Qt::ControlModifier);  // Delete up
    QTest::keyClick(&w.window, Qt::Key_End);
    w.window.close();
    EXPECT_TRUE(w.window.isVisible());
  });
  w.dialogs.threeWay = Answer::kNo;  // the close asks about the edits
  w.window.runCommand(w.window.saveAction);
  ASSERT_TRUE(waitForWork(w.window));
  EXPECT_EQ(w.window.view().shownLines, 2900);
  EXPECT_EQ(w.window.view().topLine, 1);
  QTRY_VERIFY(!w.window.isVisible());
}

// No loop of its own waits for the work: the command that started it has
// returned while the work runs, and the work's end does the rest of it.
TEST(LongWork, TheCommandReturnsWhileItsWorkRunsAndTheWorksEndFinishesIt) {
  const TempLog first(numberedLog(50));
  const TempLog second(numberedLog(3000));
  WorkWindow w(first.path());
  w.dialogs.fileToOpen = second.path();
  w.window.runCommand(w.window.openAction);
  EXPECT_TRUE(w.window.busy());
  EXPECT_FALSE(w.window.menuBar()->isEnabled());
  ASSERT_TRUE(waitForWork(w.window));
  EXPECT_EQ(w.window.document().logFileName(), second.path().toStdString());
  EXPECT_EQ(w.window.view().shownLines, 3000);
  EXPECT_TRUE(w.window.applicationTitle().contains(QFileInfo(second.path()).fileName()));
  EXPECT_TRUE(w.window.menuBar()->isEnabled());

  w.window.verticalScrollBar->setValue(100);
  w.window.runCommand(w.window.deleteAboveAction);
  EXPECT_TRUE(w.window.busy());
  ASSERT_TRUE(waitForWork(w.window));
  EXPECT_EQ(w.window.view().shownLines, 2900);
  EXPECT_EQ(w.window.view().topLine, 1);
  EXPECT_TRUE(w.window.applicationTitle().contains(QLatin1Char('*')));
  EXPECT_TRUE(w.window.verticalScrollBar->isEnabled());
}

// What the work throws reaches the command's error box once the work is
// over, and the view fits what is left of the log.
TEST(LongWork, RunningOutOfMemoryOnAWorkerIsToldByTheCommand) {
  const TempLog log(numberedLog(20000));
  WorkWindow w(log.path());
  w.window.verticalScrollBar->setValue(100);
  pod_memory::setFailAbove(4096);
  w.window.runCommand(w.window.deleteAboveAction);
  const bool ended = waitForWork(w.window);
  pod_memory::setFailAbove(0);
  ASSERT_TRUE(ended);
  EXPECT_EQ(w.dialogs.errors, 1);
  EXPECT_EQ(w.dialogs.lastError,
            QStringLiteral("Not enough memory to run \"Delete up\""));
  EXPECT_EQ(static_cast<std::size_t>(w.window.view().shownLines),
            w.window.document().lineCount());
  EXPECT_TRUE(w.window.menuBar()->isEnabled());
}

// A close that saves first waits for the save on the worker: a save that
// fails says why and keeps the window; one that is written closes it.
TEST(LongWork, ACloseThatSavesClosesOnceTheLogIsWritten) {
  const TempLog log(numberedLog(3000));
  WorkWindow w(log.path());
  std::signal(SIGXFSZ, SIG_IGN);  // a write beyond the limit fails instead
  w.window.verticalScrollBar->setValue(100);
  w.window.runCommand(w.window.deleteAboveAction);
  ASSERT_TRUE(waitForWork(w.window));
  const std::string before = fileBytes(log.path().toStdString());
  w.dialogs.threeWay = Answer::kYes;

  rlimit unlimited{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &unlimited), 0);
  rlimit small = unlimited;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  w.window.close();
  const bool busy = w.window.busy();
  const bool saved = waitForWork(w.window);
  ::setrlimit(RLIMIT_FSIZE, &unlimited);
  EXPECT_TRUE(busy);
  ASSERT_TRUE(saved);
  QTest::qWait(50);  // a close that would come
  EXPECT_TRUE(w.window.isVisible());
  EXPECT_EQ(w.dialogs.errors, 1);
  EXPECT_TRUE(w.dialogs.lastError.startsWith(QStringLiteral("Cannot write")))
      << w.dialogs.lastError.toStdString();
  EXPECT_TRUE(w.window.document().modified());
  EXPECT_EQ(fileBytes(log.path().toStdString()), before);

  w.window.close();
  EXPECT_TRUE(w.window.isVisible());
  EXPECT_TRUE(w.window.busy());
  ASSERT_TRUE(waitFor([&] { return !w.window.isVisible(); }));
  EXPECT_EQ(w.dialogs.questions, 2);  // Save changes? each time, and no more
  EXPECT_EQ(w.dialogs.errors, 1);
  EXPECT_EQ(fileBytes(log.path().toStdString()), w.window.document().logLines().bytes());
}

}  // namespace
}  // namespace kesh
