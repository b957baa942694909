// Opening a log: the one Open chose, File > Recent's, one dropped on the
// window or named on the command line. A large log opens on a worker, its
// first part shown meanwhile in place of the log shown before, which comes
// back when the opening fails or is cancelled; a log that does not open
// leaves the window as it was, with a box or a note that says why.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <string>

#include "app/long_work.h"
#include "document/log_document.h"
#include "document/work_progress.h"

class QWidget;

namespace kesh {

class LogSession;
class UserDialogs;
class ViewModel;

class OpenCommands {
 public:
  // What opening a log asks of the window.
  struct Actions {
    ReadingWork runWork;
    // A log of this many bytes and more opens on a worker.
    std::function<std::int64_t()> longWorkBytes;
    // Another log is about to be read: Find all stops, the marks go.
    std::function<void()> forgetHits;
    // A log was read: what the window keeps of the one before goes, and the
    // commands a log offers are enabled, as far as this one allows.
    std::function<void()> loaded;
    std::function<void()> updateCaption;
    std::function<void(const std::string& path)> remember;  // File > Recent
    // Following's two commands are offered, and the log followed when
    // Follow is on.
    std::function<void()> followLoaded;
    std::function<void()> clearSelection;
    std::function<void()> layOutPane;
    // The pane and the status line anew, where the view is.
    std::function<void()> showView;
    std::function<void(const QString& text)> note;  // a status line note
  };

  // window owns the error boxes.
  OpenCommands(QWidget* window, UserDialogs& dialogs, LogSession& session,
               Actions actions);

  using Then = std::function<void(bool)>;
  // Reads the log at path: then(true) once it is shown with its commands
  // enabled, then(false), after a box or a note that says why, when it
  // could not be opened. A large log opens on a worker: then runs once it
  // is open.
  void loadLog(const QString& path, Then then = {});
  // Opens path as Open does once its dialog has chosen: the log, its first
  // line at the top; a log that does not open leaves the view as it was.
  // then(shown) once it is shown or could not be.
  void showLog(const QString& path, Then then = {});

 private:
  // The log as the window's thread reads it.
  const LogDocument& doc() const;
  // What a load ends with: the log shown and its commands enabled, or a
  // note or box that says why not. True when it was loaded.
  bool showLoaded(const QString& full, LoadStatus status, const std::string& whyNot);
  // Opens a large log on a worker, its start shown meanwhile, then
  // then(status, why not).
  void loadLargeLog(const std::string& path,
                    std::function<void(LoadStatus, const std::string&)> then);

  QWidget* window_;
  UserDialogs& dialogs_;
  LogSession& session_;
  ViewModel& view_;
  Actions actions_;
  // The log was shown from its start while the rest was read: its view
  // stays where the user took it.
  bool openedWithPreview_ = false;
};

}  // namespace kesh
