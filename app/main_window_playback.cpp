// The main window's side of a playback: the command that starts and stops
// it, and what it shows of the controller's requests (the lines revealed,
// the marker, the status line).
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <limits>
#include <utility>

#include "app/main_window.h"
#include "app/playback_menu.h"
#include "app/status_line.h"
#include "view/console_view.h"

namespace kesh {

void MainWindow::createPlaybackMenu() {
  PlaybackMenu::Hooks hooks;
  // The status line shows the speed of a replay; without one, a note says
  // what the keys changed.
  hooks.speedChanged = [this](std::int32_t speed) {
    if (view_.state().playbackActive)
      updateStatusLine();
    else
      showStatusNote(
          QStringLiteral("Replay speed %1").arg(QString::fromUtf8(speedText(speed))));
  };
  hooks.pauseChanged = [this] { updateStatusLine(); };
  hooks.showError = [this](const QString& why) {
    dialogs_->showError(this, QStringLiteral("Error"), why);
  };
  playbackMenu_ = new PlaybackMenu(*playback_, settings_, std::move(hooks), this);
}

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
    view_.state().playbackActive = true;
    view_.state().shownLines = static_cast<std::int32_t>(
        std::min<std::int64_t>(std::int64_t{visibleRows()} + view_.state().topLine - 1,
                               static_cast<std::int64_t>(doc().lineCount())));
    view_.updateRange();
    view_.scrollToEnd();
    showView();
    return view_.state().shownLines;
  });
  if (!started) {
    dialogs_->showError(this, QStringLiteral("Error"),
                        QStringLiteral("Error in playback startup"));
    return;
  }
  playbackMenu_->update();
}

void MainWindow::playbackFollow(std::int32_t count, const std::string& text) {
  if (!view_.state().playbackActive) return;
  view_.state().playbackLine = text;
  // A user who has scrolled up keeps a still view while the range grows.
  const bool atBottom = view_.atEnd();
  view_.setLines(count);
  if (atBottom) view_.scrollToEnd();
}

void MainWindow::playbackLineDone(const std::string& text) {
  if (!view_.state().playbackActive) return;
  view_.state().playbackLine = text;
}

void MainWindow::playbackFinish(std::int32_t count) {
  view_.state().playbackLine.clear();
  view_.setLines(count);
  view_.scrollToEnd();
  view_.state().playbackActive = false;
  view_.setLines(static_cast<std::int32_t>(std::min<std::size_t>(
      doc().lineCount(), std::numeric_limits<std::int32_t>::max())));
  showView();
  enablePlayback();  // F9 starts a replay again
}

void MainWindow::drawPlaybackMarker(QPainter& pane) {
  if (!view_.state().playbackActive) return;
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

bool MainWindow::handlePlaybackKey(const QKeyEvent& event) {
  return playbackMenu_->handleKey(event);
}

}  // namespace kesh
