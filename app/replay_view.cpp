/*
 * Carries a replay from the playback controller to the window's view. toggle() starts or stops it;
 * while it runs, the controller's signals set how many lines are shown and the text of the last
 * one, and finish() brings the whole log back. playbackActive in the view state is true from the
 * start until finish(), and the other signal handlers and the marker do nothing without it.
 */
#include "app/replay_view.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <limits>
#include <utility>

#include "app/log_session.h"
#include "app/playback_controller.h"
#include "app/playback_menu.h"
#include "app/status_line.h"
#include "app/view_model.h"

namespace kesh {

ReplayView::ReplayView(LogSession& session, IniFile& settings, Actions actions,
                       QObject* parent)
    : QObject(parent),
      session_(session),
      playback_(session.playback()),
      view_(session.view()),
      actions_(std::move(actions)) {
  // Within one thread these are direct calls, so the handlers have run by the time interrupt()
  // returns, which stop() relies on.
  connect(&playback_, &PlaybackController::revealed, this, &ReplayView::reveal);
  connect(&playback_, &PlaybackController::lineDone, this, &ReplayView::lineDone);
  connect(&playback_, &PlaybackController::finished, this, &ReplayView::finish);
  PlaybackMenu::Hooks hooks;
  // The status line shows the speed of a replay; without one, a note says
  // what the keys changed.
  hooks.speedChanged = [this](std::int32_t speed) {
    if (view_.state().playbackActive)
      actions_.updateStatusLine();
    else
      actions_.note(
          QStringLiteral("Replay speed %1").arg(QString::fromUtf8(speedText(speed))));
  };
  hooks.pauseChanged = [this] { actions_.updateStatusLine(); };
  hooks.showError = [this](const QString& why) { actions_.showError(why); };
  menu_ = new PlaybackMenu(playback_, settings, std::move(hooks), this);
}

ReplayView::~ReplayView() = default;

void ReplayView::stop() {
  // Read first, since the worker is joined after interrupt() and running() is then false.
  const bool running = playback_.running();
  playback_.interrupt();  // its last request, performed at once, is finished()
  if (running) actions_.repaint();
  actions_.enablePlayback();
}

void ReplayView::seek(std::int32_t line) {
  if (!playback_.running()) return;
  playback_.seek(line);
  // At the bottom the view follows what the replay reveals from there on.
  view_.scrollToEnd();
}

void ReplayView::toggle() {
  if (playback_.running()) {  // the same command stops a replay
    stop();
    return;
  }
  // The lambda runs after the thread is created but before it reveals a line. If no thread starts
  // it does not run, and the view is left untouched.
  const bool started = playback_.start([this] {
    ViewState& view = view_.state();
    view.playbackActive = true;
    // The lines down to the bottom of the pane count as shown: 40 rows from topLine 101 give 140,
    // or 120 in a log of 120 lines. Returned as a 0-based line, the same number is the first one
    // hidden. The sum is made in 64 bits so that it cannot overflow.
    view.shownLines = static_cast<std::int32_t>(std::min<std::int64_t>(
        std::int64_t{actions_.visibleRows()} + view.topLine - 1,
        static_cast<std::int64_t>(session_.document().lineCount())));
    view_.updateRange();
    view_.scrollToEnd();
    actions_.showView();
    return view.shownLines;
  });
  if (!started) {
    actions_.showError(QStringLiteral("Error in playback startup"));
    return;
  }
  menu_->update();
}

void ReplayView::reveal(std::int32_t count, const std::string& text) {
  if (!view_.state().playbackActive) return;
  view_.state().playbackLine = text;
  // A user who has scrolled up keeps a still view while the range grows.
  const bool atBottom = view_.atEnd();
  // atBottom is read before this, because the larger count moves the end away from the view.
  view_.setLines(count);
  if (atBottom) view_.scrollToEnd();
}

void ReplayView::lineDone(const std::string& text) {
  if (!view_.state().playbackActive) return;
  // Replaces the text up to the mark, set by reveal(), with the whole line.
  view_.state().playbackLine = text;
}

void ReplayView::finish(std::int32_t count) {
  view_.state().playbackLine.clear();
  view_.setLines(count);
  view_.scrollToEnd();
  view_.state().playbackActive = false;
  view_.setLines(static_cast<std::int32_t>(std::min<std::size_t>(
      session_.document().lineCount(), std::numeric_limits<std::int32_t>::max())));
  actions_.showView();
  actions_.enablePlayback();  // F9 starts a replay again
}

void ReplayView::drawMarker(QPainter& pane, int paneWidth, const QFont& paneFont) const {
  if (!view_.state().playbackActive) return;
  QFont marker(QStringLiteral("Tahoma"));
  marker.setPointSize(20);
  pane.setFont(marker);
  pane.setPen(QColor(255, 255, 0));
  pane.setBackgroundMode(Qt::OpaqueMode);
  pane.setBackground(Qt::black);
  const QFontMetrics metrics(marker);
  // drawText takes the baseline, so the ascent is added to put the letter's top about 10 pixels
  // down. Only the font is restored afterwards; pen and background stay as set here.
  pane.drawText(paneWidth - 30, 10 + metrics.ascent(), QStringLiteral("R"));
  pane.setFont(paneFont);
}

}  // namespace kesh
