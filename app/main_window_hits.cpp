// Every hit in view marked, and Find all's list of hits below the pane,
// filled by a search on a thread of its own while the window goes on.
#include <QApplication>
#include <QDockWidget>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/find_all_job.h"
#include "app/find_dialog.h"
#include "app/hit_list.h"
#include "app/main_window.h"
#include "app/pane_pointer.h"
#include "search/line_marker.h"
#include "view/console_view.h"
#include "view/selection.h"
#include "view/text_codec.h"

namespace kesh {

void MainWindow::markSearch(std::string text, SearchKind kind, bool ignoreCase) {
  marker_.reset();
  if (text.empty()) {
    marked_.reset();
    return;
  }
  marked_ = MarkedSearch{std::move(text), kind, ignoreCase};
}

void MainWindow::clearMarks() {
  marked_.reset();
  marker_.reset();
  consoleView_->update();
}

const LineMarker* MainWindow::lineMarker() const {
  if (!marked_) return nullptr;
  // The marks look at lines as the view does: rebuilt when its mode, the
  // log's code page or its reading of the codes changes.
  if (marker_ && marker_->scope().rawMode == view_.state().rawMode &&
      marker_->scope().codePage == doc().codePage() &&
      marker_->scope().dialect == doc().dialect())
    return marker_.get();
  SearchScope scope;
  scope.rawMode = view_.state().rawMode;
  scope.ignoreCase = marked_->ignoreCase;
  scope.codePage = doc().codePage();
  scope.dialect = doc().dialect();
  try {
    marker_ = std::make_unique<LineMarker>(scope, marked_->text, marked_->kind);
  } catch (const SearchError&) {
    // The search itself said why; there is nothing to mark.
    marker_.reset();
    return nullptr;
  }
  return marker_.get();
}

std::vector<SearchHit> MainWindow::markedHits() const {
  std::vector<SearchHit> hits;
  const LineMarker* marker = lineMarker();
  if (marker == nullptr || documentChanging_ || view_.state().playbackActive) return hits;
  const std::int64_t last = std::min<std::int64_t>(
      view_.state().shownLines, std::int64_t{view_.state().topLine} + visibleRows() - 1);
  // No more hits of a line than there are columns up to the view's right
  // edge: a hit is at least a column wide.
  const auto most = static_cast<std::size_t>(std::max(0, view_.state().leftColumn)) +
                    static_cast<std::size_t>(visibleCols()) + 1;
  for (std::int64_t line = view_.state().topLine; line <= last; ++line) {
    const std::vector<SearchHit> found =
        marker->hitsIn(doc().logLines(), static_cast<std::int32_t>(line), most);
    hits.insert(hits.end(), found.begin(), found.end());
  }
  return hits;
}

void MainWindow::paintMarks(QPainter& pane) {
  const std::vector<SearchHit> hits = markedHits();
  if (hits.empty()) return;
  pane.save();
  std::size_t i = 0;
  while (i < hits.size()) {
    const std::int32_t line = hits[i].line;
    std::vector<std::pair<std::int32_t, std::int32_t>> spans;
    for (; i < hits.size() && hits[i].line == line; ++i)
      spans.emplace_back(hits[i].startCol, hits[i].endCol);
    for (const QRect& rect : hitRects(doc(), view_.state(), visibleRows(), line, spans))
      pane.fillRect(rect, hitMarkColor());
  }
  pane.restore();
}

void MainWindow::createHitList() {
  if (hitList_ != nullptr) return;
  hitListDock = new QDockWidget(QStringLiteral("Hits"), this);
  hitListDock->setObjectName(QStringLiteral("hitList"));
  hitListDock->setAllowedAreas(Qt::BottomDockWidgetArea | Qt::TopDockWidgetArea);
  hitListDock->setFeatures(QDockWidget::DockWidgetClosable |
                           QDockWidget::DockWidgetMovable);
  hitList_ = new HitList(doc(), view_.state(), palette_, consoleFont_, hitListDock);
  hitListDock->setWidget(hitList_);
  addDockWidget(Qt::BottomDockWidgetArea, hitListDock);
  // A third of the window, the pane keeps the rest.
  resizeDocks({hitListDock}, {std::max(120, height() / 3)}, Qt::Vertical);
  connect(hitList_, &HitList::hitChosen, this, &MainWindow::goToHit);
  // The rows mark their hits as the pane does.
  hitList_->list->setMarker([this](std::int32_t line) {
    std::vector<std::pair<std::int32_t, std::int32_t>> spans;
    if (const LineMarker* marker = lineMarker())
      for (const SearchHit& hit : marker->hitsIn(doc().logLines(), line, 1000))
        spans.emplace_back(hit.startCol, hit.endCol);
    return spans;
  });
  connect(hitList_, &HitList::stopRequested, this, [this] { stopFindAll(); });
  // Closing the list stops its search, and the keys go back to the pane.
  connect(hitListDock, &QDockWidget::visibilityChanged, this, [this](bool visible) {
    if (visible || hitListDock->isVisible()) return;
    stopFindAll();
    consoleView_->setFocus(Qt::OtherFocusReason);
  });
  connect(findAll_, &FindAllJob::found, hitList_, &HitList::append);
  connect(findAll_, &FindAllJob::finished, this,
          [this](FindAllJob::Outcome outcome, const QString& error) {
            QString note;
            if (outcome == FindAllJob::Outcome::kFailed)
              note = error;
            else if (outcome == FindAllJob::Outcome::kStopped)
              note = QStringLiteral("stopped");
            hitListWhole_ = note.isEmpty();
            hitList_->finish(note);
          });
}

void MainWindow::findAll() {
  stopFindAll();
  SearchScope scope;
  scope.startLine = 1;
  scope.shownLines = view_.state().shownLines;
  scope.rawMode = view_.state().rawMode;
  scope.ignoreCase = !findDialog->caseSensitive();
  scope.codePage = doc().codePage();
  scope.dialect = doc().dialect();
  std::string text = findDialog->searchText(scope.codePage);
  const SearchKind kind =
      findDialog->regularExpression() ? SearchKind::kRegExpr : SearchKind::kText;
  if (text.empty()) {
    clearMarks();
    return;
  }
  // An expression that does not compile says so here, in the command's box.
  if (kind == SearchKind::kRegExpr) RegExpr check(text, scope.ignoreCase, scope.codePage);
  markSearch(text, kind, scope.ignoreCase);
  createHitList();
  hitListDock->show();
  hitList_->start(QStringLiteral("\"") + decodeText(text, scope.codePage) +
                  QStringLiteral("\""));
  hitQuery_ = HitQuery{scope, text, kind};
  hitListWhole_ = false;
  findAll_->start(scope, std::move(text), kind);
  repaintConsole();
}

void MainWindow::stopFindAll() { findAll_->interrupt(); }

bool MainWindow::findAllRunning() const { return findAll_->running(); }

void MainWindow::forgetHits() {
  if (hitList_ == nullptr) return;
  stopFindAll();
  hitListWhole_ = false;
  if (hitList_->hits().empty()) return;
  hitList_->clear(QStringLiteral("The log has changed: Find all again"));
}

void MainWindow::extendHits(std::int32_t fromLine) {
  if (hitList_ == nullptr || !hitListWhole_ || !hitQuery_ || findAllRunning()) return;
  SearchScope scope = hitQuery_->scope;
  scope.startLine = std::max(1, fromLine);
  scope.shownLines = view_.state().shownLines;
  // The line that was last may have been completed: its hit, when the list
  // has it already, is not listed twice.
  const std::int32_t listedLast =
      hitList_->hits().empty() ? 0 : hitList_->hits().back().line;
  std::vector<SearchHit> found;
  try {
    searchAll(doc().logLines(), scope, hitQuery_->text, hitQuery_->kind,
              [&](const SearchHit& hit) {
                if (hit.line > listedLast) found.push_back(hit);
                return true;
              });
  } catch (const SearchError&) {
    // The list stays as it was.
    return;
  }
  hitList_->append(found);
}

void MainWindow::goToHit(const SearchHit& hit) {
  stopPlayback();
  if (hit.line < 1 || hit.line > view_.state().shownLines) return;
  // The hit as the view now looks at the line (raw mode may have changed
  // since the list was made).
  const LineMarker* marker = lineMarker();
  std::vector<SearchHit> now;
  if (marker != nullptr) now = marker->hitsIn(doc().logLines(), hit.line, 1);
  const SearchHit& chosen = now.empty() ? hit : now.front();
  selectHit(doc(), view_.state(), chosen.line, chosen.startCol, chosen.endCol);
  pointer_->setAnchor(view_.state().selStartLine, view_.state().selStartCol);
  view_.scrollTo(hit.line);
  revealSelectionColumns();
  repaintConsole();
}

}  // namespace kesh
