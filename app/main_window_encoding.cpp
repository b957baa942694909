// View > Encoding: the code page the log is read in, and View > Colour
// codes: how its codes are read. Bytes stay as they are; choosing another
// page or reading only changes how they show, copy and search.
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
  createDialectMenu(view);
  return view;
}

void MainWindow::forceCodePage(std::optional<CodePage> page) {
  forgetHits();
  {
    const LogSession::Change change = session_.change();
    change->forceCodePage(page);
    if (page) change->setCodePage(*page);
  }
  if (page) fitWidth(view_, doc());
  updateEncodingMenu();
}

void MainWindow::chooseEncoding(std::optional<CodePage> page) {
  stopPlayback();
  forgetHits();
  session_.change()->forceCodePage(page);
  const CodePage chosen = page ? *page : detectCodePage(doc().logLines().bytes());
  // In a multi-byte page the widths are counted anew, over every line.
  if (chosen != doc().codePage()) {
    runWork(QStringLiteral("Reading the text"), doc().totalBytes(), false,
            Touch::kChanges, LongWork::Unit::kPercent,
            [this, chosen](WorkProgress&) { session_.changing().setCodePage(chosen); });
    fitWidth(view_, doc());
  }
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
  autoEncodingAction->setChecked(!doc().forcedCodePage());
  encodingActions[static_cast<std::size_t>(doc().codePage())]->setChecked(true);
}

void MainWindow::createDialectMenu(QMenu* view) {
  QMenu* codes = view->addMenu(QStringLiteral("&Colour codes"));
  autoDialectAction = codes->addAction(QStringLiteral("&Auto"));
  autoDialectAction->setCheckable(true);
  connect(autoDialectAction, &QAction::triggered, this,
          [this] { chooseDialect(std::nullopt); });
  codes->addSeparator();
  auto* group = new QActionGroup(this);
  for (const Dialect dialect : kAllDialects) {
    const std::string_view label = dialectLabel(dialect);
    QAction* action = codes->addAction(
        QString::fromLatin1(label.data(), static_cast<qsizetype>(label.size())));
    action->setCheckable(true);
    group->addAction(action);
    connect(action, &QAction::triggered, this,
            [this, dialect] { chooseDialect(dialect); });
    dialectActions[static_cast<std::size_t>(dialect)] = action;
  }
  updateDialectMenu();
}

void MainWindow::forceDialect(std::optional<Dialect> dialect) {
  forgetHits();
  {
    const LogSession::Change change = session_.change();
    change->forceDialect(dialect);
    if (dialect) change->setDialect(*dialect);
  }
  if (dialect) fitWidth(view_, doc());
  updateDialectMenu();
}

void MainWindow::chooseDialect(std::optional<Dialect> dialect) {
  stopPlayback();
  forgetHits();
  session_.change()->forceDialect(dialect);
  const Dialect reading = dialect ? *dialect : detectDialect(doc().logLines().bytes());
  // The lines are indexed anew, which takes a while on a big log.
  if (reading != doc().dialect()) {
    runWork(QStringLiteral("Reading the codes"), doc().totalBytes(), false,
            Touch::kChanges, LongWork::Unit::kPercent,
            [this, reading](WorkProgress&) { session_.changing().setDialect(reading); });
    fitWidth(view_, doc());
  }
  // Other codes, other text: the selection and the far-right walks of the
  // old reading mean other columns now.
  walkCache_.clear();
  clearSelection();
  updateDialectMenu();
  setHorizontalRange();
  repaintConsole();
}

void MainWindow::updateDialectMenu() {
  if (autoDialectAction == nullptr) return;
  autoDialectAction->setChecked(!doc().forcedDialect());
  dialectActions[static_cast<std::size_t>(doc().dialect())]->setChecked(true);
}

}  // namespace kesh
