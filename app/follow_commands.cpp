#include "app/follow_commands.h"

#include <QAction>
#include <QMenu>
#include <QTimer>
#include <memory>
#include <new>
#include <utility>

#include "app/command_line.h"
#include "app/follow_controller.h"
#include "app/log_session.h"
#include "app/playback_controller.h"
#include "app/view_model.h"
#include "document/pod_array.h"

namespace kesh {

namespace {

// A log that grows while it is read is read again, a few times at most.
constexpr int kLoadAttempts = 5;

// How often a log not followed is looked at on disk.
constexpr int kDiskLookMs = 1000;

}  // namespace

FollowCommands::FollowCommands(LogSession& session, QAction* followAction,
                               QAction* reloadAction, QMenu* file, QAction* beforeInFile,
                               QMenu* view, Actions actions, QObject* parent)
    : QObject(parent),
      session_(session),
      follow_(session.follow()),
      view_(session.view()),
      followAction_(followAction),
      reloadAction_(reloadAction),
      actions_(std::move(actions)) {
  followAction_->setCheckable(true);
  file->insertAction(beforeInFile, reloadAction_);
  view->addSeparator();
  view->addAction(followAction_);

  // The lines followed are added only while nothing else reads them.
  follow_.setHold([this] {
    using Hold = FollowController::Hold;
    if (actions_.workRunning()) return Hold::kWork;
    if (view_.state().playbackActive || session_.playback().running())
      return Hold::kReplay;
    return Hold::kNone;
  });
  connect(&follow_, &FollowController::appended, this, [this](std::int32_t fromLine) {
    try {
      actions_.extendHits(fromLine);
      showAppendedLines();
    } catch (const std::bad_alloc&) {
      appendFailed(QStringLiteral("not enough memory"));
    }
  });
  connect(&follow_, &FollowController::appendFailed, this, &FollowCommands::appendFailed);
  connect(&follow_, &FollowController::failed, this, &FollowCommands::followFailed);
  connect(&follow_, &FollowController::replaced, this, &FollowCommands::followReplaced);

  auto* diskLook = new QTimer(this);
  diskLook->setInterval(kDiskLookMs);
  connect(diskLook, &QTimer::timeout, this, &FollowCommands::lookAtDisk);
  diskLook->start();
}

void FollowCommands::lookAtDisk() {
  // The text is the file's own pages: a log cut short or written anew
  // under the window (a client that starts its log again in the same file)
  // is no longer the log read, and the lines past a new end show blank.
  // Following reads such a log again on its own; so does this, unless that
  // would lose edits.
  if (cutNoted_ || actions_.workRunning() || !session_.readable()) return;
  const LogDocument& doc = session_.document();
  if (doc.following()) return;
  const bool blanked = pod_memory::takeFileShrank();
  if (!blanked && !doc.rewrittenOnDisk()) return;
  cutNoted_ = true;
  if (doc.modified()) {
    actions_.note(QStringLiteral(
        "The log was cut short or written anew on disk: Reload reads it again"));
    return;
  }
  reloadLog(false, [this] {
    actions_.note(
        QStringLiteral("The log was cut short or written anew on disk: read again from "
                       "the start"));
  });
}

FollowCommands::~FollowCommands() {
  // The hold asks this object, which the controller may outlive.
  follow_.setHold({});
}

void FollowCommands::setFollowOnOpen(bool follow) { followAction_->setChecked(follow); }

void FollowCommands::logLoaded() {
  cutNoted_ = false;
  reloadAction_->setEnabled(true);
  followAction_->setEnabled(true);
  if (followAction_->isChecked() && !startFollowing()) stopFollowing();
}

void FollowCommands::toggle() {
  // Triggering the action, by menu or key, has already flipped its mark.
  if (!followAction_->isChecked()) {
    stopFollowing();
    actions_.updateStatusLine();
    return;
  }
  actions_.stopPlayback();
  // The log shown is about to become the file's: edits are saved or given
  // up first, and a file changed meanwhile is read again.
  actions_.confirmUnsavedChanges([this](bool go) {
    if (!go) {
      stopFollowing();
      return;
    }
    followAction_->setChecked(true);
    const auto followed = [this] {
      if (!session_.document().following()) {
        stopFollowing();
        return;
      }
      scrollToEnd();
    };
    // What the client added since the log was read is read as appended; a
    // log edited, replaced or cut short is read again (which starts the
    // following).
    if (session_.document().modified() || !startFollowing())
      reloadLog(false, followed);
    else
      followed();
  });
}

bool FollowCommands::startFollowing() {
  if (!follow_.start()) return false;
  followAction_->setChecked(true);
  return true;
}

void FollowCommands::stopFollowing() {
  follow_.stop();
  followAction_->setChecked(false);
}

void FollowCommands::syncFollowAction() {
  if (followAction_->isChecked() && !session_.document().following()) {
    stopFollowing();
    actions_.updateStatusLine();
  }
}

void FollowCommands::reload() {
  actions_.stopPlayback();
  actions_.confirmUnsavedChanges([this](bool go) {
    if (go) reloadLog(true);
  });
}

void FollowCommands::reloadLog(bool keepTopLine, std::function<void()> then) {
  const QString path = decodeFileName(session_.document().logFileName());
  const std::int32_t top = view_.topLine();
  const bool follow = followAction_->isChecked();
  auto reloaded = [this, keepTopLine, top, follow, then = std::move(then)] {
    if (follow && !session_.document().following()) stopFollowing();
    actions_.clearSelection();
    actions_.layOutPane();
    view_.scrollTo(keepTopLine ? top : 1);
    actions_.showView();
    if (then) then();
  };
  // A large log loads on a worker: the next attempt waits for the last.
  using Attempt = std::function<void(int)>;
  const auto attempt = std::make_shared<Attempt>();
  *attempt = [this, path, follow, reloaded,
              next = std::weak_ptr<Attempt>(attempt)](int tried) {
    // starts following when Follow is on
    actions_.loadLog(path, [this, follow, reloaded, tried, again = next.lock()](bool) {
      if (follow && !session_.document().following() && tried + 1 < kLoadAttempts) {
        followAction_->setChecked(true);  // the file grew while it was read
        (*again)(tried + 1);
        return;
      }
      reloaded();
    });
  };
  (*attempt)(0);
}

void FollowCommands::scrollToEnd() {
  view_.scrollToEnd();
  actions_.showView();
}

void FollowCommands::followReplaced() {
  reloadLog(false, [this] {
    // A load that failed all the same has said why in its box.
    FileStamp grown;
    if (session_.document().lookAtFile(grown) == FollowChange::kReplaced) {
      stopFollowing();
      actions_.updateStatusLine();
      return;
    }
    scrollToEnd();
    actions_.note(
        QStringLiteral("The log was replaced or cut short: read again from "
                       "the start") +
        (session_.document().following() ? QStringLiteral("  Following") : QString()));
  });
}

void FollowCommands::followFailed(const QString& why) {
  stopFollowing();
  actions_.updateStatusLine();
  actions_.note(QStringLiteral("Following stopped: ") + why);
}

void FollowCommands::appendFailed(const QString& why) {
  // The document kept the lines it had whole.
  followFailed(why);
  actions_.layOutPane();
}

void FollowCommands::showAppendedLines() {
  // The last line may have been completed: walks of it are stale.
  const bool atEnd = view_.atEnd();
  actions_.setVerticalRange();
  actions_.logGrew();
  // The view stays on the last line unless the user has scrolled up.
  if (atEnd)
    scrollToEnd();
  else
    actions_.showView();
}

}  // namespace kesh
