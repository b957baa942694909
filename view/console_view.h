// The console pane: it presents the back buffer that repaintConsole renders
// and lets the window draw its overlays (selection, playback marker) on top.
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>

class QPainter;

namespace kesh {

class ConsoleView : public QWidget {
  Q_OBJECT

 public:
  explicit ConsoleView(QWidget* parent = nullptr);

  // The off-screen image the rows are painted into; the widget only copies it.
  QImage& backBuffer() { return backBuffer_; }
  const QImage& backBuffer() const { return backBuffer_; }
  void resizeBackBuffer(QSize size);

  // Drawn on the pane after the copy, so a mouse move re-presents but never
  // re-renders text.
  void setOverlay(std::function<void(QPainter&)> overlay) {
    overlay_ = std::move(overlay);
  }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage backBuffer_;
  std::function<void(QPainter&)> overlay_;
};

}  // namespace kesh
