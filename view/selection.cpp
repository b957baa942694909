/*
 * Turns the selection and search hits, kept as 1-based lines and columns, into pixel rectangles
 * for the pane and into bytes to copy. selectedRects composes each row from selectionRect calls,
 * while hitRects works out its rectangles directly. selectHit writes the same four ViewState
 * fields that selectedRects and selectedText read, so highlight and copied text follow one
 * selection. A selStartLine of 0 means that nothing is selected.
 */
#include "view/selection.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>

#include "document/escape_codes.h"
#include "document/shown_text.h"

namespace kesh {

namespace {

// The part of s from 1-based column p with n columns: p below 1 counts
// as 1, n is not reduced; nothing past the end or for n <= 0.
std::string_view part(std::string_view s, std::int64_t p, std::int64_t n, CodePage page) {
  p = std::max<std::int64_t>(p, 1);
  // Must come before the cast of n below: a negative count turned into size_t would become a huge
  // one and take the rest of the line.
  if (n <= 0) return {};
  const std::size_t from = bytesOfColumns(s, static_cast<std::size_t>(p - 1), page);
  if (from >= s.size()) return {};
  s.remove_prefix(from);
  return s.substr(0, bytesOfColumns(s, static_cast<std::size_t>(n), page));
}

}  // namespace

QRect selectionRect(const ViewState& view, int visibleRows, int paneHeight,
                    std::int32_t line1, std::int32_t col1, std::int32_t line2,
                    std::int32_t col2) {
  const std::int64_t top = view.topLine;
  // The 1-based cell within the view: with leftColumn 11, column 13 gives cell 3, and column 5
  // gives -5, raised to 1. x1 below uses the cell's left edge and x2 its right edge, so col2 is
  // covered whole.
  auto cell = [&](std::int64_t col) {
    return std::max<std::int64_t>(1, col - view.leftColumn + 1);
  };
  const std::int64_t y1 = line1 <= top ? 0 : (line1 - top) * view.charHeight;
  const std::int64_t y2 =
      line2 >= top + visibleRows - 1 ? paneHeight : (line2 - top + 1) * view.charHeight;
  const std::int64_t x1 = (cell(col1) - 1) * view.charWidth;
  const std::int64_t x2 = cell(col2) * view.charWidth;
  // Beyond any pane: keep the numbers in the widget's coordinate range.
  auto clamp = [](std::int64_t v) {
    return static_cast<int>(std::clamp<std::int64_t>(v, -1, 1 << 24));
  };
  // QRect counts its bottom right corner as inside, hence the - 1; selectedRects adds 1 to right()
  // to get back to half-open spans.
  return QRect(QPoint(clamp(x1), clamp(y1)), QPoint(clamp(x2) - 1, clamp(y2) - 1));
}

std::vector<QRect> selectedRects(const ViewState& view, int visibleRows, int paneHeight) {
  std::vector<QRect> rects;
  const std::int32_t sl = view.selStartLine, sc = view.selStartCol;
  const std::int32_t el = view.selEndLine, ec = view.selEndCol, w = view.maxWidth;
  if (sl == 0) return rects;
  for (std::int64_t l = view.topLine; l <= std::int64_t{view.topLine} + visibleRows - 1;
       ++l) {
    const auto line = static_cast<std::int32_t>(l);
    // The row's operations in their order: a plain copy shows cells
    // normally again, an inverted one marks them; what is left inverted at
    // the end is the highlight.
    struct Op {
      bool inverted;
      std::int32_t from, to;
    };
    std::vector<Op> ops;
    // An inverted copy covers the cell of ec too, and the plain copy from ec takes it off again,
    // which makes the end exclusive. With leftColumn 1, charWidth 8, sc 3, ec 6 and w 80, the
    // inverted span is [16, 48), the plain one [40, 640), and [16, 40) is left: columns 3 to 5. A
    // row outside the selection gets no operations.
    if (line == sl && line == el)
      ops = {{false, 1, sc - 1}, {true, sc, ec}, {false, ec, w}};
    else if (line == sl && sl < el)
      ops = {{false, 1, sc - 1}, {true, sc, w}};
    else if (sl < line && line == el)
      ops = {{true, 1, ec}, {false, ec, w}};
    else if (sl < line && line < el)
      ops = {{true, 1, w}};
    std::vector<std::pair<int, int>> spans;  // inverted pixels [first, second)
    for (const Op& op : ops) {
      const QRect r =
          selectionRect(view, visibleRows, paneHeight, line, op.from, line, op.to);
      const int a = r.left(), b = r.right() + 1;
      if (b <= a) continue;  // a copy whose right edge lies left of its left edge
      if (op.inverted) {
        spans.emplace_back(a, b);
        continue;
      }
      // What lies left of a and what lies right of b survive separately, so a cut through the
      // middle splits a span in two.
      std::vector<std::pair<int, int>> kept;  // a plain copy cuts into the spans
      for (const auto& [first, last] : spans) {
        if (first < a) kept.emplace_back(first, std::min(last, a));
        if (last > b) kept.emplace_back(std::max(first, b), last);
      }
      spans = std::move(kept);
    }
    // Only the top and bottom of this rectangle are used, so its columns don't matter.
    const QRect row = selectionRect(view, visibleRows, paneHeight, line, 1, line, 1);
    for (const auto& [first, last] : spans)
      rects.emplace_back(QPoint(first, row.top()), QPoint(last - 1, row.bottom()));
  }
  return rects;
}

std::string selectedText(const LogDocument& document, const ViewState& view) {
  std::string text;
  const std::int32_t sl = view.selStartLine, el = view.selEndLine;
  if (sl == 0 || el < sl) return text;
  const auto count = static_cast<std::int64_t>(document.lineCount());
  const CodePage page = document.codePage();
  // The end line may lie beyond the lines shown or stored, so the loop stops at whichever limit
  // comes first.
  for (std::int64_t i = sl; i <= el && i <= view.shownLines && i <= count; ++i) {
    const std::string_view raw =
        document.logLines().line(static_cast<std::size_t>(i - 1));
    const std::string shown =
        view.rawMode ? std::string() : shownText(raw, document.dialect());
    // s points into shown or into the document's line, so it is good only within this pass of the
    // loop.
    const std::string_view s = view.rawMode ? raw : std::string_view(shown);
    // Tested before i == sl, which also holds here but would take the rest of the line and add a
    // line break.
    if (sl == el) {
      text += part(s, view.selStartCol, std::int64_t{view.selEndCol} - view.selStartCol,
                   page);
      break;
    }
    if (i == sl) {
      // The byte length stands in for a column count large enough to reach the end of the line.
      text += part(s, view.selStartCol, static_cast<std::int64_t>(s.size()), page);
      text += "\r\n";
    } else if (i == el) {
      text += part(s, 1, std::int64_t{view.selEndCol} - 1, page);
    } else {
      text += s;
      text += "\r\n";
    }
  }
  return text;
}

void selectHit(const LogDocument& document, ViewState& view, std::int32_t line,
               std::int32_t startCol, std::int32_t endCol) {
  view.selStartLine = view.selEndLine = line;
  view.selStartCol = startCol;
  view.selEndCol = endCol;
  // In raw mode the hit's positions are already pane columns, and without a stored line there is
  // nothing to map them by; both keep the values just set.
  if (view.rawMode || line < 1 || static_cast<std::size_t>(line) > document.lineCount())
    return;
  const std::string_view raw =
      document.logLines().line(static_cast<std::size_t>(line - 1));
  // One below the largest int32, so that adding 1 to the mapped end column can't overflow.
  static constexpr std::int64_t kLastColumn =
      std::numeric_limits<std::int32_t>::max() - 1;
  auto shown = [raw, &document](std::int64_t column) {
    return static_cast<std::int32_t>(std::min<std::int64_t>(
        shownColumn(raw, column, document.codePage(), document.dialect()), kLastColumn));
  };
  // For a hit on columns 1 to 2 followed by five blanks, the end becomes shown(2) + 1 = 3, while
  // shown(3) would give 8 and take in the gap.
  view.selStartCol = shown(startCol);
  // The end follows the hit's last byte, not a gap just after it.
  view.selEndCol = endCol > startCol ? shown(endCol - 1) + 1 : view.selStartCol;
}

std::vector<QRect> hitRects(
    const LogDocument& document, const ViewState& view, int visibleRows,
    std::int32_t line, const std::vector<std::pair<std::int32_t, std::int32_t>>& hits) {
  std::vector<QRect> rects;
  if (line < view.topLine ||
      std::int64_t{line} >= std::int64_t{view.topLine} + visibleRows || line < 1 ||
      static_cast<std::size_t>(line) > document.lineCount())
    return rects;
  const std::string_view raw =
      document.logLines().line(static_cast<std::size_t>(line - 1));
  // Only cursor-forward blanks move a column of the text searched; a line
  // without them is walked no further.
  const bool moves = !view.rawMode && raw.find('\x1b') != std::string_view::npos &&
                     shownBlanks(stripRma(raw), document.dialect()) > 0;
  const std::int64_t top = std::int64_t{line - view.topLine} * view.charHeight;
  for (const auto& [startCol, endCol] : hits) {
    std::int64_t first = startCol;
    std::int64_t last = endCol - 1;  // the hit's last column
    if (last < first) continue;
    if (moves) {
      // Both ends are mapped on their own, so blanks inside a hit widen its single rectangle.
      first = shownColumn(raw, first, document.codePage(), document.dialect());
      last = shownColumn(raw, last, document.codePage(), document.dialect());
    }
    // The left edge is clipped to the view but the right one is not. With leftColumn 11 and
    // charWidth 8, columns 9 to 12 give x1 = 0 and x2 = 16; columns 5 to 9 give x2 = -8 and are
    // dropped by the test below.
    const std::int64_t x1 =
        (std::max<std::int64_t>(first, view.leftColumn) - view.leftColumn) *
        view.charWidth;
    const std::int64_t x2 = (last + 1 - view.leftColumn) * view.charWidth;
    if (x2 <= x1 || x1 > (1 << 24)) continue;
    rects.emplace_back(static_cast<int>(x1), static_cast<int>(top),
                       static_cast<int>(std::min<std::int64_t>(x2 - x1, 1 << 24)),
                       view.charHeight);
  }
  return rects;
}

}  // namespace kesh
