// The marks of the last search in the pane and Find all's list below it:
// the two parts and what the window asks of them.
#include <string>
#include <utility>

#include "app/find_all_list.h"
#include "app/log_pane.h"
#include "app/main_window.h"
#include "app/pane_pointer.h"
#include "app/search_marks.h"
#include "view/console_view.h"

namespace kesh {

// Builds the marks and then the Find all list, which is handed a reference to them, so the order
// of the two is fixed. Both act on the window through the callbacks given here, and the short
// methods below pass straight on to them. Those methods need this to have run, as does
// createSearchCommands, which dereferences both pointers.
void MainWindow::createSearchParts() {
  marks_ = std::make_unique<SearchMarks>(
      session_,
      SearchMarks::Actions{.visibleRows = [this] { return visibleRows(); },
                           .visibleCols = [this] { return visibleCols(); },
                           .documentChanging = [this] { return pane_->frozen(); },
                           .update = [this] { consoleView_->update(); }});
  findAllList_ = std::make_unique<FindAllList>(
      this, session_, *marks_, palette_, consoleFont_,
      FindAllList::Actions{
          .stopPlayback = [this] { stopPlayback(); },
          .selected =
              [this](std::int32_t line) {
                // The anchor is taken from the selection in the view state, not from line, so the
                // selection has to be in place before this is called.
                pointer_->setAnchor(view_.state().selStartLine,
                                    view_.state().selStartCol);
                view_.scrollTo(line);
                revealSelectionColumns();
                repaintConsole();
              },
          .repaint = [this] { repaintConsole(); },
          .focusPane = [this] { consoleView_->setFocus(Qt::OtherFocusReason); }});
}

void MainWindow::forgetHits() { findAllList_->forget(); }

QDockWidget* MainWindow::hitListDock() const { return findAllList_->dock(); }

HitList* MainWindow::hitList() const { return findAllList_->list(); }

bool MainWindow::findAllRunning() const { return findAllList_->running(); }

std::vector<SearchHit> MainWindow::markedHits() const { return marks_->hitsInView(); }

}  // namespace kesh
