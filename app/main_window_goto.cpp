// Go to line (Ctrl+G) and go to time of day (Ctrl+T), and the Find
// dialog's history kept in the settings from one run to the next.
#include <QMenu>
#include <QRegularExpression>
#include <QScrollBar>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/find_dialog.h"
#include "app/main_window.h"
#include "document/clock_format.h"
#include "search/search_engine.h"
#include "settings/viewer_settings.h"

namespace kesh {

namespace {

constexpr std::int64_t kDayMs = std::int64_t{24} * 3600 * 1000;

// The dialog keeps as many searches as the settings file has room for.
static_assert(SearchHistorySettings::kCount == kSearchHistoryMax);

// "hh:mm" or "hh:mm:ss" as ms since midnight.
std::optional<std::int64_t> parseTimeOfDay(const QString& text) {
  static const QRegularExpression form(
      QStringLiteral("^\\s*(\\d{1,2}):(\\d{2})(?::(\\d{2}))?\\s*$"));
  const QRegularExpressionMatch match = form.match(text);
  if (!match.hasMatch()) return std::nullopt;
  const int hours = match.captured(1).toInt();
  const int minutes = match.captured(2).toInt();
  const int seconds = match.captured(3).isEmpty() ? 0 : match.captured(3).toInt();
  if (hours > 23 || minutes > 59 || seconds > 59) return std::nullopt;
  return (std::int64_t{hours} * 3600 + minutes * 60 + seconds) * 1000;
}

}  // namespace

void MainWindow::createGoToActions(QMenu* edit) {
  using Self = MainWindow;
  goToLineAction =
      addCommand("&Go to line...", Qt::CTRL | Qt::Key_G, false, &Self::goToLine);
  goToTimeAction =
      addCommand("Go to &time...", Qt::CTRL | Qt::Key_T, false, &Self::goToTime);
  edit->addActions({goToLineAction, goToTimeAction});
}

void MainWindow::goToLine() {
  stopPlayback();
  const std::optional<QString> answer =
      dialogs_->askText(this, QStringLiteral("Go to line"),
                        QStringLiteral("Line (1 to %1):").arg(view_.shownLines),
                        QString::number(view_.topLine));
  if (!answer) return;
  bool number = false;
  const qlonglong line = answer->trimmed().toLongLong(&number);
  if (!number || line < 1) {
    showStatusNote(QStringLiteral("No such line: ") + answer->trimmed());
    return;
  }
  // Past the end: the last line.
  const auto target =
      static_cast<std::int32_t>(std::min<qlonglong>(line, std::max(1, view_.shownLines)));
  setVerticalPosition(target - 1);
  verticalScrolled(verticalScrollBar->value());
}

void MainWindow::goToTime() {
  stopPlayback();
  const std::optional<QString> answer =
      dialogs_->askText(this, QStringLiteral("Go to time"),
                        QStringLiteral("Time of day (hh:mm or hh:mm:ss):"), QString());
  if (!answer) return;
  const std::optional<std::int64_t> wanted = parseTimeOfDay(*answer);
  if (!wanted) {
    showStatusNote(QStringLiteral("Not a time of day: ") + answer->trimmed());
    return;
  }
  // The first time the clock shows it after the log's start; the lines'
  // times only grow, so the first line at or after it is found by halving.
  std::int64_t offset = *wanted - doc().startTimeMs();
  if (offset < 0) offset += kDayMs;
  std::int64_t low = 0;
  std::int64_t high = view_.shownLines;
  while (low < high) {
    const std::int64_t middle = low + (high - low) / 2;
    if (doc().lineTime(middle) < offset)
      low = middle + 1;
    else
      high = middle;
  }
  if (low >= view_.shownLines) {
    showStatusNote(QStringLiteral("No line at or after ") +
                   QString::fromStdString(formatClock(*wanted / 1000)));
    return;
  }
  setVerticalPosition(static_cast<int>(low));
  verticalScrolled(verticalScrollBar->value());
}

void MainWindow::loadSearchHistory() {
  findDialog->setHistory(SearchHistorySettings(settings_).texts());
}

void MainWindow::storeSearchHistory() {
  try {
    SearchHistorySettings(settings_).setTexts(findDialog->history());
  } catch (const SettingsError&) {
    // The history is a convenience; the search has run all the same.
  }
}

}  // namespace kesh
