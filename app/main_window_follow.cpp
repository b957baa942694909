// Following a log that the client is still writing (View > Follow), and
// reading the log again (File > Reload).
#include <QFileSystemWatcher>
#include <QMenu>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <new>
#include <thread>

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
// What a followed log gains is read in pieces of this size; each is added
// to the document in a few milliseconds, so the window paints and takes
// keys between them. At most this many wait to be added.
constexpr std::size_t kFollowPieceBytes = std::size_t{1} << 20;
constexpr std::size_t kFollowPiecesAhead = 4;

}  // namespace

struct MainWindow::FollowRead {
  std::mutex mutex;
  std::condition_variable room;  // a piece was taken, or the read is to stop
  std::deque<AppendedPiece> pieces;
  bool stop = false;
  bool ended = false;  // the reader reached the end of the file, or failed
  bool failed = false;
  std::string whyNot;
  std::thread thread;
};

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
    const QString path = decodeFileName(doc().logFileName());
    if (doc().following() && !followWatcher_->files().contains(path))
      followWatcher_->addPath(path);
    followTick();
  });
  followTake_ = new QTimer(this);
  followTake_->setSingleShot(true);
  followTake_->setInterval(0);
  connect(followTake_, &QTimer::timeout, this, &MainWindow::takeFollowPiece);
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
  if (doc().modified() && !confirmUnsavedChanges()) {
    stopFollowing();
    return;
  }
  followAction->setChecked(true);
  // What the client added since the log was read is read as appended; a
  // log edited, replaced or cut short is read again (which starts the
  // following).
  if (doc().modified() || !startFollowing()) reloadLog(false);
  if (!doc().following()) {
    stopFollowing();
    return;
  }
  scrollToEnd();
}

bool MainWindow::startFollowing() {
  endFollowRead();  // what it read goes on from the log as it was
  if (!session_.change()->startFollowing()) return false;
  followAction->setChecked(true);
  const QString path = decodeFileName(doc().logFileName());
  if (!followWatcher_->files().contains(path)) {
    if (!followWatcher_->files().isEmpty())
      followWatcher_->removePaths(followWatcher_->files());
    followWatcher_->addPath(path);
  }
  followPoll_->start();
  return true;
}

void MainWindow::stopFollowing() {
  endFollowRead();
  session_.change(false)->stopFollowing();
  followAction->setChecked(false);
  followPoll_->stop();
  followThrottle_->stop();
  if (!followWatcher_->files().isEmpty())
    followWatcher_->removePaths(followWatcher_->files());
}

void MainWindow::syncFollowAction() {
  if (followAction->isChecked() && !doc().following()) {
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
  const QString path = decodeFileName(doc().logFileName());
  const int top = verticalScrollBar->value();
  const bool follow = followAction->isChecked();
  for (int attempt = 0; attempt < kLoadAttempts; ++attempt) {
    loadLog(path);  // starts following when Follow is on
    if (!follow || doc().following()) break;
    followAction->setChecked(true);  // the file grew while it was read
  }
  if (follow && !doc().following()) stopFollowing();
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
  if (!doc().following()) return;
  // A read under way goes on to the end of the file: nothing to look at.
  if (followRead_) {
    takeFollowPiece();
    return;
  }
  // Long work may be reading the lines (a search) or changing them: what
  // was appended meanwhile is read after it, on the next look.
  if (busy() || findAllRunning()) {
    followThrottle_->start();
    return;
  }
  // A replay owns the lines shown; what came meanwhile is read after it.
  if (view_.playbackActive) return;
  const QString path = decodeFileName(doc().logFileName());
  // A file replaced or removed drops out of the watcher: watch it again.
  if (!followThrottle_->isActive() && !followWatcher_->files().contains(path))
    followWatcher_->addPath(path);
  FileStamp grown;
  switch (doc().lookAtFile(grown)) {
    case FollowChange::kNone:
    case FollowChange::kGone:  // a rotation may bring a new file soon
      return;
    case FollowChange::kAppended:
      startFollowRead(grown);
      return;
    case FollowChange::kReplaced: {
      // What took the log's place may be nothing to read (a FIFO, a
      // folder, a file without read access): the following ends there,
      // told once, instead of a box at every look.
      std::string whyNot;
      if (!canReadLog(doc().logFileName(), whyNot)) {
        followFailed(QStringLiteral("cannot read \"%1\": %2")
                         .arg(path, QString::fromLocal8Bit(whyNot)));
        return;
      }
      reloadLog(false);
      // A load that failed all the same has said why in its box.
      if (doc().lookAtFile(grown) == FollowChange::kReplaced) {
        stopFollowing();
        updateStatusLine();
        return;
      }
      scrollToEnd();
      showStatusNote(QStringLiteral("The log was replaced or cut short: read again from "
                                    "the start") +
                     (doc().following() ? QStringLiteral("  Following") : QString()));
      return;
    }
  }
}

void MainWindow::startFollowRead(const FileStamp& grown) {
  auto read = std::make_shared<FollowRead>();
  // The worker wakes this thread with a queued call for every piece; the
  // window outlives it (endFollowRead waits for it first).
  auto wake = [this] {
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (!followTake_->isActive()) followTake_->start();
        },
        Qt::QueuedConnection);
  };
  read->thread = std::thread(
      [read = read.get(), start = doc().appendStart(grown), wake]() mutable {
        AppendReader reader(std::move(start));
        for (;;) {
          AppendedPiece piece;
          std::string whyNot;
          AppendReader::Read result = AppendReader::Read::kFailed;
          try {
            result = reader.readPiece(kFollowPieceBytes, piece, whyNot);
          } catch (const std::bad_alloc&) {
            whyNot = kNotEnoughMemory;
          }
          {
            const std::lock_guard<std::mutex> lock(read->mutex);
            if (result == AppendReader::Read::kFailed) {
              read->failed = true;
              read->whyNot = whyNot;
            } else {
              read->pieces.push_back(std::move(piece));
            }
            read->ended = result != AppendReader::Read::kPiece;
          }
          wake();
          std::unique_lock<std::mutex> lock(read->mutex);
          if (read->ended) return;
          read->room.wait(lock, [read] {
            return read->stop || read->pieces.size() < kFollowPiecesAhead;
          });
          if (read->stop) return;
        }
      });
  followRead_ = std::move(read);
}

void MainWindow::takeFollowPiece() {
  if (!followRead_) return;
  // Nothing else may read the lines while they change: a piece waits for
  // long work, Find all's search and a replay to end.
  if (busy() || findAllRunning() || view_.playbackActive || playback_->running()) {
    if (!followThrottle_->isActive()) followThrottle_->start();
    return;
  }
  FollowRead& read = *followRead_;
  std::optional<AppendedPiece> piece;
  bool more = false;
  bool ended = false;
  bool failed = false;
  std::string whyNot;
  {
    const std::lock_guard<std::mutex> lock(read.mutex);
    if (!read.pieces.empty()) {
      piece = std::move(read.pieces.front());
      read.pieces.pop_front();
    }
    more = !read.pieces.empty();
    ended = read.ended && read.pieces.empty();
    failed = read.failed;
    whyNot = read.whyNot;
  }
  read.room.notify_one();
  if (piece) {
    const std::int32_t lastShown = view_.shownLines;
    try {
      if (!session_.change(false)->takeAppended(*piece, view_)) {
        // The log changed under the read (read again, edited): look anew.
        endFollowRead();
        followThrottle_->start();
        return;
      }
      extendHits(lastShown);
      showAppendedLines();
    } catch (const std::bad_alloc&) {
      // The document kept the lines it had whole.
      walkCache_.clear();
      followFailed(QStringLiteral("not enough memory"));
      layOutPane();
      return;
    }
  }
  // One piece per turn of the event loop, on a timer rather than a posted
  // call, so that painting, the keys and the other timers come between them.
  if (more) {
    followTake_->start();
    return;
  }
  if (!ended) return;
  endFollowRead();
  if (failed) {
    followFailed(whyNot == kNotEnoughMemory
                     ? QStringLiteral("not enough memory")
                     : QStringLiteral("cannot read \"%1\": %2")
                           .arg(displayFileName(doc().logFileName()),
                                QString::fromLocal8Bit(whyNot)));
    return;
  }
  // What came while the read went on is looked for at once.
  if (!followThrottle_->isActive()) followThrottle_->start();
}

void MainWindow::endFollowRead() {
  if (!followRead_) return;

  {
    const std::lock_guard<std::mutex> lock(followRead_->mutex);
    followRead_->stop = true;
  }
  followRead_->room.notify_all();
  if (followRead_->thread.joinable()) followRead_->thread.join();
  followRead_.reset();
}

void MainWindow::followFailed(const QString& why) {
  stopFollowing();
  updateStatusLine();
  showStatusNote(QStringLiteral("Following stopped: ") + why);
}

void MainWindow::showAppendedLines() {
  // The last line may have been completed: walks of it are stale.
  walkCache_.clear();
  const bool atEnd = followsEnd_;
  setVerticalRange();
  setHorizontalRange();
  if (doc().rmaBytes() > 0) removeMarksAction->setEnabled(true);
  if (doc().ansiBytes() > 0) removeColorsAction->setEnabled(true);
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
