/*
 * Builds the menu that paces a replay and turns menu choices and replay keys into calls on the
 * playback controller. Both routes end in the same few methods, which change the controller first
 * and then bring the actions into line with it through update(); a new speed or longest wait is
 * written to the settings last. The controller holds the state: pause, speed and longest wait are
 * read back from it, not copied here. The actions exist only once fill() has run; until then
 * update() does nothing, though the keys already work.
 */
#include "app/playback_menu.h"

#include <QAction>
#include <QActionGroup>
#include <QKeyEvent>
#include <QMenu>
#include <iterator>
#include <utility>

#include "app/playback_controller.h"
#include "app/status_line.h"
#include "settings/viewer_settings.h"

namespace kesh {

namespace {

// The speeds and longest waits offered, as the settings file keeps them.
constexpr const auto& kSpeeds = kPlaybackSpeeds;
constexpr const auto& kLongestWaits = kLongestWaitsMs;

// Whole seconds, any rest dropped: 2000 gives "&2 s", and so would 2500.
QString longestWaitCaption(std::int64_t ms) {
  return ms == 0 ? QStringLiteral("&Off") : QStringLiteral("&%1 s").arg(ms / 1000);
}

}  // namespace

PlaybackMenu::PlaybackMenu(PlaybackController& playback, IniFile& settings, Hooks hooks,
                           QObject* parent)
    : QObject(parent),
      playback_(playback),
      settings_(settings),
      hooks_(std::move(hooks)) {}

void PlaybackMenu::fill(QMenu* menu, QAction* playbackAction) {
  menu->addAction(playbackAction);
  // These keys are read by handleKey; the menu only shows them.
  pauseAction_ = menu->addAction(QStringLiteral("P&ause"));
  pauseAction_->setCheckable(true);
  pauseAction_->setShortcut(Qt::Key_Space);
  fasterAction_ = menu->addAction(QStringLiteral("&Faster"));
  fasterAction_->setShortcut(Qt::Key_Plus);
  slowerAction_ = menu->addAction(QStringLiteral("&Slower"));
  slowerAction_->setShortcut(Qt::Key_Minus);
  // With Qt's default context the window would take Space, + and - as shortcuts before handleKey
  // saw them.
  for (QAction* action : {pauseAction_, fasterAction_, slowerAction_})
    action->setShortcutContext(Qt::WidgetShortcut);
  connect(pauseAction_, &QAction::triggered, this, [this] {
    // Qt has already flipped the check mark by the time triggered arrives. It is put back first,
    // so that it is right even when togglePause returns early.
    pauseAction_->setChecked(playback_.paused());
    togglePause();
  });
  connect(fasterAction_, &QAction::triggered, this, [this] { changeSpeed(1); });
  connect(slowerAction_, &QAction::triggered, this, [this] { changeSpeed(-1); });
  QMenu* longest = menu->addMenu(QStringLiteral("&Longest wait"));
  // The group is exclusive by default: checking one wait unchecks the others, which update()
  // relies on.
  auto* group = new QActionGroup(longest);
  for (const std::int64_t ms : kLongestWaits) {
    QAction* item = longest->addAction(longestWaitCaption(ms));
    item->setCheckable(true);
    group->addAction(item);
    connect(item, &QAction::triggered, this, [this, ms] { setLongestWait(ms); });
    longestWaitActions_[ms] = item;
  }
  update();
}

void PlaybackMenu::loadSettings() {
  // Sets the controller alone; the actions show the new pace at the next update().
  const PlaybackSettings stored(settings_);
  playback_.setSpeedPercent(stored.speedPercent());
  playback_.setLongestWaitMs(stored.longestWaitMs());
}

void PlaybackMenu::update() {
  if (pauseAction_ == nullptr) return;
  const bool running = playback_.running();
  pauseAction_->setEnabled(running);
  pauseAction_->setChecked(running && playback_.paused());
  const std::int32_t speed = playback_.speedPercent();
  // Relies on kPlaybackSpeeds running from slowest to fastest.
  fasterAction_->setEnabled(speed < kSpeeds[std::size(kSpeeds) - 1]);
  slowerAction_->setEnabled(speed > kSpeeds[0]);
  fasterAction_->setText(
      QStringLiteral("&Faster (now %1)").arg(QString::fromUtf8(speedText(speed))));
  slowerAction_->setText(
      QStringLiteral("&Slower (now %1)").arg(QString::fromUtf8(speedText(speed))));
  const auto checked = longestWaitActions_.find(playback_.longestWaitMs());
  // A wait kept in the settings but not offered in the menu has no action, and the marks stay as
  // they were.
  if (checked != longestWaitActions_.end()) checked->second->setChecked(true);
}

bool PlaybackMenu::handleKey(const QKeyEvent& event) {
  // Shift is let through, as many keyboards need it for the plus.
  if ((event.modifiers() & (Qt::ControlModifier | Qt::AltModifier)) != 0) return false;
  const bool running = playback_.running();
  switch (event.key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:  // the plus key without Shift
      changeSpeed(1);
      return true;
    case Qt::Key_Minus:
      changeSpeed(-1);
      return true;
    case Qt::Key_Space:
      // Space, Right and Tab go back to the caller when no replay runs; the speed keys are taken
      // regardless, so a speed can be set beforehand.
      if (!running) return false;
      togglePause();
      return true;
    case Qt::Key_Right:
    case Qt::Key_Tab:
      if (!running) return false;
      skipWait();
      return true;
    default:
      return false;
  }
}

void PlaybackMenu::togglePause() {
  if (!playback_.running()) return;
  playback_.setPaused(!playback_.paused());
  update();
  hooks_.pauseChanged();
}

void PlaybackMenu::changeSpeed(int steps) {
  // At either end of the speeds nothing changes, so neither the hook nor the settings are touched.
  if (!playback_.stepSpeed(steps)) return;
  const std::int32_t speed = playback_.speedPercent();
  update();
  hooks_.speedChanged(speed);
  try {
    // The speed is already in force here; a failed write is reported but does not undo it.
    PlaybackSettings(settings_).setSpeedPercent(speed);
  } catch (const SettingsError& error) {
    hooks_.showError(QString::fromLocal8Bit(error.what()));
  }
}

void PlaybackMenu::setLongestWait(std::int64_t ms) {
  playback_.setLongestWaitMs(ms);
  update();
  try {
    PlaybackSettings(settings_).setLongestWaitMs(ms);
  } catch (const SettingsError& error) {
    hooks_.showError(QString::fromLocal8Bit(error.what()));
  }
}

void PlaybackMenu::skipWait() { playback_.skipWait(); }

}  // namespace kesh
