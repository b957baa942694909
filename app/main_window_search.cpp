// The main window's searches: Find, Search again (forwards and backwards)
// and Search fight, which SearchCommands carries out, and Find in folder
// (FolderHitList).
#include <functional>
#include <utility>

#include "app/find_all_list.h"
#include "app/folder_hit_list.h"
#include "app/main_window.h"
#include "app/open_commands.h"
#include "app/pane_pointer.h"
#include "app/search_commands.h"
#include "app/search_marks.h"
#include "view/console_view.h"

namespace kesh {

// Sets up two searchers that share the Find dialog, the session and the marks: one for the open
// log, the other for a folder. The commands below hand straight over to them, and both use
// callbacks to anchor the selection and repaint the pane. createSearchParts has to run first,
// since the marks and the Find all list are dereferenced here.
void MainWindow::createSearchCommands() {
  searches_ = std::make_unique<SearchCommands>(
      this, *dialogs_, *findDialog, session_, *marks_, *findAllList_,
      SearchCommands::Actions{
          .stopPlayback = [this] { stopPlayback(); },
          .runWork = readingWork(),
          .visibleRows = [this] { return visibleRows(); },
          .visibleCols = [this] { return visibleCols(); },
          .storeHistory = [this] { storeSearchHistory(); },
          .anchorSelection =
              [this] {
                pointer_->setAnchor(view_.state().selStartLine,
                                    view_.state().selStartCol);
              },
          .note = [this](const QString& text) { showStatusNote(text); },
          .repaint = [this] { repaintConsole(); }});
  folderHits_ = std::make_unique<FolderHitList>(
      this, *dialogs_, *findDialog, session_, *marks_, settings_, palette_, consoleFont_,
      FolderHitList::Actions{
          .stopPlayback = [this] { stopPlayback(); },
          .open =
              [this](const QString& path, std::function<void(bool)> then) {
                confirmUnsavedChanges([this, path, then = std::move(then)](bool go) {
                  // With go false nothing is opened and then is dropped uncalled, so the folder
                  // list cannot count on an answer.
                  if (go) opens_->showLog(path, then);
                });
              },
          .selected =
              [this](std::int32_t line) {
                pointer_->setAnchor(view_.state().selStartLine,
                                    view_.state().selStartCol);
                // The line is brought into view first, then the columns; the repaint comes last so
                // that it draws both moves.
                view_.scrollTo(line);
                revealSelectionColumns();
                repaintConsole();
              },
          .storeHistory = [this] { storeSearchHistory(); },
          .focusPane = [this] { consoleView_->setFocus(Qt::OtherFocusReason); }});
}

void MainWindow::find() { searches_->find(); }

void MainWindow::findNext() { searches_->findNext(); }

void MainWindow::findPrevious() { searches_->findPrevious(); }

void MainWindow::findFight() { searches_->findFight(); }

void MainWindow::findInFolder() { folderHits_->findInFolder(); }

// The Find all list's callback comes here too when a hit is selected, so searches_ must exist by
// then, although it is made after that list.
void MainWindow::revealSelectionColumns() { searches_->revealSelectionColumns(); }

}  // namespace kesh
