// The Find dialog: its controls, the keys the form takes first, the search
// history behind Start, and the Windows-1251 text it hands on.
#include "app/find_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/qt_environment.h"
#include "view/text_codec.h"

// Failure messages show text, not UTF-16 code units.
static void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace kesh {
namespace {

// The initialiser runs during static initialisation, ahead of main and so before a test builds a
// dialog. The variable exists to give that call a place; nothing reads it afterwards.
[[maybe_unused]] const auto* const kQt = testing::addQtEnvironment();

// Types text into the focused control, one key per character; QTest's own
// typing knows only ASCII.
void type(const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    // A surrogate pair has to arrive as one key press. For a pair at i = 0, units is 2, mid(0, 2)
    // sends both halves, and i moves to 1 here and to 2 by the loop.
    const qsizetype units = text.at(i).isHighSurrogate() ? 2 : 1;
    // The text argument carries the character, so no Qt::Key value has to exist for it; that is
    // what lets Cyrillic through.
    QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key_unknown,
                        text.mid(i, units), Qt::NoModifier);
    i += units - 1;
  }
}

// Neither accepted nor rejected: what result() holds before the form ends.
constexpr int kStillOpen = -1;

// Holds a fresh dialog for each test and drives it with real key and mouse events. An ASSERT
// inside show() or search() returns from that helper alone, so tests wrap the calls in
// ASSERT_NO_FATAL_FAILURE to stop as well.
class FindDialogTest : public ::testing::Test {
 protected:
  FindDialogTest() : dialog_(std::make_unique<FindDialog>()) {}

  // Shown as Find shows it, but without a modal loop.
  void show() {
    // QDialog keeps its last result while hidden. Without this reset, Accepted left from an
    // earlier search would satisfy the check in search() even if Enter did nothing.
    dialog_->setResult(kStillOpen);
    dialog_->show();
    dialog_->activateWindow();
    // QApplication::focusWidget() is null until a window of the application is active, and the key
    // helpers send to that widget.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog_.get()));
  }

  // Types over the selected text of a freshly shown form and presses Enter.
  void search(const QString& text) {
    ASSERT_NO_FATAL_FAILURE(show());
    // Relies on the form selecting its old text when shown; otherwise the new text would be added
    // to the previous search instead of replacing it.
    type(text);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_EQ(dialog_->result(), QDialog::Accepted);
    ASSERT_FALSE(dialog_->isVisible());
  }

  // Reads the rows of the drop-down itself, so that tests can compare what the user sees with the
  // bytes history() returns.
  QStringList listShown() const {
    QStringList items;
    for (int i = 0; i < dialog_->textBox->count(); ++i)
      items.append(dialog_->textBox->itemText(i));
    return items;
  }

  // Tests that loop over cases replace this to start with an empty history. The old dialog takes
  // its controls with it, so a control pointer must not be kept across the replacement.
  std::unique_ptr<FindDialog> dialog_;
};

// The dialog is examined without being shown, so sizes, captions and geometry must already be
// settled when the constructor returns.
TEST_F(FindDialogTest, ControlsStartAsLaidOut) {
  EXPECT_EQ(dialog_->windowTitle(), "Find");
  // Wider only when the captions need it in the font at hand.
  EXPECT_GE(dialog_->width(), 295);
  EXPECT_EQ(dialog_->height(), 111);
  EXPECT_EQ(dialog_->minimumSize(), dialog_->maximumSize());
  EXPECT_EQ(dialog_->font().family(), "MS Sans Serif");
  EXPECT_EQ(dialog_->font().pixelSize(), 11);

  struct Control {
    QWidget* widget;
    QString caption;
    QRect geometry;
  };
  // Rectangles are x, y, width, height. For the label and check boxes the width is a minimum; for
  // the combo box and buttons the whole rectangle must match.
  const std::vector<Control> controls = {
      {dialog_->textLabel, "Search for:", {6, 8, 52, 13}},
      {dialog_->textBox, "", {8, 30, 281, 21}},
      {dialog_->startButton, "&Start", {208, 80, 81, 25}},
      {dialog_->cancelButton, "&Cancel", {116, 80, 81, 25}},
      {dialog_->caseSensitiveBox, "C&ase sensitive", {8, 56, 97, 17}},
      {dialog_->regularExpressionBox, "&Regular expression", {120, 56, 113, 17}},
  };
  for (const Control& c : controls) {
    SCOPED_TRACE(c.widget->metaObject()->className());
    const bool caption = qobject_cast<QLabel*>(c.widget) != nullptr ||
                         qobject_cast<QCheckBox*>(c.widget) != nullptr;
    if (caption) {
      // Sized to their text, never clipped; a check box pushed right by
      // the one before it, nothing else moved.
      const QRect r = c.widget->geometry();
      EXPECT_EQ(r.y(), c.geometry.y());
      EXPECT_EQ(r.height(), c.geometry.height());
      EXPECT_GE(r.width(), std::max(c.geometry.width(), c.widget->sizeHint().width()));
      // QRect::right() is left + width - 1. The first check box at x 8 and 97 wide ends at 104, so
      // 120 clears it; widened to 120 it would end at 127, and this box must then start at 128 or
      // later.
      if (c.widget == dialog_->regularExpressionBox)
        EXPECT_GT(r.left(), dialog_->caseSensitiveBox->geometry().right());
      else
        EXPECT_EQ(r.x(), c.geometry.x());
      EXPECT_LE(r.right(), dialog_->width());
    } else {
      EXPECT_EQ(c.widget->geometry(), c.geometry);
    }
    // Button captions include the ampersand that marks the Alt key. The combo box matches neither
    // cast, so text stays null, which QString compares equal to the empty caption.
    QString text;
    if (auto* label = qobject_cast<QLabel*>(c.widget)) text = label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(c.widget)) text = button->text();
    EXPECT_EQ(text, c.caption);
  }

  EXPECT_TRUE(dialog_->textBox->isEditable());
  // With another policy the combo box would add typed text to its rows on Enter by itself, and the
  // rows would no longer follow the form's history.
  EXPECT_EQ(dialog_->textBox->insertPolicy(), QComboBox::NoInsert);
  EXPECT_EQ(dialog_->textBox->currentText(), "");
  EXPECT_EQ(dialog_->textBox->count(), 0);
  // Push buttons in a QDialog are autoDefault unless told otherwise, and a focused one would then
  // answer Enter itself. Return on Cancel has to start the search, so both flags must be off.
  for (QPushButton* button : {dialog_->startButton, dialog_->cancelButton}) {
    EXPECT_FALSE(button->isDefault()) << button->text().toStdString();
    EXPECT_FALSE(button->autoDefault()) << button->text().toStdString();
  }
  EXPECT_FALSE(dialog_->caseSensitive());
  EXPECT_FALSE(dialog_->regularExpression());
  EXPECT_TRUE(dialog_->history().empty());
}

TEST_F(FindDialogTest, TabVisitsTheControlsInOrderFromTheSearchBox) {
  ASSERT_NO_FATAL_FAILURE(show());
  // The search box stands at both ends, so the last step proves that Tab wraps round from the
  // final check box.
  const std::vector<QWidget*> order = {
      dialog_->textBox,      dialog_->startButton,      dialog_->findAllButton,
      dialog_->cancelButton, dialog_->caseSensitiveBox, dialog_->regularExpressionBox,
      dialog_->textBox};
  for (std::size_t i = 0; i < order.size(); ++i) {
    SCOPED_TRACE(i);
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    // The search box's focus may sit on its line edit.
    EXPECT_TRUE(focus == order[i] || order[i]->isAncestorOf(focus))
        << focus->metaObject()->className();
    QTest::keyClick(focus, Qt::Key_Tab);
  }
}

TEST_F(FindDialogTest, ShowSelectsTheWholeSearchText) {
  dialog_->setSearchText("last time");
  ASSERT_NO_FATAL_FAILURE(show());
  EXPECT_EQ(dialog_->textBox->lineEdit()->selectedText(), "last time");
  // Typing replaces it.
  type("new");
  EXPECT_EQ(dialog_->textBox->currentText(), "new");

  // And again on the next showing, after a search.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_NO_FATAL_FAILURE(show());
  EXPECT_EQ(dialog_->textBox->lineEdit()->selectedText(), "new");

  // Whichever control had the focus when the form closed: the search box
  // has it again, so typing goes there and Enter searches the new text.
  for (QWidget* last :
       std::vector<QWidget*>{dialog_->startButton, dialog_->regularExpressionBox}) {
    SCOPED_TRACE(last->metaObject()->className());
    last->setFocus();
    QTest::mouseClick(dialog_->startButton, Qt::LeftButton);
    ASSERT_FALSE(dialog_->isVisible());
    ASSERT_NO_FATAL_FAILURE(show());
    QWidget* focus = QApplication::focusWidget();
    EXPECT_TRUE(focus == dialog_->textBox || dialog_->textBox->isAncestorOf(focus));
    EXPECT_EQ(dialog_->textBox->lineEdit()->selectedText(), "new");
  }
  type("orc");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(dialog_->searchText(), "orc");
}

// Enter is the form's whichever control has the focus, and Start's too.
TEST_F(FindDialogTest, EnterOrStartAcceptsAndRemembersTheText) {
  struct Case {
    const char* name;
    std::function<QWidget*(FindDialog&)> focus;
    std::function<void(FindDialog&)> press;
  };
  // The returned function looks up the focus widget when it is called, not when the table is
  // built, since the dialog it acts on does not exist yet.
  auto key = [](Qt::Key k) {
    return [k](FindDialog&) { QTest::keyClick(QApplication::focusWidget(), k); };
  };
  const std::vector<Case> cases = {
      {"Return in the search box", [](FindDialog& f) { return f.textBox; },
       key(Qt::Key_Return)},
      {"keypad Enter in the search box", [](FindDialog& f) { return f.textBox; },
       key(Qt::Key_Enter)},
      {"Return on Cancel", [](FindDialog& f) { return f.cancelButton; },
       key(Qt::Key_Return)},
      {"Return on a check box", [](FindDialog& f) { return f.regularExpressionBox; },
       key(Qt::Key_Return)},
      {"Start clicked", [](FindDialog& f) { return f.textBox; },
       [](FindDialog& f) { QTest::mouseClick(f.startButton, Qt::LeftButton); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new dialog per case starts with no history; a reused one would already hold "orc" and hide
    // a case that failed to store it.
    dialog_ = std::make_unique<FindDialog>();
    dialog_->setSearchText("orc");
    ASSERT_NO_FATAL_FAILURE(show());
    c.focus(*dialog_)->setFocus();
    c.press(*dialog_);
    EXPECT_EQ(dialog_->result(), QDialog::Accepted);
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_EQ(dialog_->history(), std::vector<std::string>{"orc"});
    EXPECT_EQ(listShown(), QStringList{"orc"});
    EXPECT_EQ(dialog_->textBox->currentText(), "orc");
  }
}

TEST_F(FindDialogTest, EscCancelOrTheFrameRejectsAndForgetsNothingNew) {
  struct Case {
    const char* name;
    std::function<void(FindDialog&)> close;
  };
  const std::vector<Case> cases = {
      {"Esc in the search box",
       [](FindDialog&) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); }},
      {"Esc on Start",
       [](FindDialog& f) {
         f.startButton->setFocus();
         QTest::keyClick(f.startButton, Qt::Key_Escape);
       }},
      {"Cancel clicked",
       [](FindDialog& f) { QTest::mouseClick(f.cancelButton, Qt::LeftButton); }},
      {"closed by the frame", [](FindDialog& f) { f.close(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialog_ = std::make_unique<FindDialog>();
    // One accepted search first, so that rejecting has an entry to preserve; with an empty history
    // the test could not tell keeping from clearing.
    ASSERT_NO_FATAL_FAILURE(search("first"));
    ASSERT_NO_FATAL_FAILURE(show());
    type("second");
    c.close(*dialog_);
    // Rejected is 0 and show() set -1, so this also proves that the form really ended.
    EXPECT_EQ(dialog_->result(), QDialog::Rejected);
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_EQ(dialog_->history(), std::vector<std::string>{"first"});
    EXPECT_EQ(listShown(), QStringList{"first"});
    // The box keeps what was typed; Search again would use it.
    EXPECT_EQ(dialog_->searchText(), "second");
  }
}

TEST_F(FindDialogTest, HistoryKeepsTheSevenMostRecentFirst) {
  // Eight searches are one more than the history holds, so the oldest, "t1", drops off the end.
  for (const char* text : {"t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8"})
    ASSERT_NO_FATAL_FAILURE(search(text));
  const std::vector<std::string> expected = {"t8", "t7", "t6", "t5", "t4", "t3", "t2"};
  EXPECT_EQ(dialog_->history(), expected);
  EXPECT_EQ(listShown(), QStringList({"t8", "t7", "t6", "t5", "t4", "t3", "t2"}));
  EXPECT_EQ(dialog_->textBox->currentText(), "t8");
}

TEST_F(FindDialogTest, ARepeatInAnotherCaseMovesTheStoredEntryUp) {
  for (const char* text : {"Orc", "troll", "elf"}) ASSERT_NO_FATAL_FAILURE(search(text));
  // Before this the order is elf, troll, Orc. The match ignores case, so "Orc" moves to the front
  // in its stored spelling and no fourth entry appears.
  ASSERT_NO_FATAL_FAILURE(search("ORC"));
  const std::vector<std::string> expected = {"Orc", "elf", "troll"};
  EXPECT_EQ(dialog_->history(), expected);
  EXPECT_EQ(listShown(), QStringList({"Orc", "elf", "troll"}));
  // The search itself is for the text as typed.
  EXPECT_EQ(dialog_->textBox->currentText(), "ORC");
  EXPECT_EQ(dialog_->searchText(), "ORC");
}

// An editable combo box completes inline by default, which would turn "dra" into "dragon" before
// Enter. The two texts also count as different entries, so both stay.
TEST_F(FindDialogTest, APrefixOfAnEntryIsSearchedAsTyped) {
  ASSERT_NO_FATAL_FAILURE(search("dragon"));
  ASSERT_NO_FATAL_FAILURE(search("dra"));
  EXPECT_EQ(dialog_->searchText(), "dra");
  EXPECT_EQ(dialog_->history(), (std::vector<std::string>{"dra", "dragon"}));
}

TEST_F(FindDialogTest, ChoosingFromTheListFillsTheBox) {
  for (const char* text : {"one", "two"}) ASSERT_NO_FATAL_FAILURE(search(text));
  ASSERT_NO_FATAL_FAILURE(show());
  // The newest search comes first, so the rows are "two", "one" and index 1 is "one". Searching it
  // again moves it to the front.
  dialog_->textBox->setCurrentIndex(1);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(dialog_->searchText(), "one");
  EXPECT_EQ(dialog_->history(), (std::vector<std::string>{"one", "two"}));
}

TEST_F(FindDialogTest, OptionsAreReadAsTicked) {
  ASSERT_NO_FATAL_FAILURE(show());
  QTest::mouseClick(dialog_->caseSensitiveBox, Qt::LeftButton);
  EXPECT_TRUE(dialog_->caseSensitive());
  EXPECT_FALSE(dialog_->regularExpression());
  dialog_->regularExpressionBox->setFocus();
  // Space toggles a focused check box; Enter would not do, because the form takes it to start the
  // search.
  QTest::keyClick(dialog_->regularExpressionBox, Qt::Key_Space);
  EXPECT_TRUE(dialog_->regularExpression());
  // Still open: the options do not end the dialog.
  EXPECT_TRUE(dialog_->isVisible());
  dialog_->setCaseSensitive(false);
  dialog_->setRegularExpression(false);
  EXPECT_FALSE(dialog_->caseSensitive());
  EXPECT_FALSE(dialog_->regularExpression());
}

// An option's Alt key ticks or clears the box at once: Enter straight
// after it searches with the options as the keys left them.
TEST_F(FindDialogTest, EnterRightAfterAnOptionsKeySearchesWithIt) {
  struct Case {
    const char* name;
    std::vector<Qt::Key> altKeys;
    bool caseSensitive;
    bool regularExpression;
  };
  const Case cases[] = {
      {"Alt+R", {Qt::Key_R}, false, true},
      {"Alt+A", {Qt::Key_A}, true, false},
      {"Alt+R twice", {Qt::Key_R, Qt::Key_R}, false, false},
      {"Alt+A, Alt+R", {Qt::Key_A, Qt::Key_R}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialog_ = std::make_unique<FindDialog>();
    dialog_->setSearchText("orc");
    ASSERT_NO_FATAL_FAILURE(show());
    // Stays empty if accepted is not emitted, which the ASSERT below tells apart from a search
    // with both options off.
    std::optional<std::pair<bool, bool>> searchedWith;
    // The options are read inside the signal, at the moment a search would use them. Reading them
    // after Enter would also pass if a box changed too late.
    QObject::connect(dialog_.get(), &QDialog::accepted, [&] {
      searchedWith = {dialog_->caseSensitive(), dialog_->regularExpression()};
    });
    // Each press toggles its box, so Alt+R twice ends with the option off again. The focus is
    // looked up for each key, in case the one before moved it.
    for (const Qt::Key key : c.altKeys)
      QTest::keyClick(QApplication::focusWidget(), key, Qt::AltModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(searchedWith.has_value());
    EXPECT_EQ(searchedWith->first, c.caseSensitive);
    EXPECT_EQ(searchedWith->second, c.regularExpression);
  }
}

TEST_F(FindDialogTest, TextIsHandedOnAndRememberedInTheCodePage) {
  // The last character, U+4E2D, has no byte in Windows-1251, so it becomes the single "?" that
  // ends the expected bytes.
  const QString typed = QString::fromUtf8("Привет, мир \u4E2D");
  const std::string bytes = "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0 ?";
  ASSERT_NO_FATAL_FAILURE(search(typed));
  EXPECT_EQ(dialog_->searchText(), bytes);
  EXPECT_EQ(dialog_->history(), std::vector<std::string>{bytes});
  // The rows are decoded from the stored bytes, so the drop-down shows "?" where the typed text
  // had U+4E2D.
  EXPECT_EQ(listShown(), QStringList{decodeCp1251(bytes)});
  // A Cyrillic repeat in the other case is the same entry.
  ASSERT_NO_FATAL_FAILURE(search("x"));
  ASSERT_NO_FATAL_FAILURE(search(QString::fromUtf8("ПРИВЕТ, МИР \u4E2D")));
  EXPECT_EQ(dialog_->history(), (std::vector<std::string>{bytes, "x"}));
}

TEST(EncodeCp1251Test, EveryByteSurvivesTheRoundTrip) {
  std::string all;
  // Includes byte 0, which std::string holds like any other because it keeps its own length.
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  // Equality needs a distinct character for each byte value, even for 0x98, which Windows-1251
  // leaves unassigned; two bytes decoding alike could not both come back.
  EXPECT_EQ(encodeCp1251(decodeCp1251(all)), all);
}

TEST(EncodeCp1251Test, CharactersWithoutAByteBecomeOneQuestionMarkEach) {
  struct Case {
    QString text;
    std::string bytes;
  };
  // Replacement goes by character, not by UTF-16 unit: "x", a surrogate pair and "y" are four
  // units but give three bytes. The first non-empty case shows characters above U+00FF that do
  // have a byte, such as U+20AC as 0x88.
  const std::vector<Case> cases = {
      {"", ""},
      {QString::fromUtf8("\u20AC\u2116\u0451\u0401"), "\x88\xB9\xB8\xA8"},
      {QString::fromUtf8("a\u00E9b"), "a?b"},      // é: not in the code page
      {QString::fromUtf8("\u0080\u0099"), "??"},   // C1 controls other than 0x98
      {QString::fromUtf8("x\U0001F600y"), "x?y"},  // a surrogate pair
      {QString(QChar(0xD800)) + QStringLiteral("z"), "?z"},  // a lone surrogate
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    EXPECT_EQ(encodeCp1251(c.text), c.bytes);
  }
}

}  // namespace
}  // namespace kesh
