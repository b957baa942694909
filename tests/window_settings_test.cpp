// What the window keeps in kesh.ini: colours, font and placement, and how
// it reads them back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontDialog>
#include <QGroupBox>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/colors_dialog.h"
#include "app/command_line.h"
#include "app/find_dialog.h"
#include "app/main_window.h"
#include "app/program_icon.h"
#include "app/status_line.h"
#include "app/user_dialogs.h"
#include "document/clock_format.h"
#include "document/pod_array.h"
#include "settings/ini_file.h"
#include "support/read_only_folder.h"
#include "support/window_fixture.h"
#include "view/console_painter.h"
#include "view/console_view.h"

namespace kesh {
namespace {

namespace fs = std::filesystem;
using namespace window_test;

// Runs windows against a settings file on disk and checks what they write to it and what the next
// window reads back. A test that prepares the file by hand clears it first, writes its text, and
// then makes a Window with false as the last argument, since the default starts without settings.
// The dialogs object beside a window answers in place of the user: its hooks press the buttons,
// and its counters and last error are checked afterwards. The later tests use the same fixture for
// the choice of colour codes, the source of times, the command line and the page saved in colours.
void writeSettings(const std::string& text) {
  // An output stream makes the file but no folders, so the path to it has to exist first.
  fs::create_directories(fs::path(settingsFilePath()).parent_path());
  // The unnamed stream closes at the end of the statement, so the text is written out before a
  // window is made.
  std::ofstream(settingsFilePath(), std::ios::binary) << text;
}

// A missing file gives an empty string and no failure, so a check that some key is absent also
// passes when there is no file at all.
std::string settingsText() {
  std::ifstream in(settingsFilePath(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Settings, WithoutAFileTheDefaultsAndOnlyThePlacementIsWritten) {
  {
    Window w;
    EXPECT_EQ(w.window.consolePalette(), Palette());
    EXPECT_EQ(w.window.currentConsoleFont().pointSize(), 10);
    EXPECT_FALSE(fs::exists(settingsFilePath()));  // nothing at start-up
    // Closing the window is what writes its placement, so the file is read after this.
    w.window.close();
  }
  const std::string text = settingsText();
  EXPECT_NE(text.find("[Log window]"), std::string::npos);
  EXPECT_EQ(text.find("LogView"), std::string::npos);
}

TEST(Settings, ColoursAndFontAreReadAtStart) {
  noSettings();
  // Section and key names are matched whatever their case. Decimal, $ and 0x numbers and one with
  // a space before it each give 255, for entries 1 to 4.
  writeSettings(
      "; the client's own notes\r\n[Client]\r\nName=x\r\n\r\n[logview]\r\n"
      "color1=255\r\nColor2=$FF\r\nColor3=0xFF\r\nColor4= 255\r\nColor5=abc\r\n"
      "FontName=DejaVu Sans Mono\r\nFontSize=12\r\n");
  Window w({}, false);
  const Palette& palette = w.window.consolePalette();
  for (std::size_t entry : {1u, 2u, 3u, 4u})
    EXPECT_EQ(palette.entries[entry], 255u) << entry;
  EXPECT_EQ(palette.entries[5], Palette().entries[5]);  // "abc": the default
  EXPECT_EQ(w.window.currentConsoleFont().family(), "DejaVu Sans Mono");
  EXPECT_EQ(w.window.currentConsoleFont().pointSize(), 12);
}

TEST(Settings, ColoursDialogOkWritesAllSixteenCancelWritesNothing) {
  Window w;
  ColorsDialog* colors = w.window.colorsDialog;
  colors->setColorChooser([](QWidget*, QColor) { return QColor(0, 0, 128); });
  // OK after a right click on the background swatch.
  w.dialogs.onModal = [&](QDialog* dialog) {
    // The hook runs in place of the dialog's modal loop, so it has to show the dialog, press the
    // button and hand back the result that the button set.
    dialog->show();
    QTest::mouseClick(colors->swatches[0], Qt::RightButton);
    colors->okButton->click();
    return dialog->result();
  };
  w.window.runCommand(w.window.colorsAction);
  // Blue is the highest byte of a palette entry: 128 is 0x80, and moved up 16 bits it is 0x800000,
  // which the file holds as 8388608.
  EXPECT_EQ(w.window.consolePalette().entries[0], 0x800000u);  // 0x00BBGGRR
  const std::string text = settingsText();
  for (int n = 0; n < 16; ++n)
    EXPECT_NE(text.find("Color" + std::to_string(n) + "="), std::string::npos) << n;
  EXPECT_NE(text.find("Color0=8388608"), std::string::npos);
  // The back buffer has red highest, so the same blue is 0x000080 there, and the mask drops the
  // top byte. A match shows that the pane was painted again with the new palette.
  EXPECT_EQ(w.window.consoleView()->backBuffer().pixel(0, 0) & 0xFFFFFF, 0x000080u);

  // Two swatches changed, then Cancel: nothing written, nothing kept.
  colors->setColorChooser([](QWidget*, QColor) { return QColor(255, 255, 0); });
  w.dialogs.onModal = [&](QDialog* dialog) {
    dialog->show();
    QTest::mouseClick(colors->swatches[3], Qt::LeftButton);
    QTest::mouseClick(colors->swatches[12], Qt::LeftButton, Qt::ShiftModifier);
    // Yellow is full red and green without blue, 0x00FFFF in this byte order. The swatch holds it
    // before the dialog is accepted, which makes the Cancel below worth checking.
    EXPECT_EQ(colors->swatches[3]->value(), 0x00FFFFu);
    colors->cancelButton->click();
    return dialog->result();
  };
  w.window.runCommand(w.window.colorsAction);
  EXPECT_EQ(settingsText(), text);
  EXPECT_EQ(w.window.consolePalette().entries[3], Palette().entries[3]);
  colors->show();  // shown again: the palette's colours
  EXPECT_EQ(colors->swatches[3]->value(), Palette().entries[3]);
  colors->hide();
}

TEST(Settings, FontCommandStoresTheTypefaceAndSize) {
  const TempLog log(timedLog(50));
  Window w(log.path());
  const int height = w.window.view().charHeight;
  w.window.runCommand(w.window.fontAction);  // cancelled: no font written (the
                                             // opened log is, in Recent files)
  EXPECT_EQ(settingsText().find("Font"), std::string::npos);
  EXPECT_EQ(w.dialogs.offeredFont, w.window.currentConsoleFont());
  QFont chosen(QStringLiteral("DejaVu Sans Mono"), 20);
  chosen.setBold(true);
  // Up to here no font was set, which the test's dialogs answer as a cancelled choice.
  w.dialogs.fontToChoose = chosen;
  w.window.runCommand(w.window.fontAction);
  EXPECT_TRUE(w.window.currentConsoleFont().bold());
  EXPECT_GT(w.window.view().charHeight, height);  // measured again
  const std::string text = settingsText();
  EXPECT_NE(text.find("FontName=DejaVu Sans Mono"), std::string::npos);
  EXPECT_NE(text.find("FontSize=20"), std::string::npos);
  // The style lasts for this run only.
  Window next({}, false);
  EXPECT_EQ(next.window.currentConsoleFont().pointSize(), 20);
  EXPECT_FALSE(next.window.currentConsoleFont().bold());
}

TEST(Settings, AFailedWriteIsShownAndTheDialogStaysOpen) {
  noSettings();
  const std::string old = "; the client's\r\n[LogView]\r\nColor0=0\r\n";
  writeSettings(old);
  {
    Window w({}, false);
    // The file is made read-only after the window has started, so reading the settings is not
    // affected, just the write on OK.
    const testing::ReadOnlyFile readOnly(settingsFilePath());
    if (!readOnly.active())
      GTEST_SKIP() << "this file system cannot make a file read-only";
    ColorsDialog* colors = w.window.colorsDialog;
    colors->setColorChooser([](QWidget*, QColor) { return QColor(0, 0, 128); });
    bool open = false;
    w.dialogs.onModal = [&](QDialog* dialog) {
      dialog->show();
      QTest::mouseClick(colors->swatches[0], Qt::LeftButton);
      QTest::mouseClick(colors->swatches[1], Qt::LeftButton);
      colors->okButton->click();
      // Taken before the hook hides the dialog, since after that it would be false in either case.
      open = dialog->isVisible();
      dialog->hide();
      return QDialog::Rejected;
    };
    w.window.runCommand(w.window.colorsAction);
    EXPECT_TRUE(open);
    // Two swatches were changed but one error is counted: the first write that fails ends the run
    // over the entries, so entry 1 is not reached.
    EXPECT_EQ(w.dialogs.errors, 1);
    EXPECT_EQ(w.dialogs.lastError,
              QString::fromStdString("Unable to write to " + settingsFilePath()));
    // The failing swatch's entry already holds its colour, the next does not.
    EXPECT_EQ(w.window.consolePalette().entries[0], 0x800000u);
    EXPECT_EQ(w.window.consolePalette().entries[1], Palette().entries[1]);
    EXPECT_EQ(settingsText(), old);
  }
}

TEST(Settings, TheWindowComesBackWhereItWasLeft) {
  noSettings();
  {
    Window w({}, false);
    EXPECT_EQ(w.window.size(), QSize(501, 352));  // nothing stored: the designed size
    w.window.resize(640, 400);
    w.window.close();
  }
  {
    Window w({}, false);
    EXPECT_EQ(w.window.size(), QSize(640, 400));
    EXPECT_FALSE(w.window.isMaximized());
    w.window.showMaximized();
    // Lets the change of state reach the window before it closes, because closing stores the
    // state.
    QApplication::processEvents();
    w.window.close();
  }
  EXPECT_NE(settingsText().find("State=maximized"), std::string::npos);
  {
    Window w({}, false);
    EXPECT_TRUE(w.window.isMaximized());
    // The size to go back to must outlive a close while maximized, or restoring the window would
    // lose the 640 by 400 set earlier.
    EXPECT_EQ(w.window.normalGeometry().size(), QSize(640, 400));
  }
  // A place on a screen that is gone: the size is taken, the place is not.
  noSettings();
  writeSettings(
      "[Log window]\nState=normal\nLeft=-90000\nTop=-90000\nWidth=600\nHeight=300\n");
  Window w({}, false);
  EXPECT_EQ(w.window.size(), QSize(600, 300));
  EXPECT_NE(QGuiApplication::screenAt(w.window.geometry().center()), nullptr);
}

TEST(Settings, TheFontDialogOffersFixedPitchFamiliesOnly) {
  int offered = 0;
  for (const QString& family : QFontDatabase::families()) {
    if (!offeredFontFamily(family)) continue;
    ++offered;
    EXPECT_TRUE(QFontDatabase::isFixedPitch(family)) << family.toStdString();
    EXPECT_FALSE(QFontDatabase::writingSystems(family).contains(QFontDatabase::Symbol));
  }
  EXPECT_GT(offered, 0);  // the console's own font is among them
  EXPECT_FALSE(offeredFontFamily(QStringLiteral("DejaVu Sans")));
}

// Clicks the row of a list that shows text, as the pointer would.
bool clickRow(QListView* list, const QString& text) {
  // Searches from the top row for an exact match and stops at the first, so a longer name that
  // contains the text is not taken.
  const QModelIndexList rows = list->model()->match(
      list->model()->index(0, 0), Qt::DisplayRole, text, 1, Qt::MatchExactly);
  if (rows.isEmpty()) return false;
  // A row that is scrolled out of view has its rectangle outside the viewport, and the click would
  // miss it.
  list->scrollTo(rows.front());
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->visualRect(rows.front()).center());
  // Reports whether the click took effect, so a caller does not go on with a row that was never
  // chosen.
  return list->currentIndex() == rows.front();
}

// The lists inside the font dialog are told apart by content: the first one with a row of exactly
// this text is returned. Null means that no list shows the text at the moment of the call.
QListView* listShowing(QFontDialog* dialog, const QString& text) {
  for (QListView* list : dialog->findChildren<QListView*>())
    if (!list->model()
             ->match(list->model()->index(0, 0), Qt::DisplayRole, text, 1,
                     Qt::MatchExactly)
             .isEmpty())
      return list;
  return nullptr;
}

TEST(Settings, TheFontDialogKeepsTheStyleWhenAnotherFamilyIsClicked) {
  QStringList families;
  for (const QString& family : QFontDatabase::families())
    if (offeredFontFamily(family) && !QFontDatabase::styles(family).isEmpty())
      families << family;
  if (families.size() < 2) GTEST_SKIP() << "fewer than two fixed-pitch families";
  struct Seen {
    QString family;
    int weight;
    bool italic;
  };
  std::vector<Seen> seen;
  QTimer script;
  script.setSingleShot(true);
  // chooseFont blocks in the dialog's own event loop, so the clicks have to come from a timer that
  // fires inside that loop.
  QObject::connect(&script, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFontDialog*>(QApplication::activeModalWidget());
    // The dialog is not up yet. The timer is single-shot, so it has to be started again to have
    // another look.
    if (dialog == nullptr) return script.start(20);
    QListView* familyList = listShowing(dialog, families[1]);
    auto look = [&](const QString& family) {
      const QFont font = dialog->currentFont();
      seen.push_back({family, font.weight(), font.style() != QFont::StyleNormal});
    };
    // Each family in turn, and back: the regular style throughout.
    for (const QString& family : families + QStringList{families[0]})
      if (familyList != nullptr && clickRow(familyList, family)) look(family);
    // A bold style the user picks stays bold in another family that has one.
    auto boldStyle = [](const QString& family) {
      // Looks for a bold style that is also upright, as a bold italic would fail the italic check
      // further down. An empty result says that the family has none.
      for (const QString& style : QFontDatabase::styles(family))
        if (QFontDatabase::weight(family, style) >= QFont::Bold &&
            QFontDatabase::font(family, style, 10).style() == QFont::StyleNormal)
          return style;
      return QString();
    };
    // The loop above ended on the first family, so its styles are the ones listed now.
    QListView* styleList = listShowing(dialog, boldStyle(families[0]));
    for (const QString& other : families.mid(1)) {
      if (styleList == nullptr || boldStyle(other).isEmpty()) continue;
      // The bold style is picked first and the family changed after it, because the test is about
      // the style being carried over.
      if (clickRow(styleList, boldStyle(families[0])) && clickRow(familyList, other))
        look(QStringLiteral("bold ") + other);
      break;
    }
    // Goes back to the first family, which the result is compared with. The accept after it ends
    // the loop that chooseFont waits in.
    clickRow(familyList, families[0]);
    dialog->accept();
  });
  script.start(0);
  const std::optional<QFont> chosen = DesktopDialogs().chooseFont(nullptr, consoleFont());
  // One look for each family and one for the return, so three families give at least four. The
  // bold step may add one more, and a failed click leaves too few.
  ASSERT_GE(seen.size(), families.size() + 1);
  for (const Seen& s : seen) {
    SCOPED_TRACE(s.family.toStdString());
    EXPECT_FALSE(s.italic);
    // The prefix added in the bold step tells which weight limit applies. DemiBold is accepted as
    // bold, so the weight need not be exactly the same in both families.
    if (s.family.startsWith(QStringLiteral("bold ")))
      EXPECT_GE(s.weight, QFont::DemiBold);
    else
      EXPECT_LT(s.weight, QFont::Medium);
  }
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(chosen->style(), QFont::StyleNormal);
  EXPECT_EQ(chosen->family(), families[0]);
  // As the console font read at start-up: whole pixels, no kerning.
  EXPECT_EQ(chosen->hintingPreference(), QFont::PreferFullHinting);
}

TEST(Settings, ColourLabelsAreWholeAndClearTheirSwatches) {
  Window w;
  const ColorsDialog* colors = w.window.colorsDialog;
  for (std::size_t entry = 0; entry < colors->labels.size(); ++entry) {
    const QLabel* label = colors->labels[entry];
    SCOPED_TRACE(label->text().toStdString());
    EXPECT_GE(label->width(), label->sizeHint().width());
    // The right edge of a QRect is its last pixel, x + width - 1, so a label may end right beside
    // its swatch but not reach under it.
    EXPECT_LT(label->geometry().right(), colors->swatches[entry]->x());
    EXPECT_LE(colors->swatches[entry]->geometry().right(),
              colors->swatches[entry]->parentWidget()->width());
  }
  EXPECT_LE(colors->okButton->geometry().right(), colors->width());
}

// A name in Windows-1251 bytes shows a replacement character for each byte
// that is no UTF-8, in the caption too, and the log under it still opens.
TEST(Settings, AFileNameShowsAsTheLocaleDecodesItAndTheBytesOpen) {
  struct Case {
    std::string bytes;
    QString shown;
  };
  // The first two names are UTF-8 and come through unchanged. In the others each byte that fits no
  // sequence becomes one U+FFFD, three of them in the third name. Decoding picks up again after a
  // bad byte, so the letter behind \xff is still read.
  const Case cases[] = {
      {"plain.log", QStringLiteral("plain.log")},
      {"\xd0\x9b\xd0\xbe\xd0\xb3.log", QString::fromUtf8("\xd0\x9b\xd0\xbe\xd0\xb3.log")},
      {"\xcb\xee\xe3.log", QStringLiteral("\uFFFD\uFFFD\uFFFD.log")},
      {"a\xff\xd0\x9b.log", QString::fromUtf8("a\xef\xbf\xbd\xd0\x9b.log")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(displayFileName(c.bytes), c.shown);
    // The decoded form, which is what a window is opened with, must show the same text as the raw
    // bytes.
    EXPECT_EQ(displayFileName(decodeFileName(c.bytes)), c.shown);
  }
  const fs::path folder =
      fs::temp_directory_path() / ("kesh-shown-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const std::string name = (folder / "\xcb\xee\xe3.log").string();
  std::ofstream(name, std::ios::binary) << "one\r\ntwo\r\n";
  {
    Window w(decodeFileName(name));
    // Two lines show that the file was found by its real bytes, since the replacement characters
    // in the title are not its name on disk.
    EXPECT_EQ(w.window.document().lineCount(), 2u);
    EXPECT_EQ(w.window.applicationTitle(), "KeshLog v1.0a - " +
                                          QString::fromStdString(folder.string()) +
                                          QStringLiteral("/\uFFFD\uFFFD\uFFFD.log"));
  }
  fs::remove_all(folder);
}

// Every row sits inside its group's frame, below the caption and the frame's
// top line, and the buttons below the groups, inside the dialog.
TEST(Settings, ColourRowsSitInsideTheirFrames) {
  Window w;
  ColorsDialog* colors = w.window.colorsDialog;
  // The dialog has not been shown yet, so its style is applied here before its parts are measured.
  colors->ensurePolished();
  for (std::size_t entry = 0; entry < colors->labels.size(); ++entry) {
    for (const QWidget* part : {static_cast<const QWidget*>(colors->labels[entry]),
                                static_cast<const QWidget*>(colors->swatches[entry])}) {
      SCOPED_TRACE(colors->labels[entry]->text().toStdString());
      // The contents rectangle and the part's geometry are both in the parent's coordinates, so
      // they can be compared directly.
      const QRect inside = part->parentWidget()->contentsRect();
      EXPECT_TRUE(inside.contains(part->geometry()))
          << part->geometry().y() << " in " << inside.y() << ".." << inside.bottom();
    }
  }
  for (const QPushButton* button : {colors->okButton, colors->cancelButton}) {
    EXPECT_GT(button->y(), colors->darkGroup->geometry().bottom());
    EXPECT_TRUE(colors->rect().contains(button->geometry()));
  }
}

}  // namespace
}  // namespace kesh

namespace kesh {
namespace {

using namespace window_test;

// The checks of View > Colour codes: Auto, then the reading in use.
std::string colourCodeChecks(const MainWindow& window) {
  // The result is "auto" or a dash, then the name of each checked reading, as in "auto ansi". Two
  // readings checked at once would both appear, so comparing the text also proves that just one is
  // checked.
  std::string checks = window.autoDialectAction->isChecked() ? "auto" : "-";
  for (const Dialect dialect : kAllDialects)
    if (window.dialectActions[static_cast<std::size_t>(dialect)]->isChecked()) {
      checks += ' ';
      checks += dialectName(dialect);
    }
  return checks;
}

TEST(ColourCodes, TheMenuFollowsTheLogAndAChoiceHoldsForTheRun) {
  const TempLog kesh(timedLog(3));
  const TempLog terminal("\x1b[1;32mgreen\x1b[0m\r\nplain\r\n");
  Window w(kesh.path());
  EXPECT_EQ(w.window.autoDialectAction->text().remove('&'), "Auto");
  // The menu's word differs from the reading's own name, which is ansi in the checks and on the
  // command line.
  EXPECT_EQ(w.window.dialectActions[1]->text(), "Terminal");
  EXPECT_EQ(colourCodeChecks(w.window), "auto kesh");
  w.dialogs.fileToOpen = terminal.path();
  w.window.runCommand(w.window.openAction);
  EXPECT_EQ(colourCodeChecks(w.window), "auto ansi");

  // Forced: this log and every one opened after it, until Auto.
  w.window.dialectActions[0]->trigger();
  EXPECT_EQ(w.window.document().dialect(), Dialect::kKesh);
  EXPECT_EQ(colourCodeChecks(w.window), "- kesh");
  w.dialogs.fileToOpen = kesh.path();
  w.window.runCommand(w.window.openAction);
  w.window.dialectActions[1]->trigger();
  EXPECT_EQ(w.window.document().dialect(), Dialect::kAnsi);
  w.dialogs.fileToOpen = terminal.path();
  w.window.runCommand(w.window.openAction);
  // This log reads as kesh under Auto, so ansi after opening it can come from nothing but the
  // forced choice.
  w.dialogs.fileToOpen = kesh.path();
  w.window.runCommand(w.window.openAction);
  EXPECT_EQ(w.window.document().dialect(), Dialect::kAnsi);
  EXPECT_EQ(colourCodeChecks(w.window), "- ansi");
  // A log big enough to be opened on the worker keeps the choice too.
  w.window.setLongWorkBytes(1);
  w.window.runCommand(w.window.openAction);
  ASSERT_TRUE(waitForWork(w.window));
  EXPECT_EQ(w.window.document().dialect(), Dialect::kAnsi);
  EXPECT_EQ(colourCodeChecks(w.window), "- ansi");
  // 8 shifted up 20 bits is 8388608 bytes, or 8 MiB, which makes the log small again for the steps
  // that follow.
  w.window.setLongWorkBytes(std::int64_t{8} << 20);
  w.window.autoDialectAction->trigger();
  EXPECT_EQ(colourCodeChecks(w.window), "auto kesh");
  w.window.close();
  // The first letter is left out of the search so that it finds the word with a capital or a small
  // d.
  EXPECT_EQ(settingsText().find("ialect"), std::string::npos);  // not a setting
}

std::string timesFromChecked(const MainWindow& window) {
  // Two checked entries would run together, as in "MarksNone", and so fail the comparison.
  std::string checked;
  for (const QAction* action : window.timesFromActions)
    if (action->isChecked()) checked += action->text().remove('&').toStdString();
  return checked;
}

// A log without marks takes its times from its stamps; View > Times from
// changes that for the log shown and every one after, and is kept.
TEST(TimesFrom, StampsTimeALogWithoutMarksAndTheChoiceIsKept) {
  const TempLog stamped("[10:49:13] one\r\n[10:49:15] two\r\nplain\r\n[10:50:13] three\r\n");
  {
    Window w(stamped.path());
    EXPECT_EQ(timesFromChecked(w.window), "Marks");
    // From 10:49:13 to 10:50:13 is 60 seconds, and the line without a stamp does not break the
    // count. The start is taken from midnight: 38953 seconds, or 38953000 milliseconds.
    EXPECT_EQ(w.window.document().totalTimeMs(), 60'000);
    EXPECT_EQ(w.window.document().startTimeMs(), ((10 * 60 + 49) * 60 + 13) * 1000);
    EXPECT_TRUE(w.window.playbackAction->isEnabled());
    EXPECT_TRUE(w.window.goToTimeAction->isEnabled());
    w.window.timesFromActions[2]->trigger();
    // The open log gets its times anew, which may still be under way when trigger returns, so the
    // test waits before it looks.
    ASSERT_TRUE(waitForWork(w.window));
    EXPECT_EQ(timesFromChecked(w.window), "None");
    EXPECT_EQ(w.window.document().totalTimeMs(), 0);
    // Without times there is nothing to replay and no time to go to, so both commands are off.
    EXPECT_FALSE(w.window.playbackAction->isEnabled());
    EXPECT_FALSE(w.window.goToTimeAction->isEnabled());
    w.window.close();
  }
  EXPECT_NE(settingsText().find("TimesFrom=none"), std::string::npos);
  // False keeps the file the first window left, so None has to hold for the log opened at
  // start-up.
  Window again(stamped.path(), false);
  EXPECT_EQ(timesFromChecked(again.window), "None");
  EXPECT_EQ(again.window.document().totalTimeMs(), 0);
  // A log big enough to be opened on the worker keeps the choice too.
  again.window.setLongWorkBytes(1);
  again.dialogs.fileToOpen = stamped.path();
  again.window.runCommand(again.window.openAction);
  ASSERT_TRUE(waitForWork(again.window));
  EXPECT_EQ(again.window.document().totalTimeMs(), 0);
  again.window.setLongWorkBytes(std::int64_t{8} << 20);
  again.window.timesFromActions[1]->trigger();
  ASSERT_TRUE(waitForWork(again.window));
  EXPECT_EQ(again.window.document().totalTimeMs(), 60'000);
  EXPECT_TRUE(again.window.playbackAction->isEnabled());
  again.window.close();
  EXPECT_NE(settingsText().find("TimesFrom=stamps"), std::string::npos);
}

TEST(ColourCodes, TheCommandLineForcesTheReading) {
  struct Case {
    std::vector<const char*> argv;
    std::optional<Dialect> dialect;
    std::string bad;
  };
  // The value may follow as its own argument or after an equals sign, in either case of letters,
  // and the last one given wins. Both auto and a bad value leave the dialect empty; badDialect
  // tells them apart, with "(none)" for a missing value. The menu's word terminal is not accepted,
  // and the log's name is found in each case.
  const std::vector<Case> cases = {
      {{"keshlog", "--dialect", "ansi", "a.log"}, Dialect::kAnsi, ""},
      {{"keshlog", "--dialect=KESH", "a.log"}, Dialect::kKesh, ""},
      {{"keshlog", "--dialect", "ansi", "--dialect=auto", "a.log"}, std::nullopt, ""},
      {{"keshlog", "--dialect", "klingon", "a.log"}, std::nullopt, "klingon"},
      {{"keshlog", "--dialect=terminal", "a.log"}, std::nullopt, "terminal"},
      {{"keshlog", "a.log", "--dialect"}, std::nullopt, "(none)"},
  };
  for (const Case& c : cases) {
    const CommandLine line =
        readCommandLine(static_cast<int>(c.argv.size()), c.argv.data());
    // The failure message shows the third argument, so a new case needs at least three.
    EXPECT_EQ(line.dialect, c.dialect) << c.argv[2];
    EXPECT_EQ(line.badDialect, c.bad);
    EXPECT_EQ(line.log, "a.log");
  }
  EXPECT_NE(usageText().find("--dialect auto|kesh|ansi"), std::string::npos);

  // As keshlog starts: forced before the log loads.
  const TempLog kesh(timedLog(2));
  Window w;
  w.window.forceDialect(Dialect::kAnsi);
  w.dialogs.fileToOpen = kesh.path();
  w.window.runCommand(w.window.openAction);
  EXPECT_EQ(w.window.document().dialect(), Dialect::kAnsi);
  EXPECT_EQ(colourCodeChecks(w.window), "- ansi");
}

TEST(ColourCodes, SaveAsWritesThePageInColoursAsTheCliDoes) {
  const TempLog log("\x1b[44mblue\x1b[0m <&>\r\n\x1b[1;31mred\r\n");
  Window w(log.path());
  const fs::path page =
      fs::temp_directory_path() / ("kesh-colours-" + std::to_string(::getpid()));
  // The name is given without an ending and the command adds .htm, which is why the file looked
  // for below is not page itself.
  w.dialogs.fileToSave = QString::fromStdString(page.string());
  w.dialogs.saveType = SaveFileType::kColourPage;
  w.window.runCommand(w.window.saveAsAction);
  EXPECT_EQ(w.dialogs.questions, 0);  // no question meant for the fight page
  const fs::path written = page.string() + ".htm";
  const std::string cliPage = page.string() + "-cli.htm";
  const std::string command = std::string(KESHLOG_CLI) + " html --colours " +
                              log.path().toStdString() + " " + cliPage;
  // The comparison needs the tool's page, so a failed run has to end the test here.
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(fileText(QString::fromStdString(written.string())),
            fileText(QString::fromStdString(cliPage)));
  // Two empty or uncoloured pages would be equal as well, so a coloured span is looked for
  // separately.
  EXPECT_NE(fileText(QString::fromStdString(cliPage)).find("<span class=\"c1\">blue</span>"),
            std::string::npos);
  // Saving the page leaves the log as the open document, so the title must not take over the
  // page's name.
  EXPECT_FALSE(w.window.applicationTitle().endsWith(".htm"));  // an export
  fs::remove(written);
  fs::remove(cliPage);
}

}  // namespace
}  // namespace kesh
