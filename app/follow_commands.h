// View > Follow (Ctrl+L): the log that the client is still writing grows in
// view as it is written; and File > Reload (Ctrl+R): the log is read again
// from its file. Both read the log anew through the window, which asks first
// about unsaved edits; the lines followed come from the session's
// FollowController and are shown here, the end of the log kept in view
// unless the user has scrolled up.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>

class QAction;
class QMenu;

namespace kesh {

class FollowController;
class LogSession;
class ViewModel;

class FollowCommands : public QObject {
  Q_OBJECT

 public:
  // What following and Reload ask of the window.
  struct Actions {
    using Then = std::function<void(bool)>;
    // Opens the log at path (then(false) when it did not open), starting to
    // follow it when Follow is on.
    std::function<void(const QString& path, Then then)> loadLog;
    // Asks about unsaved edits, then go(true) when the caller may go on.
    std::function<void(Then go)> confirmUnsavedChanges;
    std::function<void()> stopPlayback;
    // Whether long work or Find all's search reads or changes the lines.
    std::function<bool()> workRunning;
    std::function<void()> clearSelection;
    std::function<void()> layOutPane;
    // The view's range after the lines changed.
    std::function<void()> setVerticalRange;
    // The pane and the status line anew, where the view is.
    std::function<void()> showView;
    std::function<void()> updateStatusLine;
    std::function<void(const QString& text)> note;  // a status line note
    // The lines from fromLine on (which may have been completed) go through
    // Find all's finished list too.
    std::function<void(std::int32_t fromLine)> extendHits;
    // The log grew: the commands it offers now (removals, playback), the
    // caption and the reading menus.
    std::function<void()> logGrew;
  };

  // followAction and reloadAction are the window's commands (which run
  // toggle() and reload()); Reload goes into file before beforeInFile,
  // Follow at the end of view.
  FollowCommands(LogSession& session, QAction* followAction, QAction* reloadAction,
                 QMenu* file, QAction* beforeInFile, QMenu* view, Actions actions,
                 QObject* parent = nullptr);
  ~FollowCommands() override;
  FollowCommands(const FollowCommands&) = delete;
  FollowCommands& operator=(const FollowCommands&) = delete;

  // Follow's mark, as the command line asks before the log opens.
  void setFollowOnOpen(bool follow);
  // A log was opened: both commands are offered, and it is followed when
  // Follow is on.
  void logLoaded();
  // The document stops following on its own when it is edited: Follow's
  // mark says so.
  void syncFollowAction();

  // The commands. Triggering Follow has already flipped its mark.
  void toggle();
  void reload();
  // A log not followed that was cut short on disk is read again, or noted;
  // a timer looks each second.
  void lookAtDisk();

 private:
  // Starts following the log in view; false when it cannot be followed.
  bool startFollowing();
  void stopFollowing();
  // Reads the log again, then then() once it is shown.
  void reloadLog(bool keepTopLine, std::function<void()> then = {});
  void scrollToEnd();
  // The followed file was replaced or cut short: it is read again.
  void followReplaced();
  // Following stops, with a note that says why.
  void followFailed(const QString& why);
  // The same when adding lines ran out of memory part way.
  void appendFailed(const QString& why);
  void showAppendedLines();

  LogSession& session_;
  FollowController& follow_;
  ViewModel& view_;
  QAction* followAction_;
  QAction* reloadAction_;
  Actions actions_;
  bool cutNoted_ = false;  // for the log loaded last
};

}  // namespace kesh
