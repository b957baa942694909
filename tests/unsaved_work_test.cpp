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

#include "app/main_window.h"
#include "support/window_fixture.h"

namespace kesh {
namespace {

using namespace window_test;

// A window on a log of `lines` timed lines whose first 100 are deleted, so
// that it holds unsaved edits.
void deleteFirstHundred(Window& w) {
  w.window.verticalScrollBar->setValue(100);
  pressKey(w.window, Qt::Key_U, Qt::ControlModifier);
  // An ASSERT inside a helper needs a void return type and leaves just the helper when it fails;
  // the calling test runs on.
  ASSERT_TRUE(w.window.document().modified());
}

// Builds the file text expected after a save, both ends included: after deleteFirstHundred on
// timedLog(300), timedLogFrom(101, 300) gives the 200 lines that are left. A first above last
// gives an empty string.
std::string timedLogFrom(int first, int last) {
  std::string expected;
  for (int i = first; i <= last; ++i)
    expected += "\x1bp:1000mline " + std::to_string(i) + "\r\n";
  return expected;
}

// Runs each way of leaving the edited log against the answers to the save question. Cancel must
// keep window, edits and file, No must go on and leave the file at its 300 lines, and Yes must go
// on with the 200 remaining lines written.
TEST(UnsavedWork, CloseAndOpenAskWithCancelThatKeepsEverything) {
  const TempLog log(timedLog(300));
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
    // The rows share the checks below, so a failure needs the action and the answer's number to
    // tell which row it came from.
    SCOPED_TRACE(std::string(row.how) + " " +
                 std::to_string(static_cast<int>(row.answer)));
    { std::ofstream(log.path().toStdString(), std::ios::binary) << timedLog(300); }
    // Opened after the file is put back to 300 lines, because a Yes row leaves it with 200.
    Window w(log.path());
    deleteFirstHundred(w);
    w.dialogs.threeWay = row.answer;
    w.dialogs.fileToOpen = other.path();
    const std::string how = row.how;
    bool wentOn = false;
    if (how == "close") {
      wentOn = w.window.close();
    } else if (how == "esc") {
      pressKey(w.window, Qt::Key_Escape);
      wentOn = !w.window.isVisible();
    } else {
      pressKey(w.window, Qt::Key_O, Qt::ControlModifier);
      // The other log has a single line and the edited one 200, so a count of 1 proves that the
      // switch took place.
      wentOn = w.window.document().lineCount() == 1;
    }
    EXPECT_EQ(w.dialogs.lastQuestion,
              "Save changes to " + QFileInfo(log.path()).absoluteFilePath() + "?");
    EXPECT_EQ(wentOn, row.goesOn);
    if (!row.goesOn) {
      EXPECT_TRUE(w.window.isVisible());
      EXPECT_TRUE(w.window.document().modified());
      // 300 lines less the deleted 100: Cancel neither loses the edit nor reloads the log.
      EXPECT_EQ(w.window.document().lineCount(), 200u);
    }
    EXPECT_EQ(fileText(log.path()),
              row.savedBefore ? timedLogFrom(101, 300) : timedLog(300));
  }
}

// Saving as HTML must leave the document's name and modified flag alone, so that a later Ctrl+S
// still goes to the log and not to the page.
TEST(UnsavedWork, SaveAsHtmlIsAnExportAndSaveStillWritesTheLog) {
  const TempLog log(timedLog(300));
  Window w(log.path());
  deleteFirstHundred(w);
  const QString caption = w.window.applicationTitle();
  // The process id in the name keeps test processes running at the same time out of each other's
  // folder.
  const fs::path folder =
      fs::temp_directory_path() / ("kesh-export-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const QString page = QString::fromStdString((folder / "page.htm").string());
  { std::ofstream(page.toStdString()) << "an older page"; }

  // "page" becomes "page.htm", which exists: asked, and No writes nothing.
  w.dialogs.fileToSave = QString::fromStdString((folder / "page").string());
  w.dialogs.saveType = SaveFileType::kHtml;
  // The false is for the question about replacing the page, which lastQuestion shows to be the
  // last one asked.
  w.dialogs.answers = {true, false};
  w.window.runCommand(w.window.saveAsAction);
  EXPECT_EQ(w.dialogs.lastQuestion,
            page + " already exists.\r\nDo you want to replace it?");
  EXPECT_EQ(fileText(page), "an older page");

  w.dialogs.answers = {true, true};
  w.window.runCommand(w.window.saveAsAction);
  const std::string written = fileText(page);
  EXPECT_TRUE(written.starts_with("<!-- "));
  EXPECT_EQ(w.window.applicationTitle(), caption);  // still the log's own caption
  EXPECT_TRUE(w.window.document().modified());

  // The export left the document modified, so this save has the deletion to write; the page must
  // come out unchanged.
  pressKey(w.window, Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(fileText(log.path()), timedLogFrom(101, 300));
  EXPECT_EQ(fileText(page), written);
  EXPECT_FALSE(w.window.document().modified());
  fs::remove_all(folder);
}

// Another process holds the log open and appends to it. The save has to keep both the lines that
// process added and the file it writes to.
TEST(UnsavedWork, ALogThatGrewOnDiskIsAskedAboutAndWrittenInPlaceKeepingTheNewLines) {
  const TempLog log(timedLog(300));
  Window w(log.path());
  deleteFirstHundred(w);
  // The client goes on writing through the descriptor it holds.
  const int client = ::open(log.path().toStdString().c_str(), O_WRONLY | O_APPEND);
  // O_APPEND makes each write land at the file's current end. After the save has shortened the
  // file, the client's next line therefore follows the saved text instead of landing at an old
  // offset.
  ASSERT_GE(client, 0);
  ASSERT_EQ(::write(client, "late line\r\n", 11), 11);
  struct stat before {};
  ASSERT_EQ(::stat(log.path().toStdString().c_str(), &before), 0);

  // Declining must leave the file with its 300 lines and the late one, and the edits still
  // unsaved.
  w.dialogs.answer = false;
  pressKey(w.window, Qt::Key_S, Qt::ControlModifier);
  EXPECT_TRUE(w.dialogs.lastQuestion.contains("has changed on disk since it was loaded"));
  EXPECT_TRUE(w.dialogs.lastQuestion.contains("is kept after the saved lines"));
  EXPECT_EQ(fileText(log.path()), timedLog(300) + "late line\r\n");
  EXPECT_TRUE(w.window.document().modified());

  w.dialogs.answer = true;
  pressKey(w.window, Qt::Key_S, Qt::ControlModifier);
  EXPECT_FALSE(w.window.document().modified());
  struct stat after {};
  ASSERT_EQ(::stat(log.path().toStdString().c_str(), &after), 0);
  // Replacing the file by a rename would give the name a new inode and leave the client writing
  // into the old file, so "later line" would never show up under the log's name.
  EXPECT_EQ(after.st_ino, before.st_ino);  // the same file, not a new one
  ASSERT_EQ(::write(client, "later line\r\n", 12), 12);
  ::close(client);
  // The order matters: the edited lines first, then what was appended before the save, then what
  // the client wrote after it.
  EXPECT_EQ(fileText(log.path()), timedLogFrom(101, 300) + "late line\r\nlater line\r\n");
}

TEST(UnsavedWork, OnlyOnePlaybackRunsAndEditsStopIt) {
  const TempLog log(std::string("x\r\n") + markedLog(200, 60000));
  Window w(log.path());
  int started = 0;
  // Playback gets its thread through this starter, so the count tells how many replays were begun,
  // which playbackActive alone can't show.
  w.window.setThreadStarter([&started](std::function<void()> run) {
    ++started;
    return std::thread(std::move(run));
  });
  const fs::path copy =
      fs::temp_directory_path() / ("kesh-copy-" + std::to_string(::getpid()));
  pressKey(w.window, Qt::Key_F9);
  ASSERT_TRUE(w.window.view().playbackActive);
  w.dialogs.fileToSave = QString::fromStdString(copy.string());
  // Saving a copy does not change the log, so the replay goes on.
  w.window.runCommand(w.window.saveAsAction);
  EXPECT_TRUE(w.window.view().playbackActive);
  pressKey(w.window, Qt::Key_F9);  // stops the replay rather than starting another
  EXPECT_FALSE(w.window.view().playbackActive);
  EXPECT_EQ(started, 1);
  pressKey(w.window, Qt::Key_F9);
  EXPECT_EQ(started, 2);
  ASSERT_TRUE(w.window.view().playbackActive);
  // Ctrl+D deletes the lines below the view, an edit, and so it ends the replay.
  pressKey(w.window, Qt::Key_D, Qt::ControlModifier);
  EXPECT_FALSE(w.window.view().playbackActive);
  EXPECT_EQ(
      w.window.document().lineCount(),
      static_cast<std::size_t>(w.window.view().topLine + w.window.visibleRows() - 1));
  // A replay stopped by an edit must not leave the action disabled; the F9 below starts a third
  // thread.
  EXPECT_TRUE(w.window.playbackAction->isEnabled());
  pressKey(w.window, Qt::Key_F9);
  EXPECT_EQ(started, 3);
  pressKey(w.window, Qt::Key_Escape);
  EXPECT_FALSE(w.window.view().playbackActive);
  fs::remove(copy);
}

// The action is checked after the keys, not just after loading, so that key handling can't enable
// playback for a log that has no time marks.
TEST(UnsavedWork, AKeyWithoutAFunctionLeavesPlaybackOffOnALogWithoutMarks) {
  const TempLog log("no marks here\r\n");
  Window w(log.path());
  pressKey(w.window, Qt::Key_Alt);
  pressKey(w.window, Qt::Key_A);
  EXPECT_FALSE(w.window.playbackAction->isEnabled());
}

TEST(UnsavedWork, TheStatusLineFollowsDeletesAndAnEmptyLog) {
  const TempLog log(timedLog(400));
  const TempLog empty("");
  Window w(log.path());
  w.window.verticalScrollBar->setValue(18);
  pressKey(w.window, Qt::Key_D, Qt::ControlModifier);
  const int rows = w.window.visibleRows();
  EXPECT_TRUE(w.window.statusLineText().startsWith(
      QStringLiteral(" Line 19:%1 ").arg(18 + rows)));
  // The deletion left unsaved edits, so opening the next log asks first; No drops them and lets it
  // open.
  w.dialogs.threeWay = Answer::kNo;
  w.dialogs.fileToOpen = empty.path();
  pressKey(w.window, Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(w.window.statusLineText(), "");
}

TEST(UnsavedWork, EveryByteOfALogWithAByteZeroIsSavedBack) {
  // The length is given because a plain C string would end at the first zero byte, after 5 of the
  // 17 bytes. One zero starts a line and the other ends one.
  const std::string bytes("abc\r\n\0def\r\nghi\x00\r\n", 17);
  const TempLog log(bytes);
  Window w(log.path());
  EXPECT_EQ(w.window.document().lineCount(), 3u);
  pressKey(w.window, Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(w.dialogs.errors, 0);
  EXPECT_EQ(fileText(log.path()), bytes);
}

}  // namespace
}  // namespace kesh

namespace kesh {
namespace {

using namespace window_test;

// Tells whether a path still names the same file: writing in place keeps the inode, a file renamed
// over the path brings its own. If stat fails, the check is reported and the zeroed struct gives
// 0.
ino_t inodeOf(const QString& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.toStdString().c_str(), &st), 0);
  return st.st_ino;
}

TEST(SaveLiveLog, AnUnchangedLogIsNotRewritten) {
  // Lone LF line breaks and an LF CR pair: a rewrite would change them.
  const std::string bytes = "one\ntwo\n\rthree";
  const TempLog log(bytes);
  Window w(log.path());
  const ino_t inode = inodeOf(log.path());
  pressKey(w.window, Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(fileText(log.path()), bytes);
  // Equal bytes alone would also fit a new file with the same content; the inode rules that out.
  EXPECT_EQ(inodeOf(log.path()), inode);
  EXPECT_EQ(w.dialogs.questions, 0);
  EXPECT_EQ(w.dialogs.errors, 0);
}

TEST(SaveLiveLog, ANewLogUnderTheNameIsNotOverwrittenAndSaveAsIsOffered) {
  const TempLog log(timedLog(300));
  const TempLog elsewhere("");
  Window w(log.path());
  deleteFirstHundred(w);
  // The client starts a new log under the same name.
  const TempLog fresh("a new evening\r\n");
  // The rename puts another file under the log's name, so unlike a log that merely grew, this one
  // holds nothing of what was loaded.
  fs::rename(fresh.path().toStdString(), log.path().toStdString());

  w.dialogs.answer = false;  // no Save as
  pressKey(w.window, Qt::Key_S, Qt::ControlModifier);
  EXPECT_TRUE(w.dialogs.lastQuestion.contains("was replaced by another file"));
  EXPECT_EQ(fileText(log.path()), "a new evening\r\n");
  EXPECT_TRUE(w.window.document().modified());

  w.dialogs.answer = true;  // Save as, to another name
  w.dialogs.fileToSave = elsewhere.path();
  pressKey(w.window, Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(fileText(log.path()), "a new evening\r\n");
  EXPECT_EQ(fileText(elsewhere.path()), timedLogFrom(101, 300));
  EXPECT_FALSE(w.window.document().modified());
  // After Save as, the document belongs to the new path, and the title follows it.
  EXPECT_TRUE(w.window.applicationTitle().contains(elsewhere.path()));
}

// The document may take the new name only once the write has succeeded. Otherwise the next Ctrl+S
// would go to a target that can't be written.
TEST(SaveLiveLog, AFailedSaveAsKeepsTheNameThatSaveWrites) {
  const TempLog log(timedLog(300));
  Window w(log.path());
  deleteFirstHundred(w);
  const QString title = w.window.applicationTitle();
  // The first target fails because its folder doesn't exist, the second because it is a device.
  for (const QString& target :
       {QStringLiteral("/nonexistent-folder/x.log"), QStringLiteral("/dev/null")}) {
    SCOPED_TRACE(target.toStdString());
    w.dialogs.fileToSave = target;
    w.dialogs.saveType = SaveFileType::kAnyFile;
    // The error count runs on through the loop, so each target is measured against the count
    // before it.
    const int errors = w.dialogs.errors;
    w.window.saveAsAction->trigger();
    EXPECT_EQ(w.dialogs.errors, errors + 1);
    EXPECT_EQ(w.window.applicationTitle(), title);
    EXPECT_EQ(w.window.document().logFileName(), log.path().toStdString());
  }
  // Refers to /dev/null, the last target of the loop.
  EXPECT_TRUE(w.dialogs.lastError.contains("not a regular file"));
  pressKey(w.window, Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(fileText(log.path()), timedLogFrom(101, 300));
}

}  // namespace
}  // namespace kesh
