// The main window's editing commands: Delete up and down, Remove RMA and
// ANSI extensions; Save and Save as hand over to SaveCommands.
#include <QScrollBar>
#include <memory>
#include <utility>

#include "app/main_window.h"
#include "app/save_commands.h"

namespace kesh {

void MainWindow::enableRemovals() {
  removeMarksAction->setEnabled(doc().rmaBytes() > 0);
  removeColorsAction->setEnabled(doc().ansiBytes() > 0);
}

void MainWindow::deleteAbove() {
  if (view_.state().topLine <= 1) return;
  stopPlayback();
  clearSelection();
  const LineNumber top{view_.state().topLine};
  const auto moved = std::make_shared<LinesMoved>();
  runWork(
      QStringLiteral("Deleting"), doc().totalBytes(), false, Touch::kChanges,
      LongWork::Unit::kPercent,
      [this, top, moved](WorkProgress&) { *moved = session_.changing().deleteUp(top); },
      {},
      [this, moved](bool) {
        followLinesMoved(view_.state(), doc(), *moved);
        view_.scrollTo(1);
        layOutPane();
        enableRemovals();
        updateCaption();
        showView();
      },
      // The lines may have gone all the same: the view shows no line beyond them.
      [this] { fitToDocument(view_.state(), doc()); });
}

void MainWindow::deleteBelow() {
  // A playback shows only the lines it has reached; once stopped, every line
  // counts.
  stopPlayback();
  // The first line below the whole rows in view, counted from 0.
  const LineIndex below{std::int64_t{visibleRows()} + view_.state().topLine - 1};
  if (below.value >= view_.state().shownLines) return;
  clearSelection();
  const auto moved = std::make_shared<LinesMoved>();
  runWork(
      QStringLiteral("Deleting"), doc().totalBytes(), false, Touch::kChanges,
      LongWork::Unit::kPercent,
      [this, below, moved](WorkProgress&) {
        *moved = session_.changing().deleteDown(below);
      },
      {},
      [this, moved](bool) {
        followLinesMoved(view_.state(), doc(), *moved);
        layOutPane();
        enableRemovals();
        updateCaption();
        showView();  // the line count has changed
      },
      [this] { fitToDocument(view_.state(), doc()); });
}

namespace {

QString removalQuestion(const char* what, std::int64_t total, std::int64_t removed,
                        const char* consequence) {
  return QStringLiteral(
             "Removing %1 extensions will reduce log size\r\n"
             "from %2 downto %3 (by %4 bytes).\r\n%5")
      .arg(QString::fromLatin1(what))
      .arg(total)
      .arg(total - removed)
      .arg(removed)
      .arg(QString::fromLatin1(consequence));
}

}  // namespace

void MainWindow::removeMarks() {
  if (doc().rmaBytes() == 0) return;
  stopPlayback();
  if (!dialogs_->askYesNo(
          this, removalQuestion("RMA", doc().totalBytes(), doc().rmaBytes(),
                                "You will no longer be able to playback. Continue?")))
    return;
  runWork(
      QStringLiteral("Removing the marks"), doc().totalBytes(), false, Touch::kChanges,
      LongWork::Unit::kPercent,
      [this](WorkProgress&) { session_.changing().removeRma(); }, {},
      [this](bool) {
        playbackAction->setEnabled(false);
        removeMarksAction->setEnabled(false);
        updateCaption();  // no running time any more: the caption without a length
        showView();
      });
}

void MainWindow::removeColors() {
  if (doc().ansiBytes() == 0) return;
  stopPlayback();
  if (!dialogs_->askYesNo(this,
                          removalQuestion("ANSI", doc().totalBytes(), doc().ansiBytes(),
                                          "You will no longer see colors. Continue?")))
    return;
  runWork(
      QStringLiteral("Removing the colours"), doc().totalBytes(), false, Touch::kChanges,
      LongWork::Unit::kPercent,
      [this](WorkProgress&) { session_.changing().removeAnsi(); }, {},
      [this](bool) {
        fitWidth(view_.state(), doc());
        removeColorsAction->setEnabled(false);
        repaintConsole();
      });
}

void MainWindow::save() { saves_->saveLog(); }

void MainWindow::saveLog(Then then) { saves_->saveLog(std::move(then)); }

void MainWindow::saveAs() { saves_->saveLogAs(); }

}  // namespace kesh
