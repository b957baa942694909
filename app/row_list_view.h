// A list of rows one console line high under a vertical bar, for the lists
// of hits: Up, Down, Page Up, Page Down, Home and End move the current row
// (brought into view), the wheel scrolls, a click or Enter chooses a row.
// Only the rows in view are painted, so a list of millions grows and
// scrolls as fast as one of ten.
#pragma once

#include <QAbstractScrollArea>
#include <cstdint>

#include "document/palette.h"

class QFont;
class QPainter;
class QRect;

namespace kesh {

class RowListView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  RowListView(const Palette& palette, const QFont& font, QWidget* parent = nullptr);

  // The row the keys move, -1 for none.
  int currentRow() const { return current_; }
  void setCurrentRow(int row);
  // The console font changed: rows take its height.
  void fontChanged();
  // A row's height in pixels: a cell of the console font and a margin.
  int rowHeight() const;

 protected:
  virtual int rowCount() const = 0;
  virtual void paintRow(QPainter& painter, int row, const QRect& rect) = 0;
  // A row was clicked, or Enter pressed on it.
  virtual void chooseRow(int row) = 0;

  int rowsInView() const;
  void updateScrollRange();
  // Whether the list is not yet full to its bottom row: rows appended now
  // show at once.
  bool rowsFree() const;
  // The list emptied.
  void forgetRows();

  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

  const Palette& palette_;
  const QFont& font_;
  int current_ = -1;
  // The console font's cell, measured when the font is set.
  std::int32_t charHeight_ = 0;
  std::int32_t charWidth_ = 0;

 private:
  int wheelRemainder_ = 0;
};

}  // namespace kesh
