#include "cli/play_keys.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

namespace kesh {

namespace {

// How often the reader looks whether the replay has ended.
constexpr int kPollMs = 50;

// The two modes of the terminal, for the handlers of Ctrl+Z and of going
// on; set before the handlers are, while the keys are read.
termios gOwnMode{};
termios gKeysMode{};

// The keys are read again only in the foreground: setting the mode from
// the background (after bg) would stop the replay once more. A terminal
// that is not the controlling one has no foreground to ask about.
void takeTheKeys() {
  const pid_t foreground = ::tcgetpgrp(STDIN_FILENO);
  if (foreground == -1 || foreground == ::getpgrp())
    ::tcsetattr(STDIN_FILENO, TCSANOW, &gKeysMode);
}

// Ctrl+Z: the terminal's own mode back, then stopped as by default; the
// keys' mode again when the replay goes on.
void onSuspend(int) {
  const int savedErrno = errno;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &gOwnMode);
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  struct sigaction mine {};
  ::sigaction(SIGTSTP, &stop, &mine);
  sigset_t suspend;
  sigemptyset(&suspend);
  sigaddset(&suspend, SIGTSTP);
  ::pthread_sigmask(SIG_UNBLOCK, &suspend, nullptr);
  ::raise(SIGTSTP);  // stops here until fg or bg
  ::sigaction(SIGTSTP, &mine, nullptr);
  takeTheKeys();
  errno = savedErrno;
}

// Going on after any stop (SIGSTOP included).
void onContinue(int) {
  const int savedErrno = errno;
  takeTheKeys();
  errno = savedErrno;
}

}  // namespace

std::int32_t steppedSpeed(std::int32_t speedPercent, int steps) {
  const auto* begin = std::begin(kPlaySpeeds);
  const auto* end = std::end(kPlaySpeeds);
  std::ptrdiff_t at = std::lower_bound(begin, end, speedPercent) - begin;
  if (steps != 0 && (at == end - begin || *(begin + at) != speedPercent)) {
    // Between two steps: the first step up is the higher one, down the lower.
    if (steps > 0) {
      steps -= 1;
    } else {
      at -= 1;
      steps += 1;
    }
  }
  at = std::clamp<std::ptrdiff_t>(at + steps, 0, (end - begin) - 1);
  return *(begin + at);
}

PlayKeys::PlayKeys(PlaybackControl& control, std::atomic<bool>& stop)
    : control_(control), stop_(stop) {
  if (::isatty(STDIN_FILENO) == 0 || ::tcgetattr(STDIN_FILENO, &saved_) != 0) return;
  termios raw = saved_;
  // One key at a time, not echoed; Ctrl+C still interrupts.
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return;
  gOwnMode = saved_;
  gKeysMode = raw;
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  action.sa_handler = onSuspend;
  ::sigaction(SIGTSTP, &action, &oldStop_);
  action.sa_handler = onContinue;
  ::sigaction(SIGCONT, &action, &oldContinue_);
  active_ = true;
  reader_ = std::thread([this] { read(); });
}

PlayKeys::~PlayKeys() {
  if (!active_) return;
  done_ = true;
  reader_.join();
  ::sigaction(SIGTSTP, &oldStop_, nullptr);
  ::sigaction(SIGCONT, &oldContinue_, nullptr);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
}

void PlayKeys::read() {
  char keys[64];
  while (!done_.load()) {
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (::poll(&in, 1, kPollMs) <= 0 || (in.revents & POLLIN) == 0) continue;
    const ssize_t got = ::read(STDIN_FILENO, keys, sizeof keys);
    if (got <= 0) return;  // the terminal has gone
    act(keys, static_cast<std::size_t>(got));
  }
}

void PlayKeys::act(const char* keys, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    switch (keys[i]) {
      case ' ':
        control_.paused = !control_.paused;
        break;
      case '+':
      case '=':
        control_.speedPercent = steppedSpeed(control_.speedPercent, 1);
        break;
      case '-':
        control_.speedPercent = steppedSpeed(control_.speedPercent, -1);
        break;
      case '\t':
        ++control_.skips;
        break;
      case '\x1b':
        // Right arrow: ESC [ C (or ESC O C in application mode).
        if (i + 2 < count && (keys[i + 1] == '[' || keys[i + 1] == 'O') &&
            keys[i + 2] == 'C') {
          ++control_.skips;
          i += 2;
        }
        break;
      case 'q':
      case 'Q':
        quit_ = true;
        stop_ = true;
        break;
      default:
        break;
    }
  }
  control_.changed();
}

}  // namespace kesh
