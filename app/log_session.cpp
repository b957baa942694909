#include "app/log_session.h"

#include <stdexcept>
#include <utility>

namespace kesh {

LogSession::LogSession(QObject* parent) : QObject(parent) { standing_.emplace(shared_.read()); }

LogSession::~LogSession() { standing_.reset(); }

const LogDocument& LogSession::document() const { return shared_.held(); }

LogSession::Change::Change(LogSession& session, bool stopReaders) : session_(&session) {
  if (stopReaders) session.stopReaders();
  session.standing_.reset();
  lease_.emplace(session.shared_.write());
}

LogSession::Change::Change(Change&& other) noexcept
    : session_(std::exchange(other.session_, nullptr)), lease_(std::move(other.lease_)) {
  other.lease_.reset();
}

LogSession::Change::~Change() {
  if (session_ == nullptr) return;
  lease_.reset();
  session_->standing_.emplace(session_->shared_.read());
}

LogSession::Change LogSession::change(bool stopReaders) { return Change(*this, stopReaders); }

LogDocument& LogSession::changing() { return shared_.written(); }

void LogSession::markSaved(SavedFile saved) {
  const_cast<LogDocument&>(document()).markSaved(std::move(saved));
}

void LogSession::standDown() {
  stopReaders();
  standing_.reset();
}

void LogSession::standUp() {
  if (!standing_) standing_.emplace(shared_.read());
}

void LogSession::addReaderStop(std::function<void()> stop) {
  readerStops_.push_back(std::move(stop));
}

void LogSession::stopReaders() {
  for (const auto& stop : readerStops_) stop();
}

}  // namespace kesh
