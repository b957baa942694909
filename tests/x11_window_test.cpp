// The main window on a real X server with a window manager: what only a
// real display shows (a resize by the window manager, a maximize, real
// pointer events from the server). scripts/test starts Xvfb and openbox when
// there is no display; without one these tests are skipped.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <string>

#include "app/main_window.h"
#include "app/user_dialogs.h"
#include "support/window_fixture.h"
#include "view/console_view.h"

namespace kesh {
namespace {

using namespace window_test;

bool onX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// A log whose every line is bright text from the first column on, so that a
// painted pane is far from black.
std::string brightLog(int lines) {
  std::string log;
  for (int i = 1; i <= lines; ++i)
    log += "\x1b[1;37m" + std::string(150, '#') + " line " + std::to_string(i) + "\r\n";
  return log;
}

QWidget* paneOf(MainWindow& window) {
  return reinterpret_cast<QWidget*>(window.consoleView());
}

// The share of the pane, as the X server shows it, that is not black.
double litShare(MainWindow& window) {
  QWidget* pane = paneOf(window);
  const QPoint corner = pane->mapToGlobal(QPoint(0, 0));
  const QImage shot =
      window.screen()
          ->grabWindow(0, corner.x(), corner.y(), pane->width(), pane->height())
          .toImage();
  if (shot.isNull()) return 0;
  int lit = 0, all = 0;
  for (int y = 0; y < shot.height(); y += 2)
    for (int x = 0; x < shot.width(); x += 2, ++all)
      if ((shot.pixel(x, y) & 0xFFFFFF) != 0) ++lit;
  return all == 0 ? 0 : static_cast<double>(lit) / all;
}

// Waits until the window manager has given the pane a new size.
bool paneResized(MainWindow& window, QSize before) {
  return QTest::qWaitFor([&] { return paneOf(window)->size() != before; }, 5000);
}

struct ShownWindow : Window {
  explicit ShownWindow(const QString& log) : Window(log) {
    window.activateWindow();
    exposed = QTest::qWaitForWindowExposed(&window, 5000);
    QTest::qWait(200);  // the window manager's own placing
  }
  bool exposed = false;
};

#define REQUIRE_X11() \
  if (!onX11()) GTEST_SKIP() << "no X server: run scripts/test"

TEST(RealDisplay, ThePaneIsPaintedAfterResizeMaximizeAndANewFont) {
  REQUIRE_X11();
  const TempLog log(brightLog(200));
  ShownWindow w(log.path());
  ASSERT_TRUE(w.exposed);
  ASSERT_GT(litShare(w.window), 0.2);

  QSize before = paneOf(w.window)->size();
  w.window.resize(w.window.width() + 150, w.window.height() + 120);
  ASSERT_TRUE(paneResized(w.window, before));
  QTest::qWait(300);
  EXPECT_GT(litShare(w.window), 0.2) << "after growing";

  before = paneOf(w.window)->size();
  w.window.showMaximized();
  ASSERT_TRUE(paneResized(w.window, before));
  QTest::qWait(300);
  EXPECT_GT(litShare(w.window), 0.2) << "after maximizing";

  before = paneOf(w.window)->size();
  w.window.showNormal();
  ASSERT_TRUE(paneResized(w.window, before));
  QTest::qWait(300);
  EXPECT_GT(litShare(w.window), 0.2) << "after restoring";

  w.dialogs.fontToChoose = QFont(QStringLiteral("DejaVu Sans Mono"), 14);
  w.window.runCommand(w.window.fontAction);
  QTest::qWait(300);
  EXPECT_GT(litShare(w.window), 0.2) << "after a new font";
}

// Real pointer events through the X server, sent by xdotool.
bool xdotool(const QStringList& arguments) {
  const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
  if (tool.isEmpty()) return false;
  QProcess run;
  run.start(tool, arguments);
  return run.waitForFinished(5000) && run.exitCode() == 0;
}

QStringList moveTo(QWidget* widget, QPoint local) {
  const QPoint at = widget->mapToGlobal(local);
  return {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())};
}

TEST(RealDisplay, TheWheelScrollsAndAQuickSecondPressStartsASelection) {
  REQUIRE_X11();
  if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
    GTEST_SKIP() << "xdotool is not installed";
  std::string text;
  for (int i = 1; i <= 300; ++i) text += "line " + std::to_string(1000 + i) + " text\r\n";
  const TempLog log(text);
  ShownWindow w(log.path());
  ASSERT_TRUE(w.exposed);
  QWidget* pane = paneOf(w.window);
  const int ch = w.window.view().charHeight, cw = w.window.view().charWidth;

  ASSERT_TRUE(xdotool(moveTo(pane, QPoint(5 * cw, 5 * ch))));
  ASSERT_TRUE(xdotool({"click", "5"}));  // one notch down
  EXPECT_TRUE(QTest::qWaitFor([&] { return w.window.view().topLine > 1; }, 3000));
  EXPECT_EQ(w.window.view().topLine, 1 + QApplication::wheelScrollLines());
  ASSERT_TRUE(xdotool({"click", "4"}));
  EXPECT_TRUE(QTest::qWaitFor([&] { return w.window.view().topLine == 1; }, 3000));

  // A click, then at once a press dragged over "line 1002": the second
  // press arrives as a double-click.
  QGuiApplication::clipboard()->clear();
  const QPoint from(cw / 2, ch + ch / 2);
  ASSERT_TRUE(xdotool(moveTo(pane, from)));
  ASSERT_TRUE(xdotool({"click", "1", "mousedown", "1"}));
  ASSERT_TRUE(xdotool(moveTo(pane, from + QPoint(9 * cw, 0))));
  ASSERT_TRUE(xdotool({"mouseup", "1"}));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return QGuiApplication::clipboard()->text() == QLatin1String("line 1002"); },
      3000))
      << QGuiApplication::clipboard()->text().toStdString();
  // And the selection a middle click pastes.
  EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Selection).toStdString(),
            "line 1002");
}

// ---- Text and cells: what is drawn where the selection, the marks and the
// copy count it to be, after the Font dialog and a zoom.

// The font the real Font dialog gives back when OK is pressed at once: what
// a user gets who opens Options > Font and changes nothing.
QFont fontDialogOk(QWidget* parent, const QFont& initial) {
  QTimer press;
  QObject::connect(&press, &QTimer::timeout, [] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
      dialog->accept();
  });
  press.start(100);
  return DesktopDialogs().chooseFont(parent, initial).value_or(QFont());
}

// The word "Always" at column 30 k on line k: the far columns are where text
// drawn at its own advances strays from the cells.
constexpr int kWordStep = 30;
std::string farWordLog() {
  std::string log;
  for (int k = 1; k <= 8; ++k) log += std::string(kWordStep * k - 1, ' ') + "Always\r\n";
  return log;
}

// Drags the real pointer across the letters the X server shows on the
// pane's row, from the first inked pixel into the cell after the last one,
// and returns what the selection copied.
QString copyOfShownWord(MainWindow& window, int row) {
  QWidget* pane = paneOf(window);
  const int ch = window.view().charHeight, cw = window.view().charWidth;
  const QPoint corner = pane->mapToGlobal(QPoint(0, row * ch));
  const QImage shot =
      window.screen()->grabWindow(0, corner.x(), corner.y(), pane->width(), ch).toImage();
  int first = -1, last = -1;
  for (int x = 0; x < shot.width(); ++x)
    for (int y = 0; y < shot.height(); ++y)
      if ((shot.pixel(x, y) & 0xFFFFFF) != 0) {
        if (first < 0) first = x;
        last = x;
        break;
      }
  if (first < 0) return QStringLiteral("(nothing shown)");
  QGuiApplication::clipboard()->clear();
  const int y = row * ch + ch / 2;
  if (!xdotool(moveTo(pane, QPoint(first, y))) || !xdotool({"mousedown", "1"}) ||
      !xdotool(moveTo(pane, QPoint(last + cw / 2, y))) || !xdotool({"mouseup", "1"}))
    return QStringLiteral("(xdotool failed)");
  (void)QTest::qWaitFor([] { return !QGuiApplication::clipboard()->text().isEmpty(); },
                        3000);
  return QGuiApplication::clipboard()->text();
}

// The farthest line of farWordLog whose word the pane shows whole.
int farthestWholeWord(MainWindow& window) {
  const int cols = paneOf(window)->width() / window.view().charWidth;
  return std::min(8, (cols - 6) / kWordStep);
}

TEST(RealDisplayCells, AWordAtAFarColumnCopiesAsShownAfterTheFontDialogAndAZoom) {
  REQUIRE_X11();
  if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
    GTEST_SKIP() << "xdotool is not installed";
  const TempLog log(farWordLog());
  ShownWindow w(log.path());
  ASSERT_TRUE(w.exposed);
  const QSize before = paneOf(w.window)->size();
  w.window.resize(1260, 500);
  ASSERT_TRUE(paneResized(w.window, before));

  w.dialogs.fontToChoose = fontDialogOk(&w.window, w.window.currentConsoleFont());
  w.window.runCommand(w.window.fontAction);
  for (int zoom : {0, 1, 3}) {
    for (int step = 0; step < zoom; ++step)
      QTest::keyClick(&w.window, Qt::Key_Plus, Qt::ControlModifier);
    QTest::qWait(300);
    const int line = farthestWholeWord(w.window);
    ASSERT_GE(line, 2) << "zoom " << zoom;
    EXPECT_EQ(copyOfShownWord(w.window, line - 1).toStdString(), "Always")
        << "column " << kWordStep * line << ", "
        << w.window.currentConsoleFont().toString().toStdString();
  }
}

// A window closed while maximized keeps its normal place: started again and
// restored, it is where it was, not a frame's width off.
TEST(RealDisplay, AMaximizedCloseKeepsTheNormalPlace) {
  REQUIRE_X11();
  const TempLog log("one\r\ntwo\r\n");
  QPoint normal;
  {
    ShownWindow w(log.path());
    ASSERT_TRUE(w.exposed);
    w.window.move(300, 200);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return w.window.pos() == QPoint(300, 200); }, 5000));
    normal = w.window.pos();
    w.window.showMaximized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.window.isMaximized(); }, 5000));
    QTest::qWait(200);
    w.window.close();
  }
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Window w(log.path(), false);  // the settings the last one left
    w.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.window.isMaximized(); }, 5000));
    w.window.showNormal();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.window.isMaximized(); }, 5000));
    QTest::qWait(300);
    EXPECT_EQ(w.window.pos(), normal);
    w.window.showMaximized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.window.isMaximized(); }, 5000));
    QTest::qWait(200);
    w.window.close();
  }
}

}  // namespace
}  // namespace kesh
