/*
 * Joins the console, its scroll bars and the timeline strip to the session's view model. A bar
 * moved by the user changes the model, and the model's signals set the bars again with their own
 * signals blocked, so a change doesn't circle back. layOut() has to run before the first
 * repaint(), since it measures the cells and sizes the back buffer that painting and the row
 * counts rely on. While the pane is frozen, repaint() only presents the old image again.
 */
#include "app/log_pane.h"

#include <QGridLayout>
#include <QScrollBar>
#include <QSignalBlocker>
#include <utility>

#include "app/log_session.h"
#include "app/timeline_strip.h"
#include "view/console_painter.h"
#include "view/console_view.h"

namespace kesh {

namespace {

constexpr int kScrollBarThickness = 16;

}  // namespace

LogPane::LogPane(LogSession& session, const Palette& palette, const QFont& font,
                 QWidget* parent)
    : QWidget(parent), session_(session), palette_(palette), font_(font) {
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  console_ = new ConsoleView(this);
  vertical_ = new QScrollBar(Qt::Vertical, this);
  horizontal_ = new QScrollBar(Qt::Horizontal, this);
  for (QScrollBar* bar : {vertical_, horizontal_}) {
    bar->setFocusPolicy(Qt::NoFocus);  // not a tab stop, never the focus
    bar->setSingleStep(1);
  }
  vertical_->setFixedWidth(kScrollBarThickness);
  horizontal_->setFixedHeight(kScrollBarThickness);
  // The ranges are set before the connections below, so these first values don't reach the model.
  vertical_->setRange(0, 0);
  vertical_->setPageStep(1);
  horizontal_->setRange(0, 0);
  horizontal_->setPageStep(ViewModel::kColumnPage);
  grid->addWidget(console_, 0, 0);
  grid->addWidget(vertical_, 0, 1);
  grid->addWidget(horizontal_, 1, 0, 1, 2);
  timeline_ = new TimelineStrip(session_, palette_, this);
  timeline_->hide();
  grid->addWidget(timeline_, 2, 0, 1, 2);
  new LineTimeTips(session_, console_);

  // The bars show the view model; one the user moves moves the model.
  ViewModel& view = session_.view();
  // The vertical bar counts from 0 and the model's lines from 1; the horizontal bar holds the
  // model's column as it is. The lambdas keep a reference to the view model, so the session must
  // outlive the pane.
  connect(vertical_, &QScrollBar::valueChanged, this,
          [&view](int position) { view.scrollTo(position + 1); });
  connect(horizontal_, &QScrollBar::valueChanged, this,
          [&view](int column) { view.scrollColumnTo(column); });
  connect(&view, &ViewModel::rangeChanged, this, &LogPane::showRange);
  // The strip shows where the view is.
  for (auto signal : {&ViewModel::rangeChanged, &ViewModel::topLineChanged})
    connect(&view, signal, timeline_, qOverload<>(&QWidget::update));
  connect(&view, &ViewModel::topLineChanged, this, &LogPane::showTopLine);
  connect(&view, &ViewModel::leftColumnChanged, this, &LogPane::showLeftColumn);
}

void LogPane::setOverlay(std::function<void(QPainter&)> overlay) {
  console_->setOverlay(std::move(overlay));
}

// The kesh:: is needed: inside the class the plain name finds this method and hides the free
// function.
int LogPane::visibleRows() const {
  return kesh::visibleRows(console_->backBuffer().height(),
                           session_.view().state().charHeight);
}

int LogPane::visibleCols() const {
  return kesh::visibleCols(console_->backBuffer().width(),
                           session_.view().state().charWidth);
}

// The order matters: the row and column counts come from the cell size and the back buffer, so
// both must be new before the page step and the model get them. Call it again after a change of
// font or size.
void LogPane::layOut() {
  ViewState& state = session_.view().state();
  measureCell(font_, state.charHeight, state.charWidth);
  console_->resizeBackBuffer(console_->size());
  vertical_->setPageStep(visibleRows());
  session_.view().setPaneSize(visibleRows(), visibleCols());
}

void LogPane::repaint(bool maximized) {
  // There is nothing to draw into until the back buffer has been given a size.
  if (console_->backBuffer().isNull()) return;
  // While a worker changes the document, the pane shows what it showed.
  if (frozen_) {
    console_->update();
    return;
  }
  ViewModel& view = session_.view();
  PaintInput input;
  input.document = &session_.document();
  input.view = &view.state();
  input.palette = &palette_;
  input.visibleRows = visibleRows();
  input.maximized = maximized;
  input.followsEnd = view.atEnd();
  input.walkCache = &walkCache_;
  // Painting also works out the frame's inset, which is stored in the view's state for code that
  // needs it after the paint.
  view.state().frameInset = paintBackBuffer(console_->backBuffer(), font_, input, sgr_);
  console_->update();
  // The selection, the bookmarks or the replay may have moved.
  if (timeline_->isVisible()) timeline_->update();
}

// Disabling the bars stops the user only; a change in the model still moves them. Unfreezing draws
// nothing by itself, so the caller has to repaint to show the changed log.
void LogPane::setFrozen(bool frozen) {
  frozen_ = frozen;
  vertical_->setEnabled(!frozen);
  horizontal_->setEnabled(!frozen);
}

void LogPane::showRange() {
  const ViewModel& view = session_.view();
  // Setting a range may clamp the old value and emit valueChanged, which would scroll the model to
  // a position it never asked for. With a last top line of 500 the vertical range is 0 to 499.
  const QSignalBlocker verticalBlocker(vertical_);
  const QSignalBlocker horizontalBlocker(horizontal_);
  vertical_->setRange(0, view.lastTopLine() - 1);
  vertical_->setValue(view.topLine() - 1);
  horizontal_->setRange(1, view.lastLeftColumn());
  horizontal_->setValue(view.leftColumn());
}

void LogPane::showTopLine() {
  const QSignalBlocker blocker(vertical_);
  vertical_->setValue(session_.view().topLine() - 1);
}

void LogPane::showLeftColumn() {
  const QSignalBlocker blocker(horizontal_);
  horizontal_->setValue(session_.view().leftColumn());
}

}  // namespace kesh
