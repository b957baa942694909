// File > Save and Save as, and the two HTML pages Save as writes: the log
// saved to its own file or under a name chosen anew, with the questions a
// changed or replaced file calls for, or the log made into a page.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <string>

#include "app/long_work.h"
#include "app/user_dialogs.h"
#include "document/file_write.h"
#include "document/work_progress.h"

class QWidget;

namespace kesh {

class LogDocument;
class LogSession;
struct Palette;

class SaveCommands {
 public:
  // What the commands ask of the window.
  struct Actions {
    ReadingWork runWork;
    std::function<void()> updateCaption;  // the caption names the file Save writes
    std::function<void(const std::string& path)> remember;  // File > Recent
    std::function<void(const QString& text)> note;          // a status line note
    // A file was written by Save, Save as or a page: the one MUD Info hands
    // its programs.
    std::function<void(const std::string& path)> written;
  };

  // window owns the questions' boxes; palette is the window's, read when
  // the colour page is written.
  SaveCommands(QWidget* window, UserDialogs& dialogs, LogSession& session,
               const Palette& palette, Actions actions);

  // then(true) once the log is saved, then(false) when the user called it
  // off; it may run later, once a large log is written.
  using Then = std::function<void(bool)>;
  // Saves the log to its own file when it has changes, asking first when
  // the file has changed on disk since it was loaded, and offering Save as
  // when another file has taken its name. Throws when the file cannot be
  // written.
  void saveLog(Then then = {});
  // Save as: then(true) once the log is written under the name chosen.
  void saveLogAs(Then then = {});

 private:
  // The log as the window's thread reads it, or a worker under its lease.
  const LogDocument& doc() const;
  // Writes the log to path, its own file (as Save) or a name chosen anew
  // (as Save as), on a worker when it is large, then written(); throws when
  // it cannot be written.
  void writeLog(const std::string& path, bool chosenAnew, std::function<void()> written);
  // Writes the log as an HTML page at path (".htm" added to a name without
  // a '.'); the document keeps its own file name. then runs once it is
  // written, or not written after all.
  void exportHtml(std::string path, std::function<void()> then);
  // The same with the page in the log's colours, as the pane shows it.
  void exportColourPage(std::string path, std::function<void()> then);
  // Writes the page make makes at path (".htm" added to a name without a
  // '.'), on a worker, then then(); make goes over the log's bytes passes
  // times. Throws when the page cannot be written.
  using PageMaker = std::function<bool(const PieceSink& put, WorkProgress& progress)>;
  void writePage(std::string path, int passes, PageMaker make,
                 std::function<void()> then);

  QWidget* window_;
  UserDialogs& dialogs_;
  LogSession& session_;
  const Palette& palette_;
  Actions actions_;
  // The save dialog's type last chosen.
  SaveFileType saveFileType_ = SaveFileType::kAnyFile;
};

}  // namespace kesh
