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
#include <QWindow>
#include <string>

#include "app/main_window.h"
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
}

}  // namespace
}  // namespace kesh
