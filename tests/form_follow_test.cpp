// View > Follow and File > Reload: the window shows what the client appends
// to the log, and reads it again when it is replaced.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/window_fixture.h"

namespace kesh::window_test {
namespace {

void Append(const TempLog& log, const std::string& bytes) {
  std::ofstream(log.path().toStdString(), std::ios::binary | std::ios::app) << bytes;
}

void Rewrite(const TempLog& log, const std::string& bytes) {
  std::ofstream(log.path().toStdString(), std::ios::binary | std::ios::trunc) << bytes;
}

std::string Lines(int from, int to) {
  std::string text;
  for (int i = from; i <= to; ++i)
    text += "\x1b[1;3" + std::to_string(i % 8) + "mline " + std::to_string(i) + "\r\n";
  return text;
}

bool AtEnd(const TFormMain& form) {
  return form.SBVertical->value() == form.SBVertical->maximum();
}

TEST(FormFollow, AppendedLinesShowAndTheViewStaysAtTheEndUnlessScrolledUp) {
  TempLog log(Lines(1, 100));
  Window w(log.path());
  ASSERT_EQ(w.form.Document().LineCount(), 100u);
  Key(w.form, Qt::Key_L, Qt::ControlModifier);
  ASSERT_TRUE(w.form.ActionFollow->isChecked());
  EXPECT_TRUE(AtEnd(w.form));
  EXPECT_TRUE(w.form.StatusLineText().contains("Following"));

  // A line in two writes: shown at once, completed when the rest comes.
  Append(log, "half a li");
  ASSERT_TRUE(WaitFor([&] { return w.form.Document().LineCount() == 101; }));
  EXPECT_EQ(w.form.Document().LogLines().Line(100), "half a li");
  EXPECT_TRUE(AtEnd(w.form));
  Append(log, "ne\r\n" + Lines(102, 150));
  ASSERT_TRUE(WaitFor([&] { return w.form.Document().LineCount() == 150; }));
  EXPECT_EQ(w.form.Document().LogLines().Line(100), "half a line");
  EXPECT_TRUE(AtEnd(w.form));
  EXPECT_EQ(w.form.View().TopLine, w.form.SBVertical->maximum() + 1);

  // Scrolled up, the view stays where the user put it; End resumes.
  Key(w.form, Qt::Key_Home);
  const int top = w.form.SBVertical->value();
  ASSERT_FALSE(AtEnd(w.form));
  Append(log, Lines(151, 160));
  ASSERT_TRUE(WaitFor([&] { return w.form.Document().LineCount() == 160; }));
  EXPECT_EQ(w.form.SBVertical->value(), top);
  Key(w.form, Qt::Key_End);
  Append(log, Lines(161, 170));
  ASSERT_TRUE(WaitFor([&] { return w.form.Document().LineCount() == 170; }));
  EXPECT_TRUE(AtEnd(w.form));

  // Off again: nothing more is read.
  Key(w.form, Qt::Key_L, Qt::ControlModifier);
  EXPECT_FALSE(w.form.ActionFollow->isChecked());
  EXPECT_FALSE(w.form.StatusLineText().contains("Following"));
  Append(log, Lines(171, 171));
  QTest::qWait(1300);  // beyond the poll
  EXPECT_EQ(w.form.Document().LineCount(), 170u);
}

TEST(FormFollow, AReplacedOrShortenedLogIsReadAgainFromTheStart) {
  TempLog log(Lines(1, 50));
  Window w(log.path());
  w.form.SetFollowOnOpen(true);
  Key(w.form, Qt::Key_R, Qt::ControlModifier);  // Reload, which now follows
  ASSERT_TRUE(w.form.Document().Following());

  Rewrite(log, Lines(1, 3));  // the client began a new log of that name
  ASSERT_TRUE(WaitFor([&] { return w.form.Document().LineCount() == 3; }));
  EXPECT_TRUE(w.form.StatusLineText().contains("read again from the start"));
  EXPECT_TRUE(w.form.Document().Following());
  Append(log, Lines(4, 5));
  ASSERT_TRUE(WaitFor([&] { return w.form.Document().LineCount() == 5; }));

  // A rotation: the old file moves away, a new one takes its name.
  const std::string old = log.path().toStdString() + ".1";
  std::filesystem::rename(log.path().toStdString(), old);
  Rewrite(log, Lines(1, 30) + "new\r\n");
  ASSERT_TRUE(WaitFor([&] { return w.form.Document().LineCount() == 31; }));
  EXPECT_EQ(w.form.Document().LogLines().Line(30), "new");
  std::filesystem::remove(old);
}

TEST(FormFollow, EditsStopFollowingAndFollowAsksBeforeItReloads) {
  TempLog log(Lines(1, 20));
  Window w(log.path());
  Key(w.form, Qt::Key_L, Qt::ControlModifier);
  ASSERT_TRUE(w.form.Document().Following());
  w.dialogs.answers = {true};  // yes, remove the colours
  w.form.RunCommand(w.form.ActionRemoveANSI);
  ASSERT_TRUE(w.form.Document().Modified());
  EXPECT_FALSE(w.form.ActionFollow->isChecked());
  EXPECT_FALSE(w.form.StatusLineText().contains("Following"));
  Append(log, Lines(21, 22));
  QTest::qWait(1300);
  EXPECT_EQ(w.form.Document().LineCount(), 20u);  // the edited log stays as it is

  // Follow again: cancelled, nothing changes; answered No, the file is read.
  w.dialogs.threeWay = Answer::kCancel;
  Key(w.form, Qt::Key_L, Qt::ControlModifier);
  EXPECT_EQ(w.dialogs.questions, 2);
  EXPECT_TRUE(w.dialogs.lastQuestion.startsWith("Save changes to"));
  EXPECT_FALSE(w.form.ActionFollow->isChecked());
  EXPECT_TRUE(w.form.Document().Modified());
  w.dialogs.threeWay = Answer::kNo;
  Key(w.form, Qt::Key_L, Qt::ControlModifier);
  EXPECT_TRUE(w.form.Document().Following());
  EXPECT_FALSE(w.form.Document().Modified());
  EXPECT_EQ(w.form.Document().LineCount(), 22u);
  EXPECT_GT(w.form.Document().AnsiBytes(), 0);
}

TEST(FormFollow, ReloadKeepsTheTopLineAndReadsWhatChanged) {
  TempLog log(Lines(1, 200));
  Window w(log.path());
  w.form.SBVertical->setValue(40);
  Append(log, Lines(201, 210));
  Key(w.form, Qt::Key_R, Qt::ControlModifier);
  EXPECT_EQ(w.form.Document().LineCount(), 210u);
  EXPECT_EQ(w.form.View().TopLine, 41);
  EXPECT_FALSE(w.form.Document().Following());

  Rewrite(log, Lines(1, 5));  // shorter than the top line: as far as it goes
  Key(w.form, Qt::Key_R, Qt::ControlModifier);
  EXPECT_EQ(w.form.Document().LineCount(), 5u);
  EXPECT_EQ(w.form.SBVertical->value(), w.form.SBVertical->maximum());
}

}  // namespace
}  // namespace kesh::window_test
