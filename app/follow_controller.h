// Following a log that the client is still writing: notices of the file
// system (and a slow poll for file systems that send none), taken together
// while they come fast, start a read of what was appended on a thread of
// its own. That thread reads the file, not the document; the pieces it
// reads are added to the document on the window's thread, one per turn of
// the event loop, while nothing else reads the lines.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "app/log_session.h"
#include "view/view_state.h"

class QFileSystemWatcher;
class QTimer;

namespace kesh {

class FollowController : public QObject {
  Q_OBJECT

 public:
  // What keeps the lines from being added to now.
  enum class Hold {
    kNone,
    // Long work or Find all reads or changes the lines: looked at again
    // shortly.
    kWork,
    // A replay owns the lines shown: what came meanwhile is read after it.
    kReplay,
  };

  // view: the session's, which the lines added extend.
  FollowController(LogSession& session, ViewState& view, QObject* parent = nullptr);
  ~FollowController() override;
  FollowController(const FollowController&) = delete;
  FollowController& operator=(const FollowController&) = delete;

  // Follows the log in the session from its file as loaded (a read under
  // way ends first); false when it cannot be followed (no file, or the file
  // changed since it was read).
  bool start();
  // The log is followed no more; nothing it read is added.
  void stop();
  // Stops the read under way, if any, and waits for its thread.
  void interrupt();
  // Asked before every look at the file and every piece added; none: never
  // held.
  void setHold(std::function<Hold()> hold) { hold_ = std::move(hold); }
  // Whether a read of what was appended is under way.
  bool running() const { return read_ != nullptr; }

 signals:
  // Lines from the 1-based line fromLine on were appended or completed.
  // A receiver may stop the following.
  void appended(std::int32_t fromLine);
  // The file was replaced or cut short (and can be read): it is to be read
  // again from its start.
  void replaced();
  // Following cannot go on; why says so in a few words.
  void failed(QString why);
  // Adding a piece ran out of memory part way: the document kept the lines
  // it had whole and follows no more.
  void appendFailed(QString why);

 private:
  struct Read;

  const LogDocument& doc() const { return session_.document(); }
  // A notice of the file system: a look now, or once the interval is over.
  void notice();
  // Looks for what was appended (on a notice, the poll or the throttle).
  void look();
  void startRead(const FileStamp& grown);
  void takePiece();
  // Notices are not listened to.
  void unwatch();

  LogSession& session_;
  ViewState& view_;
  std::function<Hold()> hold_;
  QFileSystemWatcher* watcher_ = nullptr;
  // The poll for file systems that send no notices.
  QTimer* poll_ = nullptr;
  // Notices coming fast (a line each millisecond) are taken together: one
  // look, and one repaint, per interval at most.
  QTimer* throttle_ = nullptr;
  QElapsedTimer clock_;     // since the last look
  QTimer* take_ = nullptr;  // takes the next piece at the loop's next turn
  std::shared_ptr<Read> read_;
};

}  // namespace kesh
