// Following a log that the client is still writing (View > Follow), and
// reading the log again (File > Reload).
#include <QFileSystemWatcher>
#include <QMenu>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <limits>

#include "app/command_line.h"
#include "app/form_main.h"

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

void TFormMain::CreateFollowActions(QMenu* file, QMenu* view) {
  using Self = TFormMain;
  ActionReload =
      AddAction("R&eload", Qt::CTRL | Qt::Key_R, false, &Self::ActionReloadExecute);
  ActionFollow =
      AddAction("&Follow", Qt::CTRL | Qt::Key_L, false, &Self::ActionFollowExecute);
  ActionFollow->setCheckable(true);
  file->insertAction(ActionSaveFile, ActionReload);
  view->addSeparator();
  view->addAction(ActionFollow);

  followWatcher_ = new QFileSystemWatcher(this);
  connect(followWatcher_, &QFileSystemWatcher::fileChanged, this,
          &TFormMain::FollowNotice);
  followThrottle_ = new QTimer(this);
  followThrottle_->setSingleShot(true);
  // Listening again before the look, so that nothing appended after it
  // goes unnoticed.
  connect(followThrottle_, &QTimer::timeout, this, [this] {
    const QString path = DecodeFileName(document_.LogFileName());
    if (document_.Following() && !followWatcher_->files().contains(path))
      followWatcher_->addPath(path);
    FollowTick();
  });
  followPoll_ = new QTimer(this);
  followPoll_->setInterval(kFollowPollMs);
  connect(followPoll_, &QTimer::timeout, this, &TFormMain::FollowTick);
}

void TFormMain::SetFollowOnOpen(bool follow) {
  if (ActionFollow != nullptr) ActionFollow->setChecked(follow);
}

void TFormMain::ActionFollowExecute() {
  // Triggering the action, by menu or key, has already flipped its mark.
  if (!ActionFollow->isChecked()) {
    StopFollowing();
    UpdateStatusLine();
    return;
  }
  StopPlayback();
  // The log shown is about to become the file's: edits are saved or given
  // up first, and a file changed meanwhile is read again.
  if (document_.Modified() && !ConfirmUnsavedChanges()) {
    StopFollowing();
    return;
  }
  ActionFollow->setChecked(true);
  // What the client added since the log was read is read as appended; a
  // log edited, replaced or cut short is read again (which starts the
  // following).
  if (document_.Modified() || !StartFollowing()) ReloadLog(false);
  if (!document_.Following()) {
    StopFollowing();
    return;
  }
  ScrollToEnd();
}

bool TFormMain::StartFollowing() {
  if (!document_.StartFollowing()) return false;
  ActionFollow->setChecked(true);
  const QString path = DecodeFileName(document_.LogFileName());
  if (!followWatcher_->files().contains(path)) {
    if (!followWatcher_->files().isEmpty())
      followWatcher_->removePaths(followWatcher_->files());
    followWatcher_->addPath(path);
  }
  followPoll_->start();
  return true;
}

void TFormMain::StopFollowing() {
  document_.StopFollowing();
  ActionFollow->setChecked(false);
  followPoll_->stop();
  followThrottle_->stop();
  if (!followWatcher_->files().isEmpty())
    followWatcher_->removePaths(followWatcher_->files());
}

void TFormMain::SyncFollowAction() {
  if (ActionFollow->isChecked() && !document_.Following()) {
    StopFollowing();
    UpdateStatusLine();
  }
}

void TFormMain::ActionReloadExecute() {
  StopPlayback();
  if (!ConfirmUnsavedChanges()) return;
  ReloadLog(true);
}

void TFormMain::ReloadLog(bool keepTopLine) {
  const QString path = DecodeFileName(document_.LogFileName());
  const int top = SBVertical->value();
  const bool follow = ActionFollow->isChecked();
  for (int attempt = 0; attempt < kLoadAttempts; ++attempt) {
    LoadLog(path);  // starts following when Follow is on
    if (!follow || document_.Following()) break;
    ActionFollow->setChecked(true);  // the file grew while it was read
  }
  if (follow && !document_.Following()) StopFollowing();
  ClearSelection();
  FormResize();
  SetVerticalPosition(keepTopLine ? std::min(top, SBVertical->maximum()) : 0);
  SBVerticalChange(SBVertical->value());
}

void TFormMain::ScrollToEnd() {
  SetVerticalPosition(SBVertical->maximum());
  SBVerticalChange(SBVertical->value());
}

void TFormMain::FollowNotice() {
  if (followThrottle_->isActive()) return;  // a look is due anyway
  const qint64 since =
      followClock_.isValid() ? followClock_.elapsed() : kFollowIntervalMs;
  if (since >= kFollowIntervalMs) FollowTick();
  // Further notices are not listened to until the next look: a client
  // writing a line each millisecond would otherwise wake the window for
  // every one of them.
  if (!followWatcher_->files().isEmpty())
    followWatcher_->removePaths(followWatcher_->files());
  followThrottle_->start(static_cast<int>(
      since >= kFollowIntervalMs ? kFollowIntervalMs : kFollowIntervalMs - since));
}

void TFormMain::FollowTick() {
  followClock_.restart();
  if (!document_.Following()) return;
  // A replay owns the lines shown; what came meanwhile is read after it.
  if (view_.PlaybackActive) return;
  const QString path = DecodeFileName(document_.LogFileName());
  // A file replaced or removed drops out of the watcher: watch it again.
  if (!followThrottle_->isActive() && !followWatcher_->files().contains(path))
    followWatcher_->addPath(path);
  switch (document_.ReadAppended(view_)) {
    case FollowChange::kNone:
    case FollowChange::kGone:  // a rotation may bring a new file soon
      return;
    case FollowChange::kAppended:
      ShowAppendedLines();
      return;
    case FollowChange::kReplaced:
      ReloadLog(false);
      ScrollToEnd();
      ShowStatusNote(QStringLiteral("The log was replaced or cut short: read again from "
                                    "the start") +
                     (document_.Following() ? QStringLiteral("  Following") : QString()));
      return;
  }
}

void TFormMain::ShowAppendedLines() {
  // The last line may have been completed: walks of it are stale.
  walkCache_.Clear();
  const bool atEnd = SBVertical->value() == SBVertical->maximum();
  SBVertical->setRange(0, std::max(0, view_.ShownLines - VisibleRows()));
  SetHorizontalRange();
  if (document_.RmaBytes() > 0) ActionRemoveRMA->setEnabled(true);
  if (document_.AnsiBytes() > 0) ActionRemoveANSI->setEnabled(true);
  EnablePlayback();
  UpdateCaption();
  UpdateEncodingMenu();  // Auto may tell another code page as the log grows
  // The view stays on the last line unless the user has scrolled up.
  if (atEnd)
    ScrollToEnd();
  else
    SBVerticalChange(SBVertical->value());
}

}  // namespace kesh
