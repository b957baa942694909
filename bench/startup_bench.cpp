// Time from the start of the program to the first paint of the window with a
// log given on the command line: kesh_startup_bench LOG [RUNS]
// (offscreen platform unless QT_QPA_PLATFORM says otherwise; the settings
// file is $KESH_BENCH_CONFIG/kesh/kesh.ini when that is set).
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "app/main_window.h"

int main(int argc, char** argv) {
  QElapsedTimer sinceStart;
  sinceStart.start();
  if (argc < 2) {
    std::fprintf(stderr, "usage: kesh_startup_bench LOG [RUNS]\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  // A settings file of its own: the benchmark's window must not move the user's.
  // KESH_BENCH_CONFIG names another folder, to time a settings file given.
  const char* given = std::getenv("KESH_BENCH_CONFIG");
  const auto config = given != nullptr && *given != '\0'
                          ? std::filesystem::path(given)
                          : std::filesystem::temp_directory_path() / "kesh-bench-config";
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.string()));
  QApplication app(argc, argv);
  const QString log = QString::fromLocal8Bit(argv[1]);
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
  std::vector<double> ms;
  for (int run = 0; run < runs; ++run) {
    QElapsedTimer timer;
    timer.start();
    // show() runs prepareToShow: the log is loaded, the pane sized and painted.
    kesh::MainWindow window(log, QApplication::applicationDirPath());
    window.show();
    const double shown = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    ms.push_back(run == 0 ? static_cast<double>(sinceStart.nsecsElapsed()) / 1e6 : shown);
    std::printf("run %d: %.1f ms to the first paint%s (%s)\n", run + 1, ms.back(),
                run == 0 ? " from the start of the program" : "",
                window.statusLineText().toLocal8Bit().constData());
  }
  return 0;
}
