// Long work on a large log (opening, saving, the page, edits, searches)
// runs on a worker while the window stays alive: it repaints, scrolls what
// it shows unless the work changes the document, takes Esc to cancel what
// may be cancelled, and shows how far the work got.
#include <QEvent>
#include <QKeyEvent>
#include <QMenuBar>
#include <QScrollBar>
#include <QTimer>

#include "app/main_window.h"
#include "app/pane_pointer.h"
#include "view/console_view.h"

namespace kesh {

bool MainWindow::runWork(const QString& what, std::int64_t bytes, bool cancellable,
                         Touch touch, LongWork::Unit unit,
                         const std::function<void(WorkProgress&)>& work,
                         const std::function<void(WorkProgress&)>& onPoll) {
  // Find all's search reads the lines this work would change.
  const bool changes = touch == Touch::kChanges;
  if (changes) forgetHits();
  // The work runs under a lease of its own: the write lease for a change,
  // for which the window's thread gives up its standing lease (and reads
  // nothing meanwhile), or a read lease beside it.
  const auto leased = [this, changes, &work](WorkProgress& progress) {
    if (changes) {
      const SharedDocument::WriteLease lease = session_.shared().write();
      work(progress);
    } else {
      const SharedDocument::ReadLease lease = session_.shared().read();
      work(progress);
    }
  };
  if (changes) session_.standDown();
  struct StandUp {
    LogSession& session;
    bool changes;
    ~StandUp() {
      if (changes) session.standUp();
    }
  } standUp{session_, changes};
  if (bytes < longWorkBytes_ || work_->running()) {
    WorkProgress progress;
    leased(progress);
    return !progress.cancelled();
  }
  // Nothing may touch the document meanwhile but the painting, and not
  // even that while the work changes it.
  pointer_->cancelDrag();
  menuBar()->setEnabled(false);
  if (changes) {
    documentChanging_ = true;
    verticalScrollBar->setEnabled(false);
    horizontalScrollBar->setEnabled(false);
  }
  auto restore = [&] {
    documentChanging_ = false;
    menuBar()->setEnabled(true);
    verticalScrollBar->setEnabled(true);
    horizontalScrollBar->setEnabled(true);
    // A close asked for meanwhile goes on once the work's caller is done.
    if (closeAfterWork_) {
      closeAfterWork_ = false;
      QTimer::singleShot(0, this, &QWidget::close);
    }
  };
  bool completed = false;
  try {
    completed = work_->run(what, cancellable, unit, leased, onPoll);
  } catch (...) {
    restore();
    throw;
  }
  restore();
  return completed;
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
      return watched == consoleView_ && documentChanging_;
    default:
      return false;
  }
}

}  // namespace kesh
