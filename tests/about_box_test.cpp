// The About box: its help text, the ways it closes, its logo and its links.
#include "app/about_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QUrl>
#include <QWindow>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "support/qt_environment.h"

// Failure messages show text, not UTF-16 code units.
static void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace kesh {
namespace {

// Exists only for its initialiser, which registers the Qt environment during static
// initialisation; nothing reads the variable, hence maybe_unused.
[[maybe_unused]] const auto* const kQt = testing::AddQtEnvironment();

// One solid colour, so a single pixel is enough to tell which icon is shown.
QIcon FilledIcon(QColor colour) {
  QPixmap pixmap(16, 16);
  pixmap.fill(colour);
  return QIcon(pixmap);
}

// Gives each test a fresh box whose link handler records the address in opened_ instead of opening
// it. The list grows over the whole test, so later checks count the earlier clicks too.
class AboutBoxTest : public ::testing::Test {
 protected:
  AboutBoxTest() {
    box_ = std::make_unique<TFormAbout>(
        nullptr, [this](const QUrl& url) { opened_.push_back(url.toString()); });
  }

  // Shown as the About command shows it, but without a modal loop.
  void ShowAndActivate() {
    box_->show();
    // QApplication::focusWidget() is null while no window of the application is active, so the
    // tests that use it depend on this wait.
    box_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(box_.get()));
  }

  std::unique_ptr<TFormAbout> box_;
  std::vector<QString> opened_;
};

TEST_F(AboutBoxTest, HelpTextIsTheTenLinesAsWritten) {
  const QStringList expected = {
      "Some helpful tips:",
      "-  Bookmarks - Press Ctrl-0..9 to set a bookmark, 0..9 to ",
      "restore saved position.",
      "-  Press Ctrl-Arrow for faster horizontal scroll.",
      "-  You can change viewing position during playing  back, ",
      "going to the end automatically starts to  update position.",
      "-  Mouse selected text will be copied to the clipboard (like ",
      "in Kesh).",
      "-  All options are saved to kesh.ini in the section ",
      "[Logview].",
  };
  // One memo line (text block) per row, blanks included.
  QStringList shown;
  // An extra empty line at the end of the memo would be a block of its own and fail the
  // comparison.
  for (QTextBlock block = box_->MemoHelp->document()->firstBlock(); block.isValid();
       block = block.next()) {
    shown.append(block.text());
  }
  EXPECT_EQ(shown, expected);
  EXPECT_TRUE(box_->MemoHelp->isReadOnly());
}

TEST_F(AboutBoxTest, EscOkAndTheCloseBoxCloseIt) {
  struct Case {
    const char* name;
    std::function<void(TFormAbout&)> act;
  };
  const std::vector<Case> cases = {
      {"Esc to the box", [](TFormAbout& box) { QTest::keyClick(&box, Qt::Key_Escape); }},
      // The box sees keys before its controls.
      {"Esc to the help text",
       [](TFormAbout& box) { QTest::keyClick(box.MemoHelp, Qt::Key_Escape); }},
      {"Esc to the OK button",
       [](TFormAbout& box) { QTest::keyClick(box.ButtonOk, Qt::Key_Escape); }},
      {"OK clicked",
       [](TFormAbout& box) { QTest::mouseClick(box.ButtonOk, Qt::LeftButton); }},
      {"OK by Space",
       [](TFormAbout& box) { QTest::keyClick(box.ButtonOk, Qt::Key_Space); }},
      {"close box", [](TFormAbout& box) { box.windowHandle()->close(); }},
  };
  // The same box is shown again for each case, so closing must only hide it, and the focus must be
  // back on OK each time. Showing it first also gives the last case its windowHandle().
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShowAndActivate();
    // OK is first in the tab order, so it has the focus when the box opens.
    EXPECT_EQ(QApplication::focusWidget(), box_->ButtonOk);
    c.act(*box_);
    EXPECT_FALSE(box_->isVisible());
  }
}

TEST_F(AboutBoxTest, OtherKeysLeaveItOpen) {
  ShowAndActivate();
  // The focus widget is looked up for each key because Tab may move it. Space is not in the list:
  // it would press the focused OK button and close the box.
  for (Qt::Key key : {Qt::Key_A, Qt::Key_F1, Qt::Key_Down, Qt::Key_Tab}) {
    QTest::keyClick(QApplication::focusWidget(), key);
    QTest::keyClick(box_.get(), key);
  }
  EXPECT_TRUE(box_->isVisible());
  EXPECT_TRUE(opened_.empty());
}

TEST_F(AboutBoxTest, LinksOpenTheirCaptionAsItIsAtTheClick) {
  ShowAndActivate();
  EXPECT_EQ(box_->RxLabelWWW->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(box_->RxLabelEMail->cursor().shape(), Qt::PointingHandCursor);

  QTest::mouseClick(box_->RxLabelWWW, Qt::LeftButton);
  QTest::mouseClick(box_->RxLabelEMail, Qt::LeftButton);
  // Fatal on a mismatch, because the lines below index into the list.
  ASSERT_EQ(opened_.size(), 2u);
  EXPECT_EQ(opened_[0], "http://" + box_->RxLabelWWW->text());
  EXPECT_EQ(opened_[1], "mailto:" + box_->RxLabelEMail->text());

  // New captions on a box already built and clicked: an address fixed at construction or at the
  // first click would fail here.
  box_->RxLabelWWW->setText("mirror.example.net/kesh");
  box_->RxLabelEMail->setText("someone.else@example.net");
  QTest::mouseClick(box_->RxLabelWWW, Qt::LeftButton);
  QTest::mouseClick(box_->RxLabelEMail, Qt::LeftButton);
  ASSERT_EQ(opened_.size(), 4u);
  EXPECT_EQ(opened_[2], "http://mirror.example.net/kesh");
  EXPECT_EQ(opened_[3], "mailto:someone.else@example.net");

  // Letting go away from the label, or another button, opens nothing.
  QTest::mousePress(box_->RxLabelWWW, Qt::LeftButton);
  // The position is relative to the label, so this release lands 20 pixels beyond its bottom right
  // corner.
  QTest::mouseRelease(box_->RxLabelWWW, Qt::LeftButton, {},
                      box_->RxLabelWWW->rect().bottomRight() + QPoint(20, 20));
  QTest::mouseClick(box_->RxLabelEMail, Qt::RightButton);
  EXPECT_EQ(opened_.size(), 4u);
  EXPECT_TRUE(box_->isVisible());
}

TEST_F(AboutBoxTest, LogoShowsTheApplicationIconAlsoWhenSetLater) {
  QApplication::setWindowIcon(FilledIcon(Qt::red));
  // A box of its own, since the fixture's was built before the red icon was set.
  TFormAbout box;
  EXPECT_EQ(box.ImageLogo->pixmap().toImage().pixelColor(0, 0), QColor(Qt::red));

  // The existing box must follow the change at once: it is neither rebuilt nor shown before the
  // check.
  QApplication::setWindowIcon(FilledIcon(Qt::blue));
  EXPECT_EQ(box.ImageLogo->pixmap().toImage().pixelColor(0, 0), QColor(Qt::blue));
  // The icon belongs to the whole application, so it is cleared to keep blue out of later tests.
  QApplication::setWindowIcon(QIcon());
}

}  // namespace
}  // namespace kesh
