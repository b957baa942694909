// The console pane and its two scroll bars: the log drawn where the
// session's view model says, in the window's font and palette, and bars
// that show the model and move it when the user moves them.
#pragma once

#include <QFont>
#include <QWidget>
#include <functional>

#include "document/palette.h"
#include "view/line_walk.h"

class QPainter;
class QScrollBar;

namespace kesh {

class ConsoleView;
class LogSession;
class TimelineStrip;

class LogPane : public QWidget {
  Q_OBJECT

 public:
  // palette and font are the window's, read at each paint.
  LogPane(LogSession& session, const Palette& palette, const QFont& font,
          QWidget* parent = nullptr);

  ConsoleView* console() const { return console_; }
  QScrollBar* verticalBar() const { return vertical_; }
  QScrollBar* horizontalBar() const { return horizontal_; }
  // The strip along the pane that shows the whole session (View > Timeline).
  TimelineStrip* timelineStrip() const { return timeline_; }

  // Full rows and columns the pane shows.
  int visibleRows() const;
  int visibleCols() const;

  // The cells measured in the font, the back buffer fitted to the pane,
  // and the view model told the pane's size.
  void layOut();
  // Draws the rows in view into the back buffer; maximized: the window is
  // (the frame's inset differs).
  void repaint(bool maximized);
  // While long work changes the log, the pane shows what it showed and the
  // bars stand still.
  void setFrozen(bool frozen);
  bool frozen() const { return frozen_; }
  // Walks of very long lines are of the old lines.
  void forgetWalks() { walkCache_.clear(); }

  // Drawn over the rows after each paint (the marks, the selection, the
  // replay's marker).
  void setOverlay(std::function<void(QPainter&)> overlay);

 private:
  void showRange();
  void showTopLine();
  void showLeftColumn();

  LogSession& session_;
  const Palette& palette_;
  const QFont& font_;
  ConsoleView* console_ = nullptr;
  QScrollBar* vertical_ = nullptr;
  QScrollBar* horizontal_ = nullptr;
  TimelineStrip* timeline_ = nullptr;
  SgrReader sgr_;
  // Where the walk of a very long line reached, so that repainting it far
  // to the right costs only the visible cells.
  LineWalkCache walkCache_;
  bool frozen_ = false;
};

}  // namespace kesh
