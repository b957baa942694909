// The main window and opening a log: OpenCommands reads it and shows it;
// here are what the window hands it, and the logs the user reaches without
// the Open dialog: File > Recent, and a file dropped on the window.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QUrl>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "app/command_line.h"
#include "app/follow_commands.h"
#include "app/main_window.h"
#include "app/open_commands.h"
#include "app/reading_menus.h"
#include "app/recent_files_menu.h"
#include "settings/viewer_settings.h"

namespace kesh {

namespace {

// The first local file among what is being dragged, or empty.
QString droppedFile(const QMimeData* data) {
  if (data == nullptr) return {};
  for (const QUrl& url : data->urls())
    if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile())
      return url.toLocalFile();
  return {};
}

}  // namespace

void MainWindow::createRecentMenu(QMenu* file) {
  opens_ = std::make_unique<OpenCommands>(
      this, *dialogs_, session_,
      OpenCommands::Actions{
          .runWork = readingWork(),
          .longWorkBytes = [this] { return longWorkBytes_; },
          .forgetHits = [this] { forgetHits(); },
          .loaded =
              [this] {
                lastSavedPath_.clear();
                readingMenus_->update();
                for (QAction* action :
                     {saveAction, saveAsAction, copyAction, findAction, findNextAction,
                      findPreviousAction, findFightAction, deleteAboveAction,
                      deleteBelowAction, goToLineAction})
                  action->setEnabled(true);
                // A time of day to go to needs the lines' times.
                goToTimeAction->setEnabled(doc().totalTimeMs() > 0);
                mudProgramsMenu->menuAction()->setEnabled(true);
                // A log without marks or sequences leaves these two as they were.
                if (doc().rmaBytes() > 0) removeMarksAction->setEnabled(true);
                if (doc().ansiBytes() > 0) removeColorsAction->setEnabled(true);
              },
          .updateCaption = [this] { updateCaption(); },
          .remember = [this](const std::string& path) { recentFiles_->remember(path); },
          .followLoaded = [this] { followCommands_->logLoaded(); },
          .clearSelection = [this] { clearSelection(); },
          .layOutPane = [this] { layOutPane(); },
          .showView = [this] { showView(); },
          .note = [this](const QString& text) { showStatusNote(text); }});
  recentFiles_ = new RecentFilesMenu(
      settings_, file,
      [this](const std::string& path) {
        stopPlayback();
        confirmUnsavedChanges([this, path](bool go) {
          if (go) showLog(decodeFileName(path));
        });
      },
      this);
  setAcceptDrops(true);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (busy()) return;
  if (!droppedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  const QString path = droppedFile(event->mimeData());
  if (path.isEmpty()) return;
  event->acceptProposedAction();
  stopPlayback();
  confirmUnsavedChanges([this, path](bool go) {
    if (go) showLog(path);
  });
}

void MainWindow::showLog(const QString& path) { opens_->showLog(path); }

void MainWindow::loadLog(const QString& path, Then then) {
  opens_->loadLog(path, std::move(then));
}

}  // namespace kesh
