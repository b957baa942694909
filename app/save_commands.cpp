#include "app/save_commands.h"

#include <QFileInfo>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "app/command_line.h"
#include "app/log_session.h"
#include "document/palette.h"
#include "export/html_colours.h"
#include "export/html_export.h"

namespace kesh {

SaveCommands::SaveCommands(QWidget* window, UserDialogs& dialogs, LogSession& session,
                           const Palette& palette, Actions actions)
    : window_(window),
      dialogs_(dialogs),
      session_(session),
      palette_(palette),
      actions_(std::move(actions)) {}

const LogDocument& SaveCommands::doc() const { return session_.document(); }

void SaveCommands::saveLog(Then then) {
  // then is optional; from here on it is called.
  if (!then) then = [](bool) {};
  // An unchanged log is on disk as it is: nothing is rewritten.
  if (!doc().modified()) {
    actions_.note(QStringLiteral("No changes to save"));
    then(true);
    return;
  }
  const QString name = displayFileName(doc().logFileName());
  if (doc().replacedOnDisk()) {
    // A client started a new log under the name: that one is not
    // overwritten.
    if (!dialogs_.askYesNo(
            window_,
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
    if (!dialogs_.askYesNo(window_, QStringLiteral("%1 has changed on disk since it was "
                                                   "loaded.\r\n%2\r\nSave anyway?")
                                        .arg(name, consequence))) {
      then(false);
      return;
    }
  }
  writeLog(doc().logFileName(), false, [then = std::move(then)] { then(true); });
}

void SaveCommands::writeLog(const std::string& path, bool chosenAnew,
                            std::function<void()> written) {
  struct Write {
    std::string why;
    std::optional<SavedFile> saved;
  };
  const auto write = std::make_shared<Write>();
  actions_.runWork(
      QStringLiteral("Saving"), doc().totalBytes(), false, LongWork::Unit::kBytes,
      [this, write, path, chosenAnew](WorkProgress& progress) {
        write->saved = doc().writeFile(path, chosenAnew, &write->why, &progress);
      },
      {},
      [this, write, path, written = std::move(written)](bool) {
        const bool wrote = write->saved.has_value();
        if (write->saved) session_.markSaved(std::move(*write->saved));
        // The caption names the file that Save writes, whether or not this
        // write went through.
        actions_.updateCaption();
        if (wrote) actions_.written(path);
        if (!wrote) {
          std::string why = write->why;
          if (why == kReplacedFile) why = "it was " + why;
          throw std::runtime_error("Cannot write \"" + path + "\": " + why);
        }
        written();
      });
}

void SaveCommands::saveLogAs(Then then) {
  if (!then) then = [](bool) {};
  SaveFileType type = saveFileType_;
  const QString chosen =
      dialogs_.chooseFileToSave(window_, type, decodeFileName(doc().logFileName()));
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
    actions_.remember(path);
    then(true);
  });
}

void SaveCommands::exportHtml(std::string path, std::function<void()> then) {
  if (!dialogs_.askYesNo(
          window_, QStringLiteral("Convertion to html was designed for Veyra MUD. For "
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

void SaveCommands::exportColourPage(std::string path, std::function<void()> then) {
  const std::string logName = doc().logFileName();
  std::string title = logName.substr(logName.find_last_of('/') + 1);
  writePage(
      std::move(path), 2,
      [this, title = std::move(title)](const PieceSink& put, WorkProgress& progress) {
        return streamColourPage(doc(), palette_, title, put, &progress);
      },
      std::move(then));
}

void SaveCommands::writePage(std::string path, int passes, PageMaker make,
                             std::function<void()> then) {
  if (path.find('.') == std::string::npos) {
    path += ".htm";
    // The dialog asked about the name without ".htm", if at all.
    if (QFileInfo::exists(decodeFileName(path)) &&
        !dialogs_.askYesNo(window_, QStringLiteral("%1 already exists.\r\n"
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
  actions_.runWork(
      QStringLiteral("Writing the page"), doc().totalBytes(), true,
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
          actions_.note(QStringLiteral("Page not written"));
          then();
          return;
        }
        if (!write->written)
          throw std::runtime_error("Cannot write \"" + path + "\": " + write->why);
        // The page is what MUD Info hands its programs from now on.
        actions_.written(path);
        then();
      });
}

}  // namespace kesh
