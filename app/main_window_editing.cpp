// The main window's editing and saving commands: Delete up and down, Remove
// RMA and ANSI extensions, Save, Save as and the HTML pages.
#include <QFileInfo>
#include <QScrollBar>
#include <functional>
#include <memory>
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

void MainWindow::save() { saveLog(); }

void MainWindow::saveLog(Then then) {
  // then is optional; from here on it is called.
  if (!then) then = [](bool) {};
  // An unchanged log is on disk as it is: nothing is rewritten.
  if (!doc().modified()) {
    showStatusNote(QStringLiteral("No changes to save"));
    then(true);
    return;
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
                .arg(name))) {
      then(false);
      return;
    }
    saveLogAs(std::move(then));
    return;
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
                                      .arg(name, consequence))) {
      then(false);
      return;
    }
  }
  writeLog(doc().logFileName(), false, [then = std::move(then)] { then(true); });
}

void MainWindow::writeLog(const std::string& path, bool chosenAnew,
                          std::function<void()> written) {
  struct Write {
    std::string why;
    std::optional<SavedFile> saved;
  };
  const auto write = std::make_shared<Write>();
  runWork(
      QStringLiteral("Saving"), doc().totalBytes(), false, Touch::kReads,
      LongWork::Unit::kBytes,
      [this, write, path, chosenAnew](WorkProgress& progress) {
        write->saved = doc().writeFile(path, chosenAnew, &write->why, &progress);
      },
      {},
      [this, write, path, written = std::move(written)](bool) {
        const bool wrote = write->saved.has_value();
        if (write->saved) session_.markSaved(std::move(*write->saved));
        // The caption names the file that Save writes, whether or not this
        // write went through.
        updateCaption();
        if (wrote) lastSavedPath_ = path;
        if (!wrote) {
          std::string why = write->why;
          if (why == kReplacedFile) why = "it was " + why;
          throw std::runtime_error("Cannot write \"" + path + "\": " + why);
        }
        written();
      });
}

void MainWindow::saveAs() { saveLogAs(); }

void MainWindow::saveLogAs(Then then) {
  if (!then) then = [](bool) {};
  SaveFileType type = saveFileType_;
  const QString chosen =
      dialogs_->chooseFileToSave(this, type, decodeFileName(doc().logFileName()));
  if (chosen.isEmpty()) {
    then(false);
    return;
  }
  saveFileType_ = type;
  const std::string path = encodeFileName(QFileInfo(chosen).absoluteFilePath());
  // A page by its type or by its name.
  const QString suffix = QFileInfo(chosen).suffix().toLower();
  // The log itself is not saved as a page.
  if (type == SaveFileType::kColourPage) {
    exportColourPage(path, [then] { then(false); });
    return;
  }
  if (type == SaveFileType::kHtml || suffix == QLatin1String("htm") ||
      suffix == QLatin1String("html")) {
    exportHtml(path, [then] { then(false); });
    return;
  }
  // The log's own name is saved as Save does; chosen again after another
  // file took it, it is that file the user chose to overwrite.
  if (path == doc().logFileName() && !doc().replacedOnDisk()) {
    saveLog(std::move(then));
    return;
  }
  writeLog(path, true, [this, path, then = std::move(then)] {
    recentFiles_->remember(path);
    then(true);
  });
}

void MainWindow::exportHtml(std::string path, std::function<void()> then) {
  if (!dialogs_->askYesNo(
          this, QStringLiteral("Convertion to html was designed for Veyra MUD. For "
                               "other MUDs it may not work properly. Are you sure "
                               "it is Veyra MUD log?"))) {
    then();
    return;
  }
  // Every line goes in, also those a playback has not revealed yet.
  const LogLineList* lines = &doc().logLines();
  const CodePage codePage = doc().codePage();
  const Dialect dialect = doc().dialect();
  writePage(
      std::move(path), 1,
      [lines, codePage, dialect](const PieceSink& put, WorkProgress& progress) {
        return streamHtmlPage(*lines, put, kHtmlRoundBytes, codePage, &progress, dialect);
      },
      std::move(then));
}

void MainWindow::exportColourPage(std::string path, std::function<void()> then) {
  const std::string logName = doc().logFileName();
  std::string title = logName.substr(logName.find_last_of('/') + 1);
  writePage(
      std::move(path), 2,
      [this, title = std::move(title)](const PieceSink& put, WorkProgress& progress) {
        return streamColourPage(doc(), palette_, title, put, &progress);
      },
      std::move(then));
}

void MainWindow::writePage(std::string path, int passes, PageMaker make,
                           std::function<void()> then) {
  if (path.find('.') == std::string::npos) {
    path += ".htm";
    // The dialog asked about the name without ".htm", if at all.
    if (QFileInfo::exists(decodeFileName(path)) &&
        !dialogs_->askYesNo(this, QStringLiteral("%1 already exists.\r\n"
                                                 "Do you want to replace it?")
                                      .arg(displayFileName(path)))) {
      then();
      return;
    }
  }
  // The page is an export: the document keeps its own file, which Save
  // goes on writing. It is made while it is written, a few megabytes at a
  // time. Esc calls it off; the page written so far goes with it.
  struct Write {
    std::string why;
    bool written = false;
  };
  const auto write = std::make_shared<Write>();
  runWork(
      QStringLiteral("Writing the page"), doc().totalBytes(), true, Touch::kReads,
      LongWork::Unit::kBytes,
      [this, write, path, passes, make = std::move(make)](WorkProgress& progress) {
        // The page's size is known only once it is made: the bar counts
        // the log's bytes it has gone through, in every pass.
        progress.total =
            static_cast<std::int64_t>(doc().logLines().bytes().size()) * passes;
        WriteOptions pageOptions;
        pageOptions.regularOnly = true;
        write->written = writeFileAtomically(
            path,
            [&](const PieceSink& put) {
              return make(
                  [&](std::string_view piece) {
                    return !progress.cancelled() && put(piece);
                  },
                  progress);
            },
            &write->why, pageOptions);
      },
      {},
      [this, write, path, then = std::move(then)](bool completed) {
        if (!completed) {
          showStatusNote(QStringLiteral("Page not written"));
          then();
          return;
        }
        if (!write->written)
          throw std::runtime_error("Cannot write \"" + path + "\": " + write->why);
        // The page is what MUD Info hands its programs from now on.
        lastSavedPath_ = path;
        then();
      });
}

}  // namespace kesh
