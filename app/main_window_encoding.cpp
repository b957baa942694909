// The code page the log is read in and how its codes are read, as View >
// Encoding and View > Colour codes choose them. Bytes stay as they are;
// choosing another page or reading only changes how they show, copy and
// search.
#include "app/main_window.h"
#include "app/reading_menus.h"

namespace kesh {

void MainWindow::forceCodePage(std::optional<CodePage> page) {
  forgetHits();
  {
    const LogSession::Change change = session_.change();
    change->forceCodePage(page);
    if (page) change->setCodePage(*page);
  }
  if (page) {
    fitWidth(view_.state(), doc());
    view_.updateRange();
  }
  readingMenus_->update();
}

void MainWindow::chooseEncoding(std::optional<CodePage> page) {
  stopPlayback();
  forgetHits();
  session_.change()->forceCodePage(page);
  const CodePage chosen = page ? *page : detectCodePage(doc().logLines().bytes());
  // In a multi-byte page the widths are counted anew, over every line.
  readAnew(QStringLiteral("Reading the text"), chosen != doc().codePage(),
           [chosen](LogDocument& log) { log.setCodePage(chosen); });
}

void MainWindow::forceDialect(std::optional<Dialect> dialect) {
  forgetHits();
  {
    const LogSession::Change change = session_.change();
    change->forceDialect(dialect);
    if (dialect) change->setDialect(*dialect);
  }
  if (dialect) {
    fitWidth(view_.state(), doc());
    view_.updateRange();
  }
  readingMenus_->update();
}

void MainWindow::chooseDialect(std::optional<Dialect> dialect) {
  stopPlayback();
  forgetHits();
  session_.change()->forceDialect(dialect);
  const Dialect reading = dialect ? *dialect : detectDialect(doc().logLines().bytes());
  // The lines are indexed anew, which takes a while on a big log.
  readAnew(QStringLiteral("Reading the codes"), reading != doc().dialect(),
           [reading](LogDocument& log) { log.setDialect(reading); });
}

void MainWindow::readAnew(const QString& what, bool changes,
                          std::function<void(LogDocument&)> change) {
  // Other text or other codes: the selection and the far-right walks of
  // the old reading mean other columns now.
  auto showReading = [this] {
    clearSelection();
    readingMenus_->update();
    view_.updateRange();
    repaintConsole();
  };
  if (!changes) {
    showReading();
    return;
  }
  runWork(
      what, doc().totalBytes(), false, Touch::kChanges, LongWork::Unit::kPercent,
      [this, change = std::move(change)](WorkProgress&) { change(session_.changing()); },
      {},
      [this, showReading](bool) {
        fitWidth(view_.state(), doc());
        showReading();
      });
}

}  // namespace kesh
