// One log as the window works on it: the document, shared with the workers
// that read it (a replay, Find all, long work) through leases, the view of
// it, the jobs that work on it (the replay, Find all's search, following),
// and the news of what changed, which the window takes once, in one place.
//
// The window's thread holds a standing read lease, so its own reads (paint,
// commands, status line) go through document(). A change on the window's
// thread (an edit, a load, a new code page, what following appends) asks for
// change(): the readers on workers are stopped first, then the standing
// lease is traded for the write lease and taken again afterwards. Long work
// that changes the document on a worker hands the standing lease back for
// its time (standDown/standUp), and the window reads nothing meanwhile.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/view_model.h"
#include "document/document_lease.h"

namespace kesh {

class FindAllJob;
class FollowController;
class LongWork;
class PlaybackController;
class TimelineJob;

class LogSession : public QObject {
  Q_OBJECT

 public:
  // What the signals compare with, taken before a change.
  struct Before {
    bool modified = false;
    CodePage codePage = CodePage::kWindows1251;
    Dialect dialect = Dialect::kKesh;
  };

  explicit LogSession(QObject* parent = nullptr);
  ~LogSession() override;

  // The log as the window's thread reads it; throws std::logic_error on a
  // thread without a lease (a worker must take one of its own).
  const LogDocument& document() const;
  // Whether document() may be read here now (false on the window's thread
  // while a worker changes the log).
  bool readable() const { return shared_.heldHere(); }
  SharedDocument& shared() { return shared_; }
  const SharedDocument& shared() const { return shared_; }

  // Where the view of the log is, and its selection and bookmarks.
  ViewModel& view() { return view_; }
  const ViewModel& view() const { return view_; }
  // The jobs on the log, each on a worker of its own, each stopped before
  // the log changes and ended before the session.
  PlaybackController& playback() { return *playback_; }
  FindAllJob& findAll() { return *findAll_; }
  FollowController& follow() { return *follow_; }
  // The log at a glance, made anew or extended after each change.
  TimelineJob& timeline() { return *timeline_; }
  // Long work on the log (opening, saving, edits, searches) on a worker.
  LongWork& work() { return *work_; }

  // A change on the window's thread. Every reader registered with
  // addReaderStop is stopped first.
  class Change {
   public:
    Change(Change&& other) noexcept;
    Change& operator=(Change&&) = delete;
    Change(const Change&) = delete;
    Change& operator=(const Change&) = delete;
    ~Change();
    LogDocument& operator*() const { return lease_->get(); }
    LogDocument* operator->() const { return &lease_->get(); }
    // What the change did to the lines, told when it ends: by default every
    // line may have changed (linesReplaced); only lines from the 1-based
    // line from on (linesAppended); or nothing of the lines (a setting, a
    // file name).
    void appendedFrom(std::int32_t from) { appendedFrom_ = from; }
    void keepsLines() { keepsLines_ = true; }

   private:
    friend class LogSession;
    Change(LogSession& session, bool stopReaders);
    LogSession* session_;
    std::optional<SharedDocument::WriteLease> lease_;
    std::optional<std::int32_t> appendedFrom_;
    bool keepsLines_ = false;
    Before was_;
  };
  // stopReaders false: the caller has seen that none runs (a reader that
  // still did would be waited for).
  Change change(bool stopReaders = true);

  // The log to change, on the thread that holds the write lease (long work
  // on a worker); throws std::logic_error elsewhere.
  LogDocument& changing();

  // After a save: the log's file, its stamp and Modified. No worker reads
  // them, so they change under the window's standing lease, while a replay
  // or Find all goes on.
  void markSaved(SavedFile saved);

  // Long work that changes the log on a worker: the window's thread gives
  // up its standing lease (readers stopped first) and takes it again after.
  void standDown();
  void standUp();

  // How a job that reads the log on a worker of its own is stopped (and
  // waited for) before the log changes.
  void addReaderStop(std::function<void()> stop);
  void stopReaders();

 signals:
  // Every line may have changed (a load, an edit, another code page or
  // reading of the codes).
  void linesReplaced();
  // Lines from the 1-based line from on are new or were completed.
  void linesAppended(std::int32_t from);
  void codePageChanged();
  void modifiedChanged();

 private:
  Before before() const;
  void tell(const Before& was, bool linesReplaced,
            std::optional<std::int32_t> appendedFrom);

  SharedDocument shared_;
  std::optional<SharedDocument::ReadLease> standing_;
  std::optional<Before> standingDown_;
  std::vector<std::function<void()>> readerStops_;
  ViewModel view_;
  std::unique_ptr<PlaybackController> playback_;
  std::unique_ptr<FindAllJob> findAll_;
  std::unique_ptr<FollowController> follow_;
  std::unique_ptr<TimelineJob> timeline_;
  std::unique_ptr<LongWork> work_;
};

}  // namespace kesh
