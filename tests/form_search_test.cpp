// The Find dialog: its controls, the keys the form takes first, the search
// history behind Start, and the Windows-1251 text it hands on.
#include "search/form_search.h"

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
#include <ostream>
#include <string>
#include <vector>

#include "support/qt_environment.h"
#include "view/cp1251.h"

// Failure messages show text, not UTF-16 code units.
static void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace kesh {
namespace {

// Initialising this constant calls AddQtEnvironment during static initialisation, before main
// runs. The pointer itself is not read again, hence maybe_unused.
[[maybe_unused]] const auto* const kQt = testing::AddQtEnvironment();

// Types text into the focused control, one key per character; QTest's own
// typing knows only ASCII.
void Type(const QString& text) {
  // The index counts UTF-16 code units, while one turn of the loop sends one whole character.
  for (qsizetype i = 0; i < text.size(); ++i) {
    // A character outside the basic plane takes two units and goes out as one key event; sent as
    // two halves, the control would get two lone surrogates.
    const qsizetype units = text.at(i).isHighSurrogate() ? 2 : 1;
    // The focus widget is looked up for each character and must not be null, so the form has to be
    // shown and active before Type is called.
    QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key_unknown,
                        text.mid(i, units), Qt::NoModifier);
    // The loop's own step adds one. After a surrogate pair at index 3, units is 2, so i becomes 4
    // here and 5 at the next turn, past both halves.
    i += units - 1;
  }
}

// Neither accepted nor rejected: what result() holds before the form ends.
constexpr int kStillOpen = -1;

// Gives each test a form of its own, plus helpers that drive it by key events. Show and Search use
// ASSERT macros, which leave only the helper itself when they fail, so callers wrap them in
// ASSERT_NO_FATAL_FAILURE to stop the test as well.
class FormSearchTest : public ::testing::Test {
 protected:
  FormSearchTest() : form_(std::make_unique<TFormSearch>()) {}

  // Shown as Find shows it, but without a modal loop.
  void Show() {
    // A dialog keeps its last result between showings. Without this reset, an Accepted left by the
    // previous search would let a later check pass even if Enter did nothing. The value differs
    // from both Rejected (0) and Accepted (1).
    form_->setResult(kStillOpen);
    form_->show();
    form_->activateWindow();
    // Activation is asynchronous, and until it has happened there may be no focus widget to send
    // keys to.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
  }

  // Types over the selected text of a freshly shown form and presses Enter.
  void Search(const QString& text) {
    // If the form did not become active, the macro returns here, before a key could be sent to a
    // null widget.
    ASSERT_NO_FATAL_FAILURE(Show());
    // Nothing clears the box first. This relies on showing the form selecting the whole old text,
    // so that the first key typed replaces it; otherwise a second search would run on from the
    // first.
    Type(text);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // The form has to end as accepted and be hidden, so that the next Search in the same test
    // starts from a new showing.
    ASSERT_EQ(form_->result(), QDialog::Accepted);
    ASSERT_FALSE(form_->isVisible());
  }

  // Reads the drop-down's items from the top. Tests compare them with History(), since the list
  // the user sees and the stored strings must stay in step.
  QStringList ListShown() const {
    QStringList items;
    for (int i = 0; i < form_->CBEdit->count(); ++i)
      items.append(form_->CBEdit->itemText(i));
    return items;
  }

  // Held by pointer so that table-driven tests can swap in a new form for each case.
  std::unique_ptr<TFormSearch> form_;
};

TEST_F(FormSearchTest, ControlsStartAsLaidOut) {
  EXPECT_EQ(form_->windowTitle(), "Find");
  // Wider only when the captions need it in the font at hand.
  EXPECT_GE(form_->width(), 295);
  // Only the width may grow with the font. The height is fixed, and equal minimum and maximum
  // sizes keep the user from resizing the form.
  EXPECT_EQ(form_->height(), 111);
  EXPECT_EQ(form_->minimumSize(), form_->maximumSize());
  EXPECT_EQ(form_->font().family(), "MS Sans Serif");
  EXPECT_EQ(form_->font().pixelSize(), 11);

  // What one control must look like: its caption and its place as x, y, width and height. The
  // place is exact for the search box and the push buttons, and a lower bound on the width for the
  // others.
  struct Control {
    QWidget* widget;
    QString caption;
    QRect geometry;
  };
  const std::vector<Control> controls = {
      {form_->Label1, "Search for:", {6, 8, 52, 13}},
      {form_->CBEdit, "", {8, 30, 281, 21}},
      {form_->ButtonStart, "&Start", {208, 80, 81, 25}},
      {form_->ButtonCancel, "&Cancel", {116, 80, 81, 25}},
      {form_->CBCaseSens, "C&ase sensitive", {8, 56, 97, 17}},
      {form_->CBRegular, "&Regular expression", {120, 56, 113, 17}},
  };
  for (const Control& c : controls) {
    SCOPED_TRACE(c.widget->metaObject()->className());
    // Labels and check boxes grow with their text; the search box and the push buttons do not, and
    // are compared exactly below.
    const bool caption = qobject_cast<QLabel*>(c.widget) != nullptr ||
                         qobject_cast<QCheckBox*>(c.widget) != nullptr;
    if (caption) {
      // Sized to their text, never clipped; a check box pushed right by
      // the one before it, nothing else moved.
      const QRect r = c.widget->geometry();
      EXPECT_EQ(r.y(), c.geometry.y());
      EXPECT_EQ(r.height(), c.geometry.height());
      EXPECT_GE(r.width(), std::max(c.geometry.width(), c.widget->sizeHint().width()));
      // The case check box is laid out from x 8 with width 97, so its right edge is 104 and the
      // next box fits at 120. In a wider font the first may reach past 120, so only their order is
      // checked, not the x.
      if (c.widget == form_->CBRegular)
        EXPECT_GT(r.left(), form_->CBCaseSens->geometry().right());
      else
        EXPECT_EQ(r.x(), c.geometry.x());
      EXPECT_LE(r.right(), form_->width());
    } else {
      EXPECT_EQ(c.widget->geometry(), c.geometry);
    }
    QString text;
    // A control that is neither a label nor a button leaves the text empty, which is what the
    // table gives for the search box. QAbstractButton covers push buttons and check boxes alike.
    if (auto* label = qobject_cast<QLabel*>(c.widget)) text = label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(c.widget)) text = button->text();
    EXPECT_EQ(text, c.caption);
  }

  EXPECT_TRUE(form_->CBEdit->isEditable());
  // With NoInsert the combo box adds nothing by itself on Enter, so its list changes only when the
  // form changes it.
  EXPECT_EQ(form_->CBEdit->insertPolicy(), QComboBox::NoInsert);
  EXPECT_EQ(form_->CBEdit->currentText(), "");
  EXPECT_EQ(form_->CBEdit->count(), 0);
  // An autoDefault button takes Enter when it has the focus, so Enter on Cancel would cancel. With
  // both properties off, Qt leaves the key alone and the form can treat it as Start.
  for (QPushButton* button : {form_->ButtonStart, form_->ButtonCancel}) {
    EXPECT_FALSE(button->isDefault()) << button->text().toStdString();
    EXPECT_FALSE(button->autoDefault()) << button->text().toStdString();
  }
  EXPECT_FALSE(form_->CaseSensitive());
  EXPECT_FALSE(form_->RegularExpression());
  EXPECT_TRUE(form_->History().empty());
}

TEST_F(FormSearchTest, TabVisitsTheControlsInOrderFromTheSearchBox) {
  ASSERT_NO_FATAL_FAILURE(Show());
  // The search box stands at both ends, so the last turn proves that Tab wraps round after the
  // fifth control.
  const std::vector<QWidget*> order = {form_->CBEdit,       form_->ButtonStart,
                                       form_->ButtonCancel, form_->CBCaseSens,
                                       form_->CBRegular,    form_->CBEdit};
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

TEST_F(FormSearchTest, ShowSelectsTheWholeSearchText) {
  form_->SetSearchText("last time");
  ASSERT_NO_FATAL_FAILURE(Show());
  EXPECT_EQ(form_->CBEdit->lineEdit()->selectedText(), "last time");
  // Typing replaces it.
  Type("new");
  EXPECT_EQ(form_->CBEdit->currentText(), "new");

  // And again on the next showing, after a search.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_NO_FATAL_FAILURE(Show());
  EXPECT_EQ(form_->CBEdit->lineEdit()->selectedText(), "new");

  // Whichever control had the focus when the form closed: the search box
  // has it again, so typing goes there and Enter searches the new text.
  for (QWidget* last : std::vector<QWidget*>{form_->ButtonStart, form_->CBRegular}) {
    SCOPED_TRACE(last->metaObject()->className());
    // The focus is moved off the search box first; otherwise the check after the next showing
    // would prove nothing.
    last->setFocus();
    QTest::mouseClick(form_->ButtonStart, Qt::LeftButton);
    ASSERT_FALSE(form_->isVisible());
    ASSERT_NO_FATAL_FAILURE(Show());
    QWidget* focus = QApplication::focusWidget();
    EXPECT_TRUE(focus == form_->CBEdit || form_->CBEdit->isAncestorOf(focus));
    EXPECT_EQ(form_->CBEdit->lineEdit()->selectedText(), "new");
  }
  // The form is still open from the last turn of the loop with "new" selected, so the typed text
  // replaces it.
  Type("orc");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(form_->SearchText(), "orc");
}

// Enter is the form's whichever control has the focus, and Start's too.
TEST_F(FormSearchTest, EnterOrStartAcceptsAndRemembersTheText) {
  // Both functions take the form as an argument because every case runs on a new one; a widget
  // captured while the table is built would belong to a form already destroyed.
  struct Case {
    const char* name;
    std::function<QWidget*(TFormSearch&)> focus;
    std::function<void(TFormSearch&)> press;
  };
  // Makes a press function for one key. The focus widget is looked up when the key is pressed, not
  // when the table is made.
  auto key = [](Qt::Key k) {
    return [k](TFormSearch&) { QTest::keyClick(QApplication::focusWidget(), k); };
  };
  const std::vector<Case> cases = {
      {"Return in the search box", [](TFormSearch& f) { return f.CBEdit; },
       key(Qt::Key_Return)},
      {"keypad Enter in the search box", [](TFormSearch& f) { return f.CBEdit; },
       key(Qt::Key_Enter)},
      {"Return on Cancel", [](TFormSearch& f) { return f.ButtonCancel; },
       key(Qt::Key_Return)},
      {"Return on a check box", [](TFormSearch& f) { return f.CBRegular; },
       key(Qt::Key_Return)},
      {"Start clicked", [](TFormSearch& f) { return f.CBEdit; },
       [](TFormSearch& f) { QTest::mouseClick(f.ButtonStart, Qt::LeftButton); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new form has an empty history. On a reused one, "orc" would already be there from the case
    // before, and a press that remembered nothing would still pass.
    form_ = std::make_unique<TFormSearch>();
    form_->SetSearchText("orc");
    ASSERT_NO_FATAL_FAILURE(Show());
    // This has to come after Show, because showing the form puts the focus back in the search box.
    c.focus(*form_)->setFocus();
    c.press(*form_);
    EXPECT_EQ(form_->result(), QDialog::Accepted);
    EXPECT_FALSE(form_->isVisible());
    EXPECT_EQ(form_->History(), std::vector<std::string>{"orc"});
    EXPECT_EQ(ListShown(), QStringList{"orc"});
    EXPECT_EQ(form_->CBEdit->currentText(), "orc");
  }
}

TEST_F(FormSearchTest, EscCancelOrTheFrameRejectsAndForgetsNothingNew) {
  struct Case {
    const char* name;
    std::function<void(TFormSearch&)> close;
  };
  const std::vector<Case> cases = {
      {"Esc in the search box",
       [](TFormSearch&) {
         QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
       }},
      {"Esc on Start",
       [](TFormSearch& f) {
         f.ButtonStart->setFocus();
         QTest::keyClick(f.ButtonStart, Qt::Key_Escape);
       }},
      {"Cancel clicked",
       [](TFormSearch& f) { QTest::mouseClick(f.ButtonCancel, Qt::LeftButton); }},
      {"closed by the frame", [](TFormSearch& f) { f.close(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form_ = std::make_unique<TFormSearch>();
    // One accepted search first, so that the history has something to keep while the second text
    // is given up.
    ASSERT_NO_FATAL_FAILURE(Search("first"));
    ASSERT_NO_FATAL_FAILURE(Show());
    Type("second");
    c.close(*form_);
    EXPECT_EQ(form_->result(), QDialog::Rejected);
    EXPECT_FALSE(form_->isVisible());
    EXPECT_EQ(form_->History(), std::vector<std::string>{"first"});
    EXPECT_EQ(ListShown(), QStringList{"first"});
    // The box keeps what was typed; Search again would use it.
    EXPECT_EQ(form_->SearchText(), "second");
  }
}

TEST_F(FormSearchTest, HistoryKeepsTheSevenMostRecentFirst) {
  // Eight searches for seven places: the eighth pushes out "t1", the oldest.
  for (const char* text : {"t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8"})
    ASSERT_NO_FATAL_FAILURE(Search(text));
  const std::vector<std::string> expected = {"t8", "t7", "t6", "t5", "t4", "t3", "t2"};
  EXPECT_EQ(form_->History(), expected);
  EXPECT_EQ(ListShown(), QStringList({"t8", "t7", "t6", "t5", "t4", "t3", "t2"}));
  EXPECT_EQ(form_->CBEdit->currentText(), "t8");
}

TEST_F(FormSearchTest, ARepeatInAnotherCaseMovesTheStoredEntryUp) {
  for (const char* text : {"Orc", "troll", "elf"}) ASSERT_NO_FATAL_FAILURE(Search(text));
  // The list is elf, troll, Orc before this. The repeat matches "Orc" without regard to case,
  // moves it to the top and keeps its first spelling.
  ASSERT_NO_FATAL_FAILURE(Search("ORC"));
  const std::vector<std::string> expected = {"Orc", "elf", "troll"};
  EXPECT_EQ(form_->History(), expected);
  EXPECT_EQ(ListShown(), QStringList({"Orc", "elf", "troll"}));
  // The search itself is for the text as typed.
  EXPECT_EQ(form_->CBEdit->currentText(), "ORC");
  EXPECT_EQ(form_->SearchText(), "ORC");
}

TEST_F(FormSearchTest, APrefixOfAnEntryIsSearchedAsTyped) {
  ASSERT_NO_FATAL_FAILURE(Search("dragon"));
  // An editable combo box may complete typed text from its list; "dra" must not turn into "dragon"
  // on the way to the search or into the history.
  ASSERT_NO_FATAL_FAILURE(Search("dra"));
  EXPECT_EQ(form_->SearchText(), "dra");
  EXPECT_EQ(form_->History(), (std::vector<std::string>{"dra", "dragon"}));
}

TEST_F(FormSearchTest, ChoosingFromTheListFillsTheBox) {
  for (const char* text : {"one", "two"}) ASSERT_NO_FATAL_FAILURE(Search(text));
  ASSERT_NO_FATAL_FAILURE(Show());
  // The latest search is on top, so the list reads two, one and index 1 is "one". Searching it
  // again moves it to the top.
  form_->CBEdit->setCurrentIndex(1);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(form_->SearchText(), "one");
  EXPECT_EQ(form_->History(), (std::vector<std::string>{"one", "two"}));
}

TEST_F(FormSearchTest, OptionsAreReadAsTicked) {
  ASSERT_NO_FATAL_FAILURE(Show());
  QTest::mouseClick(form_->CBCaseSens, Qt::LeftButton);
  EXPECT_TRUE(form_->CaseSensitive());
  EXPECT_FALSE(form_->RegularExpression());
  form_->CBRegular->setFocus();
  QTest::keyClick(form_->CBRegular, Qt::Key_Space);
  EXPECT_TRUE(form_->RegularExpression());
  // Still open: the options do not end the form.
  EXPECT_TRUE(form_->isVisible());
  form_->SetCaseSensitive(false);
  form_->SetRegularExpression(false);
  EXPECT_FALSE(form_->CaseSensitive());
  EXPECT_FALSE(form_->RegularExpression());
}

TEST_F(FormSearchTest, TextIsHandedOnAndRememberedInTheCodePage) {
  // The last character has no byte in Windows-1251, so it is handed on as a question mark. The
  // list shows the decoded bytes, with that question mark and not the character typed.
  const QString typed = QString::fromUtf8("Привет, мир \u4E2D");
  const std::string bytes = "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0 ?";
  ASSERT_NO_FATAL_FAILURE(Search(typed));
  EXPECT_EQ(form_->SearchText(), bytes);
  EXPECT_EQ(form_->History(), std::vector<std::string>{bytes});
  EXPECT_EQ(ListShown(), QStringList{DecodeCp1251(bytes)});
  // A Cyrillic repeat in the other case is the same entry.
  ASSERT_NO_FATAL_FAILURE(Search("x"));
  // The search for "x" in between put the first text in second place, so finding it on top again,
  // in its first spelling, shows that the repeat was matched and moved.
  ASSERT_NO_FATAL_FAILURE(Search(QString::fromUtf8("ПРИВЕТ, МИР \u4E2D")));
  EXPECT_EQ(form_->History(), (std::vector<std::string>{bytes, "x"}));
}

TEST(EncodeCp1251Test, EveryByteSurvivesTheRoundTrip) {
  std::string all;
  // The counter is an int because an unsigned char would wrap at 255 and the loop would not end.
  // The string holds a zero byte too, so push_back is used rather than a C string.
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(EncodeCp1251(DecodeCp1251(all)), all);
}

TEST(EncodeCp1251Test, CharactersWithoutAByteBecomeOneQuestionMarkEach) {
  struct Case {
    QString text;
    std::string bytes;
  };
  // The lengths matter as much as the bytes: the emoji row has four UTF-16 units but must give
  // three bytes, one question mark for the pair.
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
    EXPECT_EQ(EncodeCp1251(c.text), c.bytes);
  }
}

}  // namespace
}  // namespace kesh
