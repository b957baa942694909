// How far a replay in the window lags behind the marks it replays:
// kesh_playback_drift_bench [SECONDS] [PAUSES] (offscreen platform). The log
// holds marks of mixed length, SECONDS in all (30 by default) below the lines
// the window shows at once, which the playback does not wait for; the figure
// is the time from F9 to the end of the playback, less PAUSES pauses of a
// second each (Space, evenly spread), against that sum. A second figure: how
// late a speed change (the key, the settings write and the worker's wake-up)
// reaches the wait in progress.
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/main_window.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  // A settings file of its own: the benchmark's window must not move the user's.
  const auto config = std::filesystem::temp_directory_path() / "kesh-bench-config";
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.string()));
  std::filesystem::remove_all(config);  // the speed a previous run left
  // No wait is cut short.
  std::filesystem::create_directories(config / "kesh");
  std::ofstream(config / "kesh" / "kesh.ini") << "[LogView]\nPlaybackLongestWait=0\n";
  QApplication app(argc, argv);
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
  const auto log = std::filesystem::temp_directory_path() / "kesh-drift-bench.log";
  // Lines that fill the view first: the playback starts below them.
  constexpr int kShownAtOnce = 200;
  const int pattern[] = {1, 5, 20, 40, 75, 120, 250, 480, 900};
  long long totalMs = 0;
  int lines = 0;
  {
    std::ofstream out(log, std::ios::binary);
    for (; lines < kShownAtOnce; ++lines) out << "shown at once " << lines << "\r\n";
    const long long wantedMs = seconds * 1000LL;
    while (totalMs < wantedMs) {
      const long long delay =
          std::min<long long>(pattern[lines % std::size(pattern)], wantedMs - totalMs);
      out << "\x1bp:" << delay << "m\x1b[1;3" << lines % 8 << "mline " << lines << "\r\n";
      totalMs += delay;
      ++lines;
    }
  }
  kesh::MainWindow window(QString::fromStdString(log.string()), QString());
  window.show();
  QTest::qWait(200);  // the window settles before the clock starts
  if (window.visibleRows() > kShownAtOnce) {
    std::fprintf(stderr, "the window shows more than %d rows\n", kShownAtOnce);
    return 1;
  }
  const int pauses = argc > 2 ? std::max(0, std::atoi(argv[2])) : 0;
  QElapsedTimer timer;
  timer.start();
  QTest::keyClick(&window, Qt::Key_F9);
  for (int p = 1; p <= pauses; ++p) {
    const long long at = totalMs * p / (pauses + 1) + (p - 1) * 1000LL;
    while (timer.elapsed() < at) QTest::qWait(1);
    QTest::keyClick(&window, Qt::Key_Space);
    QTest::qWait(1000);
    QTest::keyClick(&window, Qt::Key_Space);
  }
  while (window.view().playbackActive) QTest::qWait(1);
  const double took = static_cast<double>(timer.nsecsElapsed()) / 1e9 - pauses;
  const double marks = static_cast<double>(totalMs) / 1000;
  std::printf(
      "Playback of %d lines, %.3f s of marks, %d pauses of 1 s: %.3f s without "
      "them, drift %.2f %%\n",
      lines, marks, pauses, took, (took - marks) / marks * 100);

  // One wait of 10 s; after 1 s the speed is doubled (+), so 9 s are left at
  // x2: 5.5 s in all.
  {
    std::ofstream out(log, std::ios::binary);
    for (int n = 0; n < kShownAtOnce; ++n) out << "shown at once " << n << "\r\n";
    out << "\x1bp:10000mthe long wait\r\n";
  }
  kesh::MainWindow second(QString::fromStdString(log.string()), QString());
  second.show();
  QTest::qWait(200);
  timer.restart();
  QTest::keyClick(&second, Qt::Key_F9);
  while (timer.elapsed() < 1000) QTest::qWait(1);
  const double pressed = static_cast<double>(timer.nsecsElapsed()) / 1e9;
  QTest::keyClick(&second, Qt::Key_Plus);
  while (second.view().playbackActive) QTest::qWait(1);
  const double expected = pressed + (10 - pressed) / 2;
  const double late = static_cast<double>(timer.nsecsElapsed()) / 1e9 - expected;
  std::printf(
      "Twice as fast during a 10 s wait: the wait ends %.1f ms from when it should\n",
      late * 1000);
  std::filesystem::remove(log);
  return 0;
}
