// The main window and following a log that the client is still writing
// (View > Follow), and reading the log again (File > Reload):
// FollowCommands carries them out; these are the window's commands and
// what it hands them.
#include <memory>
#include <utility>

#include "app/find_all_list.h"
#include "app/follow_commands.h"
#include "app/main_window.h"
#include "app/reading_menus.h"

namespace kesh {

void MainWindow::createFollowActions(QMenu* file, QMenu* view) {
  using Self = MainWindow;
  reloadAction = addCommand("R&eload", Qt::CTRL | Qt::Key_R, false, &Self::reload);
  followAction = addCommand("&Follow", Qt::CTRL | Qt::Key_L, false, &Self::toggleFollow);
  followCommands_ = std::make_unique<FollowCommands>(
      session_, followAction, reloadAction, file, saveAction, view,
      FollowCommands::Actions{
          .loadLog = [this](const QString& path,
                            Then then) { loadLog(path, std::move(then)); },
          .confirmUnsavedChanges =
              [this](Then go) { confirmUnsavedChanges(std::move(go)); },
          .stopPlayback = [this] { stopPlayback(); },
          .workRunning = [this] { return busy() || findAllRunning(); },
          .clearSelection = [this] { clearSelection(); },
          .layOutPane = [this] { layOutPane(); },
          .setVerticalRange = [this] { setVerticalRange(); },
          .showView = [this] { showView(); },
          .updateStatusLine = [this] { updateStatusLine(); },
          .note = [this](const QString& text) { showStatusNote(text); },
          .extendHits = [this](std::int32_t fromLine) { findAllList_->extend(fromLine); },
          .logGrew =
              [this] {
                if (doc().rmaBytes() > 0) removeMarksAction->setEnabled(true);
                if (doc().ansiBytes() > 0) removeColorsAction->setEnabled(true);
                enablePlayback();
                updateCaption();
                // Auto may tell another code page as the log grows.
                readingMenus_->update();
              }});
}

void MainWindow::setFollowOnOpen(bool follow) {
  if (followCommands_) followCommands_->setFollowOnOpen(follow);
}

void MainWindow::toggleFollow() { followCommands_->toggle(); }

void MainWindow::reload() { followCommands_->reload(); }

void MainWindow::lookAtDisk() { followCommands_->lookAtDisk(); }

}  // namespace kesh
