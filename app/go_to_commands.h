// Edit > Go to line (Ctrl+G) and Go to time (Ctrl+T): each asks where to
// go and brings that line to the top of the pane, or says in the status
// line why it cannot.
#pragma once

#include <QString>
#include <functional>

#include "view/view_state.h"

class QWidget;

namespace kesh {

class LogSession;
class UserDialogs;

class GoToCommands {
 public:
  // What the commands ask of the window.
  struct Actions {
    std::function<void(std::int32_t line)> scrollTo;  // the line to bring to the top
    std::function<void(const QString& text)> note;    // a status line note
  };

  // window owns the questions' boxes; view is the window's, read only.
  GoToCommands(QWidget* window, UserDialogs& dialogs, LogSession& session,
               const ViewState& view, Actions actions);

  void goToLine();
  // The first line at or after a time of day, the first time the clock
  // shows it after the log's start.
  void goToTime();

 private:
  QWidget* window_;
  UserDialogs& dialogs_;
  LogSession& session_;
  const ViewState& view_;
  Actions actions_;
};

}  // namespace kesh
