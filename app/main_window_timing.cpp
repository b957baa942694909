// View > Times from: whether the lines' times come from the RMA marks, the
// time stamps the lines carry, or nowhere. Marks and Stamps each fall back
// on the other for a log without them, so that whatever is kept in kesh.ini
// a log with either has its times.
#include <QActionGroup>
#include <QMenu>

#include "app/main_window.h"

namespace kesh {

namespace {

Timing timingOf(TimesFrom from) {
  switch (from) {
    case TimesFrom::kStamps:
      return Timing::kStampsFirst;
    case TimesFrom::kNone:
      return Timing::kNone;
    case TimesFrom::kMarks:
      break;
  }
  return Timing::kMarksFirst;
}

}  // namespace

void MainWindow::createTimingMenu(QMenu* view) {
  const TimesFrom kept = TimingSettings(settings_).timesFrom();
  session_.change()->setTiming(timingOf(kept));
  QMenu* menu = view->addMenu(QStringLiteral("&Times from"));
  auto* group = new QActionGroup(this);
  const std::array<std::pair<const char*, TimesFrom>, 3> entries{
      {{"&Marks", TimesFrom::kMarks}, {"&Stamps", TimesFrom::kStamps}, {"&None", TimesFrom::kNone}}};
  for (std::size_t n = 0; n < entries.size(); ++n) {
    const auto [label, from] = entries[n];
    QAction* action = menu->addAction(QString::fromLatin1(label));
    action->setCheckable(true);
    action->setChecked(from == kept);
    group->addAction(action);
    connect(action, &QAction::triggered, this, [this, from] { chooseTimesFrom(from); });
    timesFromActions[n] = action;
  }
}

void MainWindow::chooseTimesFrom(TimesFrom from) {
  try {
    TimingSettings(settings_).setTimesFrom(from);
  } catch (const SettingsError& error) {
    dialogs_->showError(this, QStringLiteral("Error"), QString::fromLocal8Bit(error.what()));
  }
  const Timing timing = timingOf(from);
  if (timing == doc().timing()) return;
  stopPlayback();
  // The times are read anew over every line, which takes a while on a big
  // log.
  runWork(
      QStringLiteral("Reading the times"), doc().totalBytes(), false, Touch::kChanges,
      LongWork::Unit::kPercent,
      [this, timing](WorkProgress&) { session_.changing().setTiming(timing); }, {},
      [this](bool) {
        updateCaption();
        enablePlayback();
        goToTimeAction->setEnabled(doc().lineCount() > 0 && doc().totalTimeMs() > 0);
        updateStatusLine();
        repaintConsole();
      });
}

}  // namespace kesh
