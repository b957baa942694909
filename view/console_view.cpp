#include "view/console_view.h"

#include <QPaintEvent>
#include <QPainter>

namespace kesh {

ConsoleView::ConsoleView(QWidget* parent) : QWidget(parent) {
  // The keyboard belongs to the main window.
  setFocusPolicy(Qt::NoFocus);
  // Every pixel is painted here, so Qt need not clear the pane first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  QPalette black = palette();
  black.setColor(QPalette::Window, Qt::black);
  setPalette(black);
}

void ConsoleView::resizeBackBuffer(QSize size) {
  if (size == backBuffer_.size()) return;
  backBuffer_ = QImage(size.expandedTo(QSize(0, 0)), QImage::Format_RGB32);
  if (!backBuffer_.isNull()) backBuffer_.fill(Qt::black);
}

void ConsoleView::paintEvent(QPaintEvent* event) {
  QPainter pane(this);
  // Where the back buffer does not reach (before the first resize), black.
  const QRegion uncovered = QRegion(event->rect()) - QRegion(backBuffer_.rect());
  for (const QRect& r : uncovered) pane.fillRect(r, Qt::black);
  pane.setCompositionMode(QPainter::CompositionMode_Source);  // a plain copy
  pane.drawImage(QPoint(0, 0), backBuffer_);
  pane.setCompositionMode(QPainter::CompositionMode_SourceOver);
  if (overlay_) overlay_(pane);
}

}  // namespace kesh
