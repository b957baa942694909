// The main window's editing and saving commands: Delete up and down, Remove
// RMA and ANSI extensions, Save, Save as and the HTML pages.
#include <QFileInfo>
#include <QScrollBar>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/main_window.h"
#include "app/recent_files_menu.h"
#include "document/file_write.h"
#include "export/html_colours.h"
#include "export/html_export.h"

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
  LinesMoved moved;
  try {
    runWork(QStringLiteral("Deleting"), doc().totalBytes(), false, Touch::kChanges,
            LongWork::Unit::kPercent, [this, top, &moved](WorkProgress&) {
              moved = session_.changing().deleteUp(top);
            });
  } catch (...) {
    // The lines may have gone all the same: the view shows no line beyond them.
    fitToDocument(view_.state(), doc());
    throw;
  }
  followLinesMoved(view_.state(), doc(), moved);
  walkCache_.clear();
  view_.scrollTo(1);
  layOutPane();
  enableRemovals();
  updateCaption();
  showView();
}

void MainWindow::deleteBelow() {
  // A playback shows only the lines it has reached; once stopped, every line
  // counts.
  stopPlayback();
  // The first line below the whole rows in view, counted from 0.
  const LineIndex below{std::int64_t{visibleRows()} + view_.state().topLine - 1};
  if (below.value >= view_.state().shownLines) return;
  clearSelection();
  LinesMoved moved;
  try {
    runWork(QStringLiteral("Deleting"), doc().totalBytes(), false, Touch::kChanges,
            LongWork::Unit::kPercent, [this, below, &moved](WorkProgress&) {
              moved = session_.changing().deleteDown(below);
            });
  } catch (...) {
    fitToDocument(view_.state(), doc());
    throw;
  }
  followLinesMoved(view_.state(), doc(), moved);
  walkCache_.clear();
  layOutPane();
  enableRemovals();
  updateCaption();
  showView();  // the line count has changed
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
  runWork(QStringLiteral("Removing the marks"), doc().totalBytes(), false,
          Touch::kChanges, LongWork::Unit::kPercent,
          [this](WorkProgress&) { session_.changing().removeRma(); });
  walkCache_.clear();
  playbackAction->setEnabled(false);
  removeMarksAction->setEnabled(false);
  updateCaption();  // no running time any more: the caption without a length
  showView();
}

void MainWindow::removeColors() {
  if (doc().ansiBytes() == 0) return;
  stopPlayback();
  if (!dialogs_->askYesNo(this,
                          removalQuestion("ANSI", doc().totalBytes(), doc().ansiBytes(),
                                          "You will no longer see colors. Continue?")))
    return;
  runWork(QStringLiteral("Removing the colours"), doc().totalBytes(), false,
          Touch::kChanges, LongWork::Unit::kPercent,
          [this](WorkProgress&) { session_.changing().removeAnsi(); });
  fitWidth(view_.state(), doc());
  walkCache_.clear();
  removeColorsAction->setEnabled(false);
  repaintConsole();
}

void MainWindow::save() { saveLog(); }

bool MainWindow::saveLog() {
  // An unchanged log is on disk as it is: nothing is rewritten.
  if (!doc().modified()) {
    showStatusNote(QStringLiteral("No changes to save"));
    return true;
  }
  const QString name = displayFileName(doc().logFileName());
  if (doc().replacedOnDisk()) {
    // A client started a new log under the name: that one is not
    // overwritten.
    if (!dialogs_->askYesNo(
            this,
            QStringLiteral("%1 was replaced by another file since it was loaded.\r\n"
                           "Saving would overwrite that file.\r\n"
                           "Save the log under another name?")
                .arg(name)))
      return false;
    return saveLogAs();
  }
  if (doc().changedOnDisk()) {
    // A client still logging into it: what it added is kept after the
    // saved lines, and it goes on writing into the saved file.
    const QString consequence =
        doc().grewOnDisk()
            ? QStringLiteral(
                  "What was added to it since then is kept after the saved lines.")
            : QStringLiteral("Saving will lose what was added to it since then.");
    if (!dialogs_->askYesNo(this, QStringLiteral("%1 has changed on disk since it was "
                                                 "loaded.\r\n%2\r\nSave anyway?")
                                      .arg(name, consequence)))
      return false;
  }
  writeLog(doc().logFileName(), false);
  return true;
}

void MainWindow::writeLog(const std::string& path, bool chosenAnew) {
  std::string why;
  std::optional<SavedFile> saved;
  runWork(QStringLiteral("Saving"), doc().totalBytes(), false, Touch::kReads,
          LongWork::Unit::kBytes, [&](WorkProgress& progress) {
            saved = doc().writeFile(path, chosenAnew, &why, &progress);
          });
  const bool written = saved.has_value();
  if (saved) session_.markSaved(std::move(*saved));
  // The caption names the file that Save writes, whether or not this
  // write went through.
  updateCaption();
  if (written) lastSavedPath_ = path;
  if (!written) {
    if (why == kReplacedFile) why = "it was " + why;
    throw std::runtime_error("Cannot write \"" + path + "\": " + why);
  }
}

void MainWindow::saveAs() { saveLogAs(); }

bool MainWindow::saveLogAs() {
  SaveFileType type = saveFileType_;
  const QString chosen =
      dialogs_->chooseFileToSave(this, type, decodeFileName(doc().logFileName()));
  if (chosen.isEmpty()) return false;
  saveFileType_ = type;
  const std::string path = encodeFileName(QFileInfo(chosen).absoluteFilePath());
  // A page by its type or by its name.
  const QString suffix = QFileInfo(chosen).suffix().toLower();
  if (type == SaveFileType::kColourPage) {
    exportColourPage(path);
    return false;
  }
  if (type == SaveFileType::kHtml || suffix == QLatin1String("htm") ||
      suffix == QLatin1String("html")) {
    exportHtml(path);
    return false;  // the log itself is not saved
  }
  // The log's own name is saved as Save does; chosen again after another
  // file took it, it is that file the user chose to overwrite.
  if (path == doc().logFileName() && !doc().replacedOnDisk()) return saveLog();
  writeLog(path, true);
  recentFiles_->remember(path);
  return true;
}

void MainWindow::exportHtml(std::string path) {
  if (!dialogs_->askYesNo(
          this, QStringLiteral("Convertion to html was designed for Veyra MUD. For "
                               "other MUDs it may not work properly. Are you sure "
                               "it is Veyra MUD log?")))
    return;
  // Every line goes in, also those a playback has not revealed yet.
  const LogLineList& lines = doc().logLines();
  const CodePage codePage = doc().codePage();
  const Dialect dialect = doc().dialect();
  writePage(std::move(path), 1, [&](const PieceSink& put, WorkProgress& progress) {
    return streamHtmlPage(lines, put, kHtmlRoundBytes, codePage, &progress, dialect);
  });
}

void MainWindow::exportColourPage(std::string path) {
  const std::string logName = doc().logFileName();
  const std::string title = logName.substr(logName.find_last_of('/') + 1);
  writePage(std::move(path), 2, [&](const PieceSink& put, WorkProgress& progress) {
    return streamColourPage(doc(), palette_, title, put, &progress);
  });
}

void MainWindow::writePage(std::string path, int passes, const PageMaker& make) {
  if (path.find('.') == std::string::npos) {
    path += ".htm";
    // The dialog asked about the name without ".htm", if at all.
    if (QFileInfo::exists(decodeFileName(path)) &&
        !dialogs_->askYesNo(this, QStringLiteral("%1 already exists.\r\n"
                                                 "Do you want to replace it?")
                                      .arg(displayFileName(path))))
      return;
  }
  // The page is an export: the document keeps its own file, which Save
  // goes on writing. It is made while it is written, a few megabytes at a
  // time. Esc calls it off; the page written so far goes with it.
  std::string why;
  bool written = false;
  WriteOptions pageOptions;
  pageOptions.regularOnly = true;
  const bool completed =
      runWork(QStringLiteral("Writing the page"), doc().totalBytes(), true, Touch::kReads,
              LongWork::Unit::kBytes, [&](WorkProgress& progress) {
                // The page's size is known only once it is made: the bar counts
                // the log's bytes it has gone through, in every pass.
                progress.total =
                    static_cast<std::int64_t>(doc().logLines().bytes().size()) * passes;
                written = writeFileAtomically(
                    path,
                    [&](const PieceSink& put) {
                      return make(
                          [&](std::string_view piece) {
                            return !progress.cancelled() && put(piece);
                          },
                          progress);
                    },
                    &why, pageOptions);
              });
  if (!completed) {
    showStatusNote(QStringLiteral("Page not written"));
    return;
  }
  if (!written) throw std::runtime_error("Cannot write \"" + path + "\": " + why);
  // The page is what MUD Info hands its programs from now on.
  lastSavedPath_ = path;
}

}  // namespace kesh
