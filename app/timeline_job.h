// The timeline of the log (document/timeline.h), made on a thread of its
// own that reads the lines under a lease: one pass over their words and one
// search for the fight words, extended as following appends. The window
// shows the last one made and is told when a newer one is ready.
#pragma once

#include <QObject>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#include "document/timeline.h"
#include "search/search_engine.h"

namespace kesh {

class LogSession;

class TimelineJob : public QObject {
  Q_OBJECT

 public:
  // Stops itself before session's log changes; what it made so far is
  // kept, and a start that extends goes on from there.
  explicit TimelineJob(LogSession& session, QObject* parent = nullptr);
  ~TimelineJob() override;

  // Stops a job that runs, then makes the timeline on a worker: anew
  // (every line may have changed), or extended by the lines appended since.
  void start(bool anew);
  // Asks the worker to stop and waits for it; a timeline it finished
  // meanwhile is handed over (ready()) before this returns.
  void interrupt();
  bool running() const { return thread_.joinable(); }

  // The last timeline made whole; empty until the first is.
  const Timeline& timeline() const { return timeline_; }

 signals:
  void ready();

 private:
  // On the worker: what it made so far, shown once the window's thread
  // takes it (unless another run began meanwhile).
  void publish(std::uint64_t run);
  // On the window's thread once the worker of that run is done.
  void takeMade(std::uint64_t run);

  LogSession& session_;
  std::thread thread_;
  SearchControl control_;
  std::atomic<bool> done_{false};
  std::uint64_t runs_ = 0;  // the window's thread's count of starts
  // The worker's, while it runs.
  Timeline building_;
  // The next line (0-based) whose fight words are still to be looked for.
  std::size_t fightsFrom_ = 0;
  std::mutex mutex_;
  Timeline published_;  // under mutex_
  Timeline timeline_;
};

}  // namespace kesh
