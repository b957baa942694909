// The window never loses the user's work: questions before edits go, saves
// that go where the user means, one playback at a time, a status line that
// follows the log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QScrollBar>
#include <filesystem>
#include <string>
#include <thread>

#include "app/form_main.h"
#include "support/window_fixture.h"

namespace kesh {
namespace {

using namespace window_test;

// A window on a log of `lines` timed lines whose first 100 are deleted, so
// that it holds unsaved edits.
void DeleteFirstHundred(Window& w) {
  w.form.SBVertical->setValue(100);
  Key(w.form, Qt::Key_U, Qt::ControlModifier);
  ASSERT_TRUE(w.form.Document().Modified());
}

std::string TimedLogFrom(int first, int last) {
  std::string expected;
  for (int i = first; i <= last; ++i)
    expected += "\x1bp:1000mline " + std::to_string(i) + "\r\n";
  return expected;
}

TEST(UnsavedWork, CloseAndOpenAskWithCancelThatKeepsEverything) {
  const TempLog log(TimedLog(300));
  const TempLog other("another log\r\n");
  struct Row {
    const char* how;
    Answer answer;
    bool goesOn;       // the window closes / the other log opens
    bool savedBefore;  // the log's file holds the edits afterwards
  };
  const Row rows[] = {
      {"close", Answer::kCancel, false, false}, {"close", Answer::kNo, true, false},
      {"close", Answer::kYes, true, true},      {"esc", Answer::kCancel, false, false},
      {"open", Answer::kCancel, false, false},  {"open", Answer::kNo, true, false},
      {"open", Answer::kYes, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.how) + " " +
                 std::to_string(static_cast<int>(row.answer)));
    { std::ofstream(log.path().toStdString(), std::ios::binary) << TimedLog(300); }
    Window w(log.path());
    DeleteFirstHundred(w);
    w.dialogs.threeWay = row.answer;
    w.dialogs.fileToOpen = other.path();
    const std::string how = row.how;
    bool wentOn = false;
    if (how == "close") {
      wentOn = w.form.close();
    } else if (how == "esc") {
      Key(w.form, Qt::Key_Escape);
      wentOn = !w.form.isVisible();
    } else {
      Key(w.form, Qt::Key_O, Qt::ControlModifier);
      wentOn = w.form.Document().LineCount() == 1;
    }
    EXPECT_EQ(w.dialogs.lastQuestion,
              "Save changes to " + QFileInfo(log.path()).absoluteFilePath() + "?");
    EXPECT_EQ(wentOn, row.goesOn);
    if (!row.goesOn) {
      EXPECT_TRUE(w.form.isVisible());
      EXPECT_TRUE(w.form.Document().Modified());
      EXPECT_EQ(w.form.Document().LineCount(), 200u);
    }
    EXPECT_EQ(FileText(log.path()),
              row.savedBefore ? TimedLogFrom(101, 300) : TimedLog(300));
  }
}

TEST(UnsavedWork, SaveAsHtmlIsAnExportAndSaveStillWritesTheLog) {
  const TempLog log(TimedLog(300));
  Window w(log.path());
  DeleteFirstHundred(w);
  const QString caption = w.form.windowTitle();
  const fs::path folder =
      fs::temp_directory_path() / ("kesh-export-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const QString page = QString::fromStdString((folder / "page.htm").string());
  { std::ofstream(page.toStdString()) << "an older page"; }

  // "page" becomes "page.htm", which exists: asked, and No writes nothing.
  w.dialogs.fileToSave = QString::fromStdString((folder / "page").string());
  w.dialogs.saveType = 2;
  w.dialogs.answers = {true, false};
  w.form.RunCommand(w.form.ActionSaveAs);
  EXPECT_EQ(w.dialogs.lastQuestion,
            page + " already exists.\r\nDo you want to replace it?");
  EXPECT_EQ(FileText(page), "an older page");

  w.dialogs.answers = {true, true};
  w.form.RunCommand(w.form.ActionSaveAs);
  const std::string written = FileText(page);
  EXPECT_TRUE(written.starts_with("<!-- "));
  EXPECT_EQ(w.form.windowTitle(), caption);  // still the log's own caption
  EXPECT_TRUE(w.form.Document().Modified());

  Key(w.form, Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(FileText(log.path()), TimedLogFrom(101, 300));
  EXPECT_EQ(FileText(page), written);
  EXPECT_FALSE(w.form.Document().Modified());
  fs::remove_all(folder);
}

TEST(UnsavedWork, ALogThatGrewOnDiskIsAskedAboutAndThenWrittenInPlace) {
  const TempLog log(TimedLog(300));
  Window w(log.path());
  DeleteFirstHundred(w);
  // The client goes on writing through the descriptor it holds.
  const int client = ::open(log.path().toStdString().c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(client, 0);
  ASSERT_EQ(::write(client, "late line\r\n", 11), 11);
  struct stat before {};
  ASSERT_EQ(::stat(log.path().toStdString().c_str(), &before), 0);

  w.dialogs.answer = false;
  Key(w.form, Qt::Key_S, Qt::ControlModifier);
  EXPECT_TRUE(w.dialogs.lastQuestion.contains("has changed on disk since it was loaded"));
  EXPECT_EQ(FileText(log.path()), TimedLog(300) + "late line\r\n");
  EXPECT_TRUE(w.form.Document().Modified());

  w.dialogs.answer = true;
  Key(w.form, Qt::Key_S, Qt::ControlModifier);
  EXPECT_FALSE(w.form.Document().Modified());
  struct stat after {};
  ASSERT_EQ(::stat(log.path().toStdString().c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);  // the same file, not a new one
  ASSERT_EQ(::write(client, "later line\r\n", 12), 12);
  ::close(client);
  EXPECT_EQ(FileText(log.path()), TimedLogFrom(101, 300) + "later line\r\n");
}

TEST(UnsavedWork, OnlyOnePlaybackRunsAndEditsStopIt) {
  const TempLog log(std::string("x\r\n") + MarkedLog(200, 60000));
  Window w(log.path());
  int started = 0;
  w.form.SetThreadStarter([&started](std::function<void()> run) {
    ++started;
    return std::thread(std::move(run));
  });
  const fs::path copy =
      fs::temp_directory_path() / ("kesh-copy-" + std::to_string(::getpid()));
  Key(w.form, Qt::Key_F9);
  ASSERT_TRUE(w.form.View().PlaybackActive);
  w.dialogs.fileToSave = QString::fromStdString(copy.string());
  w.form.RunCommand(w.form.ActionSaveAs);
  EXPECT_TRUE(w.form.View().PlaybackActive);
  Key(w.form, Qt::Key_F9);  // stops the replay rather than starting another
  EXPECT_FALSE(w.form.View().PlaybackActive);
  EXPECT_EQ(started, 1);
  Key(w.form, Qt::Key_F9);
  EXPECT_EQ(started, 2);
  ASSERT_TRUE(w.form.View().PlaybackActive);
  Key(w.form, Qt::Key_D, Qt::ControlModifier);
  EXPECT_FALSE(w.form.View().PlaybackActive);
  EXPECT_EQ(w.form.Document().LineCount(),
            static_cast<std::size_t>(w.form.View().TopLine + w.form.VisibleRows() - 1));
  EXPECT_TRUE(w.form.ActionRMAPlayback->isEnabled());
  Key(w.form, Qt::Key_F9);
  EXPECT_EQ(started, 3);
  Key(w.form, Qt::Key_Escape);
  EXPECT_FALSE(w.form.View().PlaybackActive);
  fs::remove(copy);
}

TEST(UnsavedWork, AKeyWithoutAFunctionLeavesPlaybackOffOnALogWithoutMarks) {
  const TempLog log("no marks here\r\n");
  Window w(log.path());
  Key(w.form, Qt::Key_Alt);
  Key(w.form, Qt::Key_A);
  EXPECT_FALSE(w.form.ActionRMAPlayback->isEnabled());
}

TEST(UnsavedWork, TheStatusLineFollowsDeletesAndAnEmptyLog) {
  const TempLog log(TimedLog(400));
  const TempLog empty("");
  Window w(log.path());
  w.form.SBVertical->setValue(18);
  Key(w.form, Qt::Key_D, Qt::ControlModifier);
  const int rows = w.form.VisibleRows();
  EXPECT_TRUE(
      w.form.StatusLineText().startsWith(QStringLiteral(" Line 19:%1 ").arg(18 + rows)));
  w.dialogs.threeWay = Answer::kNo;
  w.dialogs.fileToOpen = empty.path();
  Key(w.form, Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(w.form.StatusLineText(), "");
}

TEST(UnsavedWork, EveryByteOfALogWithAByteZeroIsSavedBack) {
  const std::string bytes("abc\r\n\0def\r\nghi\x00\r\n", 17);
  const TempLog log(bytes);
  Window w(log.path());
  EXPECT_EQ(w.form.Document().LineCount(), 3u);
  Key(w.form, Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(w.dialogs.errors, 0);
  EXPECT_EQ(FileText(log.path()), bytes);
}

}  // namespace
}  // namespace kesh
