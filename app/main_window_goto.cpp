// Edit > Go to line (Ctrl+G) and Go to time (Ctrl+T), and the Find
// dialog's history kept in the settings from one run to the next.
#include <QMenu>
#include <QScrollBar>

#include "app/find_dialog.h"
#include "app/go_to_commands.h"
#include "app/main_window.h"
#include "settings/viewer_settings.h"

namespace kesh {

// The dialog keeps as many searches as the settings file has room for.
static_assert(SearchHistorySettings::kCount == kSearchHistoryMax);

void MainWindow::createGoToActions(QMenu* edit) {
  using Self = MainWindow;
  goToLineAction =
      addCommand("&Go to line...", Qt::CTRL | Qt::Key_G, false, &Self::goToLine);
  goToTimeAction =
      addCommand("Go to &time...", Qt::CTRL | Qt::Key_T, false, &Self::goToTime);
  edit->addActions({goToLineAction, goToTimeAction});
  goTo_ = std::make_unique<GoToCommands>(
      this, *dialogs_, session_, view_.state(),
      GoToCommands::Actions{
          .scrollTo =
              [this](std::int32_t line) {
                view_.scrollTo(line);
                showView();
              },
          .note = [this](const QString& text) { showStatusNote(text); }});
}

void MainWindow::goToLine() {
  stopPlayback();
  goTo_->goToLine();
}

void MainWindow::goToTime() {
  stopPlayback();
  goTo_->goToTime();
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
