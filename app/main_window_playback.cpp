// The main window and the replay: ReplayView starts and shows it and owns
// the Playback menu; these are the window's commands and what it hands
// the replay.
#include <utility>

#include "app/main_window.h"
#include "app/playback_menu.h"
#include "app/replay_view.h"

namespace kesh {

void MainWindow::createReplayView() {
  replay_ = std::make_unique<ReplayView>(
      session_, settings_,
      ReplayView::Actions{.visibleRows = [this] { return visibleRows(); },
                          .showView = [this] { showView(); },
                          .repaint = [this] { repaintConsole(); },
                          .updateStatusLine = [this] { updateStatusLine(); },
                          .note = [this](const QString& text) { showStatusNote(text); },
                          .enablePlayback = [this] { enablePlayback(); },
                          .showError =
                              [this](const QString& why) {
                                dialogs_->showError(this, QStringLiteral("Error"), why);
                              }});
}

void MainWindow::setThreadStarter(ThreadStarter starter) {
  playback_->setThreadStarter(std::move(starter));
}

void MainWindow::setPlaybackTiming(PlaybackTiming timing) {
  playback_->setTiming(std::move(timing));
}

void MainWindow::stopPlayback() { replay_->stop(); }

void MainWindow::togglePlayback() { replay_->toggle(); }

bool MainWindow::handlePlaybackKey(const QKeyEvent& event) {
  return replay_->menu().handleKey(event);
}

}  // namespace kesh
