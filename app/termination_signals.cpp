#include "app/termination_signals.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QWidget>
#include <array>
#include <cerrno>
#include <csignal>

namespace kesh {

namespace {

int terminationPipe[2] = {-1, -1};
constexpr std::array kTerminationSignals = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

void onTermination(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(terminationPipe[1], &byte, 1);
  errno = saved;
}

void handleTerminationSignals(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : kTerminationSignals) sigaction(signal, &action, nullptr);
}

}  // namespace

void closeOnTerminationSignals(QWidget* window) {
  std::signal(SIGXFSZ, SIG_IGN);
  // The handler only writes a byte; the window's thread reads it and closes
  // the window. Neither end blocks: signals that come faster than they are
  // read are one close all the same.
  if (terminationPipe[0] < 0 &&
      ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0,
                   terminationPipe) != 0)
    return;
  auto* notifier = new QSocketNotifier(terminationPipe[0], QSocketNotifier::Read, window);
  QObject::connect(notifier, &QSocketNotifier::activated, window, [window] {
    char bytes[64];
    while (::read(terminationPipe[0], bytes, sizeof bytes) > 0) {
    }
    window->close();
  });
  QObject::connect(notifier, &QObject::destroyed,
                   [] { handleTerminationSignals(SIG_DFL); });
  handleTerminationSignals(onTermination);
}

}  // namespace kesh
