#include "app/playback_controller.h"

#include <QThread>
#include <algorithm>
#include <future>
#include <iterator>
#include <memory>
#include <system_error>
#include <utility>

#include "app/log_session.h"
#include "settings/viewer_settings.h"

namespace kesh {

PlaybackController::PlaybackController(LogSession& session, QObject* parent)
    : QObject(parent),
      session_(session),
      // The worker wakes this thread with a queued call; this thread then
      // performs whatever is pending, in order.
      queue_([this] {
        QMetaObject::invokeMethod(this, &PlaybackController::performRequests,
                                  Qt::QueuedConnection);
      }) {
  session_.addReaderStop([this] {
    if (running()) interrupt();
  });
}

PlaybackController::~PlaybackController() {
  if (!worker_.joinable()) return;
  stop_ = true;
  control_.changed();
  worker_.join();
}

bool PlaybackController::start(const std::function<std::int32_t()>& ready) {
  // The worker is created first but begins its loop only once ready has
  // said where to start.
  auto go = std::make_shared<std::promise<std::int32_t>>();
  std::shared_future<std::int32_t> from = go->get_future().share();
  timing_.control = &control_;
  stop_ = false;
  std::thread worker;
  try {
    worker = threadStarter_([this, from] {
      const SharedDocument::ReadLease lease = session_.shared().read();
      // Times from stamps are in the words alone.
      const PlaybackPace pace = lease->timeSource() == TimeSource::kMarks
                                    ? PlaybackPace::kMarks
                                    : PlaybackPace::kLineTimes;
      playbackThread(lease->logLines(), from.get(), stop_, queue_, timing_, pace);
    });
  } catch (const std::system_error&) {
    return false;
  }
  worker_ = std::move(worker);
  control_.paused = false;
  control_.skips = 0;
  control_.seekLine = -1;
  std::int32_t line = 0;
  try {
    line = ready();
  } catch (...) {
    // The worker is let go only to end at once; nothing it asks for is shown.
    stop_ = true;
    go->set_value(0);
    worker_.join();
    queue_.takeAll();
    throw;
  }
  go->set_value(line);
  return true;
}

void PlaybackController::interrupt() {
  stop_ = true;
  control_.changed();  // a sleeping worker wakes at once
  if (!worker_.joinable()) return;
  QThread::msleep(100);
  // The worker never waits for this thread, so it ends within one slice of
  // its wait and the handling of one line.
  worker_.join();
  performRequests();  // its last request is kFinish
}

void PlaybackController::performRequests() {
  for (PlaybackRequest& request : queue_.takeAll()) {
    switch (request.kind) {
      case PlaybackRequest::Kind::kFollow:
        emit revealed(request.count, request.text);
        break;
      case PlaybackRequest::Kind::kLineDone:
        emit lineDone(request.text);
        break;
      case PlaybackRequest::Kind::kFinish:
        // The worker's last act was to ask for this; its thread is ending.
        if (worker_.joinable()) worker_.join();
        emit finished(request.count);
        control_.paused = false;
        break;
    }
  }
}

void PlaybackController::setPaused(bool paused) {
  control_.paused = paused;
  control_.changed();
}

void PlaybackController::setSpeedPercent(std::int32_t percent) {
  control_.speedPercent = percent;
  control_.changed();
}

bool PlaybackController::stepSpeed(int steps) {
  const auto* at = std::find(std::begin(kPlaybackSpeeds), std::end(kPlaybackSpeeds),
                             control_.speedPercent.load());
  const std::ptrdiff_t index = std::clamp<std::ptrdiff_t>(
      (at - std::begin(kPlaybackSpeeds)) + steps, 0,
      static_cast<std::ptrdiff_t>(std::size(kPlaybackSpeeds)) - 1);
  if (kPlaybackSpeeds[index] == control_.speedPercent) return false;
  setSpeedPercent(kPlaybackSpeeds[index]);
  return true;
}

void PlaybackController::setLongestWaitMs(std::int64_t ms) {
  control_.longestWaitMs = ms;
  control_.changed();
}

void PlaybackController::seek(std::int32_t line) {
  if (!running()) return;
  control_.seekLine = std::max(line, 0);
  control_.changed();
}

void PlaybackController::skipWait() {
  if (!running()) return;
  ++control_.skips;
  control_.changed();
}

}  // namespace kesh
