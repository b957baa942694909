/*
 * Keeps the top line and the left column inside a range worked out from the line count, the widest
 * line and the pane size. A new size or line count goes through updateRange(), which recomputes
 * both limits, pulls the position back inside them and then signals what changed. The scroll
 * functions clamp to the limits stored there, so after new content the range must be updated
 * before scrolling to it.
 */
#include "app/view_model.h"

#include <algorithm>

namespace kesh {

namespace {

// Blank cells the widest line may be scrolled past.
constexpr std::int32_t kColumnsPastWidest = 3;

}  // namespace

ViewModel::ViewModel(QObject* parent) : QObject(parent) {}

void ViewModel::setPaneSize(std::int32_t rows, std::int32_t columns) {
  rows_ = rows;
  columns_ = columns;
  updateRange();
}

void ViewModel::setLines(std::int32_t lines) {
  state_.shownLines = lines;
  updateRange();
}

void ViewModel::updateRange() {
  const std::int32_t lastTop = std::max(0, state_.shownLines - rows_) + 1;
  // A width of 120 in 80 columns gives 120 - 80 + 3 = 43. The floor of 1 also keeps the upper
  // bound valid for std::clamp below.
  const std::int32_t lastLeft =
      std::max(1, state_.maxWidth - columns_ + kColumnsPastWidest);
  const bool rangeMoves = lastTop != lastTopLine_ || lastLeft != lastLeftColumn_;
  lastTopLine_ = lastTop;
  lastLeftColumn_ = lastLeft;
  const std::int32_t top = std::clamp(state_.topLine, 1, lastTopLine_);
  const std::int32_t left = std::clamp(state_.leftColumn, 1, lastLeftColumn_);
  const bool topMoves = top != state_.topLine;
  const bool leftMoves = left != state_.leftColumn;
  state_.topLine = top;
  state_.leftColumn = left;
  // Position and limits are all stored before the first signal, so a directly connected slot reads
  // a consistent state.
  if (rangeMoves) emit rangeChanged();
  if (topMoves) emit topLineChanged();
  if (leftMoves) emit leftColumnChanged();
}

void ViewModel::scrollTo(std::int32_t line) {
  line = std::clamp(line, 1, lastTopLine_);
  // Without this return, a scroll bar that is set from the signal and reports back would cause
  // another signal.
  if (line == state_.topLine) return;
  state_.topLine = line;
  emit topLineChanged();
}

void ViewModel::scrollColumnTo(std::int32_t column) {
  column = std::clamp(column, 1, lastLeftColumn_);
  if (column == state_.leftColumn) return;
  state_.leftColumn = column;
  emit leftColumnChanged();
}

}  // namespace kesh
