#include "app/follow_controller.h"

#include <QFileSystemWatcher>
#include <QTimer>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>

#include "app/command_line.h"
#include "document/log_reader.h"

namespace kesh {

namespace {

// The poll for file systems that send no notices (network shares, some
// containers): seldom enough to cost nothing.
constexpr int kPollMs = 1000;
// At most one look at the file per this many ms while notices keep coming;
// the first after a quiet spell is taken at once.
constexpr int kIntervalMs = 50;
// What a followed log gains is read in pieces of this size; each is added
// to the document in a few milliseconds, so the window paints and takes
// keys between them. At most this many wait to be added.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
constexpr std::size_t kPiecesAhead = 4;

}  // namespace

struct FollowController::Read {
  std::mutex mutex;
  std::condition_variable room;  // a piece was taken, or the read is to stop
  std::deque<AppendedPiece> pieces;
  bool stop = false;
  bool ended = false;  // the reader reached the end of the file, or failed
  bool failed = false;
  bool outOfMemory = false;  // it failed for want of memory
  std::string whyNot;
  std::thread thread;
};

FollowController::FollowController(LogSession& session, ViewState& view, QObject* parent)
    : QObject(parent), session_(session), view_(view) {
  watcher_ = new QFileSystemWatcher(this);
  connect(watcher_, &QFileSystemWatcher::fileChanged, this, &FollowController::notice);
  throttle_ = new QTimer(this);
  throttle_->setSingleShot(true);
  // Listening again before the look, so that nothing appended after it
  // goes unnoticed.
  connect(throttle_, &QTimer::timeout, this, [this] {
    const QString path = decodeFileName(doc().logFileName());
    if (doc().following() && !watcher_->files().contains(path)) watcher_->addPath(path);
    look();
  });
  take_ = new QTimer(this);
  take_->setSingleShot(true);
  take_->setInterval(0);
  connect(take_, &QTimer::timeout, this, &FollowController::takePiece);
  poll_ = new QTimer(this);
  poll_->setInterval(kPollMs);
  connect(poll_, &QTimer::timeout, this, &FollowController::look);
}

FollowController::~FollowController() { interrupt(); }

bool FollowController::start() {
  interrupt();  // what it read goes on from the log as it was
  if (!session_.change()->startFollowing()) return false;
  const QString path = decodeFileName(doc().logFileName());
  if (!watcher_->files().contains(path)) {
    unwatch();
    watcher_->addPath(path);
  }
  poll_->start();
  return true;
}

void FollowController::stop() {
  interrupt();
  session_.change(false)->stopFollowing();
  poll_->stop();
  throttle_->stop();
  unwatch();
}

void FollowController::unwatch() {
  if (!watcher_->files().isEmpty()) watcher_->removePaths(watcher_->files());
}

void FollowController::notice() {
  if (throttle_->isActive()) return;  // a look is due anyway
  const qint64 since = clock_.isValid() ? clock_.elapsed() : kIntervalMs;
  if (since >= kIntervalMs) look();
  // Further notices are not listened to until the next look: a client
  // writing a line each millisecond would otherwise wake the window for
  // every one of them.
  unwatch();
  throttle_->start(
      static_cast<int>(since >= kIntervalMs ? kIntervalMs : kIntervalMs - since));
}

void FollowController::look() {
  clock_.restart();
  if (!doc().following()) return;
  // A read under way goes on to the end of the file: nothing to look at.
  if (read_) {
    takePiece();
    return;
  }
  switch (hold_ ? hold_() : Hold::kNone) {
    case Hold::kNone:
      break;
    // Long work may be reading the lines (a search) or changing them: what
    // was appended meanwhile is read after it, on the next look.
    case Hold::kWork:
      throttle_->start();
      return;
    // A replay owns the lines shown; what came meanwhile is read after it.
    case Hold::kReplay:
      return;
  }
  const QString path = decodeFileName(doc().logFileName());
  // A file replaced or removed drops out of the watcher: watch it again.
  if (!throttle_->isActive() && !watcher_->files().contains(path))
    watcher_->addPath(path);
  FileStamp grown;
  switch (doc().lookAtFile(grown)) {
    case FollowChange::kNone:
    case FollowChange::kGone:  // a rotation may bring a new file soon
      return;
    case FollowChange::kAppended:
      startRead(grown);
      return;
    case FollowChange::kReplaced: {
      // What took the log's place may be nothing to read (a FIFO, a
      // folder, a file without read access): the following ends there,
      // told once, instead of a box at every look.
      std::string whyNot;
      if (!canReadLog(doc().logFileName(), whyNot)) {
        emit failed(QStringLiteral("cannot read \"%1\": %2")
                        .arg(path, QString::fromLocal8Bit(whyNot)));
        return;
      }
      emit replaced();
      return;
    }
  }
}

void FollowController::startRead(const FileStamp& grown) {
  auto read = std::make_shared<Read>();
  // The worker wakes this thread with a queued call for every piece; the
  // controller outlives it (interrupt waits for it first).
  auto wake = [this] {
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (!take_->isActive()) take_->start();
        },
        Qt::QueuedConnection);
  };
  read->thread =
      std::thread([read = read.get(), start = doc().appendStart(grown), wake]() mutable {
        AppendReader reader(std::move(start));
        for (;;) {
          AppendedPiece piece;
          std::string whyNot;
          AppendReader::Read result = AppendReader::Read::kFailed;
          bool outOfMemory = false;
          try {
            result = reader.readPiece(kPieceBytes, piece, whyNot);
          } catch (const std::bad_alloc&) {
            outOfMemory = true;
          }
          {
            const std::lock_guard<std::mutex> lock(read->mutex);
            if (result == AppendReader::Read::kFailed) {
              read->failed = true;
              read->outOfMemory = outOfMemory;
              read->whyNot = whyNot;
            } else {
              read->pieces.push_back(std::move(piece));
            }
            read->ended = result != AppendReader::Read::kPiece;
          }
          wake();
          std::unique_lock<std::mutex> lock(read->mutex);
          if (read->ended) return;
          read->room.wait(
              lock, [read] { return read->stop || read->pieces.size() < kPiecesAhead; });
          if (read->stop) return;
        }
      });
  read_ = std::move(read);
}

void FollowController::takePiece() {
  if (!read_) return;
  // Nothing else may read the lines while they change: a piece waits for
  // long work, Find all's search and a replay to end.
  if (hold_ && hold_() != Hold::kNone) {
    if (!throttle_->isActive()) throttle_->start();
    return;
  }
  Read& read = *read_;
  std::optional<AppendedPiece> piece;
  bool more = false;
  bool ended = false;
  bool readFailed = false;
  bool outOfMemory = false;
  std::string whyNot;
  {
    const std::lock_guard<std::mutex> lock(read.mutex);
    if (!read.pieces.empty()) {
      piece = std::move(read.pieces.front());
      read.pieces.pop_front();
    }
    more = !read.pieces.empty();
    ended = read.ended && read.pieces.empty();
    readFailed = read.failed;
    outOfMemory = read.outOfMemory;
    whyNot = read.whyNot;
  }
  read.room.notify_one();
  if (piece) {
    const std::int32_t lastShown = view_.shownLines;
    try {
      if (!session_.change(false)->takeAppended(*piece)) {
        // The log changed under the read (read again, edited): look anew.
        interrupt();
        throttle_->start();
        return;
      }
      fitToDocument(view_, doc());
    } catch (const std::bad_alloc&) {
      // The document kept the lines it had whole.
      fitToDocument(view_, doc());
      emit appendFailed(QStringLiteral("not enough memory"));
      return;
    }
    emit appended(lastShown);
    if (!read_) return;  // the window stopped following meanwhile
  }
  // One piece per turn of the event loop, on a timer rather than a posted
  // call, so that painting, the keys and the other timers come between them.
  if (more) {
    take_->start();
    return;
  }
  if (!ended) return;
  interrupt();
  if (readFailed) {
    emit failed(outOfMemory ? QStringLiteral("not enough memory")
                            : QStringLiteral("cannot read \"%1\": %2")
                                  .arg(displayFileName(doc().logFileName()),
                                       QString::fromLocal8Bit(whyNot)));
    return;
  }
  // What came while the read went on is looked for at once.
  if (!throttle_->isActive()) throttle_->start();
}

void FollowController::interrupt() {
  if (!read_) return;
  {
    const std::lock_guard<std::mutex> lock(read_->mutex);
    read_->stop = true;
  }
  read_->room.notify_all();
  if (read_->thread.joinable()) read_->thread.join();
  read_.reset();
}

}  // namespace kesh
