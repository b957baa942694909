/*
 * Keeps one search of the open log and its rows in step, in a dock built on first use. findAll()
 * marks the pane, empties the rows and starts the session's job, whose found() feeds the rows and
 * whose finished() decides whole_. While whole_ holds, extend() runs the stored query_ over new
 * lines on the caller's thread; forget() clears the flag when the log changes. A chosen row goes
 * to goToHit(), which selects it in the view state and reports it through actions_.
 */
#include "app/find_all_list.h"

#include <QApplication>
#include <QDockWidget>
#include <QMainWindow>
#include <algorithm>
#include <utility>
#include <vector>

#include "app/find_all_job.h"
#include "app/find_dialog.h"
#include "app/hit_list.h"
#include "app/log_session.h"
#include "app/search_marks.h"
#include "search/line_marker.h"
#include "view/selection.h"
#include "view/text_codec.h"

namespace kesh {

FindAllList::FindAllList(QMainWindow* window, LogSession& session, SearchMarks& marks,
                         const Palette& palette, const QFont& font, Actions actions)
    : window_(window),
      session_(session),
      marks_(marks),
      palette_(palette),
      font_(font),
      actions_(std::move(actions)) {}

FindAllList::~FindAllList() = default;

void FindAllList::create() {
  // Later searches reuse the dock and its connections; connecting a second time would append each
  // batch of hits twice.
  if (list_ != nullptr) return;
  dock_ = new QDockWidget(QStringLiteral("Hits"), window_);
  dock_->setObjectName(QStringLiteral("hitList"));
  dock_->setAllowedAreas(Qt::BottomDockWidgetArea | Qt::TopDockWidgetArea);
  dock_->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
  list_ =
      new HitList(session_.document(), session_.view().state(), palette_, font_, dock_);
  dock_->setWidget(list_);
  window_->addDockWidget(Qt::BottomDockWidgetArea, dock_);
  // A third of the window, the pane keeps the rest.
  window_->resizeDocks({dock_}, {std::max(120, window_->height() / 3)}, Qt::Vertical);
  connect(list_, &HitList::hitChosen, this, &FindAllList::goToHit);
  // The rows mark their hits as the pane does.
  list_->list->setMarker([this](std::int32_t line) {
    std::vector<std::pair<std::int32_t, std::int32_t>> spans;
    // The marker is fetched anew for each row painted, so the rows follow whichever search marks_
    // holds at that moment. Without one the row gets no marks.
    if (const LineMarker* marker = marks_.marker())
      for (const SearchHit& hit :
           marker->hitsIn(session_.document().logLines(), line, 1000))
        spans.emplace_back(hit.startCol, hit.endCol);
    return spans;
  });
  connect(list_, &HitList::stopRequested, this, [this] { stop(); });
  connect(list_->list, &HitListView::hitsChanged, this, &FindAllList::hitsChanged);
  // Closing the list stops its search, and the keys go back to the pane.
  connect(dock_, &QDockWidget::visibilityChanged, this, [this](bool visible) {
    // The signal also comes with false when another tab covers the dock. The dock still counts as
    // visible then, and its search goes on.
    if (visible || dock_->isVisible()) return;
    stop();
    actions_.focusPane();
  });
  FindAllJob& job = session_.findAll();
  connect(&job, &FindAllJob::found, list_, &HitList::append);
  connect(&job, &FindAllJob::finished, this,
          [this](FindAllJob::Outcome outcome, const QString& error) {
            QString note;
            if (outcome == FindAllJob::Outcome::kFailed)
              note = error;
            else if (outcome == FindAllJob::Outcome::kStopped)
              note = QStringLiteral("stopped");
            // A stopped search leaves lines unsearched after its last hit, so whole_ stays false
            // and extend() does not list later hits beyond that gap.
            whole_ = note.isEmpty();
            list_->finish(note);
          });
}

void FindAllList::findAll(const FindDialog& dialog) {
  // interrupt() delivers the old search's last hits before it returns, so they land among the old
  // rows and not in the list started below.
  stop();
  const LogDocument& doc = session_.document();
  const ViewState& view = session_.view().state();
  SearchScope scope;
  scope.startLine = 1;
  scope.shownLines = view.shownLines;
  scope.rawMode = view.rawMode;
  scope.ignoreCase = !dialog.caseSensitive();
  scope.codePage = doc.codePage();
  scope.dialect = doc.dialect();
  std::string text = dialog.searchText(scope.codePage);
  const SearchKind kind =
      dialog.regularExpression() ? SearchKind::kRegExpr : SearchKind::kText;
  if (text.empty()) {
    marks_.clear();
    return;
  }
  // An expression that does not compile says so here, in the command's box.
  if (kind == SearchKind::kRegExpr) RegExpr check(text, scope.ignoreCase, scope.codePage);
  // An expression that fails to compile has thrown by now, leaving the marks, the rows and query_
  // as they were; only a running search has been stopped.
  marks_.mark(text, kind, scope.ignoreCase);
  create();
  dock_->show();
  list_->start(QStringLiteral("\"") + decodeText(text, scope.codePage) +
               QStringLiteral("\""));
  // query_ takes its copy of text before start() moves the string away. whole_ then stays false
  // until finished() reports a complete run.
  query_ = Query{scope, text, kind};
  whole_ = false;
  session_.findAll().start(scope, std::move(text), kind);
  actions_.repaint();
}

void FindAllList::stop() { session_.findAll().interrupt(); }

bool FindAllList::running() const { return session_.findAll().running(); }

void FindAllList::forget() {
  if (list_ == nullptr) return;
  stop();
  // Cleared after stop(), because a finished() delivered during the stop sets whole_ itself.
  whole_ = false;
  if (list_->hits().empty()) return;
  list_->clear(QStringLiteral("The log has changed: Find all again"));
}

void FindAllList::extend(std::int32_t fromLine) {
  if (list_ == nullptr || !whole_ || !query_ || running()) return;
  SearchScope scope = query_->scope;
  scope.startLine = std::max(1, fromLine);
  // Only the range is renewed. Case, raw mode, code page and dialect stay those the listed hits
  // were found with, whatever the view or the dialog says now.
  scope.shownLines = session_.view().state().shownLines;
  // The line that was last may have been completed: its hit, when the list
  // has it already, is not listed twice.
  const std::int32_t listedLast = list_->hits().empty() ? 0 : list_->hits().back().line;
  std::vector<SearchHit> found;
  try {
    searchAll(session_.document().logLines(), scope, query_->text, query_->kind,
              [&](const SearchHit& hit) {
                if (hit.line > listedLast) found.push_back(hit);
                return true;
              });
  } catch (const SearchError&) {
    // The list stays as it was.
    return;
  }
  list_->append(found);
}

void FindAllList::fontChanged() {
  if (list_ != nullptr) list_->fontChanged();
}

bool FindAllList::hasFocus() const {
  return list_ != nullptr && list_->isVisible() &&
         list_->isAncestorOf(QApplication::focusWidget());
}

void FindAllList::goToHit(const SearchHit& hit) {
  actions_.stopPlayback();
  ViewState& view = session_.view().state();
  if (hit.line < 1 || hit.line > view.shownLines) return;
  // The hit as the view now looks at the line (raw mode may have changed
  // since the list was made).
  const LineMarker* marker = marks_.marker();
  std::vector<SearchHit> now;
  if (marker != nullptr)
    now = marker->hitsIn(session_.document().logLines(), hit.line, 1);
  // The listed columns serve when there is no marker or when it finds nothing on the line as it is
  // viewed now.
  const SearchHit& chosen = now.empty() ? hit : now.front();
  selectHit(session_.document(), view, chosen.line, chosen.startCol, chosen.endCol);
  actions_.selected(hit.line);
}

}  // namespace kesh
