// The main window's side of a playback: starting and stopping the worker,
// and performing its requests on the UI thread in the order it made them.
#include <QActionGroup>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QThread>
#include <algorithm>
#include <future>
#include <limits>
#include <memory>
#include <system_error>

#include "app/main_window.h"
#include "app/status_line.h"
#include "settings/viewer_settings.h"
#include "view/console_view.h"

namespace kesh {

void MainWindow::stopPlayback() {
  view_.playbackStop = true;
  playbackControl_.changed();  // a sleeping worker wakes at once
  if (worker_.joinable()) {
    QThread::msleep(100);
    // The worker never waits for this thread, so it ends within one slice
    // of its wait and the handling of one line.
    worker_.join();
    performPlaybackRequests();  // its last request is playbackFinish
    repaintConsole();
  }
  enablePlayback();
}

void MainWindow::togglePlayback() {
  if (worker_.joinable()) {  // the same command stops a replay
    stopPlayback();
    return;
  }
  // The worker is created first but begins its loop only once the start
  // steps below have told it where to start.
  auto go = std::make_shared<std::promise<std::int32_t>>();
  std::shared_future<std::int32_t> start = go->get_future().share();
  playbackTiming_.control = &playbackControl_;
  std::thread worker;
  try {
    worker = threadStarter_([this, start] {
      const SharedDocument::ReadLease lease = session_.shared().read();
      playbackThread(lease->logLines(), start.get(), view_.playbackStop, playbackQueue_,
                     playbackTiming_);
    });
  } catch (const std::system_error&) {
    dialogs_->showError(this, QStringLiteral("Error"),
                        QStringLiteral("Error in playback startup"));
    return;
  }
  worker_ = std::move(worker);
  view_.playbackStop = false;
  playbackControl_.paused = false;
  playbackControl_.skips = 0;
  view_.playbackActive = true;
  view_.shownLines = static_cast<std::int32_t>(
      std::min<std::int64_t>(std::int64_t{visibleRows()} + view_.topLine - 1,
                             static_cast<std::int64_t>(doc().lineCount())));
  setPlaybackRange();
  setVerticalPosition(verticalScrollBar->maximum());
  verticalScrolled(verticalScrollBar->value());
  go->set_value(view_.shownLines);
  updatePlaybackActions();
}

void MainWindow::setPlaybackRange() {
  verticalScrollBar->setRange(0, std::max(0, view_.shownLines - visibleRows()));
}

void MainWindow::performPlaybackRequests() {
  for (PlaybackRequest& request : playbackQueue_.takeAll()) {
    switch (request.kind) {
      case PlaybackRequest::Kind::kFollow:
        playbackFollow(request.count, request.text);
        break;
      case PlaybackRequest::Kind::kLineDone:
        playbackLineDone(request.text);
        break;
      case PlaybackRequest::Kind::kFinish:
        playbackFinish(request.count);
        break;
    }
  }
}

void MainWindow::playbackFollow(std::int32_t count, const std::string& text) {
  if (!view_.playbackActive) return;
  view_.shownLines = count;
  view_.playbackLine = text;
  // A user who has scrolled up keeps a still view while the range grows.
  const bool atBottom = verticalScrollBar->value() == verticalScrollBar->maximum();
  setPlaybackRange();
  if (atBottom) setVerticalPosition(verticalScrollBar->maximum());
}

void MainWindow::playbackLineDone(const std::string& text) {
  if (!view_.playbackActive) return;
  view_.playbackLine = text;
}

void MainWindow::playbackFinish(std::int32_t count) {
  // The worker's last act was to ask for this; its thread is ending.
  if (worker_.joinable()) worker_.join();
  view_.shownLines = count;
  view_.playbackLine.clear();
  setPlaybackRange();
  setVerticalPosition(verticalScrollBar->maximum());
  view_.playbackActive = false;
  view_.shownLines = static_cast<std::int32_t>(std::min<std::size_t>(
      doc().lineCount(), std::numeric_limits<std::int32_t>::max()));
  verticalScrollBar->setRange(0, std::max(0, view_.shownLines - visibleRows()));
  verticalScrolled(verticalScrollBar->value());
  playbackControl_.paused = false;
  enablePlayback();  // F9 starts a replay again
}

void MainWindow::drawPlaybackMarker(QPainter& pane) {
  if (!view_.playbackActive) return;
  QFont marker(QStringLiteral("Tahoma"));
  marker.setPointSize(20);
  pane.setFont(marker);
  pane.setPen(QColor(255, 255, 0));
  pane.setBackgroundMode(Qt::OpaqueMode);
  pane.setBackground(Qt::black);
  const QFontMetrics metrics(marker);
  pane.drawText(consoleView_->backBuffer().width() - 30, 10 + metrics.ascent(),
                QStringLiteral("R"));
  pane.setFont(consoleFont_);
}

namespace {

// The speeds and longest waits offered, as the settings file keeps them.
constexpr const auto& kSpeeds = kPlaybackSpeeds;
constexpr const auto& kLongestWaits = kLongestWaitsMs;

QString longestWaitCaption(std::int64_t ms) {
  return ms == 0 ? QStringLiteral("&Off") : QStringLiteral("&%1 s").arg(ms / 1000);
}

}  // namespace

void MainWindow::createPlaybackMenu(QMenu* menu) {
  menu->addAction(playbackAction);
  // These keys are read by handlePlaybackKey; the menu only shows them.
  pausePlaybackAction_ = menu->addAction(QStringLiteral("P&ause"));
  pausePlaybackAction_->setCheckable(true);
  pausePlaybackAction_->setShortcut(Qt::Key_Space);
  fasterAction_ = menu->addAction(QStringLiteral("&Faster"));
  fasterAction_->setShortcut(Qt::Key_Plus);
  slowerAction_ = menu->addAction(QStringLiteral("&Slower"));
  slowerAction_->setShortcut(Qt::Key_Minus);
  for (QAction* action : {pausePlaybackAction_, fasterAction_, slowerAction_})
    action->setShortcutContext(Qt::WidgetShortcut);
  connect(pausePlaybackAction_, &QAction::triggered, this, [this] {
    pausePlaybackAction_->setChecked(playbackControl_.paused);
    togglePause();
  });
  connect(fasterAction_, &QAction::triggered, this, [this] { changeSpeed(1); });
  connect(slowerAction_, &QAction::triggered, this, [this] { changeSpeed(-1); });
  QMenu* longest = menu->addMenu(QStringLiteral("&Longest wait"));
  auto* group = new QActionGroup(longest);
  for (const std::int64_t ms : kLongestWaits) {
    QAction* item = longest->addAction(longestWaitCaption(ms));
    item->setCheckable(true);
    group->addAction(item);
    connect(item, &QAction::triggered, this, [this, ms] { setLongestWait(ms); });
    longestWaitActions_[ms] = item;
  }
  updatePlaybackActions();
}

void MainWindow::loadPlaybackSettings() {
  const PlaybackSettings stored(settings_);
  playbackControl_.speedPercent = stored.speedPercent();
  playbackControl_.longestWaitMs = stored.longestWaitMs();
}

void MainWindow::updatePlaybackActions() {
  if (pausePlaybackAction_ == nullptr) return;
  const bool running = worker_.joinable();
  pausePlaybackAction_->setEnabled(running);
  pausePlaybackAction_->setChecked(running && playbackControl_.paused);
  const std::int32_t speed = playbackControl_.speedPercent;
  fasterAction_->setEnabled(speed < kSpeeds[std::size(kSpeeds) - 1]);
  slowerAction_->setEnabled(speed > kSpeeds[0]);
  fasterAction_->setText(
      QStringLiteral("&Faster (now %1)").arg(QString::fromUtf8(speedText(speed))));
  slowerAction_->setText(
      QStringLiteral("&Slower (now %1)").arg(QString::fromUtf8(speedText(speed))));
  const auto checked = longestWaitActions_.find(playbackControl_.longestWaitMs);
  if (checked != longestWaitActions_.end()) checked->second->setChecked(true);
}

bool MainWindow::handlePlaybackKey(const QKeyEvent& event) {
  if ((event.modifiers() & (Qt::ControlModifier | Qt::AltModifier)) != 0) return false;
  const bool running = worker_.joinable();
  switch (event.key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:  // the plus key without Shift
      changeSpeed(1);
      return true;
    case Qt::Key_Minus:
      changeSpeed(-1);
      return true;
    case Qt::Key_Space:
      if (!running) return false;
      togglePause();
      return true;
    case Qt::Key_Right:
    case Qt::Key_Tab:
      if (!running) return false;
      skipWait();
      return true;
    default:
      return false;
  }
}

void MainWindow::togglePause() {
  if (!worker_.joinable()) return;
  playbackControl_.paused = !playbackControl_.paused;
  playbackControl_.changed();
  updatePlaybackActions();
  updateStatusLine();
}

void MainWindow::changeSpeed(int steps) {
  const auto* at = std::find(std::begin(kSpeeds), std::end(kSpeeds),
                             playbackControl_.speedPercent.load());
  const std::ptrdiff_t index =
      std::clamp<std::ptrdiff_t>((at - std::begin(kSpeeds)) + steps, 0,
                                 static_cast<std::ptrdiff_t>(std::size(kSpeeds)) - 1);
  if (kSpeeds[index] == playbackControl_.speedPercent) return;
  playbackControl_.speedPercent = kSpeeds[index];
  playbackControl_.changed();
  updatePlaybackActions();
  // The status line shows the speed of a replay; without one, a note says
  // what the keys changed.
  if (view_.playbackActive)
    updateStatusLine();
  else
    showStatusNote(QStringLiteral("Replay speed %1")
                       .arg(QString::fromUtf8(speedText(kSpeeds[index]))));
  try {
    PlaybackSettings(settings_).setSpeedPercent(kSpeeds[index]);
  } catch (const SettingsError& error) {
    dialogs_->showError(this, QStringLiteral("Error"),
                        QString::fromLocal8Bit(error.what()));
  }
}

void MainWindow::setLongestWait(std::int64_t ms) {
  playbackControl_.longestWaitMs = ms;
  playbackControl_.changed();
  updatePlaybackActions();
  try {
    PlaybackSettings(settings_).setLongestWaitMs(ms);
  } catch (const SettingsError& error) {
    dialogs_->showError(this, QStringLiteral("Error"),
                        QString::fromLocal8Bit(error.what()));
  }
}

void MainWindow::skipWait() {
  if (!worker_.joinable()) return;
  ++playbackControl_.skips;
  playbackControl_.changed();
}

}  // namespace kesh
