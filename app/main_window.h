// The main window: the console pane, its scroll bars and status line, the
// menu and its commands, start-up, navigation and the close sequence.
#pragma once

#include <QAction>
#include <QFont>
#include <QMainWindow>
#include <QString>
#include <array>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/log_session.h"
#include "app/long_work.h"
#include "app/playback_controller.h"
#include "app/user_dialogs.h"
#include "app/view_model.h"
#include "document/file_write.h"
#include "document/log_document.h"
#include "document/palette.h"
#include "playback/playback_worker.h"
#include "search/search_engine.h"
#include "settings/ini_file.h"
#include "settings/viewer_settings.h"
#include "view/view_state.h"

class QLabel;
class QTimer;
class QDragEnterEvent;
class QDropEvent;
class QDockWidget;
class QKeyEvent;
class QPainter;
class QMenu;
class QScrollBar;

namespace kesh {

class ConsoleView;
class AboutDialog;
class ColorsDialog;
class FindAllList;
class FindDialog;
class FolderHitList;
class FollowCommands;
class GoToCommands;
class HitList;
class LogPane;
class OpenCommands;
class PaneKeys;
class PanePointer;
class RecentFilesMenu;
class SaveCommands;
class SearchCommands;
class ReadingMenus;
class ReplayView;
class SearchMarks;
class TimelineStrip;

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  // commandLineLog: the first argument of the command line, or empty.
  // programFolder: where the MUD programs (*.mud) are looked for.
  MainWindow(QString commandLineLog, QString programFolder,
             std::unique_ptr<UserDialogs> dialogs = std::make_unique<DesktopDialogs>(),
             QWidget* parent = nullptr);
  ~MainWindow() override;

  // The commands, in the order of the action list.
  QAction* openAction = nullptr;
  QAction* exitAction = nullptr;
  QAction* copyAction = nullptr;
  QAction* findAction = nullptr;
  QAction* findNextAction = nullptr;
  QAction* findPreviousAction = nullptr;  // Shift+F3
  QAction* findFightAction = nullptr;
  QAction* rawTextAction = nullptr;
  QAction* fontAction = nullptr;
  QAction* aboutAction = nullptr;
  QAction* playbackAction = nullptr;
  QAction* colorsAction = nullptr;
  QAction* removeMarksAction = nullptr;
  QAction* removeColorsAction = nullptr;
  QAction* saveAction = nullptr;
  QAction* saveAsAction = nullptr;
  QAction* deleteAboveAction = nullptr;
  QAction* deleteBelowAction = nullptr;
  // View > Follow (Ctrl+L) and File > Reload (Ctrl+R).
  QAction* followAction = nullptr;
  QAction* reloadAction = nullptr;
  // Edit > Go to line (Ctrl+G) and Go to time (Ctrl+T).
  QAction* goToLineAction = nullptr;
  QAction* goToTimeAction = nullptr;
  // View > Timeline: the strip along the pane that shows the whole session.
  QAction* timelineAction = nullptr;
  TimelineStrip* timelineStrip() const;
  // File > Find in folder (Ctrl+Shift+F).
  QAction* findInFolderAction = nullptr;

  // Follow the command line's log from the start (keshlog --follow).
  void setFollowOnOpen(bool follow);

  QMenu* mudProgramsMenu = nullptr;
  // View > Encoding: Auto, then each code page; the one in use is checked.
  // These and the Colour codes entries are those of readingMenus_.
  QAction* autoEncodingAction = nullptr;
  std::array<QAction*, kAllCodePages.size()> encodingActions{};

  // The code page logs are read in from now on; none: the one detected.
  void forceCodePage(std::optional<CodePage> page);
  // View > Colour codes: Auto, then each reading of the codes; the one in
  // use is checked.
  QAction* autoDialectAction = nullptr;
  std::array<QAction*, kAllDialects.size()> dialectActions{};

  // The reading of the codes logs get from now on; none: the one detected.
  void forceDialect(std::optional<Dialect> dialect);
  // View > Times from: Marks, Stamps, None; the one chosen (kept in
  // kesh.ini) is checked.
  std::array<QAction*, 3> timesFromActions{};
  ConsoleView* consoleView() const { return consoleView_; }
  QScrollBar* verticalScrollBar = nullptr;
  QScrollBar* horizontalScrollBar = nullptr;
  FindDialog* findDialog = nullptr;
  AboutDialog* aboutDialog = nullptr;
  ColorsDialog* colorsDialog = nullptr;

  // Find all's list of hits below the pane; null until first used.
  QDockWidget* hitListDock() const;
  HitList* hitList() const;
  // Whether Find all's search still runs.
  bool findAllRunning() const;
  // Find in folder's list below the pane.
  FolderHitList& folderHitList() const { return *folderHits_; }
  // The hits of the last search in the rows in view, as they are marked.
  std::vector<SearchHit> markedHits() const;

  const LogDocument& document() const { return session_.document(); }
  LogSession& session() { return session_; }
  const ViewState& view() const { return view_.state(); }
  ViewModel& viewModel() { return view_; }
  const Palette& consolePalette() const { return palette_; }
  const QFont& currentConsoleFont() const { return consoleFont_; }
  QString statusLineText() const;
  // The task-bar text, which always follows the window caption.
  // The caption as shown: "*" after the file's name while the log has
  // unsaved edits.
  QString applicationTitle() const;

  // The key handler that every key reaches unless it is a menu shortcut.
  // key is the platform's virtual-key code (Esc 27, Page Up 33 ... F7 118).
  void handleKey(int key, bool ctrl);

  int visibleRows() const;
  int visibleCols() const;

  // Where the view is repainted; every part of the program repaints here.
  void repaintConsole();
  void layOutPane();
  void stopPlayback();
  void clearSelection();

  // Work on a log of this many bytes and more runs on a worker while the
  // window stays alive; tests lower it.
  void setLongWorkBytes(std::int64_t bytes) { longWorkBytes_ = bytes; }
  // Whether such work is running.
  bool busy() const { return work_ && work_->running(); }
  // For tests: called once each such work has started.
  void setWorkStartedHook(std::function<void()> hook) {
    work_->setStartedHook(std::move(hook));
  }
  // Looks at once whether the log's file was cut short or written anew, as
  // a timer does each second; for tests.
  void lookAtDisk();
  // Asks the work in progress to stop, if it may (Esc does).
  void cancelWork() {
    if (work_) work_->cancel();
  }

  // Runs a command's handler the way every command runs: only while its
  // action is enabled, with an error shown in a message box.
  void runCommand(QAction* action);

  // How the playback worker is started and waits; tests replace them (a
  // starter that fails, shorter sleeps).
  void setThreadStarter(ThreadStarter starter);
  void setPlaybackTiming(PlaybackTiming timing);

 protected:
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  // A file dropped on the window opens, as Open would.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void createWindow();
  void prepareToShow();
  void createActions();
  void createMenus();
  // View > Timeline and the strip: made anew with the log, shown as the
  // setting or the log says; a click on it goes there, or seeks a replay.
  void createTimeline(QMenu* view);
  void toggleTimeline();
  void showTimeline();
  void goToTimelineLine(std::int32_t line);
  // What View > Encoding and View > Colour codes choose; none: Auto.
  void chooseEncoding(std::optional<CodePage> page);
  void chooseDialect(std::optional<Dialect> dialect);
  // View > Times from: the menu, and the log's times taken anew from what
  // is chosen.
  void createTimingMenu(QMenu* view);
  void chooseTimesFrom(TimesFrom from);
  // The log read anew in the code page or reading just chosen, by change
  // (on a worker when the log is large) when changes, then shown so.
  void readAnew(const QString& what, bool changes,
                std::function<void(LogDocument&)> change);
  void createControls();
  QAction* addCommand(const char* caption, QKeySequence shortcut, bool enabled,
                      void (MainWindow::*handler)());

  void openLog();
  void exitProgram();
  void showAbout();
  void toggleRawText();
  void togglePlayback();
  // Find, Search again and Search fight (searches_).
  void createSearchCommands();
  void find();
  void findNext();
  void findFight();
  void findPrevious();
  void findInFolder();
  // The last search's hits marked in view (marks_) and Find all's list
  // below the pane (findAllList_).
  void createSearchParts();
  // The log changed: Find all stops and its list says to search again.
  void forgetHits();
  // A hit out of view to the left or right is brought into it.
  void revealSelectionColumns();

  // Settings: the palette and console font, and where the window was.
  void loadSettings();
  void chooseColors();
  void chooseFont();
  void applyPlacement();
  void storePlacement();

  // Editing and saving.
  void deleteAbove();
  void deleteBelow();
  void removeMarks();
  void removeColors();
  void save();
  void saveAs();
  // Save (SaveCommands): then(true) once saved, then(false) when the user
  // called it off; throws when the file cannot be written. A large log is
  // written on a worker: then runs once it is written.
  using Then = std::function<void(bool)>;
  void saveLog(Then then = {});
  // Asks whether a modified log is saved before it goes, then go(true)
  // when the caller may go on (saved, or not to be saved), go(false) when
  // not. A save on a worker answers once it is done.
  void confirmUnsavedChanges(Then go);
  // Playback is offered while the log has a running time and no worker runs.
  void enablePlayback();
  // Remove RMA/ANSI extensions are enabled while the log holds such bytes.
  void enableRemovals();

  // The replay (ReplayView), its pace and the keys that work while it runs.
  void createReplayView();
  bool handlePlaybackKey(const QKeyEvent& event);

  // The selection as the pane shows it, and the Copy command.
  class OrderedSelection;
  void paintSelection(QPainter& pane);
  void copySelection();

  // Ctrl and the wheel, or the zoom keys, change the console font size,
  // which is kept.
  int consoleFontSize() const;
  void zoomFont(int steps);
  void setConsoleFontSize(int points);
  bool handleZoomKey(const QKeyEvent& event);
  // A status line note (a search without a hit) stays until the next
  // command or scroll.
  void showStatusNote(const QString& text);
  void updateStatusLine();

  // then(false), after a box that says why, when the log could not be
  // opened. A large log opens on a worker: then runs once it is open
  // (OpenCommands).
  void loadLog(const QString& path, Then then = {});

  // Following the log while the client writes it, and Reload
  // (FollowCommands).
  void createFollowActions(QMenu* file, QMenu* view);
  void toggleFollow();
  void reload();
  // Opens path as Open does once its dialog has chosen: the log, its first
  // line at the top; a log that does not open leaves the view as it was.
  void showLog(const QString& path);

  // Go to line and time; the Find dialog's history, kept in the settings.
  void createGoToActions(QMenu* edit);
  void goToLine();
  void goToTime();
  void loadSearchHistory();
  void storeSearchHistory();

  // Opening a log (OpenCommands), File > Recent (RecentFilesMenu), and the
  // drops the window takes.
  void createRecentMenu(QMenu* file);
  void updateCaption();
  // The pane and the status line anew, where the view is.
  void showView();
  // The view's range after the lines or their width changed, keeping the
  // end of a followed log in view when it was.
  void setVerticalRange();
  bool handleKeyPress(QKeyEvent* event);

  // Long work: run on a worker when bytes reaches longWorkBytes_, with the
  // window alive meanwhile. touch says whether the work changes the
  // document (then nothing on this thread may read it until it is done).
  // then(completed) runs on this thread after the work (completed false:
  // it was cancelled): at once when the work ran here, before runWork
  // returns; else once the worker is done. An exception the work throws
  // goes, after afterFailure, where the caller's would: out of runWork, or
  // later to the caller's caller_.
  enum class Touch { kReads, kChanges };
  void runWork(const QString& what, std::int64_t bytes, bool cancellable, Touch touch,
               LongWork::Unit unit, std::function<void(WorkProgress&)> work,
               std::function<void(WorkProgress&)> onPoll,
               std::function<void(bool completed)> then,
               std::function<void()> afterFailure = {});
  // Who waits on the end of what runs now: failed takes what it throws
  // (empty: thrown on), done runs once, when it has ended and no work it
  // started runs on. A command run by runCommand is such a caller; so is
  // the save that confirmUnsavedChanges asks for.
  struct WorkCaller {
    std::function<void(std::exception_ptr)> failed;
    std::function<void()> done;
    bool ended = false;
  };
  using Caller = std::shared_ptr<WorkCaller>;
  // Runs piece as caller's: long work it starts ends as caller's too.
  void runAs(const Caller& caller, const std::function<void()>& piece);
  // runWork for the parts' work that only reads the log.
  ReadingWork readingWork();
  // What the window does with an event while the work runs; true: consumed.
  bool filterWhileBusy(QObject* watched, QEvent* event);

  LongWork* work_ = nullptr;  // the session's
  std::int64_t longWorkBytes_ = std::int64_t{8} << 20;
  bool closeAfterWork_ = false;
  Caller caller_;
  int worksStarted_ = 0;
  // The close that waited for a save: the log is saved, nothing is asked.
  bool closeConfirmed_ = false;

  IniFile settings_{settingsFilePath()};
  bool placementStored_ = false;
  LogSession session_;
  // The log as this thread reads it, under the session's standing lease.
  const LogDocument& doc() const { return session_.document(); }
  // The session's view: where it is, what it may show, its selection and
  // bookmarks.
  ViewModel& view_ = session_.view();
  Palette palette_;
  QFont consoleFont_;
  // The pane, its rows drawn in palette_ and consoleFont_, and its bars.
  LogPane* pane_ = nullptr;
  ConsoleView* consoleView_ = nullptr;  // the pane's
  QLabel* statusLabel_ = nullptr;
  bool statusNoteShown_ = false;
  // The mouse over the pane: selecting, drag-scrolling, the wheel.
  PanePointer* pointer_ = nullptr;
  // The keys that reach the pane: scrolling, bookmarks, Esc.
  std::unique_ptr<PaneKeys> keys_;
  // View > Encoding and View > Colour codes.
  ReadingMenus* readingMenus_ = nullptr;
  // Edit > Go to line and Go to time.
  std::unique_ptr<GoToCommands> goTo_;
  // The last search's hits marked in the pane, and Find all's list.
  std::unique_ptr<SearchMarks> marks_;
  std::unique_ptr<FindAllList> findAllList_;
  // The timeline was shown or hidden while long work froze the pane: the
  // pane is laid out anew once the work is over.
  bool paneLayoutPending_ = false;
  // Find, Search again and Search fight.
  std::unique_ptr<SearchCommands> searches_;
  // Find in folder and its list.
  std::unique_ptr<FolderHitList> folderHits_;
  int chosenFontSize_ = 10;  // the size Options > Font chose; zoom resets to it
  QString commandLineLog_;
  QString programFolder_;
  std::unique_ptr<UserDialogs> dialogs_;
  // Menu shortcuts: a key found here is consumed by the menu even while
  // its command is disabled, and never reaches handleKey.
  std::map<int, QAction*> menuShortcuts_;  // by QKeyCombination::toCombined()
  std::map<QAction*, void (MainWindow::*)()> handlers_;
  bool shown_ = false;
  // File > Save and Save as, and the HTML pages.
  std::unique_ptr<SaveCommands> saves_;
  // The client area's corner less the frame's, as last seen in the normal
  // state.
  QPoint frameOffset_;
  // The file last written by Save, Save as or the HTML page, which MUD
  // Info hands its programs; empty until one is written after loading.
  std::string lastSavedPath_;

  // The replay (the session's job), at most one, its worker and its pace;
  // replay_ shows it and owns the Playback menu.
  PlaybackController* playback_ = nullptr;
  std::unique_ptr<ReplayView> replay_;

  // Opening a log, and File > Recent.
  std::unique_ptr<OpenCommands> opens_;
  RecentFilesMenu* recentFiles_ = nullptr;

  // Following (the session's job) and Reload: what the client appends is
  // read and added to the log.
  std::unique_ptr<FollowCommands> followCommands_;

  // A close asked for while the window is being shown (a signal while the
  // start-up's box is up) is carried out once it is shown.
  bool starting_ = false;
  bool closeAfterStart_ = false;
};

}  // namespace kesh
