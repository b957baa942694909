// The main window's side of a playback: starting and stopping the worker,
// and performing its requests on the UI thread in the order it made them.
#include <QPainter>
#include <QScrollBar>
#include <QThread>
#include <algorithm>
#include <future>
#include <limits>
#include <memory>
#include <system_error>

#include "app/form_main.h"
#include "view/pb_console.h"

namespace kesh {

void TFormMain::StopPlayback() {
  view_.PlaybackStop = true;
  if (worker_.joinable()) {
    QThread::msleep(100);
    // The worker never waits for this thread, so it ends within one slice
    // of its wait and the handling of one line.
    worker_.join();
    PerformPlaybackRequests();  // its last request is PlaybackFinish
    PBConsolePaint();
  }
  EnablePlayback();
}

void TFormMain::ActionRMAPlaybackExecute() {
  StopPlayback();  // at most one worker, ever
  // The worker is created first but begins its loop only once the start
  // steps below have told it where to start.
  auto go = std::make_shared<std::promise<std::int32_t>>();
  std::shared_future<std::int32_t> start = go->get_future().share();
  std::thread worker;
  try {
    worker = threadStarter_([this, start] {
      PlaybackThread(document_.LogLines(), start.get(), view_.PlaybackStop,
                     playbackQueue_, playbackTiming_);
    });
  } catch (const std::system_error&) {
    dialogs_->ShowError(this, QStringLiteral("Error"),
                        QStringLiteral("Error in playback startup"));
    return;
  }
  worker_ = std::move(worker);
  view_.PlaybackStop = false;
  view_.PlaybackActive = true;
  view_.ShownLines = static_cast<std::int32_t>(
      std::min<std::int64_t>(std::int64_t{VisibleRows()} + view_.TopLine - 1,
                             static_cast<std::int64_t>(document_.LineCount())));
  SetPlaybackRange();
  SetVerticalPosition(SBVertical->maximum());
  SBVerticalChange(SBVertical->value());
  go->set_value(view_.ShownLines);
  ActionRMAPlayback->setEnabled(false);
}

void TFormMain::SetPlaybackRange() {
  SBVertical->setRange(0, std::max(0, view_.ShownLines - VisibleRows()));
}

void TFormMain::PerformPlaybackRequests() {
  for (PlaybackRequest& request : playbackQueue_.TakeAll()) {
    switch (request.kind) {
      case PlaybackRequest::Kind::kFollow:
        PlaybackFollow(request.count, request.text);
        break;
      case PlaybackRequest::Kind::kLineDone:
        PlaybackLineDone(request.text);
        break;
      case PlaybackRequest::Kind::kFinish:
        PlaybackFinish(request.count);
        break;
    }
  }
}

void TFormMain::PlaybackFollow(std::int32_t count, const std::string& text) {
  if (!view_.PlaybackActive) return;
  view_.ShownLines = count;
  view_.PlaybackLine = text;
  // A user who has scrolled up keeps a still view while the range grows.
  const bool atBottom = SBVertical->value() == SBVertical->maximum();
  SetPlaybackRange();
  if (atBottom) SetVerticalPosition(SBVertical->maximum());
}

void TFormMain::PlaybackLineDone(const std::string& text) {
  if (!view_.PlaybackActive) return;
  view_.PlaybackLine = text;
}

void TFormMain::PlaybackFinish(std::int32_t count) {
  // The worker's last act was to ask for this; its thread is ending.
  if (worker_.joinable()) worker_.join();
  view_.ShownLines = count;
  view_.PlaybackLine.clear();
  SetPlaybackRange();
  SetVerticalPosition(SBVertical->maximum());
  view_.PlaybackActive = false;
  view_.ShownLines = static_cast<std::int32_t>(std::min<std::size_t>(
      document_.LineCount(), std::numeric_limits<std::int32_t>::max()));
  SBVertical->setRange(0, std::max(0, view_.ShownLines - VisibleRows()));
  SBVerticalChange(SBVertical->value());
}

void TFormMain::DrawPlaybackMarker(QPainter& pane) {
  if (!view_.PlaybackActive) return;
  QFont marker(QStringLiteral("Tahoma"));
  marker.setPointSize(20);
  pane.setFont(marker);
  pane.setPen(QColor(255, 255, 0));
  pane.setBackgroundMode(Qt::OpaqueMode);
  pane.setBackground(Qt::black);
  const QFontMetrics metrics(marker);
  pane.drawText(PBConsole_->BackBuffer().width() - 30, 10 + metrics.ascent(),
                QStringLiteral("R"));
  pane.setFont(consoleFont_);
}

}  // namespace kesh
