// View > Encoding: the code page the log is read in. Bytes stay as they are;
// choosing another page only changes how they show, copy and search.
#include <QActionGroup>
#include <QMenuBar>

#include "app/main_window.h"

namespace kesh {

QMenu* MainWindow::createEncodingMenu() {
  QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
  QMenu* encoding = view->addMenu(QStringLiteral("&Encoding"));
  autoEncodingAction = encoding->addAction(QStringLiteral("&Auto"));
  autoEncodingAction->setCheckable(true);
  connect(autoEncodingAction, &QAction::triggered, this,
          [this] { chooseEncoding(std::nullopt); });
  encoding->addSeparator();
  auto* group = new QActionGroup(this);
  for (const CodePage page : kAllCodePages) {
    const std::string_view label = codePageLabel(page);
    QAction* action = encoding->addAction(
        QString::fromLatin1(label.data(), static_cast<qsizetype>(label.size())));
    action->setCheckable(true);
    group->addAction(action);
    connect(action, &QAction::triggered, this, [this, page] { chooseEncoding(page); });
    encodingActions[static_cast<std::size_t>(page)] = action;
  }
  updateEncodingMenu();
  return view;
}

void MainWindow::forceCodePage(std::optional<CodePage> page) {
  forgetHits();
  document_.forceCodePage(page);
  if (page) document_.setCodePage(*page, view_);
  updateEncodingMenu();
}

void MainWindow::chooseEncoding(std::optional<CodePage> page) {
  stopPlayback();
  forgetHits();
  document_.forceCodePage(page);
  document_.setCodePage(page ? *page : detectCodePage(document_.logLines().bytes()),
                        view_);
  // Columns count characters in UTF-8: the selection and the far-right
  // walks of the old reading mean other text now.
  walkCache_.clear();
  clearSelection();
  updateEncodingMenu();
  setHorizontalRange();
  repaintConsole();
}

void MainWindow::updateEncodingMenu() {
  if (autoEncodingAction == nullptr) return;
  autoEncodingAction->setChecked(!document_.forcedCodePage());
  encodingActions[static_cast<std::size_t>(document_.codePage())]->setChecked(true);
}

}  // namespace kesh
