// The main window and the timeline of the session (View > Timeline): the
// strip along the pane, made anew with the log on the session's worker, and
// what a click on it does.
#include <QLayout>
#include <QMenu>
#include <optional>

#include "app/find_all_list.h"
#include "app/hit_list.h"
#include "app/log_pane.h"
#include "app/main_window.h"
#include "app/playback_controller.h"
#include "app/replay_view.h"
#include "app/timeline_job.h"
#include "app/timeline_strip.h"
#include "settings/viewer_settings.h"

namespace kesh {

TimelineStrip* MainWindow::timelineStrip() const { return pane_->timelineStrip(); }

void MainWindow::createTimeline(QMenu* view) {
  timelineAction = addCommand("&Timeline", {}, true, &MainWindow::toggleTimeline);
  timelineAction->setCheckable(true);
  view->addAction(timelineAction);
  TimelineStrip* strip = timelineStrip();
  TimelineJob& job = session_.timeline();
  connect(&job, &TimelineJob::ready, strip, &TimelineStrip::timelineChanged);
  // Made anew after every change of the lines, extended by what following
  // appends.
  connect(&session_, &LogSession::linesReplaced, this, [this] {
    session_.timeline().start(true);
    showTimeline();
  });
  connect(&session_, &LogSession::linesAppended, this,
          [this] { session_.timeline().start(false); });
  connect(strip, &TimelineStrip::chosen, this, &MainWindow::goToTimelineLine);
  connect(findAllList_.get(), &FindAllList::hitsChanged, strip, [this] {
    if (const HitList* list = findAllList_->list())
      timelineStrip()->setHits(list->hits());
  });
  showTimeline();
}

void MainWindow::toggleTimeline() {
  TimelineSettings(settings_).setShown(!timelineStrip()->isVisibleTo(pane_));
  showTimeline();
}

void MainWindow::showTimeline() {
  // Left to the log, the strip shows for one with times.
  const std::optional<bool> chosen = TimelineSettings(settings_).shown();
  const bool hasLines = session_.readable() && doc().lineCount() > 0;
  const bool shown =
      hasLines && chosen.value_or(session_.readable() && doc().totalTimeMs() > 0);
  timelineAction->setChecked(shown);
  if (timelineStrip()->isVisibleTo(pane_) == shown) return;
  timelineStrip()->setVisible(shown);
  // The pane's rows change at once, not at the next turn of the event loop,
  // so that what the command does next sees them; while long work changes
  // the log, once it is over.
  pane_->layout()->activate();
  layOutPane();
  if (pane_->frozen()) paneLayoutPending_ = true;
}

void MainWindow::goToTimelineLine(std::int32_t line) {
  if (playback_->running()) {
    replay_->seek(line - 1);
    return;
  }
  view_.scrollTo(line);
}

}  // namespace kesh
