// Following a large log while a client appends to it:
//   kesh_follow_bench LOG [RUNS]
// A copy of LOG is opened in the window with Follow on (offscreen platform
// unless QT_QPA_PLATFORM says otherwise). Then
//  1. 1 MB of lines is appended at once, RUNS times: the time from the write
//     to the window showing the new last line;
//  2. one line is appended every millisecond for five seconds: the CPU time
//     the window's process spends on it, as a share of one core (the
//     writer's own thread not counted).
#include <sys/resource.h>
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/main_window.h"

namespace {

namespace fs = std::filesystem;

double cpuSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double processCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// About a megabyte of whole lines from the start of the log.
std::string megabyteOfLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(1 << 20, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  const std::size_t end = bytes.rfind('\n');
  bytes.resize(end == std::string::npos ? bytes.size() : end + 1);
  return bytes;
}

void appendTo(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: kesh_follow_bench LOG [RUNS]\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  const auto config = fs::temp_directory_path() / "kesh-bench-config";
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.string()));
  QApplication app(argc, argv);
  const std::string source = argv[1];
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
  const fs::path copy = fs::temp_directory_path() / "kesh-follow-bench.log";
  fs::copy_file(source, copy, fs::copy_options::overwrite_existing);
  const std::string path = copy.string();

  kesh::MainWindow window(QString::fromStdString(path),
                          QApplication::applicationDirPath());
  window.setFollowOnOpen(true);
  window.show();
  if (!window.document().following()) {
    std::fprintf(stderr, "the log is not followed\n");
    return 1;
  }
  std::printf("following %s: %zu lines\n", source.c_str(), window.document().lineCount());

  const std::string megabyte = megabyteOfLines(source);
  const auto newLines =
      static_cast<std::size_t>(std::count(megabyte.begin(), megabyte.end(), '\n'));
  std::vector<double> ms;
  for (int run = 0; run < runs; ++run) {
    // A quiet spell first, as between two bursts of a game.
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < 200)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const std::size_t before = window.document().lineCount();
    QElapsedTimer timer;
    timer.start();
    appendTo(path, megabyte);
    // Until every line of it shows (the first may complete an open one).
    while (window.document().lineCount() + 1 < before + newLines)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    const bool atEnd =
        window.verticalScrollBar->value() == window.verticalScrollBar->maximum();
    std::printf("run %d: %zu bytes, %zu lines appended, shown after %.2f ms%s\n", run + 1,
                megabyte.size(), window.document().lineCount() - before, ms.back(),
                atEnd ? "" : " (view not at the end!)");
  }
  std::sort(ms.begin(), ms.end());
  std::printf("1 MB appended: median %.2f ms, worst %.2f ms\n", ms[ms.size() / 2],
              ms.back());

  // One line a millisecond for five seconds.
  constexpr int kLines = 5000;
  std::atomic<bool> done{false};
  double writerCpu = 0;
  const double cpuBefore = processCpuSeconds();
  const double windowCpuBefore = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  const std::size_t linesBefore = window.document().lineCount();
  QElapsedTimer wall;
  wall.start();
  std::thread writer([&] {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < kLines; ++i) {
      out << "\x1bp:1m\x1b[1;32mYou hit the orc. [" << i << "]\r\n";
      out.flush();
      next += std::chrono::milliseconds(1);
      std::this_thread::sleep_until(next);
    }
    writerCpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    done = true;
  });
  while (!done || window.document().lineCount() < linesBefore + kLines)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  const double seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
  writer.join();
  const double cpu = processCpuSeconds() - cpuBefore - writerCpu;
  const double windowCpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - windowCpuBefore;
  std::printf("the window's thread alone: %.1f %% of one core (%.0f ms CPU)\n",
              100.0 * windowCpu / seconds, windowCpu * 1000);
  std::printf("%d one-line appends in %.2f s: %.1f %% of one core (%.0f ms CPU)\n",
              kLines, seconds, 100.0 * cpu / seconds, cpu * 1000);
  fs::remove(copy);
  return 0;
}
