// How long stopPlayback takes in the window while the worker waits out a
// long mark: kesh_playback_stop_bench [RUNS] (offscreen platform).
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "app/main_window.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  // A settings file of its own: the benchmark's window must not move the user's.
  const auto config = std::filesystem::temp_directory_path() / "kesh-bench-config";
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.string()));
  QApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  const auto log = std::filesystem::temp_directory_path() / "kesh-stop-bench.log";
  {
    std::ofstream out(log, std::ios::binary);
    for (int i = 0; i < 200; ++i) out << "\x1bp:600000mline " << i << "\r\n";
  }
  kesh::MainWindow window(QString::fromStdString(log.string()), QString());
  window.show();
  std::mt19937 random(1);
  double worst = 0, total = 0;
  for (int run = 0; run < runs; ++run) {
    QTest::keyClick(&window, Qt::Key_F9);
    QTest::qWait(60 + static_cast<int>(random() % 50));  // somewhere inside a 50 ms slice
    QElapsedTimer timer;
    timer.start();
    window.stopPlayback();
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    worst = std::max(worst, ms);
    total += ms;
  }
  std::printf("StopPlayback during a wait: mean %.1f ms, worst %.1f ms over %d runs\n",
              total / runs, worst, runs);
  std::filesystem::remove(log);
  return 0;
}
