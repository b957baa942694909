// The About box: its help text, the ways it closes, its logo and its links.
#include "app/about_dialog.h"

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

// Only the call matters here: nothing reads the pointer afterwards, hence maybe_unused.
[[maybe_unused]] const auto* const kQt = testing::addQtEnvironment();

// One flat colour all over, so a single pixel is enough to tell which icon a label shows.
QIcon filledIcon(QColor colour) {
  QPixmap pixmap(16, 16);
  pixmap.fill(colour);
  return QIcon(pixmap);
}

// Each test gets a fresh box and an empty opened_. The box reports a link through the callback,
// which appends the URL as text, so opened_ holds the links in click order.
class AboutDialogTest : public ::testing::Test {
 protected:
  AboutDialogTest() {
    box_ = std::make_unique<AboutDialog>(
        nullptr, [this](const QUrl& url) { opened_.push_back(url.toString()); });
  }

  // Shown as the About command shows it, but without a modal loop.
  void showAndActivate() {
    box_->show();
    box_->activateWindow();
    // QApplication::focusWidget() is null until a window of the application is active, and the
    // tests below read it straight after this call.
    ASSERT_TRUE(QTest::qWaitForWindowActive(box_.get()));
  }

  std::unique_ptr<AboutDialog> box_;
  std::vector<QString> opened_;
};

TEST_F(AboutDialogTest, HelpTextIsTheTenLinesAsWritten) {
  // The comparison is exact, so the blanks at line ends and the doubled ones, as in "playing
  // back", count.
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
  // A block ends at a hard line break and not where the view wraps, so the rows don't depend on
  // the box's width or font. An invalid block marks the end.
  for (QTextBlock block = box_->helpText->document()->firstBlock(); block.isValid();
       block = block.next()) {
    shown.append(block.text());
  }
  EXPECT_EQ(shown, expected);
  EXPECT_TRUE(box_->helpText->isReadOnly());
}

TEST_F(AboutDialogTest, EscOkAndTheCloseBoxCloseIt) {
  struct Case {
    const char* name;
    std::function<void(AboutDialog&)> act;
  };
  const std::vector<Case> cases = {
      {"Esc to the box", [](AboutDialog& box) { QTest::keyClick(&box, Qt::Key_Escape); }},
      // The box sees keys before its controls.
      {"Esc to the help text",
       [](AboutDialog& box) { QTest::keyClick(box.helpText, Qt::Key_Escape); }},
      {"Esc to the OK button",
       [](AboutDialog& box) { QTest::keyClick(box.okButton, Qt::Key_Escape); }},
      {"OK clicked",
       [](AboutDialog& box) { QTest::mouseClick(box.okButton, Qt::LeftButton); }},
      {"OK by Space",
       [](AboutDialog& box) { QTest::keyClick(box.okButton, Qt::Key_Space); }},
      {"close box", [](AboutDialog& box) { box.windowHandle()->close(); }},
  };
  // All cases share one box, so closing may only hide it: box_ still owns it, and the next round
  // shows it again. Showing it first also gives it the window handle that the last case closes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    showAndActivate();
    // OK is first in the tab order, so it has the focus when the box opens.
    EXPECT_EQ(QApplication::focusWidget(), box_->okButton);
    c.act(*box_);
    EXPECT_FALSE(box_->isVisible());
  }
}

TEST_F(AboutDialogTest, OtherKeysLeaveItOpen) {
  showAndActivate();
  // Each key goes to the focused control and then to the box itself. The focus is looked up anew
  // each time because a key may move it.
  for (Qt::Key key : {Qt::Key_A, Qt::Key_F1, Qt::Key_Down, Qt::Key_Tab}) {
    QTest::keyClick(QApplication::focusWidget(), key);
    QTest::keyClick(box_.get(), key);
  }
  EXPECT_TRUE(box_->isVisible());
  EXPECT_TRUE(opened_.empty());
}

TEST_F(AboutDialogTest, LinksOpenTheirCaptionAsItIsAtTheClick) {
  showAndActivate();
  EXPECT_EQ(box_->webLink->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(box_->emailLink->cursor().shape(), Qt::PointingHandCursor);

  QTest::mouseClick(box_->webLink, Qt::LeftButton);
  QTest::mouseClick(box_->emailLink, Qt::LeftButton);
  // An ASSERT, because the indexing below would run past the end if a click had opened nothing.
  ASSERT_EQ(opened_.size(), 2u);
  EXPECT_EQ(opened_[0], "http://" + box_->webLink->text());
  EXPECT_EQ(opened_[1], "mailto:" + box_->emailLink->text());

  // With new captions, an address stored when the box was built would show up as the old text in
  // opened_[2] and opened_[3].
  box_->webLink->setText("mirror.example.net/kesh");
  box_->emailLink->setText("someone.else@example.net");
  QTest::mouseClick(box_->webLink, Qt::LeftButton);
  QTest::mouseClick(box_->emailLink, Qt::LeftButton);
  ASSERT_EQ(opened_.size(), 4u);
  EXPECT_EQ(opened_[2], "http://mirror.example.net/kesh");
  EXPECT_EQ(opened_[3], "mailto:someone.else@example.net");

  // Letting go away from the label, or another button, opens nothing.
  QTest::mousePress(box_->webLink, Qt::LeftButton);
  // The point is 20 pixels right of and below the label's last pixel, but the event still goes to
  // the label that got the press.
  QTest::mouseRelease(box_->webLink, Qt::LeftButton, {},
                      box_->webLink->rect().bottomRight() + QPoint(20, 20));
  QTest::mouseClick(box_->emailLink, Qt::RightButton);
  EXPECT_EQ(opened_.size(), 4u);
  EXPECT_TRUE(box_->isVisible());
}

TEST_F(AboutDialogTest, LogoShowsTheApplicationIconAlsoWhenSetLater) {
  QApplication::setWindowIcon(filledIcon(Qt::red));
  // A box of its own, built after the red icon is set; box_ was built before it. The blue icon
  // must then reach this same box.
  AboutDialog box;
  EXPECT_EQ(box.logoLabel->pixmap().toImage().pixelColor(0, 0), QColor(Qt::red));

  QApplication::setWindowIcon(filledIcon(Qt::blue));
  EXPECT_EQ(box.logoLabel->pixmap().toImage().pixelColor(0, 0), QColor(Qt::blue));
  // The icon belongs to the whole application, so it is cleared for the tests that run later.
  QApplication::setWindowIcon(QIcon());
}

}  // namespace
}  // namespace kesh
