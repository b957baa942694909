#include "view/view_state.h"

#include <algorithm>
#include <limits>

#include "document/log_document.h"

namespace kesh {

void fitWidth(ViewState& view, const LogDocument& document) {
  view.maxWidth = view.rawMode ? document.maxRawWidth() : document.maxCleanWidth();
}

void fitToDocument(ViewState& view, const LogDocument& document) {
  view.shownLines = static_cast<std::int32_t>(std::min<std::size_t>(
      document.lineCount(), std::numeric_limits<std::int32_t>::max()));
  fitWidth(view, document);
}

void fitToLoadedLog(ViewState& view, const LogDocument& document) {
  fitToDocument(view, document);
  view.bookmarks.fill(0);
}

void followLinesMoved(ViewState& view, const LogDocument& document,
                      const LinesMoved& moved) {
  if (!moved.changed) return;
  // A bookmark is a vertical position, topLine - 1: the line it names moved
  // up by the lines that went above it, and it stays within the lines kept.
  for (std::int32_t& mark : view.bookmarks) {
    const std::int64_t kept =
        std::max<std::int64_t>(0, std::int64_t{mark} - moved.removedAbove);
    mark = kept > moved.lineCount ? 0 : static_cast<std::int32_t>(kept);
  }
  fitToDocument(view, document);
}

}  // namespace kesh
