// Work too long for the window's thread: it runs on a worker while the
// window goes on handling its events (painting, scrolling), and a bar in
// the status line tells how far it got once it has run for a moment.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <functional>
#include <memory>

#include "document/work_progress.h"

class QLabel;
class QProgressBar;
class QStatusBar;

namespace kesh {

class LongWork {
 public:
  // How the bar counts: in percent, or in bytes ("1.2 GB of 2.1 GB").
  enum class Unit { kPercent, kBytes };

  explicit LongWork(QStatusBar* statusBar);
  ~LongWork();
  LongWork(const LongWork&) = delete;
  LongWork& operator=(const LongWork&) = delete;

  // Runs work on a worker thread and returns when it has ended, handling
  // the window's events meanwhile; an exception it throws is thrown here.
  // what names it in the status line ("Opening"). Returns false when it
  // was cancelled (cancel(), while cancellable).
  // onPoll, when given, runs on the window's thread at every look, for
  // work that keeps its own account of how far it is.
  bool run(const QString& what, bool cancellable, Unit unit,
           const std::function<void(WorkProgress&)>& work,
           const std::function<void(WorkProgress&)>& onPoll = {});

  bool running() const { return running_; }
  bool cancellable() const { return running_ && cancellable_; }
  // Asks the work to stop; it ends as soon as it looks.
  void cancel();
  // The status line's text for the work, once it shows ("Opening … 43 %").
  QString progressText() const;

  // Called on the window's thread once each work has started; tests use it
  // to act while the work runs.
  void setStartedHook(std::function<void()> hook) { startedHook_ = std::move(hook); }

  // How long the work runs before the bar shows, in ms.
  static constexpr int kShowAfterMs = 300;

 private:
  void showProgress();

  QStatusBar* statusBar_;
  QLabel* label_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QElapsedTimer clock_;
  QString what_;
  Unit unit_ = Unit::kPercent;
  bool running_ = false;
  bool cancellable_ = false;
  std::unique_ptr<WorkProgress> progress_;
  std::function<void()> startedHook_;
};

// "1.2 GB", "340 MB", "12 KB", "512 bytes".
QString byteSize(std::int64_t bytes);

}  // namespace kesh
