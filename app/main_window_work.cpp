// Long work on a large log (opening, saving, the page, edits, searches)
// runs on a worker while the window stays alive: it repaints, scrolls what
// it shows unless the work changes the document, takes Esc to cancel what
// may be cancelled, and shows how far the work got.
#include <QEvent>
#include <QKeyEvent>
#include <QMenuBar>
#include <QScrollBar>
#include <QTimer>
#include <exception>
#include <utility>

#include "app/log_pane.h"
#include "app/main_window.h"
#include "app/pane_pointer.h"
#include "view/console_view.h"

namespace kesh {

void MainWindow::runWork(const QString& what, std::int64_t bytes, bool cancellable,
                         Touch touch, LongWork::Unit unit,
                         std::function<void(WorkProgress&)> work,
                         std::function<void(WorkProgress&)> onPoll,
                         std::function<void(bool completed)> then,
                         std::function<void()> afterFailure) {
  // Find all's search reads the lines this work would change.
  const bool changes = touch == Touch::kChanges;
  if (changes) forgetHits();
  // The work runs under a lease of its own: the write lease for a change,
  // for which the window's thread gives up its standing lease (and reads
  // nothing meanwhile), or a read lease beside it.
  auto leased = [this, changes, work = std::move(work)](WorkProgress& progress) {
    if (changes) {
      const SharedDocument::WriteLease lease = session_.shared().write();
      work(progress);
    } else {
      const SharedDocument::ReadLease lease = session_.shared().read();
      work(progress);
    }
  };
  if (changes) session_.standDown();
  if (bytes < longWorkBytes_ || work_->running()) {
    // Small work runs here and now, and so does work asked for while
    // other work runs.
    bool completed = false;
    std::exception_ptr failure;
    try {
      WorkProgress progress;
      leased(progress);
      completed = !progress.cancelled();
    } catch (...) {
      failure = std::current_exception();
    }
    if (changes) session_.standUp();
    if (failure) {
      if (afterFailure) afterFailure();
      std::rethrow_exception(failure);
    }
    if (then) then(completed);
    return;
  }
  // Nothing may touch the document meanwhile but the painting, and not
  // even that while the work changes it.
  pointer_->cancelDrag();
  menuBar()->setEnabled(false);
  if (changes) pane_->setFrozen(true);
  ++worksStarted_;
  // The rest of the command runs once the work is over, as the command
  // that started it would have run it: what throws goes where that
  // command's errors go.
  auto ended = [this, changes, caller = caller_, then = std::move(then),
                afterFailure = std::move(afterFailure)](bool completed,
                                                        std::exception_ptr failure) {
    if (changes) session_.standUp();
    pane_->setFrozen(false);
    if (std::exchange(paneLayoutPending_, false)) layOutPane();
    menuBar()->setEnabled(true);
    // A close asked for meanwhile goes on once the work's caller is done.
    if (closeAfterWork_) {
      closeAfterWork_ = false;
      QTimer::singleShot(0, this, &QWidget::close);
    }
    runAs(caller, [&] {
      if (failure) {
        if (afterFailure) afterFailure();
        std::rethrow_exception(failure);
      }
      if (then) then(completed);
    });
  };
  work_->start(what, cancellable, unit, std::move(leased), std::move(onPoll),
               std::move(ended));
}

ReadingWork MainWindow::readingWork() {
  return
      [this](const QString& what, std::int64_t bytes, bool cancellable,
             LongWork::Unit unit, std::function<void(WorkProgress&)> work,
             std::function<void(WorkProgress&)> onPoll, std::function<void(bool)> then) {
        runWork(what, bytes, cancellable, Touch::kReads, unit, std::move(work),
                std::move(onPoll), std::move(then));
      };
}

void MainWindow::runAs(const Caller& caller, const std::function<void()>& piece) {
  // Already the caller's: the outer call sees to its end.
  if (caller == caller_) {
    piece();
    return;
  }
  const Caller outer = std::exchange(caller_, caller);
  const int started = worksStarted_;
  try {
    piece();
    // Done once no work it started runs on.
    if (caller && worksStarted_ == started && !caller->ended) {
      caller->ended = true;
      if (caller->done) caller->done();
    }
  } catch (...) {
    caller_ = outer;
    if (!caller || !caller->failed) throw;
    caller->ended = true;
    caller->failed(std::current_exception());
    return;
  }
  caller_ = outer;
}

bool MainWindow::filterWhileBusy(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride: {
      // Esc cancels; no other key does anything until the work is done.
      const auto* key = static_cast<QKeyEvent*>(event);
      if (event->type() == QEvent::KeyPress && key->key() == Qt::Key_Escape)
        work_->cancel();
      // Taken as a key, so that no shortcut runs on it either.
      event->accept();
      return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
      // No selection while the work runs.
      return watched == consoleView_;
    case QEvent::Wheel:
      return watched == consoleView_ && pane_->frozen();
    default:
      return false;
  }
}

}  // namespace kesh
