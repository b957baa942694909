#include "app/search_commands.h"

#include <QDialog>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "app/find_all_list.h"
#include "app/find_dialog.h"
#include "app/log_session.h"
#include "app/search_marks.h"
#include "app/user_dialogs.h"
#include "app/view_model.h"
#include "view/selection.h"
#include "view/text_codec.h"

namespace kesh {

SearchCommands::SearchCommands(QWidget* window, UserDialogs& dialogs,
                               FindDialog& findDialog, LogSession& session,
                               SearchMarks& marks, FindAllList& findAllList,
                               Actions actions)
    : window_(window),
      dialogs_(dialogs),
      findDialog_(findDialog),
      session_(session),
      marks_(marks),
      findAllList_(findAllList),
      actions_(std::move(actions)) {}

const LogDocument& SearchCommands::doc() const { return session_.document(); }

void SearchCommands::find() {
  actions_.stopPlayback();
  // Centred over the main window, outer sizes, halves rounded toward zero.
  const QRect main = window_->frameGeometry();
  const QRect dialog = findDialog_.frameGeometry();
  findDialog_.move(main.left() + (main.width() - dialog.width()) / 2,
                   main.top() + (main.height() - dialog.height()) / 2);
  if (dialogs_.showModal(&findDialog_) != QDialog::Accepted) return;
  actions_.storeHistory();
  if (findDialog_.findAllChosen()) {
    findAllList_.findAll(findDialog_);
    actions_.repaint();
  } else {
    searchFrom(session_.view().state().topLine);
  }
}

std::int32_t SearchCommands::searchAgainLine() const {
  // The hit in view is where the next search goes on from; near the end of
  // the log the view cannot bring a hit to the top, and going on from the
  // top line would find the same hit again and again.
  const ViewState& view = session_.view().state();
  const bool hitInView = view.selStartLine >= view.topLine &&
                         view.selStartLine < view.topLine + actions_.visibleRows();
  return hitInView ? view.selStartLine : view.topLine;
}

void SearchCommands::findNext() {
  actions_.stopPlayback();
  searchFrom(searchAgainLine() + 1);
}

void SearchCommands::findPrevious() {
  actions_.stopPlayback();
  searchFrom(searchAgainLine() - 1, nullptr, SearchDirection::kBackward);
}

void SearchCommands::findFight() {
  actions_.stopPlayback();
  const std::string fight(fightPattern);
  searchFrom(searchAgainLine() + 1, &fight);
}

void SearchCommands::revealSelectionColumns() {
  ViewModel& model = session_.view();
  const ViewState& view = model.state();
  if (view.selStartLine == 0) return;
  const int cols = std::max(1, actions_.visibleCols());
  const std::int64_t left = view.leftColumn;
  const std::int64_t last = std::max(view.selStartCol, view.selEndCol - 1);
  if (view.selStartCol >= left && last < left + cols) return;
  model.scrollColumnTo(std::max(1, view.selStartCol - cols / 4));
}

void SearchCommands::searchFrom(std::int32_t startLine, const std::string* pattern,
                                SearchDirection direction) {
  const ViewState& view = session_.view().state();
  SearchScope scope;
  scope.startLine = std::clamp(startLine, 1, std::max(1, view.shownLines));
  scope.direction = direction;
  // At the end (the start, backwards) the search goes on from the other end.
  scope.wrap = true;
  scope.shownLines = view.shownLines;
  scope.rawMode = view.rawMode;
  // The fight words are always searched regardless of case.
  scope.ignoreCase = pattern != nullptr || !findDialog_.caseSensitive();
  scope.codePage = doc().codePage();
  scope.dialect = doc().dialect();
  const std::string text =
      pattern != nullptr ? *pattern : findDialog_.searchText(scope.codePage);
  // A regular expression that does not compile throws; the command's error
  // box shows it, and selection and view stay as they were.
  const SearchKind kind = pattern == nullptr && findDialog_.regularExpression()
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
  actions_.runWork(
      QStringLiteral("Searching"), doc().totalBytes(), true, LongWork::Unit::kPercent,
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
            actions_.note(QStringLiteral("Search cancelled"));
            return;
          }
          const std::optional<SearchHit> hit = result.status == SearchStatus::kFound
                                                   ? std::optional(result.hit)
                                                   : std::nullopt;
          // Every hit in view is marked from now on; an empty search, or one
          // that finds nothing, leaves no marks (and Esc nothing to clear).
          marks_.mark(hit ? searching->text : std::string(), kind,
                      searching->scope.ignoreCase);
          if (!hit) {
            actions_.note(QStringLiteral("Not found: ") +
                          (fight
                               ? QStringLiteral("fight damage words")
                               : decodeText(searching->text, searching->scope.codePage)));
            return;
          }
          ViewModel& model = session_.view();
          selectHit(doc(), model.state(), hit->line, hit->startCol, hit->endCol);
          actions_.anchorSelection();  // for Shift+click
          model.scrollTo(hit->line);
          revealSelectionColumns();
          if (result.wrapped)
            actions_.note(direction == SearchDirection::kForward
                              ? QStringLiteral("Search wrapped: on from the top")
                              : QStringLiteral("Search wrapped: on from the bottom"));
        };
        show();
        actions_.repaint();
      });
}

}  // namespace kesh
