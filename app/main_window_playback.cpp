// The main window's side of a playback: the commands that start, stop and
// pace it, and what it shows of the controller's requests (the lines
// revealed, the marker, the status line).
#include <QActionGroup>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <limits>
#include <utility>

#include "app/main_window.h"
#include "app/status_line.h"
#include "settings/viewer_settings.h"
#include "view/console_view.h"

namespace kesh {

void MainWindow::setThreadStarter(ThreadStarter starter) {
  playback_->setThreadStarter(std::move(starter));
}

void MainWindow::setPlaybackTiming(PlaybackTiming timing) {
  playback_->setTiming(std::move(timing));
}

void MainWindow::stopPlayback() {
  const bool running = playback_->running();
  playback_->interrupt();  // its last request, performed at once, is finished()
  if (running) repaintConsole();
  enablePlayback();
}

void MainWindow::togglePlayback() {
  if (playback_->running()) {  // the same command stops a replay
    stopPlayback();
    return;
  }
  const bool started = playback_->start([this] {
    view_.playbackActive = true;
    view_.shownLines = static_cast<std::int32_t>(
        std::min<std::int64_t>(std::int64_t{visibleRows()} + view_.topLine - 1,
                               static_cast<std::int64_t>(doc().lineCount())));
    setPlaybackRange();
    setVerticalPosition(verticalScrollBar->maximum());
    verticalScrolled(verticalScrollBar->value());
    return view_.shownLines;
  });
  if (!started) {
    dialogs_->showError(this, QStringLiteral("Error"),
                        QStringLiteral("Error in playback startup"));
    return;
  }
  updatePlaybackActions();
}

void MainWindow::setPlaybackRange() {
  verticalScrollBar->setRange(0, std::max(0, view_.shownLines - visibleRows()));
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
  view_.shownLines = count;
  view_.playbackLine.clear();
  setPlaybackRange();
  setVerticalPosition(verticalScrollBar->maximum());
  view_.playbackActive = false;
  view_.shownLines = static_cast<std::int32_t>(
      std::min<std::size_t>(doc().lineCount(), std::numeric_limits<std::int32_t>::max()));
  verticalScrollBar->setRange(0, std::max(0, view_.shownLines - visibleRows()));
  verticalScrolled(verticalScrollBar->value());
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
    pausePlaybackAction_->setChecked(playback_->paused());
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
  playback_->setSpeedPercent(stored.speedPercent());
  playback_->setLongestWaitMs(stored.longestWaitMs());
}

void MainWindow::updatePlaybackActions() {
  if (pausePlaybackAction_ == nullptr) return;
  const bool running = playback_->running();
  pausePlaybackAction_->setEnabled(running);
  pausePlaybackAction_->setChecked(running && playback_->paused());
  const std::int32_t speed = playback_->speedPercent();
  fasterAction_->setEnabled(speed < kSpeeds[std::size(kSpeeds) - 1]);
  slowerAction_->setEnabled(speed > kSpeeds[0]);
  fasterAction_->setText(
      QStringLiteral("&Faster (now %1)").arg(QString::fromUtf8(speedText(speed))));
  slowerAction_->setText(
      QStringLiteral("&Slower (now %1)").arg(QString::fromUtf8(speedText(speed))));
  const auto checked = longestWaitActions_.find(playback_->longestWaitMs());
  if (checked != longestWaitActions_.end()) checked->second->setChecked(true);
}

bool MainWindow::handlePlaybackKey(const QKeyEvent& event) {
  if ((event.modifiers() & (Qt::ControlModifier | Qt::AltModifier)) != 0) return false;
  const bool running = playback_->running();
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
  if (!playback_->running()) return;
  playback_->setPaused(!playback_->paused());
  updatePlaybackActions();
  updateStatusLine();
}

void MainWindow::changeSpeed(int steps) {
  if (!playback_->stepSpeed(steps)) return;
  const std::int32_t speed = playback_->speedPercent();
  updatePlaybackActions();
  // The status line shows the speed of a replay; without one, a note says
  // what the keys changed.
  if (view_.playbackActive)
    updateStatusLine();
  else
    showStatusNote(
        QStringLiteral("Replay speed %1").arg(QString::fromUtf8(speedText(speed))));
  try {
    PlaybackSettings(settings_).setSpeedPercent(speed);
  } catch (const SettingsError& error) {
    dialogs_->showError(this, QStringLiteral("Error"),
                        QString::fromLocal8Bit(error.what()));
  }
}

void MainWindow::setLongestWait(std::int64_t ms) {
  playback_->setLongestWaitMs(ms);
  updatePlaybackActions();
  try {
    PlaybackSettings(settings_).setLongestWaitMs(ms);
  } catch (const SettingsError& error) {
    dialogs_->showError(this, QStringLiteral("Error"),
                        QString::fromLocal8Bit(error.what()));
  }
}

void MainWindow::skipWait() { playback_->skipWait(); }

}  // namespace kesh
