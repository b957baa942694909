// Following a log that the client is still writing (View > Follow), and
// reading the log again (File > Reload).
#include <QMenu>
#include <QScrollBar>
#include <algorithm>
#include <functional>
#include <memory>
#include <new>

#include "app/command_line.h"
#include "app/find_all_list.h"
#include "app/follow_controller.h"
#include "app/main_window.h"
#include "app/reading_menus.h"

namespace kesh {

namespace {

// A log that grows while it is read is read again, a few times at most.
constexpr int kLoadAttempts = 5;

}  // namespace

void MainWindow::createFollowActions(QMenu* file, QMenu* view) {
  using Self = MainWindow;
  reloadAction = addCommand("R&eload", Qt::CTRL | Qt::Key_R, false, &Self::reload);
  followAction = addCommand("&Follow", Qt::CTRL | Qt::Key_L, false, &Self::toggleFollow);
  followAction->setCheckable(true);
  file->insertAction(saveAction, reloadAction);
  view->addSeparator();
  view->addAction(followAction);

  // The lines followed are added only while nothing else reads them.
  follow_ = &session_.follow();
  follow_->setHold([this] {
    using Hold = FollowController::Hold;
    if (busy() || findAllRunning()) return Hold::kWork;
    if (view_.state().playbackActive || playback_->running()) return Hold::kReplay;
    return Hold::kNone;
  });
  connect(follow_, &FollowController::appended, this, [this](std::int32_t fromLine) {
    try {
      findAllList_->extend(fromLine);
      showAppendedLines();
    } catch (const std::bad_alloc&) {
      appendFailed(QStringLiteral("not enough memory"));
    }
  });
  connect(follow_, &FollowController::appendFailed, this, &MainWindow::appendFailed);
  connect(follow_, &FollowController::failed, this, &MainWindow::followFailed);
  connect(follow_, &FollowController::replaced, this, &MainWindow::followReplaced);
}

void MainWindow::setFollowOnOpen(bool follow) {
  if (followAction != nullptr) followAction->setChecked(follow);
}

void MainWindow::toggleFollow() {
  // Triggering the action, by menu or key, has already flipped its mark.
  if (!followAction->isChecked()) {
    stopFollowing();
    updateStatusLine();
    return;
  }
  stopPlayback();
  // The log shown is about to become the file's: edits are saved or given
  // up first, and a file changed meanwhile is read again.
  confirmUnsavedChanges([this](bool go) {
    if (!go) {
      stopFollowing();
      return;
    }
    followAction->setChecked(true);
    const auto followed = [this] {
      if (!doc().following()) {
        stopFollowing();
        return;
      }
      scrollToEnd();
    };
    // What the client added since the log was read is read as appended; a
    // log edited, replaced or cut short is read again (which starts the
    // following).
    if (doc().modified() || !startFollowing())
      reloadLog(false, followed);
    else
      followed();
  });
}

bool MainWindow::startFollowing() {
  if (!follow_->start()) return false;
  followAction->setChecked(true);
  return true;
}

void MainWindow::stopFollowing() {
  follow_->stop();
  followAction->setChecked(false);
}

void MainWindow::syncFollowAction() {
  if (followAction->isChecked() && !doc().following()) {
    stopFollowing();
    updateStatusLine();
  }
}

void MainWindow::reload() {
  stopPlayback();
  confirmUnsavedChanges([this](bool go) {
    if (go) reloadLog(true);
  });
}

void MainWindow::reloadLog(bool keepTopLine, std::function<void()> then) {
  const QString path = decodeFileName(doc().logFileName());
  const std::int32_t top = view_.topLine();
  const bool follow = followAction->isChecked();
  auto reloaded = [this, keepTopLine, top, follow, then = std::move(then)] {
    if (follow && !doc().following()) stopFollowing();
    clearSelection();
    layOutPane();
    view_.scrollTo(keepTopLine ? top : 1);
    showView();
    if (then) then();
  };
  // A large log loads on a worker: the next attempt waits for the last.
  using Attempt = std::function<void(int)>;
  const auto attempt = std::make_shared<Attempt>();
  *attempt = [this, path, follow, reloaded,
              next = std::weak_ptr<Attempt>(attempt)](int tried) {
    // starts following when Follow is on
    loadLog(path, [this, follow, reloaded, tried, again = next.lock()](bool) {
      if (follow && !doc().following() && tried + 1 < kLoadAttempts) {
        followAction->setChecked(true);  // the file grew while it was read
        (*again)(tried + 1);
        return;
      }
      reloaded();
    });
  };
  (*attempt)(0);
}

void MainWindow::scrollToEnd() {
  view_.scrollToEnd();
  showView();
}

void MainWindow::followReplaced() {
  reloadLog(false, [this] {
    // A load that failed all the same has said why in its box.
    FileStamp grown;
    if (doc().lookAtFile(grown) == FollowChange::kReplaced) {
      stopFollowing();
      updateStatusLine();
      return;
    }
    scrollToEnd();
    showStatusNote(QStringLiteral("The log was replaced or cut short: read again from "
                                  "the start") +
                   (doc().following() ? QStringLiteral("  Following") : QString()));
  });
}

void MainWindow::followFailed(const QString& why) {
  stopFollowing();
  updateStatusLine();
  showStatusNote(QStringLiteral("Following stopped: ") + why);
}

void MainWindow::appendFailed(const QString& why) {
  // The document kept the lines it had whole.
  followFailed(why);
  layOutPane();
}

void MainWindow::showAppendedLines() {
  // The last line may have been completed: walks of it are stale.
  const bool atEnd = view_.atEnd();
  setVerticalRange();
  if (doc().rmaBytes() > 0) removeMarksAction->setEnabled(true);
  if (doc().ansiBytes() > 0) removeColorsAction->setEnabled(true);
  enablePlayback();
  updateCaption();
  readingMenus_->update();  // Auto may tell another code page as the log grows
  // The view stays on the last line unless the user has scrolled up.
  if (atEnd)
    scrollToEnd();
  else
    showView();
}

}  // namespace kesh
