// The main window's searches: Find, Search again (forwards and backwards)
// and Search fight, which SearchCommands carries out.
#include "app/find_all_list.h"
#include "app/main_window.h"
#include "app/pane_pointer.h"
#include "app/search_commands.h"
#include "app/search_marks.h"

namespace kesh {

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
}

void MainWindow::find() { searches_->find(); }

void MainWindow::findNext() { searches_->findNext(); }

void MainWindow::findPrevious() { searches_->findPrevious(); }

void MainWindow::findFight() { searches_->findFight(); }

void MainWindow::revealSelectionColumns() { searches_->revealSelectionColumns(); }

}  // namespace kesh
