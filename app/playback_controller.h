// A replay of the log in view: the worker that reveals its lines at the
// pace of their RMA marks, reading them under a lease of its own, and the
// pacing the viewer changes while it runs (pause, speed, longest wait, the
// wait skipped). What the worker asks for comes back on the window's thread
// as signals, in the order it asked; the window shows it.
#pragma once

#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "playback/playback_worker.h"

namespace kesh {

class LogSession;

class PlaybackController : public QObject {
  Q_OBJECT

 public:
  // Stops itself (with its last requests performed) before session's log
  // changes.
  explicit PlaybackController(LogSession& session, QObject* parent = nullptr);
  // Ends a worker that still runs, without performing what it asked for.
  ~PlaybackController() override;

  // How the worker is started and waits; tests replace them (a starter
  // that fails, shorter sleeps).
  void setThreadStarter(ThreadStarter starter) { threadStarter_ = std::move(starter); }
  void setTiming(PlaybackTiming timing) { timing_ = std::move(timing); }

  // Starts a replay. The worker's thread starts first; ready then runs here
  // and returns the 0-based line the replay starts at (the first one hidden),
  // and only then does the worker begin. False, with ready not run, when no
  // thread could be started. Call only while none runs.
  bool start(const std::function<std::int32_t()>& ready);
  // Asks the worker to stop and waits for it; what it asked for until then
  // is performed before this returns (the last of it is finished()).
  void interrupt();
  bool running() const { return worker_.joinable(); }

  // The pace, read by the worker between slices of its waits.
  bool paused() const { return control_.paused; }
  void setPaused(bool paused);
  std::int32_t speedPercent() const { return control_.speedPercent; }
  void setSpeedPercent(std::int32_t percent);
  // One step faster (steps > 0) or slower along kPlaybackSpeeds, as far as
  // the list goes; false when the speed stays as it was.
  bool stepSpeed(int steps);
  std::int64_t longestWaitMs() const { return control_.longestWaitMs; }
  void setLongestWaitMs(std::int64_t ms);
  // Ends the wait in progress of a running replay at once.
  void skipWait();
  // A running replay goes on from the 0-based line (backwards too), the
  // lines before it shown; the pace and a pause stay as they are.
  void seek(std::int32_t line);

 signals:
  // count lines are revealed; text is the last of them up to its mark.
  void revealed(std::int32_t count, const std::string& text);
  // The wait of the last line revealed is over; text is the whole raw line.
  void lineDone(const std::string& text);
  // The replay has ended with count lines revealed; its thread has ended.
  void finished(std::int32_t count);

 private:
  // The worker's requests, performed in the order it made them.
  void performRequests();

  LogSession& session_;
  PlaybackQueue queue_;
  std::thread worker_;
  std::atomic<bool> stop_{false};
  ThreadStarter threadStarter_ = defaultThreadStarter();
  PlaybackTiming timing_;
  PlaybackControl control_;
};

}  // namespace kesh
