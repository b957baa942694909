// The main window's side of the selection and the zoom: the selection shown
// on the pane and copied, and the console font made larger or smaller (by
// the wheel, which PanePointer takes, or the keys).
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

#include "app/find_all_list.h"
#include "app/folder_hit_list.h"
#include "app/main_window.h"
#include "view/console_view.h"
#include "view/selection.h"
#include "view/text_codec.h"

namespace kesh {

namespace {

// consoleView font sizes reachable by zooming, in points.
constexpr int kSmallestFontSize = 4;
constexpr int kLargestFontSize = 96;

}  // namespace

// The selection put in order, start before end, for as long as it lives: a
// selection dragged up or to the left runs from its end to its start.
class MainWindow::OrderedSelection {
 public:
  explicit OrderedSelection(ViewState& view)
      : view_(view),
        swapped_(std::pair(view.selEndLine, view.selEndCol) <
                 std::pair(view.selStartLine, view.selStartCol)) {
    if (swapped_) swap();
  }
  ~OrderedSelection() {
    if (swapped_) swap();
  }
  OrderedSelection(const OrderedSelection&) = delete;
  OrderedSelection& operator=(const OrderedSelection&) = delete;

 private:
  void swap() {
    std::swap(view_.selStartLine, view_.selEndLine);
    std::swap(view_.selStartCol, view_.selEndCol);
  }
  ViewState& view_;
  bool swapped_;
};

void MainWindow::paintSelection(QPainter& pane) {
  // The back buffer keeps the unselected image; the pane, which has just
  // been given that image, shows the selected cells with their colour bits
  // inverted.
  const QImage& buffer = consoleView_->backBuffer();
  pane.save();
  pane.setCompositionMode(QPainter::RasterOp_NotDestination);
  const OrderedSelection ordered(view_.state());
  for (const QRect& rect : selectedRects(view_.state(), visibleRows(), buffer.height()))
    pane.fillRect(rect, Qt::white);
  pane.restore();
}

void MainWindow::copySelection() {
  if (view_.state().selStartLine == 0) return;
  // The bytes are Windows-1251; the clipboard carries Unicode text.
  const OrderedSelection ordered(view_.state());
  // Lines end as text on this system ends them: LF, which editors and
  // terminals take as one line break each.
  QString text = decodeText(selectedText(doc(), view_.state()), doc().codePage());
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->setText(text);
  // And the selection a middle click pastes, where the system has one.
  if (clipboard->supportsSelection()) clipboard->setText(text, QClipboard::Selection);
}

int MainWindow::consoleFontSize() const {
  // Whole points; a font sized in pixels counts 96 pixels to the inch.
  return consoleFont_.pointSize() > 0 ? consoleFont_.pointSize()
                                      : (consoleFont_.pixelSize() * 72 + 48) / 96;
}

void MainWindow::zoomFont(int steps) {
  setConsoleFontSize(
      std::clamp(consoleFontSize() + steps, kSmallestFontSize, kLargestFontSize));
}

void MainWindow::setConsoleFontSize(int points) {
  if (points == consoleFontSize() || points <= 0) return;
  consoleFont_.setPointSize(points);
  consoleView_->setFont(consoleFont_);
  findAllList_->fontChanged();
  folderHits_->fontChanged();
  layOutPane();
  // Zooming is for this run: the size kept in the settings file, which the
  // client reads too, is the one Options > Font chose.
}

bool MainWindow::handleZoomKey(const QKeyEvent& event) {
  if ((event.modifiers() & Qt::ControlModifier) == 0) return false;
  const bool keypad = (event.modifiers() & Qt::KeypadModifier) != 0;
  switch (event.key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:  // the plus key without Shift
      zoomFont(1);
      return true;
    case Qt::Key_Minus:
      zoomFont(-1);
      return true;
    case Qt::Key_0:
      // Ctrl and the main keyboard's 0 stores bookmark 0.
      if (!keypad) return false;
      setConsoleFontSize(chosenFontSize_);
      return true;
    default:
      return false;
  }
}

}  // namespace kesh
