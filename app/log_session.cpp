/*
 * Guards each change of the log with a trade of leases on the window's thread, and sends the
 * signals once the log can be read again. A Change notes the state before, stops the readers and
 * swaps the standing read lease for the write lease; its destructor swaps back and calls tell.
 * standDown and standUp split the same trade in two, with standingDown_ keeping the earlier state
 * in between.
 */
#include "app/log_session.h"

#include <stdexcept>
#include <utility>

#include "app/find_all_job.h"
#include "app/follow_controller.h"
#include "app/long_work.h"
#include "app/playback_controller.h"
#include "app/timeline_job.h"

namespace kesh {

LogSession::LogSession(QObject* parent) : QObject(parent) {
  standing_.emplace(shared_.read());
  playback_ = std::make_unique<PlaybackController>(*this);
  findAll_ = std::make_unique<FindAllJob>(*this);
  follow_ = std::make_unique<FollowController>(*this, view_.state());
  timeline_ = std::make_unique<TimelineJob>(*this);
  work_ = std::make_unique<LongWork>();
}

LogSession::~LogSession() {
  // The jobs' workers end while the log they read is still there.
  work_.reset();
  follow_.reset();
  timeline_.reset();
  findAll_.reset();
  playback_.reset();
  standing_.reset();
}

const LogDocument& LogSession::document() const { return shared_.held(); }

LogSession::Change::Change(LogSession& session, bool stopReaders)
    : session_(&session), was_(session.before()) {
  if (stopReaders) session.stopReaders();
  // The read lease must go before the write lease is asked for, or this thread would wait for
  // itself.
  session.standing_.reset();
  lease_.emplace(session.shared_.write());
}

LogSession::Change::Change(Change&& other) noexcept
    : session_(std::exchange(other.session_, nullptr)),
      lease_(std::move(other.lease_)),
      appendedFrom_(other.appendedFrom_),
      keepsLines_(other.keepsLines_),
      was_(other.was_) {
  // A moved-from optional still holds a value, so it is emptied here; the null session_ keeps the
  // old object's destructor from telling the news twice.
  other.lease_.reset();
}

LogSession::Change::~Change() {
  if (session_ == nullptr) return;
  lease_.reset();
  session_->standing_.emplace(session_->shared_.read());
  // After appendedFrom(120) this emits linesAppended(120) without linesReplaced. The read lease is
  // already back, so slots may call document().
  session_->tell(was_, !keepsLines_ && !appendedFrom_, appendedFrom_);
}

LogSession::Before LogSession::before() const {
  const LogDocument& log = shared_.held();
  return Before{log.modified(), log.codePage(), log.dialect()};
}

void LogSession::tell(const Before& was, bool linesReplaced,
                      std::optional<std::int32_t> appendedFrom) {
  const LogDocument& log = shared_.held();
  if (linesReplaced) emit this->linesReplaced();
  if (appendedFrom) emit linesAppended(*appendedFrom);
  if (log.codePage() != was.codePage || log.dialect() != was.dialect)
    emit codePageChanged();
  if (log.modified() != was.modified) emit modifiedChanged();
}

LogSession::Change LogSession::change(bool stopReaders) {
  return Change(*this, stopReaders);
}

LogDocument& LogSession::changing() { return shared_.written(); }

void LogSession::standDown() {
  stopReaders();
  standingDown_ = before();
  standing_.reset();
}

void LogSession::standUp() {
  // A second call, or one without standDown, changes nothing and emits nothing.
  if (standing_) return;
  standing_.emplace(shared_.read());
  if (standingDown_)
    tell(*std::exchange(standingDown_, std::nullopt), true, std::nullopt);
}

void LogSession::markSaved(SavedFile saved) {
  const Before was = before();
  const_cast<LogDocument&>(document()).markSaved(std::move(saved));
  tell(was, false, std::nullopt);
}

void LogSession::addReaderStop(std::function<void()> stop) {
  readerStops_.push_back(std::move(stop));
}

void LogSession::stopReaders() {
  for (const auto& stop : readerStops_) stop();
}

}  // namespace kesh
