// The selection: where its highlight goes on the pane and what text it holds.
// Lines and columns are 1-based; the end column is exclusive.
#pragma once

#include <QColor>
#include <QRect>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "document/log_document.h"
#include "view/view_state.h"

namespace kesh {

// The pixel rectangle of columns col1 .. col2 of lines line1 .. line2 (the
// right edge at the cell of col2), clamped to the pane: lines above the view
// start at its top, the last full row reaches its bottom edge, a column left
// of the view starts at the first cell.
QRect selectionRect(const ViewState& view, int visibleRows, int paneHeight,
                    std::int32_t line1, std::int32_t col1, std::int32_t line2,
                    std::int32_t col2);

// The rectangles shown inverted for the current selection on the full rows in
// view; empty when the selection ends before its anchor.
std::vector<QRect> selectedRects(const ViewState& view, int visibleRows, int paneHeight);

// The selected bytes: each line as the pane shows it (raw, or shownText:
// the codes stripped, cursor-forward gaps as blanks), the first from
// selStartCol, the ones between whole, the last up to selEndCol, joined by
// CR LF; empty when the end lies before the anchor.
std::string selectedText(const LogDocument& document, const ViewState& view);

// Selects a search hit on line (1-based): startCol and endCol (exclusive) are
// positions in the text searched, the raw line or stripCodes of it; outside
// raw mode they move right by the cursor-forward blanks before them, so
// the highlight and the copy are the text found.
void selectHit(const LogDocument& document, ViewState& view, std::int32_t line,
               std::int32_t startCol, std::int32_t endCol);

// The soft colour hits are marked with: the text stays readable, and the
// selection, which inverts, stays apart from it.
inline QColor hitMarkColor() { return QColor(255, 200, 0, 90); }

// The pane's rectangles of hits on line (1-based), each [startCol, endCol)
// in the text searched as selectHit takes them; a hit out of view gives
// none.
std::vector<QRect> hitRects(
    const LogDocument& document, const ViewState& view, int visibleRows,
    std::int32_t line, const std::vector<std::pair<std::int32_t, std::int32_t>>& hits);

}  // namespace kesh
