#include "cli/play_keys.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>

namespace kesh {

namespace {

// How often the reader looks whether the replay has ended.
constexpr int kPollMs = 50;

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
  active_ = true;
  reader_ = std::thread([this] { read(); });
}

PlayKeys::~PlayKeys() {
  if (!active_) return;
  done_ = true;
  reader_.join();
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
