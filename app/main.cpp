// keshlog: the viewer's window. The first argument names a log to open.
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/form_main.h"

namespace {

int signalPipe[2] = {-1, -1};

void OnTerminate(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(signalPipe[1], &byte, 1);
}

// A desktop session ending (or `kill`) closes the window the ordinary way,
// through the close sequence, instead of killing the program mid-write.
void CloseOnTerminate(QWidget* window) {
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, window);
  QObject::connect(notifier, &QSocketNotifier::activated, window, [window] {
    char byte = 0;
    [[maybe_unused]] const ssize_t ignored = ::read(signalPipe[0], &byte, 1);
    window->close();
  });
  struct sigaction action {};
  action.sa_handler = OnTerminate;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

bool HasDisplay(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "-platform") == 0) return true;
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0')
      return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (!HasDisplay(argc, argv)) {
    std::fprintf(stderr,
                 "keshlog: no display to open the window on; run it under a desktop, "
                 "with xvfb-run, or use keshlog-cli for a summary of the log\n");
    return 1;
  }
  QApplication app(argc, argv);
  // Qt has taken its own options (-platform ...); the first argument left
  // names the log, and any further ones are ignored.
  const QStringList arguments = QApplication::arguments();
  const QString log = arguments.size() > 1 ? arguments.at(1) : QString();
  kesh::TFormMain window(log, QApplication::applicationDirPath());
  CloseOnTerminate(&window);
  window.show();
  return QApplication::exec();
}
