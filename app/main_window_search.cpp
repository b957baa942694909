// The main window's searches: Find, Search again (forwards and backwards)
// and Search fight, on a worker for a large log.
#include <QScrollBar>
#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "app/find_dialog.h"
#include "app/main_window.h"
#include "app/pane_pointer.h"
#include "app/user_dialogs.h"
#include "search/search_engine.h"
#include "view/selection.h"
#include "view/text_codec.h"

namespace kesh {

void MainWindow::find() {
  stopPlayback();
  // Centred over the main window, outer sizes, halves rounded toward zero.
  const QRect main = frameGeometry();
  const QRect dialog = findDialog->frameGeometry();
  findDialog->move(main.left() + (main.width() - dialog.width()) / 2,
                   main.top() + (main.height() - dialog.height()) / 2);
  if (dialogs_->showModal(findDialog) != QDialog::Accepted) return;
  storeSearchHistory();
  if (findDialog->findAllChosen()) {
    findAll();
    repaintConsole();
  } else {
    searchFrom(view_.state().topLine);
  }
}

std::int32_t MainWindow::searchAgainLine() const {
  // The hit in view is where the next search goes on from; near the end of
  // the log the view cannot bring a hit to the top, and going on from the
  // top line would find the same hit again and again.
  const bool hitInView =
      view_.state().selStartLine >= view_.state().topLine &&
      view_.state().selStartLine < view_.state().topLine + visibleRows();
  return hitInView ? view_.state().selStartLine : view_.state().topLine;
}

void MainWindow::findNext() {
  stopPlayback();
  searchFrom(searchAgainLine() + 1);
}

void MainWindow::findPrevious() {
  stopPlayback();
  searchFrom(searchAgainLine() - 1, nullptr, SearchDirection::kBackward);
}

void MainWindow::revealSelectionColumns() {
  if (view_.state().selStartLine == 0) return;
  const int cols = std::max(1, visibleCols());
  const std::int64_t left = view_.state().leftColumn;
  const std::int64_t last =
      std::max(view_.state().selStartCol, view_.state().selEndCol - 1);
  if (view_.state().selStartCol >= left && last < left + cols) return;
  view_.scrollColumnTo(std::max(1, view_.state().selStartCol - cols / 4));
}

void MainWindow::findFight() {
  stopPlayback();
  const std::string fight(fightPattern);
  searchFrom(searchAgainLine() + 1, &fight);
}

void MainWindow::searchFrom(std::int32_t startLine, const std::string* pattern,
                            SearchDirection direction) {
  SearchScope scope;
  scope.startLine = std::clamp(startLine, 1, std::max(1, view_.state().shownLines));
  scope.direction = direction;
  // At the end (the start, backwards) the search goes on from the other end.
  scope.wrap = true;
  scope.shownLines = view_.state().shownLines;
  scope.rawMode = view_.state().rawMode;
  // The fight words are always searched regardless of case.
  scope.ignoreCase = pattern != nullptr || !findDialog->caseSensitive();
  scope.codePage = doc().codePage();
  scope.dialect = doc().dialect();
  const std::string text =
      pattern != nullptr ? *pattern : findDialog->searchText(scope.codePage);
  // A regular expression that does not compile throws; the command's error
  // box shows it, and selection and view stay as they were.
  const SearchKind kind = pattern == nullptr && findDialog->regularExpression()
                              ? SearchKind::kRegExpr
                              : SearchKind::kText;
  // What the search works with outlives this call when it runs on a worker.
  struct Searching {
    SearchScope scope;
    SearchControl control;
    std::string text;
    SearchResult result;
  };
  const auto searching = std::make_shared<Searching>();
  searching->scope = scope;
  searching->scope.control = &searching->control;
  searching->text = text;
  const bool fight = pattern != nullptr;
  runWork(
      QStringLiteral("Searching"), doc().totalBytes(), true, Touch::kReads,
      LongWork::Unit::kPercent,
      [this, searching, kind](WorkProgress&) {
        searching->result =
            search(doc().logLines(), searching->scope, searching->text, kind);
      },
      [searching](WorkProgress& progress) {
        // The search keeps its own account, in lines.
        SearchControl& control = searching->control;
        if (progress.cancelled()) control.cancel = true;
        progress.total = control.linesTotal.load();
        progress.done = control.linesDone.load();
      },
      [this, searching, kind, fight, direction](bool completed) {
        const SearchResult& result = searching->result;
        const auto show = [&] {
          if (!completed || result.status == SearchStatus::kCancelled) {
            showStatusNote(QStringLiteral("Search cancelled"));
            return;
          }
          const std::optional<SearchHit> hit = result.status == SearchStatus::kFound
                                                   ? std::optional(result.hit)
                                                   : std::nullopt;
          // Every hit in view is marked from now on; an empty search, or one
          // that finds nothing, leaves no marks (and Esc nothing to clear).
          markSearch(hit ? searching->text : std::string(), kind,
                     searching->scope.ignoreCase);
          if (!hit) {
            showStatusNote(
                QStringLiteral("Not found: ") +
                (fight ? QStringLiteral("fight damage words")
                       : decodeText(searching->text, searching->scope.codePage)));
            return;
          }
          selectHit(doc(), view_.state(), hit->line, hit->startCol, hit->endCol);
          pointer_->setAnchor(view_.state().selStartLine,
                              view_.state().selStartCol);  // for Shift+click
          view_.scrollTo(hit->line);
          revealSelectionColumns();
          if (result.wrapped)
            showStatusNote(direction == SearchDirection::kForward
                               ? QStringLiteral("Search wrapped: on from the top")
                               : QStringLiteral("Search wrapped: on from the bottom"));
        };
        show();
        repaintConsole();
      });
}

}  // namespace kesh
