// What the pane shows of the log: the top line and the left column, how far
// each may go, whether the last line is in view, and the rest of the view's
// state (selection, bookmarks, the replay's line) that the painters read.
//
// The model is where the view is; the scroll bars show it. Whatever moves
// the view (a key, the wheel, Go to, a hit, following, the replay) moves
// the model, which tells the window (its signals) and the window
// sets its bars; a bar the user drags moves the model like any other
// command.
#pragma once

#include <QObject>
#include <cstdint>

#include "view/view_state.h"

namespace kesh {

class ViewModel : public QObject {
  Q_OBJECT

 public:
  explicit ViewModel(QObject* parent = nullptr);

  // The state as the painters read it.
  const ViewState& state() const { return state_; }
  // The selection, the bookmarks, the cell size, raw mode and the replay's
  // line: nothing needs to be told when they change. topLine, leftColumn
  // and the range change through the functions below only; after a
  // function of view_state.h has fitted shownLines or maxWidth, call
  // updateRange().
  ViewState& state() { return state_; }

  std::int32_t topLine() const { return state_.topLine; }
  // The top line that brings the last line into the last full row.
  std::int32_t lastTopLine() const { return lastTopLine_; }
  bool atEnd() const { return state_.topLine >= lastTopLine_; }
  std::int32_t rows() const { return rows_; }
  std::int32_t leftColumn() const { return state_.leftColumn; }
  // The left column that brings the widest line's end, and a few blank
  // cells after it, into view.
  std::int32_t lastLeftColumn() const { return lastLeftColumn_; }

  // The pane's full rows and columns.
  void setPaneSize(std::int32_t rows, std::int32_t columns);
  // The lines the view may show: every line of the log, or as many as the
  // replay has shown.
  void setLines(std::int32_t lines);
  // After shownLines or maxWidth were set in the state.
  void updateRange();

  // Clamped to the range; topLineChanged() or leftColumnChanged() when the
  // view moves.
  void scrollTo(std::int32_t line);
  void scrollBy(std::int32_t rows) { scrollTo(state_.topLine + rows); }
  void scrollToEnd() { scrollTo(lastTopLine_); }
  void scrollColumnTo(std::int32_t column);
  void scrollColumnBy(std::int32_t columns) {
    scrollColumnTo(state_.leftColumn + columns);
  }
  // The columns Ctrl+Left and Ctrl+Right move by.
  static constexpr std::int32_t kColumnPage = 4;

 signals:
  void topLineChanged();
  void leftColumnChanged();
  // lastTopLine or lastLeftColumn changed; the view may have moved with it
  // (its own signal follows then).
  void rangeChanged();

 private:
  ViewState state_;
  std::int32_t rows_ = 0;
  std::int32_t columns_ = 0;
  std::int32_t lastTopLine_ = 1;
  std::int32_t lastLeftColumn_ = 1;
};

}  // namespace kesh
