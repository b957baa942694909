// Following a large log while a client appends to it:
//   kesh_follow_bench LOG [RUNS]
//   kesh_follow_bench --burst LOG
// A copy of LOG is opened in the window with Follow on (offscreen platform
// unless QT_QPA_PLATFORM says otherwise). Then
//  1. 1 MB of lines is appended at once, RUNS times: the time from the write
//     to the window showing the new last line;
//  2. one line is appended every millisecond for five seconds: the CPU time
//     the window's process spends on it, as a share of one core (the
//     writer's own thread not counted).
// With --burst, the whole of LOG is appended at once to a followed log of
// a few lines: the time until the window shows its last line, the longest
// stall of the window's event loop meanwhile (the largest gap between the
// ticks of a 10 ms timer) and the peak resident memory as a share of LOG's
// size.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTimer>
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

double residentMegabytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return 0;
}

double peakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Appends the whole of source to path in the kernel, so that the bench's
// own memory does not count.
bool appendFile(const std::string& source, const std::string& path) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  bool ok = in >= 0 && out >= 0 && ::lseek(out, 0, SEEK_END) >= 0;
  for (ssize_t sent = 1; ok && sent > 0;) {
    sent = ::sendfile(out, in, nullptr, std::size_t{1} << 30);
    ok = sent >= 0;
  }
  if (in >= 0) ::close(in);
  if (out >= 0) ::close(out);
  return ok;
}

int burst(const std::string& source) {
  const fs::path copy = fs::temp_directory_path() / "kesh-follow-burst.log";
  std::ofstream(copy, std::ios::binary | std::ios::trunc)
      << "Start logging: 14.12.2026 10:00:00\r\nfirst line\r\n";
  const std::string path = copy.string();
  const auto bytes = static_cast<double>(fs::file_size(source));
  int status = 0;
  {
    kesh::MainWindow window(QString::fromStdString(path),
                            QApplication::applicationDirPath());
    window.resize(1000, 700);
    window.setFollowOnOpen(true);
    window.show();
    if (!window.document().following()) {
      std::fprintf(stderr, "the log is not followed\n");
      return 1;
    }
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const double before = residentMegabytes();
    QTimer ticks;
    ticks.setInterval(10);
    QElapsedTimer sinceTick;
    qint64 longest = 0;
    QObject::connect(&ticks, &QTimer::timeout,
                     [&] { longest = std::max(longest, sinceTick.restart()); });
    QElapsedTimer timer;
    timer.start();
    if (!appendFile(source, path)) {
      std::fprintf(stderr, "cannot append %s\n", source.c_str());
      return 1;
    }
    const double writeMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    sinceTick.start();
    ticks.start();
    const auto target = static_cast<std::int64_t>(fs::file_size(copy));
    while (window.document().totalBytes() < target)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    longest = std::max(longest, sinceTick.elapsed());
    const double peak = peakMegabytes();
    std::printf("appended %.0f MB (written in %.0f ms), %zu lines\n", bytes / 1e6,
                writeMs, window.document().lineCount());
    std::printf("shown after %.0f ms; longest stall %lld ms\n", ms,
                static_cast<long long>(longest));
    std::printf(
        "resident before %.0f MB, peak %.0f MB: peak / log %.2f, "
        "(peak - before) / log %.2f\n",
        before, peak, peak * 1048576.0 / bytes, (peak - before) * 1048576.0 / bytes);
    if (!window.document().following()) status = 1;
  }
  fs::remove(copy);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: kesh_follow_bench LOG [RUNS] | --burst LOG\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  const auto config = fs::temp_directory_path() / "kesh-bench-config";
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.string()));
  QApplication app(argc, argv);
  if (std::string(argv[1]) == "--burst" && argc > 2) return burst(argv[2]);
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
