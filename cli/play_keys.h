// The keys of keshlog-cli play on a terminal: Space pauses and goes on, + and
// - change the speed, Right (or Tab) ends the wait in progress, q stops.
#pragma once

#include <signal.h>
#include <termios.h>

#include <atomic>
#include <thread>

#include "playback/playback_worker.h"

namespace kesh {

// The speeds + and - step through, in percent of the pace played.
inline constexpr std::int32_t kPlaySpeeds[] = {25, 50, 100, 200, 400, 800, 1600};

// Moves speedPercent steps along kPlaySpeeds (a speed between two steps
// goes to the nearer one in that direction).
std::int32_t steppedSpeed(std::int32_t speedPercent, int steps);

// While it lives and standard input is a terminal, the terminal reads keys
// one at a time without echoing them, and a thread turns them into changes
// of control (q sets stop). The terminal's own mode comes back when it goes,
// however the replay ended, and while the replay is suspended (Ctrl+Z): it
// reads keys again when the replay continues in the foreground. With
// standard input not a terminal it does nothing at all.
class PlayKeys {
 public:
  PlayKeys(PlaybackControl& control, std::atomic<bool>& stop);
  ~PlayKeys();
  PlayKeys(const PlayKeys&) = delete;
  PlayKeys& operator=(const PlayKeys&) = delete;

  bool active() const { return active_; }
  // Whether the replay ended because q was pressed.
  bool quit() const { return quit_; }

 private:
  void read();
  void act(const char* keys, std::size_t count);

  PlaybackControl& control_;
  std::atomic<bool>& stop_;
  bool active_ = false;
  termios saved_{};
  struct sigaction oldStop_ {};
  struct sigaction oldContinue_ {};
  std::atomic<bool> done_{false};
  std::atomic<bool> quit_{false};
  std::thread reader_;
};

}  // namespace kesh
