#include "app/search_marks.h"

#include <QPainter>
#include <algorithm>
#include <utility>

#include "app/log_session.h"
#include "search/line_marker.h"
#include "view/selection.h"

namespace kesh {

SearchMarks::SearchMarks(LogSession& session, Actions actions)
    : session_(session), actions_(std::move(actions)) {}

SearchMarks::~SearchMarks() = default;

void SearchMarks::mark(std::string text, SearchKind kind, bool ignoreCase) {
  marker_.reset();
  if (text.empty()) {
    marked_.reset();
    return;
  }
  marked_ = MarkedSearch{std::move(text), kind, ignoreCase};
}

void SearchMarks::clear() {
  marked_.reset();
  marker_.reset();
  actions_.update();
}

const LineMarker* SearchMarks::marker() const {
  if (!marked_) return nullptr;
  const LogDocument& doc = session_.document();
  const ViewState& view = session_.view().state();
  // The marks look at lines as the view does: rebuilt when its mode, the
  // log's code page or its reading of the codes changes.
  if (marker_ && marker_->scope().rawMode == view.rawMode &&
      marker_->scope().codePage == doc.codePage() &&
      marker_->scope().dialect == doc.dialect())
    return marker_.get();
  SearchScope scope;
  scope.rawMode = view.rawMode;
  scope.ignoreCase = marked_->ignoreCase;
  scope.codePage = doc.codePage();
  scope.dialect = doc.dialect();
  try {
    marker_ = std::make_unique<LineMarker>(scope, marked_->text, marked_->kind);
  } catch (const SearchError&) {
    // The search itself said why; there is nothing to mark.
    marker_.reset();
    return nullptr;
  }
  return marker_.get();
}

std::vector<SearchHit> SearchMarks::hitsInView() const {
  std::vector<SearchHit> hits;
  const LineMarker* lineMarker = marker();
  const ViewState& view = session_.view().state();
  if (lineMarker == nullptr || actions_.documentChanging() || view.playbackActive)
    return hits;
  const std::int64_t last = std::min<std::int64_t>(
      view.shownLines, std::int64_t{view.topLine} + actions_.visibleRows() - 1);
  // No more hits of a line than there are columns up to the view's right
  // edge: a hit is at least a column wide.
  const auto most = static_cast<std::size_t>(std::max(0, view.leftColumn)) +
                    static_cast<std::size_t>(actions_.visibleCols()) + 1;
  for (std::int64_t line = view.topLine; line <= last; ++line) {
    const std::vector<SearchHit> found = lineMarker->hitsIn(
        session_.document().logLines(), static_cast<std::int32_t>(line), most);
    hits.insert(hits.end(), found.begin(), found.end());
  }
  return hits;
}

void SearchMarks::paint(QPainter& pane) const {
  const std::vector<SearchHit> hits = hitsInView();
  if (hits.empty()) return;
  const LogDocument& doc = session_.document();
  const ViewState& view = session_.view().state();
  const int rows = actions_.visibleRows();
  pane.save();
  std::size_t i = 0;
  while (i < hits.size()) {
    const std::int32_t line = hits[i].line;
    std::vector<std::pair<std::int32_t, std::int32_t>> spans;
    for (; i < hits.size() && hits[i].line == line; ++i)
      spans.emplace_back(hits[i].startCol, hits[i].endCol);
    for (const QRect& rect : hitRects(doc, view, rows, line, spans))
      pane.fillRect(rect, hitMarkColor());
  }
  pane.restore();
}

}  // namespace kesh
