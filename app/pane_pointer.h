// The mouse over the console pane: a press and a drag select text, a drag
// held beyond the top or bottom edge scrolls, Shift+click extends the last
// selection, and the wheel scrolls (sideways with Shift) or zooms (with Ctrl).
// It filters the pane's events and keeps the pointer's own state; the window
// it serves is reached through a few actions only.
#pragma once

#include <QObject>
#include <QPoint>
#include <cstdint>
#include <functional>

#include "view/view_state.h"

class QTimer;
class QWheelEvent;

namespace kesh {

class ConsoleView;

class PanePointer : public QObject {
  Q_OBJECT

 public:
  // What the pointer asks of the window.
  struct Actions {
    std::function<int()> visibleRows;                   // full rows the pane shows
    std::function<void(int rows)> scrollBy;             // down for rows > 0
    std::function<void(int columns)> scrollSidewaysBy;  // right for columns > 0
    std::function<void(int steps)> zoom;                // larger for steps > 0
    std::function<void()> copy;                         // the Copy command
    std::function<void()> clearSelection;
    std::function<void()> repaint;  // renders the pane anew
  };

  // Filters pane's events from now on and lives as long as it does; view is
  // the window's, whose selection the pointer sets.
  PanePointer(ConsoleView* pane, ViewState& view, Actions actions);

  // Where Shift+click extends from: a search hit selected becomes it.
  void setAnchor(std::int32_t line, std::int32_t column);
  // Ends a selection under way, as when long work takes the pane.
  void cancelDrag();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // extend: Shift+click, which selects from where the last selection began.
  void press(int x, int y, bool extend);
  void move(int x, int y);
  void release();
  void dragScrollTick();
  void wheel(const QWheelEvent& wheel);

  ConsoleView* pane_;
  ViewState& view_;
  Actions actions_;
  // A drag held beyond the pane's edge scrolls on this timer.
  QTimer* dragScroll_ = nullptr;
  QPoint dragPoint_;
  // Where the last selection began, for Shift+click.
  std::int32_t anchorLine_ = 0;
  std::int32_t anchorCol_ = 0;
  int wheelRemainder_ = 0;  // eighths of a degree short of a notch
};

}  // namespace kesh
