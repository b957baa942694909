// The main window's side of a playback: starting and stopping the worker,
// and performing its requests on the UI thread in the order it made them.
#include <QActionGroup>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QThread>
#include <algorithm>
#include <future>
#include <limits>
#include <memory>
#include <system_error>

#include "app/form_colors.h"
#include "app/form_main.h"
#include "app/status_line.h"
#include "view/pb_console.h"

namespace kesh {

// Callers that change or reload the log run this first: on return the worker has been joined, its
// queued requests have been performed and PlaybackFinish has put the full line count back. With no
// worker running it only raises the stop flag, which ActionRMAPlaybackExecute lowers again, and
// refreshes the actions.
void TFormMain::StopPlayback() {
  view_.PlaybackStop = true;
  // The flag has to be raised before this call, or a worker woken by it could find nothing changed
  // and go back to sleep.
  playbackControl_.Changed();  // a sleeping worker wakes at once
  if (worker_.joinable()) {
    QThread::msleep(100);
    // The worker never waits for this thread, so it ends within one slice
    // of its wait and the handling of one line.
    worker_.join();
    PerformPlaybackRequests();  // its last request is PlaybackFinish
    PBConsolePaint();
  }
  EnablePlayback();
}

void TFormMain::ActionRMAPlaybackExecute() {
  if (worker_.joinable()) {  // the same command stops a replay
    StopPlayback();
    return;
  }
  // The worker is created first but begins its loop only once the start
  // steps below have told it where to start.
  auto go = std::make_shared<std::promise<std::int32_t>>();
  // The thread blocks in start.get() while the arguments of PlaybackThread are evaluated, so the
  // replay loop cannot run before set_value below.
  std::shared_future<std::int32_t> start = go->get_future().share();
  playbackTiming_.control = &playbackControl_;
  std::thread worker;
  try {
    worker = threadStarter_([this, start] {
      PlaybackThread(document_.LogLines(), start.get(), view_.PlaybackStop,
                     playbackQueue_, playbackTiming_);
    });
  } catch (const std::system_error&) {
    // The view state and the playback controls are still untouched here, so a failed start leaves
    // the log shown as it was.
    dialogs_->ShowError(this, QStringLiteral("Error"),
                        QStringLiteral("Error in playback startup"));
    return;
  }
  worker_ = std::move(worker);
  // StopPlayback leaves this flag raised even when nothing was running, so it is lowered here,
  // while the worker still waits for its start line.
  view_.PlaybackStop = false;
  playbackControl_.paused = false;
  playbackControl_.skips = 0;
  view_.PlaybackActive = true;
  // The replay starts after the last whole row in view: with 40 rows and TopLine 101 it is 40 +
  // 101 - 1 = 140 lines, or the line count if the log is shorter. The sum is made in 64 bits so
  // that it cannot overflow near the end of a huge log.
  view_.ShownLines = static_cast<std::int32_t>(
      std::min<std::int64_t>(std::int64_t{VisibleRows()} + view_.TopLine - 1,
                             static_cast<std::int64_t>(document_.LineCount())));
  SetPlaybackRange();
  SetVerticalPosition(SBVertical->maximum());
  SBVerticalChange(SBVertical->value());
  // This releases the worker, so it comes after all the state above is set; the promise also makes
  // those writes visible to the worker's thread.
  go->set_value(view_.ShownLines);
  UpdatePlaybackActions();
}

// The scroll bar's value is the number of lines above the view, so 100 shown lines in 40 rows give
// 0 to 60, and a log that fits gives 0 to 0.
void TFormMain::SetPlaybackRange() {
  SBVertical->setRange(0, std::max(0, view_.ShownLines - VisibleRows()));
}

void TFormMain::PerformPlaybackRequests() {
  for (PlaybackRequest& request : playbackQueue_.TakeAll()) {
    switch (request.kind) {
      case PlaybackRequest::Kind::kFollow:
        PlaybackFollow(request.count, request.text);
        break;
      case PlaybackRequest::Kind::kLineDone:
        PlaybackLineDone(request.text);
        break;
      case PlaybackRequest::Kind::kFinish:
        PlaybackFinish(request.count);
        break;
    }
  }
}

void TFormMain::PlaybackFollow(std::int32_t count, const std::string& text) {
  if (!view_.PlaybackActive) return;
  view_.ShownLines = count;
  view_.PlaybackLine = text;
  // A user who has scrolled up keeps a still view while the range grows.
  const bool atBottom = SBVertical->value() == SBVertical->maximum();
  // atBottom has to be read before this: once a new line raises the maximum from 60 to 61, a bar
  // at 60 would look scrolled up and the view would stop following.
  SetPlaybackRange();
  if (atBottom) SetVerticalPosition(SBVertical->maximum());
}

void TFormMain::PlaybackLineDone(const std::string& text) {
  if (!view_.PlaybackActive) return;
  view_.PlaybackLine = text;
}

void TFormMain::PlaybackFinish(std::int32_t count) {
  // The worker's last act was to ask for this; its thread is ending.
  if (worker_.joinable()) worker_.join();
  view_.ShownLines = count;
  view_.PlaybackLine.clear();
  SetPlaybackRange();
  SetVerticalPosition(SBVertical->maximum());
  view_.PlaybackActive = false;
  view_.ShownLines = static_cast<std::int32_t>(std::min<std::size_t>(
      document_.LineCount(), std::numeric_limits<std::int32_t>::max()));
  SBVertical->setRange(0, std::max(0, view_.ShownLines - VisibleRows()));
  SBVerticalChange(SBVertical->value());
  playbackControl_.paused = false;
  EnablePlayback();  // F9 starts a replay again
}

void TFormMain::DrawPlaybackMarker(QPainter& pane) {
  if (!view_.PlaybackActive) return;
  QFont marker(QStringLiteral("Tahoma"));
  marker.setPointSize(20);
  pane.setFont(marker);
  pane.setPen(QColor(255, 255, 0));
  pane.setBackgroundMode(Qt::OpaqueMode);
  pane.setBackground(Qt::black);
  const QFontMetrics metrics(marker);
  // drawText takes the baseline, so adding the ascent puts the top of the font 10 pixels below the
  // edge.
  pane.drawText(PBConsole_->BackBuffer().width() - 30, 10 + metrics.ascent(),
                QStringLiteral("R"));
  pane.setFont(consoleFont_);
}

namespace {

// The speeds offered, in percent of the recorded pace.
constexpr std::int32_t kSpeeds[] = {25, 50, 100, 200, 400, 800, 1600};
// The longest single wait offered, in ms; 0: no limit.
constexpr std::int64_t kLongestWaits[] = {0, 1000, 2000, 5000, 10000, 30000};
// Has to be one of kLongestWaits and a whole number of seconds, since the setting is stored in
// seconds.
constexpr std::int64_t kDefaultLongestWaitMs = 5000;

QString LongestWaitCaption(std::int64_t ms) {
  return ms == 0 ? QStringLiteral("&Off") : QStringLiteral("&%1 s").arg(ms / 1000);
}

}  // namespace

void TFormMain::CreatePlaybackMenu(QMenu* menu) {
  menu->addAction(ActionRMAPlayback);
  // These keys are read by HandlePlaybackKey; the menu only shows them.
  pausePlaybackAction_ = menu->addAction(QStringLiteral("P&ause"));
  pausePlaybackAction_->setCheckable(true);
  pausePlaybackAction_->setShortcut(Qt::Key_Space);
  fasterAction_ = menu->addAction(QStringLiteral("&Faster"));
  fasterAction_->setShortcut(Qt::Key_Plus);
  slowerAction_ = menu->addAction(QStringLiteral("&Slower"));
  slowerAction_->setShortcut(Qt::Key_Minus);
  for (QAction* action : {pausePlaybackAction_, fasterAction_, slowerAction_})
    action->setShortcutContext(Qt::WidgetShortcut);
  connect(pausePlaybackAction_, &QAction::triggered, this, [this] {
    // Triggering a checkable action has already flipped its mark. It is put back to the real state
    // first, so the mark stays right even if TogglePause finds no worker and returns.
    pausePlaybackAction_->setChecked(playbackControl_.paused);
    TogglePause();
  });
  connect(fasterAction_, &QAction::triggered, this, [this] { ChangeSpeed(1); });
  connect(slowerAction_, &QAction::triggered, this, [this] { ChangeSpeed(-1); });
  QMenu* longest = menu->addMenu(QStringLiteral("&Longest wait"));
  // An action group is exclusive by default, so checking one wait unchecks the one before.
  auto* group = new QActionGroup(longest);
  for (const std::int64_t ms : kLongestWaits) {
    QAction* item = longest->addAction(LongestWaitCaption(ms));
    item->setCheckable(true);
    group->addAction(item);
    connect(item, &QAction::triggered, this, [this, ms] { SetLongestWait(ms); });
    longestWaitActions_[ms] = item;
  }
  UpdatePlaybackActions();
}

// A stored value that is not among those offered falls back to the default: a speed of 150 becomes
// 100. ChangeSpeed relies on this, as it steps from the current speed's place in kSpeeds.
void TFormMain::LoadPlaybackSettings() {
  const std::int32_t speed =
      settings_.ReadInteger(kSettingsSection, "PlaybackSpeed", 100);
  playbackControl_.speedPercent =
      std::find(std::begin(kSpeeds), std::end(kSpeeds), speed) != std::end(kSpeeds)
          ? speed
          : 100;
  // Widened before the multiplication, so that a large stored number of seconds cannot overflow 32
  // bits; it then fails the lookup below.
  const std::int64_t longest =
      std::int64_t{settings_.ReadInteger(kSettingsSection, "PlaybackLongestWait",
                                         kDefaultLongestWaitMs / 1000)} *
      1000;
  playbackControl_.longestWaitMs =
      std::find(std::begin(kLongestWaits), std::end(kLongestWaits), longest) !=
              std::end(kLongestWaits)
          ? longest
          : kDefaultLongestWaitMs;
}

void TFormMain::UpdatePlaybackActions() {
  // Until CreatePlaybackMenu has run there are no actions to update.
  if (pausePlaybackAction_ == nullptr) return;
  const bool running = worker_.joinable();
  pausePlaybackAction_->setEnabled(running);
  pausePlaybackAction_->setChecked(running && playbackControl_.paused);
  const std::int32_t speed = playbackControl_.speedPercent;
  fasterAction_->setEnabled(speed < kSpeeds[std::size(kSpeeds) - 1]);
  slowerAction_->setEnabled(speed > kSpeeds[0]);
  fasterAction_->setText(
      QStringLiteral("&Faster (now %1)").arg(QString::fromUtf8(SpeedText(speed))));
  slowerAction_->setText(
      QStringLiteral("&Slower (now %1)").arg(QString::fromUtf8(SpeedText(speed))));
  const auto checked = longestWaitActions_.find(playbackControl_.longestWaitMs);
  if (checked != longestWaitActions_.end()) checked->second->setChecked(true);
}

// Returns true if the key was used. Plus and minus work without a replay too, since the speed is
// kept for the next one; Space, Right and Tab are left alone unless a worker is running. Shift is
// let through because many keyboards need it for plus.
bool TFormMain::HandlePlaybackKey(const QKeyEvent& event) {
  if ((event.modifiers() & (Qt::ControlModifier | Qt::AltModifier)) != 0) return false;
  const bool running = worker_.joinable();
  switch (event.key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:  // the plus key without Shift
      ChangeSpeed(1);
      return true;
    case Qt::Key_Minus:
      ChangeSpeed(-1);
      return true;
    case Qt::Key_Space:
      if (!running) return false;
      TogglePause();
      return true;
    case Qt::Key_Right:
    case Qt::Key_Tab:
      if (!running) return false;
      SkipWait();
      return true;
    default:
      return false;
  }
}

void TFormMain::TogglePause() {
  if (!worker_.joinable()) return;
  playbackControl_.paused = !playbackControl_.paused;
  playbackControl_.Changed();
  UpdatePlaybackActions();
  UpdateStatusLine();
}

void TFormMain::ChangeSpeed(int steps) {
  const auto* at = std::find(std::begin(kSpeeds), std::end(kSpeeds),
                             playbackControl_.speedPercent.load());
  // Clamped to the ends of the list: from 100, at index 2, one step up gives 200, while a step up
  // from 1600 stays there and returns below without writing the setting.
  const std::ptrdiff_t index =
      std::clamp<std::ptrdiff_t>((at - std::begin(kSpeeds)) + steps, 0,
                                 static_cast<std::ptrdiff_t>(std::size(kSpeeds)) - 1);
  if (kSpeeds[index] == playbackControl_.speedPercent) return;
  playbackControl_.speedPercent = kSpeeds[index];
  playbackControl_.Changed();
  UpdatePlaybackActions();
  if (view_.PlaybackActive) UpdateStatusLine();
  // The new speed is already in force, so a failed write costs only its being remembered.
  try {
    settings_.WriteInteger(kSettingsSection, "PlaybackSpeed", kSpeeds[index]);
  } catch (const SettingsError& error) {
    dialogs_->ShowError(this, QStringLiteral("Error"),
                        QString::fromLocal8Bit(error.what()));
  }
}

void TFormMain::SetLongestWait(std::int64_t ms) {
  playbackControl_.longestWaitMs = ms;
  playbackControl_.Changed();
  UpdatePlaybackActions();
  try {
    // Stored in seconds, which LoadPlaybackSettings multiplies back: 30000 ms is written as 30.
    settings_.WriteInteger(kSettingsSection, "PlaybackLongestWait",
                           static_cast<std::int32_t>(ms / 1000));
  } catch (const SettingsError& error) {
    dialogs_->ShowError(this, QStringLiteral("Error"),
                        QString::fromLocal8Bit(error.what()));
  }
}

void TFormMain::SkipWait() {
  if (!worker_.joinable()) return;
  // A count rather than a flag, so that presses in quick succession are each recorded; a new
  // replay starts it from 0.
  ++playbackControl_.skips;
  playbackControl_.Changed();
}

}  // namespace kesh
