// The hits of the last search marked wherever they show in the pane, until
// Esc or an empty search takes them away. The marks look at the lines as the
// view does, and are worked out afresh when its mode, the log's code page or
// its reading of the codes changes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "search/search_engine.h"

class QPainter;

namespace kesh {

class LineMarker;
class LogSession;

class SearchMarks {
 public:
  // What the marks ask of the window.
  struct Actions {
    std::function<int()> visibleRows;  // full rows the pane shows
    std::function<int()> visibleCols;  // full columns the pane shows
    // Long work changes the log on a worker: nothing of it is read now.
    std::function<bool()> documentChanging;
    std::function<void()> update;  // the pane shows again what it has
  };

  // session: the log and the view the marks are of.
  SearchMarks(LogSession& session, Actions actions);
  ~SearchMarks();

  // Marks text's hits from now on; an empty text marks nothing.
  void mark(std::string text, SearchKind kind, bool ignoreCase);
  // No marks, and the pane without them.
  void clear();
  // Whether a search is marked (Esc has something to clear).
  bool shown() const { return marked_.has_value(); }
  // The marked search as the view now looks at lines; null when nothing is
  // marked or the search cannot mark anything.
  const LineMarker* marker() const;
  // The hits in the rows in view, as they are marked.
  std::vector<SearchHit> hitsInView() const;
  void paint(QPainter& pane) const;

 private:
  struct MarkedSearch {
    std::string text;
    SearchKind kind = SearchKind::kText;
    bool ignoreCase = true;
  };

  LogSession& session_;
  Actions actions_;
  std::optional<MarkedSearch> marked_;
  // For marked_, as the view looks (its scope tells the reading it was made for).
  mutable std::unique_ptr<LineMarker> marker_;
};

}  // namespace kesh
