#include "app/timeline_job.h"

#include <QMetaObject>
#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>

#include "app/log_session.h"

namespace kesh {

namespace {

// A log of more lines than this has its fight words looked for in a
// sample of about as many lines, in stretches of kSampleStretch.
constexpr std::size_t kSampledLines = 262'144;
constexpr std::size_t kSampleStretch = 64;
// How often a worker still looking for fight words shows what it found.
constexpr std::chrono::milliseconds kPublishEvery{500};

}  // namespace

TimelineJob::TimelineJob(LogSession& session, QObject* parent)
    : QObject(parent), session_(session) {
  session_.addReaderStop([this] { interrupt(); });
}

TimelineJob::~TimelineJob() {
  if (!thread_.joinable()) return;
  control_.cancel = true;
  thread_.join();
}

void TimelineJob::start(bool anew) {
  interrupt();
  control_.cancel = false;
  done_ = false;
  if (anew) fightsFrom_ = std::numeric_limits<std::size_t>::max();
  const std::uint64_t run = ++runs_;
  thread_ = std::thread([this, run] {
    try {
      const SharedDocument::ReadLease lease = session_.shared().read();
      const LogDocument& log = *lease;
      const LogLineList& lines = log.logLines();
      // A log that gained times (following) is drawn along them from then on.
      const Timeline::Axis axis =
          log.totalTimeMs() > 0 ? Timeline::Axis::kTime : Timeline::Axis::kLines;
      if (fightsFrom_ == std::numeric_limits<std::size_t>::max() ||
          building_.axis() != axis || building_.lineCount() > lines.count()) {
        building_ = Timeline(axis);
        fightsFrom_ = 0;
      }
      const std::atomic<bool>* cancel = &control_.cancel;
      if (!building_.extend(lines, cancel)) return;
      // The lines first: the fight words of a large log take a while longer,
      // and come in as they are found.
      publish(run);
      auto published = std::chrono::steady_clock::now();
      // The fight words as Search fight finds them: in the shown text,
      // regardless of case. A large log is sampled: stretches of lines
      // evenly spread, each fight line found standing for the lines
      // between, so that the strip of a log of millions of lines costs
      // what one of a million does.
      const std::size_t count = building_.lineCount();
      const std::size_t every = std::max<std::size_t>(1, (count + kSampledLines - 1) / kSampledLines);
      const std::size_t stretch = every == 1 ? count : kSampleStretch;
      const auto weight = static_cast<std::uint32_t>(
          std::min<std::size_t>(every, std::numeric_limits<std::uint32_t>::max()));
      while (fightsFrom_ < count) {
        const std::size_t from = fightsFrom_;
        const std::size_t to = std::min(count, from + stretch);
        SearchScope scope;
        scope.startLine = static_cast<std::int32_t>(from + 1);
        scope.shownLines = static_cast<std::int32_t>(
            std::min<std::size_t>(to, std::numeric_limits<std::int32_t>::max()));
        scope.codePage = log.codePage();
        scope.dialect = log.dialect();
        scope.control = &control_;
        const SearchStatus status = searchAll(
            lines, scope, fightPattern, SearchKind::kText, [&](const SearchHit& hit) {
              const auto line = static_cast<std::size_t>(hit.line - 1);
              building_.markFight(lines, line, weight);
              fightsFrom_ = line + 1;  // a stop goes on after it
              const auto now = std::chrono::steady_clock::now();
              if (now - published > kPublishEvery) {
                publish(run);
                published = now;
              }
              return true;
            });
        if (status == SearchStatus::kCancelled) return;
        fightsFrom_ = every == 1 ? to : from + stretch * every;
      }
      fightsFrom_ = std::max(fightsFrom_, count);
      done_ = true;
    } catch (const std::exception&) {
      // Without its fight lines, or without a timeline: the strip shows
      // what it had.
    }
    if (control_.cancel) return;  // interrupt() waits for the thread
    QMetaObject::invokeMethod(
        this, [this, run] { takeMade(run); }, Qt::QueuedConnection);
  });
}

void TimelineJob::publish(std::uint64_t run) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    published_ = building_;
  }
  QMetaObject::invokeMethod(
      this,
      [this, run] {
        if (run != runs_) return;
        {
          const std::lock_guard<std::mutex> lock(mutex_);
          timeline_ = published_;
        }
        emit ready();
      },
      Qt::QueuedConnection);
}

void TimelineJob::takeMade(std::uint64_t run) {
  // A call from a run that interrupt() already ended comes too late.
  if (run != runs_ || !thread_.joinable()) return;
  thread_.join();
  if (!done_) return;
  timeline_ = building_;
  done_ = false;
  emit ready();
}

void TimelineJob::interrupt() {
  if (!thread_.joinable()) return;
  control_.cancel = true;
  thread_.join();
  if (done_) {
    timeline_ = building_;
    done_ = false;
    emit ready();
  }
}

}  // namespace kesh
