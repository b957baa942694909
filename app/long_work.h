// Work too long for the window's thread: it runs on a worker while the
// window goes on handling its events (painting, scrolling); once it has run
// for a moment, the job tells at every look how far it got, which
// WorkProgressBar shows in the status line.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <thread>

#include "document/work_progress.h"

class QLabel;
class QProgressBar;
class QStatusBar;
class QTimer;

namespace kesh {

class LongWork : public QObject {
  Q_OBJECT

 public:
  // How the bar counts: in percent, or in bytes ("1.2 GB of 2.1 GB").
  enum class Unit { kPercent, kBytes };

  explicit LongWork(QObject* parent = nullptr);
  ~LongWork() override;
  LongWork(const LongWork&) = delete;
  LongWork& operator=(const LongWork&) = delete;

  // How the work ended: completed is false when it was cancelled
  // (cancel(), while cancellable); failure is what it threw, or null.
  using Done = std::function<void(bool completed, std::exception_ptr failure)>;

  // Starts work on a worker thread and returns at once; the window's
  // thread goes on with its events. what names it in the status line
  // ("Opening"). Once the work has ended, done runs on the window's
  // thread, the bar already gone. onPoll, when given, runs there at every
  // look, for work that keeps its own account of how far it is. Only one
  // work runs at a time.
  void start(const QString& what, bool cancellable, Unit unit,
             std::function<void(WorkProgress&)> work,
             std::function<void(WorkProgress&)> onPoll, Done done);
  // Waits for the work that runs, cancelled where it may be, without its
  // done: for a window that goes while it runs.
  void abandon();

  bool running() const { return running_; }
  bool cancellable() const { return running_ && cancellable_; }
  // Asks the work to stop; it ends as soon as it looks.
  void cancel();
  // How far the work got, in words ("Opening … 43 %", or "Opening …" for
  // work that cannot tell), and in thousandths (-1: it cannot tell).
  QString progressText() const;
  int progressSteps() const;
  static constexpr int kSteps = 1000;

  // Called on the window's thread once each work has started (before start
  // returns); tests use it to act while the work runs.
  void setStartedHook(std::function<void()> hook) { startedHook_ = std::move(hook); }

  // How long the work runs before its progress is told, in ms.
  static constexpr int kShowAfterMs = 300;

 signals:
  // At every look once the work has run kShowAfterMs.
  void progressed();
  // The work is over; done runs right after.
  void ended();

 private:
  void poll();

  QElapsedTimer clock_;
  QString what_;
  Unit unit_ = Unit::kPercent;
  bool running_ = false;
  bool cancellable_ = false;
  // Set while the started hook runs: the work is not ended meanwhile, so
  // that the hook sees it running whatever events it handles.
  bool inStartedHook_ = false;
  std::unique_ptr<WorkProgress> progress_;
  std::unique_ptr<QTimer> poll_;
  std::thread worker_;
  std::atomic<bool> finished_{false};
  std::exception_ptr failure_;
  std::function<void(WorkProgress&)> onPoll_;
  Done done_;
  std::function<void()> startedHook_;
};

// Long work that only reads the log, as a part of the window asks the window
// to run it: on a worker when the log is large, onPoll (when given) at every
// look while it runs, then(completed) once it is over; what work or then
// throws goes where the command's errors go.
using ReadingWork = std::function<void(
    const QString& what, std::int64_t bytes, bool cancellable, LongWork::Unit unit,
    std::function<void(WorkProgress&)> work, std::function<void(WorkProgress&)> onPoll,
    std::function<void(bool completed)> then)>;

// "1.2 GB", "340 MB", "12 KB", "512 bytes".
QString byteSize(std::int64_t bytes);

// The bar in the status line, with the words before it, while long work
// tells how far it got.
class WorkProgressBar : public QObject {
  Q_OBJECT

 public:
  WorkProgressBar(LongWork& work, QStatusBar* statusBar);
  // The words shown, empty while nothing is.
  QString text() const;

 private:
  void show();
  void remove();

  LongWork& work_;
  QStatusBar* statusBar_;
  QLabel* label_ = nullptr;
  QProgressBar* bar_ = nullptr;
};

}  // namespace kesh
