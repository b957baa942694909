// The work of one mouse move while a selection is dragged over a full
// 200 x 60 view: the move handler plus the repaint it asks for (the changed
// rows of the back buffer presented with the selected cells inverted).
// Run: kesh_selection_bench [LOG] [MOVES] (offscreen platform).
#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "view/console_view.h"

namespace {

void sendMouse(QWidget* target, QEvent::Type type, QPoint at) {
  QMouseEvent event(type, QPointF(at), target->mapToGlobal(QPointF(at)), Qt::LeftButton,
                    type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(target, &event);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  // A settings file of its own: the benchmark's window must not move the user's.
  const auto config = std::filesystem::temp_directory_path() / "kesh-bench-config";
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.string()));
  QApplication app(argc, argv);
  std::filesystem::path log = argc > 1 ? argv[1] : "";
  const int moves = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2000;
  const bool ownLog = log.empty();
  if (ownLog) {
    log = std::filesystem::temp_directory_path() / "kesh-selection-bench.log";
    std::ofstream out(log, std::ios::binary);
    for (int i = 0; i < 500; ++i) {
      out << "\x1b[1;3" << i % 8 << "m";
      for (int k = 0; k < 30; ++k) out << "word" << k << ' ';
      out << "\x1b[0m\r\n";
    }
  }
  kesh::MainWindow window(QString::fromStdString(log.string()), QString());
  window.show();
  QApplication::processEvents();
  // Grow the window until the pane holds 200 x 60 cells.
  for (int step = 0;
       step < 40 && (window.visibleCols() < 200 || window.visibleRows() < 60); ++step) {
    const int wide = std::max(0, 200 - window.visibleCols()) * window.view().charWidth;
    const int high = std::max(0, 60 - window.visibleRows()) * window.view().charHeight;
    window.resize(window.width() + wide + 1, window.height() + high + 1);
    QApplication::processEvents();
  }
  QWidget* pane = window.consoleView();
  const int cw = window.view().charWidth;
  const int ch = window.view().charHeight;
  std::printf("view %d x %d cells, cell %d x %d px\n", window.visibleCols(),
              window.visibleRows(), cw, ch);

  // A drag down and up the view a row a move, then one that jumps between
  // its first and last rows every move (the whole view changes).
  for (const bool jump : {false, true}) {
    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(moves));
    sendMouse(pane, QEvent::MouseButtonPress, QPoint(1, 1));
    for (int m = 0; m < moves; ++m) {
      const int row = jump ? (m % 2) * 59 : (m % 120 < 60 ? m % 60 : 59 - m % 60);
      const QPoint at((m * 7) % 200 * cw + cw / 2, row * ch + ch / 2);
      QElapsedTimer timer;
      timer.start();
      sendMouse(pane, QEvent::MouseMove, at);
      QApplication::processEvents();  // the repaint the move asked for
      times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    sendMouse(pane, QEvent::MouseButtonRelease, QPoint(1, 1));
    std::sort(times.begin(), times.end());
    double total = 0;
    for (const double t : times) total += t;
    std::printf(
        "%s: mean %.3f ms, median %.3f ms, 99%% %.3f ms, worst %.3f ms over %d moves\n",
        jump ? "moves between first and last row" : "moves a row at a time",
        total / moves, times[times.size() / 2], times[times.size() * 99 / 100],
        times.back(), moves);
  }
  if (ownLog) std::filesystem::remove(log);
  return 0;
}
