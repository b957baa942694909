/*
 * Runs one function at a time on a std::thread, while a timer on the starting thread looks whether
 * it has ended. start resets the state and launches both; poll passes progress on until finished_
 * is set, then joins the worker, emits ended and calls done. abandon instead blocks until the
 * worker ends and drops done. WorkProgressBar hangs on the two signals, making its widgets at the
 * first progressed and deleting them at ended.
 */
#include "app/long_work.h"

#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <utility>

namespace kesh {

namespace {

// How often the window looks whether the work has ended, and moves the bar.
constexpr int kPollMs = 15;

}  // namespace

LongWork::LongWork(QObject* parent) : QObject(parent) {}

LongWork::~LongWork() { abandon(); }

// Units are decimal and chosen before rounding: 340'000'000 gives "340 MB", but 999'999 is still
// below the MB limit and gives "1000 KB".
QString byteSize(std::int64_t bytes) {
  constexpr double kKilo = 1000.0;
  const auto value = static_cast<double>(bytes);
  if (bytes >= 1'000'000'000) return QStringLiteral("%1 GB").arg(value / 1e9, 0, 'f', 1);
  if (bytes >= 1'000'000) return QStringLiteral("%1 MB").arg(value / 1e6, 0, 'f', 0);
  if (bytes >= 1'000) return QStringLiteral("%1 KB").arg(value / kKilo, 0, 'f', 0);
  return QStringLiteral("%1 bytes").arg(bytes);
}

// The previous worker must be joined before this is called, since assigning to a joinable
// std::thread terminates the program.
void LongWork::start(const QString& what, bool cancellable, Unit unit,
                     std::function<void(WorkProgress&)> work,
                     std::function<void(WorkProgress&)> onPoll, Done done) {
  progress_ = std::make_unique<WorkProgress>();
  what_ = what;
  unit_ = unit;
  cancellable_ = cancellable;
  running_ = true;
  onPoll_ = std::move(onPoll);
  done_ = std::move(done);
  failure_ = nullptr;
  finished_.store(false, std::memory_order_relaxed);
  clock_.start();

  worker_ = std::thread([this, work = std::move(work), &progress = *progress_] {
    try {
      // An exception that left the thread's function would terminate the program, so it is kept in
      // failure_ for done.
      work(progress);
    } catch (...) {
      failure_ = std::current_exception();
    }
    // Stored last and with release, so failure_ is already written when poll reads true.
    finished_.store(true, std::memory_order_release);
  });

  if (!poll_) {
    poll_ = std::make_unique<QTimer>();
    poll_->setInterval(kPollMs);
    QObject::connect(poll_.get(), &QTimer::timeout, [this] { poll(); });
  }
  poll_->start();
  if (startedHook_) {
    // The hook may handle events, and a timer tick among them would otherwise join the worker and
    // call done before start returns.
    inStartedHook_ = true;
    startedHook_();
    inStartedHook_ = false;
  }
  if (onPoll_) onPoll_(*progress_);
}

void LongWork::poll() {
  if (inStartedHook_) return;
  // Comes before the check for the end, so onPoll also gets one last look at the final progress.
  if (onPoll_) onPoll_(*progress_);
  if (!finished_.load(std::memory_order_acquire)) {
    if (clock_.elapsed() >= kShowAfterMs) emit progressed();
    return;
  }
  poll_->stop();
  worker_.join();
  running_ = false;
  emit ended();
  // Only cancelling is looked at: work that threw without being cancelled still counts as
  // completed, so done has to check failure too.
  const bool completed = !progress_->cancelled();
  // done may start the next work.
  Done done = std::move(done_);
  // Members are cleared before done is called, because a start inside it fills them again and
  // clearing later would wipe the new work's callbacks.
  done_ = nullptr;
  onPoll_ = nullptr;
  std::exception_ptr failure = std::exchange(failure_, nullptr);
  if (done) done(completed, std::move(failure));
}

void LongWork::abandon() {
  if (!running_) return;
  // Has no effect on work that is not cancellable; the join below then waits for its full length.
  cancel();
  poll_->stop();
  worker_.join();
  running_ = false;
  emit ended();
  done_ = nullptr;
  onPoll_ = nullptr;
  failure_ = nullptr;
}

void LongWork::cancel() {
  if (cancellable() && progress_) progress_->cancel = true;
}

QString LongWork::progressText() const {
  if (!running_ || !progress_) return {};
  const std::int64_t total = progress_->total.load(std::memory_order_relaxed);
  // Capped at total, so a count that overshoots never shows more than 100 %. With 860 of 2000 the
  // text says 43 %.
  const std::int64_t done =
      std::min(progress_->done.load(std::memory_order_relaxed), total);
  const QString ellipsis = QString::fromUtf8("\xE2\x80\xA6");
  if (total <= 0) return what_ + QStringLiteral(" ") + ellipsis;
  return unit_ == Unit::kBytes
             ? QStringLiteral("%1 %2 %3 of %4")
                   .arg(what_, ellipsis, byteSize(done), byteSize(total))
             : QStringLiteral("%1 %2 %3 %").arg(what_, ellipsis).arg(done * 100 / total);
}

int LongWork::progressSteps() const {
  if (!running_ || !progress_) return -1;
  const std::int64_t total = progress_->total.load(std::memory_order_relaxed);
  if (total <= 0) return -1;
  const std::int64_t done =
      std::min(progress_->done.load(std::memory_order_relaxed), total);
  // Multiplied first because the division is in integers: 860 of 2000 gives 430 steps, while
  // dividing first would give 0.
  return static_cast<int>(done * kSteps / total);
}

WorkProgressBar::WorkProgressBar(LongWork& work, QStatusBar* statusBar)
    : QObject(statusBar), work_(work), statusBar_(statusBar) {
  connect(&work_, &LongWork::progressed, this, &WorkProgressBar::show);
  connect(&work_, &LongWork::ended, this, &WorkProgressBar::remove);
}

QString WorkProgressBar::text() const {
  return label_ != nullptr ? label_->text() : QString();
}

void WorkProgressBar::show() {
  if (bar_ == nullptr) {
    // What is done, then the bar: a bar that cannot say how far it is
    // shows no text of its own.
    label_ = new QLabel(statusBar_);
    statusBar_->addPermanentWidget(label_, 0);
    label_->show();
    bar_ = new QProgressBar(statusBar_);
    bar_->setTextVisible(false);
    bar_->setMinimumWidth(160);
    bar_->setMaximumWidth(240);
    // The status line is one text line high; so is the bar.
    bar_->setFixedHeight(std::max(statusBar_->height() - 4, 10));
    statusBar_->addPermanentWidget(bar_, 0);
    bar_->show();
  }
  const int steps = work_.progressSteps();
  if (steps < 0) {
    // Work that cannot say how far it is: a bar that only shows it is alive.
    bar_->setRange(0, 0);
  } else {
    // The range is set at each look, as the bar may have been in its endless form until the total
    // became known.
    bar_->setRange(0, LongWork::kSteps);
    bar_->setValue(steps);
  }
  label_->setText(work_.progressText());
}

void WorkProgressBar::remove() {
  // Work that ends before kShowAfterMs emits ended without ever having shown a bar.
  if (bar_ == nullptr) return;
  statusBar_->removeWidget(bar_);
  statusBar_->removeWidget(label_);
  // removeWidget only takes a widget off the status bar, so both are deleted here; the null
  // pointers make the next show build new ones.
  delete bar_;
  delete label_;
  bar_ = nullptr;
  label_ = nullptr;
}

}  // namespace kesh
