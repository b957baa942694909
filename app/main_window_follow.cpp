// Following a log that the client is still writing (View > Follow), and
// reading the log again (File > Reload).
#include <QFileSystemWatcher>
#include <QMenu>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <limits>

#include "app/command_line.h"
#include "app/main_window.h"

namespace kesh {

namespace {

// The poll for file systems that send no notices (network shares, some
// containers): seldom enough to cost nothing.
constexpr int kFollowPollMs = 1000;
// At most one look at the file per this many ms while notices keep coming;
// the first after a quiet spell is taken at once.
constexpr int kFollowIntervalMs = 50;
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

  followWatcher_ = new QFileSystemWatcher(this);
  connect(followWatcher_, &QFileSystemWatcher::fileChanged, this,
          &MainWindow::followNotice);
  followThrottle_ = new QTimer(this);
  followThrottle_->setSingleShot(true);
  // Listening again before the look, so that nothing appended after it
  // goes unnoticed.
  connect(followThrottle_, &QTimer::timeout, this, [this] {
    const QString path = decodeFileName(document_.logFileName());
    if (document_.following() && !followWatcher_->files().contains(path))
      followWatcher_->addPath(path);
    followTick();
  });
  followPoll_ = new QTimer(this);
  followPoll_->setInterval(kFollowPollMs);
  connect(followPoll_, &QTimer::timeout, this, &MainWindow::followTick);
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
  if (document_.modified() && !confirmUnsavedChanges()) {
    stopFollowing();
    return;
  }
  followAction->setChecked(true);
  // What the client added since the log was read is read as appended; a
  // log edited, replaced or cut short is read again (which starts the
  // following).
  if (document_.modified() || !startFollowing()) reloadLog(false);
  if (!document_.following()) {
    stopFollowing();
    return;
  }
  scrollToEnd();
}

bool MainWindow::startFollowing() {
  if (!document_.startFollowing()) return false;
  followAction->setChecked(true);
  const QString path = decodeFileName(document_.logFileName());
  if (!followWatcher_->files().contains(path)) {
    if (!followWatcher_->files().isEmpty())
      followWatcher_->removePaths(followWatcher_->files());
    followWatcher_->addPath(path);
  }
  followPoll_->start();
  return true;
}

void MainWindow::stopFollowing() {
  document_.stopFollowing();
  followAction->setChecked(false);
  followPoll_->stop();
  followThrottle_->stop();
  if (!followWatcher_->files().isEmpty())
    followWatcher_->removePaths(followWatcher_->files());
}

void MainWindow::syncFollowAction() {
  if (followAction->isChecked() && !document_.following()) {
    stopFollowing();
    updateStatusLine();
  }
}

void MainWindow::reload() {
  stopPlayback();
  if (!confirmUnsavedChanges()) return;
  reloadLog(true);
}

void MainWindow::reloadLog(bool keepTopLine) {
  const QString path = decodeFileName(document_.logFileName());
  const int top = verticalScrollBar->value();
  const bool follow = followAction->isChecked();
  for (int attempt = 0; attempt < kLoadAttempts; ++attempt) {
    loadLog(path);  // starts following when Follow is on
    if (!follow || document_.following()) break;
    followAction->setChecked(true);  // the file grew while it was read
  }
  if (follow && !document_.following()) stopFollowing();
  clearSelection();
  layOutPane();
  setVerticalPosition(keepTopLine ? std::min(top, verticalScrollBar->maximum()) : 0);
  verticalScrolled(verticalScrollBar->value());
}

void MainWindow::scrollToEnd() {
  setVerticalPosition(verticalScrollBar->maximum());
  verticalScrolled(verticalScrollBar->value());
}

void MainWindow::followNotice() {
  if (followThrottle_->isActive()) return;  // a look is due anyway
  const qint64 since =
      followClock_.isValid() ? followClock_.elapsed() : kFollowIntervalMs;
  if (since >= kFollowIntervalMs) followTick();
  // Further notices are not listened to until the next look: a client
  // writing a line each millisecond would otherwise wake the window for
  // every one of them.
  if (!followWatcher_->files().isEmpty())
    followWatcher_->removePaths(followWatcher_->files());
  followThrottle_->start(static_cast<int>(
      since >= kFollowIntervalMs ? kFollowIntervalMs : kFollowIntervalMs - since));
}

void MainWindow::followTick() {
  followClock_.restart();
  if (!document_.following()) return;
  // Long work may be reading the lines (a search) or changing them: what
  // was appended meanwhile is read after it, on the next look.
  if (busy() || findAllRunning()) {
    followThrottle_->start();
    return;
  }
  // A replay owns the lines shown; what came meanwhile is read after it.
  if (view_.playbackActive) return;
  const QString path = decodeFileName(document_.logFileName());
  // A file replaced or removed drops out of the watcher: watch it again.
  if (!followThrottle_->isActive() && !followWatcher_->files().contains(path))
    followWatcher_->addPath(path);
  const std::int32_t lastShown = view_.shownLines;
  switch (document_.readAppended(view_)) {
    case FollowChange::kNone:
    case FollowChange::kGone:  // a rotation may bring a new file soon
      return;
    case FollowChange::kAppended:
      extendHits(lastShown);
      showAppendedLines();
      return;
    case FollowChange::kReplaced:
      reloadLog(false);
      scrollToEnd();
      showStatusNote(QStringLiteral("The log was replaced or cut short: read again from "
                                    "the start") +
                     (document_.following() ? QStringLiteral("  Following") : QString()));
      return;
  }
}

void MainWindow::showAppendedLines() {
  // The last line may have been completed: walks of it are stale.
  walkCache_.clear();
  const bool atEnd = verticalScrollBar->value() == verticalScrollBar->maximum();
  verticalScrollBar->setRange(0, std::max(0, view_.shownLines - visibleRows()));
  setHorizontalRange();
  if (document_.rmaBytes() > 0) removeMarksAction->setEnabled(true);
  if (document_.ansiBytes() > 0) removeColorsAction->setEnabled(true);
  enablePlayback();
  updateCaption();
  updateEncodingMenu();  // Auto may tell another code page as the log grows
  // The view stays on the last line unless the user has scrolled up.
  if (atEnd)
    scrollToEnd();
  else
    verticalScrolled(verticalScrollBar->value());
}

}  // namespace kesh
