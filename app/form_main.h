// The main window: the console pane, its scroll bars and status line, the
// menu with its 17 commands, start-up, navigation and the close sequence.
#pragma once

#include <QAction>
#include <QElapsedTimer>
#include <QFont>
#include <QMainWindow>
#include <QString>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/user_dialogs.h"
#include "document/log_document.h"
#include "document/palette.h"
#include "document/view_state.h"
#include "playback/playback_worker.h"
#include "settings/ini_file.h"
#include "view/line_walk.h"

class QFileSystemWatcher;
class QLabel;
class QTimer;
class QDragEnterEvent;
class QDropEvent;
class QKeyEvent;
class QWheelEvent;
class QPainter;
class QMenu;
class QScrollBar;

namespace kesh {

class PBConsole;
class TFormAbout;
class TFormColors;
class TFormSearch;

class TFormMain : public QMainWindow {
  Q_OBJECT

 public:
  // commandLineLog: the first argument of the command line, or empty.
  // programFolder: where the MUD programs (*.mud) are looked for.
  TFormMain(QString commandLineLog, QString programFolder,
            std::unique_ptr<UserDialogs> dialogs = std::make_unique<DesktopDialogs>(),
            QWidget* parent = nullptr);
  ~TFormMain() override;

  // The commands, in the order of the action list.
  QAction* ActionLoadFile = nullptr;
  QAction* ActionExit = nullptr;
  QAction* ActionCopy = nullptr;
  QAction* ActionFind = nullptr;
  QAction* ActionSearchAgain = nullptr;
  QAction* ActionSearchFight = nullptr;
  QAction* ActionRawText = nullptr;
  QAction* ActionFont = nullptr;
  QAction* ActionAbout = nullptr;
  QAction* ActionRMAPlayback = nullptr;
  QAction* ActionColors = nullptr;
  QAction* ActionRemoveRMA = nullptr;
  QAction* ActionRemoveANSI = nullptr;
  QAction* ActionSaveFile = nullptr;
  QAction* ActionSaveAs = nullptr;
  QAction* ActionDeleteUp = nullptr;
  QAction* ActionDeleteDown = nullptr;
  // View > Follow (Ctrl+L) and File > Reload (Ctrl+R).
  QAction* ActionFollow = nullptr;
  QAction* ActionReload = nullptr;

  // Follow the command line's log from the start (keshlog --follow).
  void SetFollowOnOpen(bool follow);

  QMenu* MIMUDs = nullptr;
  // View > Encoding: Auto, then each code page; the one in use is checked.
  QAction* ActionEncodingAuto = nullptr;
  std::array<QAction*, kAllCodePages.size()> ActionEncodings{};

  // The code page logs are read in from now on; none: the one detected.
  void ForceCodePage(std::optional<CodePage> page);
  PBConsole* Console() const { return PBConsole_; }
  QScrollBar* SBVertical = nullptr;
  QScrollBar* SBHorizontal = nullptr;
  TFormSearch* FormSearch = nullptr;
  TFormAbout* FormAbout = nullptr;
  TFormColors* FormColors = nullptr;

  const TLogDocument& Document() const { return document_; }
  const TViewState& View() const { return view_; }
  const Palette& ConsolePalette() const { return palette_; }
  const QFont& CurrentConsoleFont() const { return consoleFont_; }
  QString StatusLineText() const;
  // The task-bar text, which always follows the window caption.
  QString ApplicationTitle() const { return windowTitle(); }

  // The key handler that every key reaches unless it is a menu shortcut.
  // key is the platform's virtual-key code (Esc 27, Page Up 33 ... F7 118).
  void FormKeyDown(int key, bool ctrl);

  int VisibleRows() const;
  int VisibleCols() const;

  // Where the view is repainted; every part of the program repaints here.
  void PBConsolePaint();
  void FormResize();
  void StopPlayback();
  void ClearSelection();

  // Runs a command's handler the way every command runs: only while its
  // action is enabled, with an error shown in a message box.
  void RunCommand(QAction* action);

  // How the playback worker is started and waits; tests replace them (a
  // starter that fails, shorter sleeps).
  void SetThreadStarter(ThreadStarter starter) { threadStarter_ = std::move(starter); }
  void SetPlaybackTiming(PlaybackTiming timing) { playbackTiming_ = std::move(timing); }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  // A file dropped on the window opens, as Open would.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FormCreate();
  void FormShow();
  void CreateActions();
  void CreateMenus();
  QMenu* CreateEncodingMenu();
  void ChooseEncoding(std::optional<CodePage> page);
  void UpdateEncodingMenu();
  void CreateControls();
  QAction* AddAction(const char* caption, QKeySequence shortcut, bool enabled,
                     void (TFormMain::*handler)());

  void ActionLoadFileExecute();
  void ActionExitExecute();
  void ActionAboutExecute();
  void ActionRawTextExecute();
  void ActionRMAPlaybackExecute();
  void ActionFindExecute();
  void ActionSearchAgainExecute();
  void ActionSearchFightExecute();
  // Searches from startLine with the Find dialog's text and options, or with
  // the given pattern; a hit becomes the selection at the top of the view.
  void SearchFrom(std::int32_t startLine, const std::string* pattern = nullptr);
  void NotYetAvailable();

  // Settings: the palette and console font, and where the window was.
  void LoadSettings();
  void ActionColorsExecute();
  void ActionFontExecute();
  void ApplyPlacement();
  void StorePlacement();

  // Editing and saving.
  void ActionDeleteUpExecute();
  void ActionDeleteDownExecute();
  void ActionRemoveRMAExecute();
  void ActionRemoveANSIExecute();
  void ActionSaveFileExecute();
  void ActionSaveAsExecute();
  // Saves the log to its own file, asking first when the file has changed
  // on disk since it was loaded. False when the user called it off; throws
  // when the file cannot be written.
  bool SaveLog();
  // Writes the log as an HTML page at path (".htm" added to a name without
  // a '.'); the document keeps its own file name.
  void ExportHtml(std::string path);
  // Asks whether a modified log is saved before it goes. True when the
  // caller may go on (saved, or not to be saved).
  bool ConfirmUnsavedChanges();
  // Playback is offered while the log has a running time and no worker runs.
  void EnablePlayback();
  // Remove RMA/ANSI extensions are enabled while the log holds such bytes.
  void EnableRemovals();

  // The UI thread's side of a playback: the worker's requests, performed in
  // the order it made them.
  void PerformPlaybackRequests();
  // Replay controls: the Playback menu, and the keys that work while a
  // replay runs (Space pauses, + and - change the speed, Right or Tab end
  // the wait in progress). Speed and longest wait are kept in the settings.
  void CreatePlaybackMenu(QMenu* menu);
  void LoadPlaybackSettings();
  bool HandlePlaybackKey(const QKeyEvent& event);
  void TogglePause();
  void ChangeSpeed(int steps);
  void SetLongestWait(std::int64_t ms);
  void SkipWait();
  void UpdatePlaybackActions();
  void PlaybackFollow(std::int32_t count, const std::string& text);
  void PlaybackLineDone(const std::string& text);
  void PlaybackFinish(std::int32_t count);
  void SetPlaybackRange();
  void DrawPlaybackMarker(QPainter& pane);

  // Selection with the mouse, and the Copy command. extend: Shift+click,
  // which selects from where the last selection began.
  void PBConsoleMouseDown(int x, int y, bool extend);
  void PBConsoleMouseMove(int x, int y);
  void PBConsoleMouseUp();
  void DragScrollTick();
  class OrderedSelection;
  void PaintSelection(QPainter& pane);
  void ActionCopyExecute();

  // The wheel over the pane scrolls, sideways with Shift, and zooms with
  // Ctrl; zooming changes the console font size, which is kept.
  void PBConsoleWheel(const QWheelEvent& wheel);
  int ConsoleFontSize() const;
  void ZoomFont(int steps);
  void SetConsoleFontSize(int points);
  bool HandleZoomKey(const QKeyEvent& event);
  // A status line note (a search without a hit) stays until the next
  // command or scroll.
  void ShowStatusNote(const QString& text);
  void UpdateStatusLine();

  // False, after a box that says why, when the log could not be opened.
  bool LoadLog(const QString& path);

  // Following the log while the client writes it, and Reload.
  void CreateFollowActions(QMenu* file, QMenu* view);
  void ActionFollowExecute();
  void ActionReloadExecute();
  // Starts following the log in view; false when it cannot be followed.
  bool StartFollowing();
  void StopFollowing();
  // The document stops following on its own when it is edited.
  void SyncFollowAction();
  // Looks for what was appended (on a file-system notice or the poll).
  void FollowTick();
  void FollowNotice();
  void ShowAppendedLines();
  void ReloadLog(bool keepTopLine);
  void ScrollToEnd();
  // Opens path as Open does once its dialog has chosen: the log, its first
  // line at the top; a log that does not open leaves the view as it was.
  void ShowLog(const QString& path);

  // File > Recent: the last logs opened, newest first, kept in the settings.
  void CreateRecentMenu(QMenu* file);
  void FillRecentMenu();
  void RememberRecent(const std::string& path);
  std::vector<std::string> RecentFiles();
  void OpenRecent(const std::string& path);
  void UpdateCaption();
  void SBVerticalChange(int position);
  void SBHorizontalChange(int position);
  void SetVerticalPosition(int position);
  void SetHorizontalRange();
  bool HandleKeyPress(QKeyEvent* event);

  IniFile settings_{SettingsFilePath()};
  bool placementStored_ = false;
  TLogDocument document_;
  TViewState view_;
  Palette palette_;
  SgrReader sgr_;
  // Where the walk of a very long line reached, so that repainting it far to
  // the right costs only the visible cells. Cleared whenever the lines change.
  LineWalkCache walkCache_;
  QFont consoleFont_;
  PBConsole* PBConsole_ = nullptr;
  QLabel* StatBar_ = nullptr;
  bool statusNoteShown_ = false;
  // A drag held beyond the pane's edge scrolls on this timer.
  QTimer* dragScroll_ = nullptr;
  QPoint dragPoint_;
  // Where the last selection began, for Shift+click.
  std::int32_t anchorLine_ = 0;
  std::int32_t anchorCol_ = 0;
  int wheelRemainder_ = 0;   // eighths of a degree short of a notch
  int chosenFontSize_ = 10;  // the size Options > Font chose; zoom resets to it
  QString commandLineLog_;
  QString programFolder_;
  std::unique_ptr<UserDialogs> dialogs_;
  // Menu shortcuts: a key found here is consumed by the menu even while
  // its command is disabled, and never reaches FormKeyDown.
  std::map<int, QAction*> menuShortcuts_;  // by QKeyCombination::toCombined()
  std::map<QAction*, void (TFormMain::*)()> handlers_;
  bool shown_ = false;
  int saveFileType_ = 1;  // the save dialog's type last chosen

  // The playback worker, at most one, and the requests it has handed over.
  PlaybackQueue playbackQueue_;
  std::thread worker_;
  ThreadStarter threadStarter_ = DefaultThreadStarter();
  PlaybackTiming playbackTiming_;
  PlaybackControl playbackControl_;
  QMenu* playbackMenu_ = nullptr;
  QMenu* recentMenu_ = nullptr;
  QAction* pausePlaybackAction_ = nullptr;
  QAction* fasterAction_ = nullptr;
  QAction* slowerAction_ = nullptr;
  std::map<std::int64_t, QAction*> longestWaitActions_;  // by ms, 0: off

  // Following: notices of the file system, and a slow poll for file systems
  // that give none.
  QFileSystemWatcher* followWatcher_ = nullptr;
  QTimer* followPoll_ = nullptr;
  // Notices coming fast (a line each millisecond) are taken together: one
  // look, and one repaint, per interval at most.
  QTimer* followThrottle_ = nullptr;
  QElapsedTimer followClock_;
};

// The platform's virtual-key code of a Qt key event, as FormKeyDown takes
// it: Esc 27, Page Up 33 ... Down 40, digits 48..57 of the main keyboard,
// letters 65..90, F1 112 ... F12 123; 0 for a key without one.
int VirtualKeyCode(const QKeyEvent& event);

}  // namespace kesh
