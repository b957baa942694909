// How far a replay in the window lags behind the marks it replays:
// kesh_playback_drift_bench [SECONDS] (offscreen platform). The log holds
// marks of mixed length, SECONDS in all (30 by default) below the lines the
// window shows at once, which the playback does not wait for; the figure is
// the time from F9 to the end of the playback, against that sum.
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/form_main.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  // A settings file of its own: the benchmark's window must not move the user's.
  const auto config = std::filesystem::temp_directory_path() / "kesh-bench-config";
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.string()));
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
  kesh::TFormMain window(QString::fromStdString(log.string()), QString());
  window.show();
  QTest::qWait(200);  // the window settles before the clock starts
  if (window.VisibleRows() > kShownAtOnce) {
    std::fprintf(stderr, "the window shows more than %d rows\n", kShownAtOnce);
    return 1;
  }
  QElapsedTimer timer;
  timer.start();
  QTest::keyClick(&window, Qt::Key_F9);
  while (window.View().PlaybackActive) QTest::qWait(1);
  const double took = static_cast<double>(timer.nsecsElapsed()) / 1e9;
  const double marks = static_cast<double>(totalMs) / 1000;
  std::printf("Playback of %d lines, %.3f s of marks: %.3f s, drift %.2f %%\n", lines,
              marks, took, (took - marks) / marks * 100);
  std::filesystem::remove(log);
  return 0;
}
