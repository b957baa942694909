#include "app/main_window.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <future>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "app/about_dialog.h"
#include "app/colors_dialog.h"
#include "app/command_line.h"
#include "app/find_all_job.h"
#include "app/find_all_list.h"
#include "app/find_dialog.h"
#include "app/folder_hit_list.h"
#include "app/follow_commands.h"
#include "app/follow_controller.h"
#include "app/go_to_commands.h"
#include "app/log_pane.h"
#include "app/mud_info.h"
#include "app/open_commands.h"
#include "app/pane_keys.h"
#include "app/pane_pointer.h"
#include "app/playback_menu.h"
#include "app/reading_menus.h"
#include "app/recent_files_menu.h"
#include "app/replay_view.h"
#include "app/save_commands.h"
#include "app/search_commands.h"
#include "app/search_marks.h"
#include "app/status_line.h"
#include "document/file_write.h"
#include "document/log_reader.h"
#include "export/html_export.h"
#include "search/line_marker.h"
#include "search/search_engine.h"
#include "settings/viewer_settings.h"
#include "view/console_painter.h"
#include "view/console_view.h"
#include "view/selection.h"
#include "view/text_codec.h"

namespace kesh {

namespace {

constexpr int kStatusBarHeight = 19;

}  // namespace

MainWindow::MainWindow(QString commandLineLog, QString programFolder,
                       std::unique_ptr<UserDialogs> dialogs, QWidget* parent)
    : QMainWindow(parent),
      commandLineLog_(std::move(commandLineLog)),
      programFolder_(std::move(programFolder)),
      dialogs_(std::move(dialogs)) {
  // The session's jobs; their workers end before the log changes: each job
  // stops itself then.
  playback_ = &session_.playback();
  createReplayView();
  createWindow();
  // What every change of the log asks of the window, in one place. Walks
  // of a long line far to the right are of the old lines.
  connect(&session_, &LogSession::linesReplaced, this, [this] { pane_->forgetWalks(); });
  connect(&session_, &LogSession::linesAppended, this, [this] { pane_->forgetWalks(); });
  connect(&session_, &LogSession::modifiedChanged, this, &MainWindow::updateCaption);
}

MainWindow::~MainWindow() {
  qApp->removeEventFilter(this);
  // Long work still running is waited for (called off where it may be),
  // with nothing more shown: its worker holds a lease on the log.
  if (busy()) {
    work_->abandon();
    if (pane_->frozen()) session_.standUp();
  }
  session_.follow().interrupt();
  // A window destroyed without being asked to close still leaves its place.
  if (shown_ && !placementStored_) storePlacement();
  // A window destroyed without closing still ends its workers before the
  // lines they read go, with nothing more shown.
  playback_->disconnect();
  session_.findAll().disconnect();
  playback_->interrupt();
  session_.findAll().interrupt();
}

void MainWindow::createWindow() {
  setWindowTitle(
      QString::fromLatin1(kProgramTitle.data(), static_cast<int>(kProgramTitle.size())));
  QFont windowFont(QStringLiteral("Tahoma"));
  windowFont.setPixelSize(11);
  setFont(windowFont);
  resize(501, 352);
  move(192, 107);

  consoleFont_ = consoleFont();
  loadSettings();
  createControls();
  createActions();
  createMenus();
  clearSelection();
  findDialog = new FindDialog(this);
  loadSearchHistory();
  createSearchCommands();
  aboutDialog = new AboutDialog(this);
  colorsDialog = new ColorsDialog(palette_, settings_, this);
  colorsDialog->setErrorReporter([this](const QString& text) {
    dialogs_->showError(this, QStringLiteral("Error"), text);
  });
  buildMudMenu(mudProgramsMenu, programFolder_, [this](const QString& caption) {
    startMudProgram(programFolder_, caption,
                    QFile::decodeName(QByteArray::fromStdString(
                        lastSavedPath_.empty() ? doc().logFileName() : lastSavedPath_)));
  });
  // Every key reaches this window first, whatever control has focus.
  qApp->installEventFilter(this);
}

void MainWindow::createControls() {
  pane_ = new LogPane(session_, palette_, consoleFont_, this);
  consoleView_ = pane_->console();
  verticalScrollBar = pane_->verticalBar();
  horizontalScrollBar = pane_->horizontalBar();
  // Its resizes run layOutPane: the filter every event of the application
  // passes sees them (a filter of its own too would see its keys twice).
  pane_->setOverlay([this](QPainter& pane) {
    marks_->paint(pane);
    paintSelection(pane);
    replay_->drawMarker(pane, consoleView_->backBuffer().width(), consoleFont_);
  });
  setCentralWidget(pane_);

  statusLabel_ = new QLabel(this);
  statusBar()->addWidget(statusLabel_, 1);
  statusBar()->setSizeGripEnabled(false);
  statusBar()->setFixedHeight(kStatusBarHeight);
  work_ = &session_.work();
  new WorkProgressBar(*work_, statusBar());

  pointer_ = new PanePointer(
      consoleView_, view_.state(),
      {.visibleRows = [this] { return visibleRows(); },
       .scrollBy = [this](int rows) { view_.scrollBy(rows); },
       .scrollSidewaysBy = [this](int columns) { view_.scrollColumnBy(columns); },
       .zoom = [this](int steps) { zoomFont(steps); },
       .copy = [this] { runCommand(copyAction); },
       .clearSelection = [this] { clearSelection(); },
       .repaint = [this] { repaintConsole(); }});

  createSearchParts();
  keys_ = std::make_unique<PaneKeys>(
      view_,
      PaneKeys::Actions{
          .playbackRunning = [this] { return playback_->running(); },
          .stopPlayback = [this] { stopPlayback(); },
          .findAllRunning = [this] { return findAllRunning() || folderHits_->running(); },
          .stopFindAll =
              [this] {
                findAllList_->stop();
                folderHits_->stop();
              },
          .marksShown = [this] { return marks_->shown(); },
          .clearMarks = [this] { marks_->clear(); },
          .close = [this] { close(); },
          .find = [this] { runCommand(findAction); }});

  // The pane's bars follow the view model themselves; the rows and the
  // status line are shown anew where it moved.
  connect(&view_, &ViewModel::topLineChanged, this, &MainWindow::showView);
  connect(&view_, &ViewModel::leftColumnChanged, this, &MainWindow::repaintConsole);
}

QAction* MainWindow::addCommand(const char* caption, QKeySequence shortcut, bool enabled,
                                void (MainWindow::*handler)()) {
  auto* action = new QAction(QString::fromLatin1(caption), this);
  action->setShortcut(shortcut);
  // The menu itself never fires a shortcut: the key filter decides, so that
  // a disabled command's key is still consumed.
  action->setShortcutContext(Qt::WidgetShortcut);
  action->setEnabled(enabled);
  handlers_[action] = handler;
  connect(action, &QAction::triggered, this, [this, action] { runCommand(action); });
  if (!shortcut.isEmpty()) menuShortcuts_[shortcut[0].toCombined()] = action;
  return action;
}

void MainWindow::createActions() {
  using Self = MainWindow;
  openAction = addCommand("&Open", Qt::CTRL | Qt::Key_O, true, &Self::openLog);
  exitAction = addCommand("E&xit", {}, true, &Self::exitProgram);
  copyAction = addCommand("&Copy", Qt::CTRL | Qt::Key_C, false, &Self::copySelection);
  findAction = addCommand("&Find...", Qt::CTRL | Qt::Key_F, false, &Self::find);
  findNextAction = addCommand("&Search again", Qt::Key_F3, false, &Self::findNext);
  findPreviousAction =
      addCommand("Search &backwards", Qt::SHIFT | Qt::Key_F3, false, &Self::findPrevious);
  findFightAction =
      addCommand("Search fi&ght (Veyra)", Qt::Key_F5, false, &Self::findFight);
  rawTextAction = addCommand("Show &raw text", Qt::Key_F6, true, &Self::toggleRawText);
  rawTextAction->setCheckable(true);
  // The check mark follows rawMode, which only the handler changes.
  disconnect(rawTextAction, &QAction::triggered, nullptr, nullptr);
  connect(rawTextAction, &QAction::triggered, this, [this] {
    rawTextAction->setChecked(view_.state().rawMode);
    runCommand(rawTextAction);
  });
  fontAction = addCommand("&Font", {}, true, &Self::chooseFont);
  aboutAction = addCommand("&About", Qt::Key_F1, true, &Self::showAbout);
  playbackAction =
      addCommand("&Playback (RMA ext.)", Qt::Key_F9, false, &Self::togglePlayback);
  colorsAction = addCommand("&Colors", {}, true, &Self::chooseColors);
  removeMarksAction = addCommand("&Remove RMA extensions", {}, false, &Self::removeMarks);
  removeColorsAction =
      addCommand("Remove &ANSI extensions", {}, false, &Self::removeColors);
  saveAction = addCommand("&Save", Qt::CTRL | Qt::Key_S, false, &Self::save);
  saveAsAction = addCommand("Save &as", {}, false, &Self::saveAs);
  saves_ = std::make_unique<SaveCommands>(
      this, *dialogs_, session_, palette_,
      SaveCommands::Actions{
          .runWork = readingWork(),
          .updateCaption = [this] { updateCaption(); },
          .remember = [this](const std::string& path) { recentFiles_->remember(path); },
          .note = [this](const QString& text) { showStatusNote(text); },
          .written = [this](const std::string& path) { lastSavedPath_ = path; }});
  findInFolderAction = addCommand("Find in fol&der...", Qt::CTRL | Qt::SHIFT | Qt::Key_F,
                                  true, &Self::findInFolder);
  deleteAboveAction =
      addCommand("Delete &up", Qt::CTRL | Qt::Key_U, false, &Self::deleteAbove);
  deleteBelowAction =
      addCommand("Delete &down", Qt::CTRL | Qt::Key_D, false, &Self::deleteBelow);
}

void MainWindow::createMenus() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  file->addAction(openAction);
  createRecentMenu(file);
  file->addActions({saveAction, saveAsAction});
  file->addSeparator();
  file->addAction(findInFolderAction);
  file->addSeparator();
  file->addAction(exitAction);
  QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
  edit->addActions({rawTextAction, copyAction, findAction, findNextAction,
                    findPreviousAction, findFightAction});
  createGoToActions(edit);
  edit->addSeparator();
  edit->addActions({deleteAboveAction, deleteBelowAction});
  edit->addSeparator();
  edit->addActions({removeColorsAction, removeMarksAction});
  edit->addSeparator();
  edit->addAction(playbackAction);
  QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
  readingMenus_ = new ReadingMenus(
      view, session_,
      {.chooseEncoding = [this](std::optional<CodePage> page) { chooseEncoding(page); },
       .chooseDialect =
           [this](std::optional<Dialect> dialect) { chooseDialect(dialect); }},
      this);
  autoEncodingAction = readingMenus_->autoEncodingAction();
  encodingActions = readingMenus_->encodingActions();
  autoDialectAction = readingMenus_->autoDialectAction();
  dialectActions = readingMenus_->dialectActions();
  createTimingMenu(view);
  createFollowActions(file, view);
  createTimeline(view);
  QMenu* options = menuBar()->addMenu(QStringLiteral("&Options"));
  options->addActions({fontAction, colorsAction});
  replay_->menu().fill(menuBar()->addMenu(QStringLiteral("&Playback")), playbackAction);
  mudProgramsMenu = menuBar()->addMenu(QStringLiteral("&MUD Info"));
  mudProgramsMenu->menuAction()->setEnabled(false);
  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  help->addAction(aboutAction);
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!shown_) {
    shown_ = true;
    prepareToShow();
  }
}

void MainWindow::prepareToShow() {
  starting_ = true;
  measureCell(consoleFont_, view_.state().charHeight, view_.state().charWidth);
  view_.state().shownLines = 0;
  if (!commandLineLog_.isEmpty()) {
    // A large log opens once the window is on screen, which then shows
    // how the opening goes.
    if (QFileInfo(commandLineLog_).size() >= longWorkBytes_) {
      QTimer::singleShot(0, this, [this] { showLog(commandLineLog_); });
    } else {
      loadLog(commandLineLog_);
    }
  }
  layOutPane();
  view_.scrollTo(1);
  showView();
  if (doc().following()) {
    view_.scrollToEnd();
    showView();
  }
  starting_ = false;
  if (closeAfterStart_) {
    closeAfterStart_ = false;
    QTimer::singleShot(0, this, &QWidget::close);
  }
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Closed in the midst of being shown, the window would come up blank
  // afterwards, and nothing would close it again: the close waits until it
  // is shown. The box of a log that did not open goes at once, as nothing
  // waits on its answer.
  if (starting_) {
    closeAfterStart_ = true;
    if (QWidget* box = QApplication::activeModalWidget(); box != nullptr && box != this)
      box->close();
    event->ignore();
    return;
  }
  // Long work is let finish (or cancelled, where it may be) first.
  if (busy()) {
    cancelWork();
    closeAfterWork_ = true;
    event->ignore();
    return;
  }
  // The close that waited for its save: the log is saved.
  if (std::exchange(closeConfirmed_, false)) {
    stopPlayback();
    event->accept();
    return;
  }
  storePlacement();
  // A modified log may be saved first; Cancel, or a save that fails or is
  // called off, keeps the window open with the log still loaded and
  // modified. A save on a worker answers later: the window stays until it
  // is done, and closes then if it went through.
  struct Answered {
    bool asking = true;
    std::optional<bool> go;
  };
  const auto answered = std::make_shared<Answered>();
  confirmUnsavedChanges([this, answered](bool go) {
    if (answered->asking) {
      answered->go = go;
      return;
    }
    if (!go) return;
    closeConfirmed_ = true;
    QTimer::singleShot(0, this, &QWidget::close);
  });
  answered->asking = false;
  if (!answered->go.value_or(false)) {
    event->ignore();
    return;
  }
  stopPlayback();
  event->accept();
}

void MainWindow::confirmUnsavedChanges(Then go) {
  if (!doc().modified()) {
    go(true);
    return;
  }
  switch (dialogs_->askYesNoCancel(
      this,
      QStringLiteral("Save changes to %1?").arg(displayFileName(doc().logFileName())))) {
    case Answer::kNo:
      go(true);
      return;
    case Answer::kCancel:
      go(false);
      return;
    case Answer::kYes:
      break;
  }
  // A save that fails says why in a box of its own, and the caller does
  // not go on; once saved, the caller goes on as it would have without
  // the save, its errors its own.
  const Caller outer = caller_;
  const auto saveOver = std::make_shared<bool>(false);
  const auto save = std::make_shared<WorkCaller>();
  save->failed = [this, go, outer, saveOver](std::exception_ptr failure) {
    // What the caller does after the save is not the save's to tell.
    if (*saveOver) std::rethrow_exception(failure);
    try {
      std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
      dialogs_->showError(this, QStringLiteral("Error"),
                          QStringLiteral("Not enough memory to save \"%1\"")
                              .arg(displayFileName(doc().logFileName())));
    } catch (const std::exception& error) {
      dialogs_->showError(this, QStringLiteral("Error"),
                          QString::fromLocal8Bit(error.what()));
    }
    runAs(outer, [&] { go(false); });
  };
  runAs(save, [this, go, outer, saveOver] {
    saveLog([this, go, outer, saveOver](bool wentThrough) {
      *saveOver = true;
      runAs(outer, [&] { go(wentThrough); });
    });
  });
}

void MainWindow::runCommand(QAction* action) {
  if (!action->isEnabled() || busy()) return;
  const auto handler = handlers_.find(action);
  if (handler == handlers_.end()) return;
  if (statusNoteShown_) updateStatusLine();
  // Its long work ends as the command would have: the same error box, and
  // Follow told whether the log still follows.
  const auto command = std::make_shared<WorkCaller>();
  command->failed = [this, action](std::exception_ptr failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
      // Said in words, not by the exception's name.
      dialogs_->showError(this, QStringLiteral("Error"),
                          QStringLiteral("Not enough memory to run \"%1\"")
                              .arg(QString(action->text()).remove(QLatin1Char('&'))));
    } catch (const std::exception& error) {
      dialogs_->showError(this, QStringLiteral("Error"),
                          QString::fromLocal8Bit(error.what()));
    }
  };
  command->done = [this] { followCommands_->syncFollowAction(); };
  runAs(command, [this, run = handler->second] { (this->*run)(); });
}

void MainWindow::openLog() {
  stopPlayback();
  confirmUnsavedChanges([this](bool go) {
    if (!go) return;
    // The folder of the log in view, else the one the dialog would choose.
    const QString folder =
        doc().logFileName().empty()
            ? QString()
            : QFileInfo(decodeFileName(doc().logFileName())).absolutePath();
    const QString path = dialogs_->chooseFileToOpen(this, folder);
    if (path.isEmpty()) return;
    showLog(path);
  });
}

void MainWindow::exitProgram() {
  stopPlayback();
  close();
}

void MainWindow::showAbout() { dialogs_->showModal(aboutDialog); }

void MainWindow::toggleRawText() {
  view_.state().rawMode = !view_.state().rawMode;
  view_.state().maxWidth =
      view_.state().rawMode ? doc().maxRawWidth() : doc().maxCleanWidth();
  rawTextAction->setChecked(view_.state().rawMode);
  clearSelection();
  view_.updateRange();
  repaintConsole();
}

void MainWindow::loadSettings() {
  const ConsoleSettings console(settings_);
  palette_ = console.palette();
  const FontSetting font = console.font();
  consoleFont_ = consoleFont(QString::fromLocal8Bit(font.typeface), font.points);
  chosenFontSize_ = consoleFontSize();
  replay_->menu().loadSettings();
  applyPlacement();
}

void MainWindow::applyPlacement() {
  const StoredPlacement placement = PlacementSettings(settings_).placement();
  const int width = placement.width;
  const int height = placement.height;
  if (placement.hasSize()) {
    const QPoint corner(placement.left.value_or(x()), placement.top.value_or(y()));
    // A place on a screen that is no longer there is not taken: the window
    // would open out of sight.
    if (QGuiApplication::screenAt(corner + QPoint(width / 2, height / 2)) != nullptr)
      move(corner);
    resize(width, height);
  }
  // A window left minimized comes back in the normal state: a program that
  // starts as an icon looks as if it had not started.
  if (placement.show == WindowShow::kMaximized)
    setWindowState(windowState() | Qt::WindowMaximized);
}

void MainWindow::storePlacement() {
  placementStored_ = true;
  const Qt::WindowStates states = windowState();
  const WindowShow show = states & Qt::WindowMinimized   ? WindowShow::kMinimized
                          : states & Qt::WindowMaximized ? WindowShow::kMaximized
                                                         : WindowShow::kNormal;
  // The normal-state bounds, also while maximized or minimized: the
  // frame's corner (as move() takes it) and the client area's size.
  const QRect bounds =
      states & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)
          ? normalGeometry().translated(-frameOffset_)
          : QRect(pos(), size());
  try {
    std::optional<WindowBounds> normal;
    if (bounds.isValid())
      normal = WindowBounds{bounds.x(), bounds.y(), bounds.width(), bounds.height()};
    PlacementSettings(settings_).setPlacement(show, normal);
  } catch (const SettingsError&) {
    // Where the window was is not worth holding up the close for.
  }
}

void MainWindow::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  // How far the frame's corner lies from the client area's, for the bounds
  // of the normal state while the window is maximized (Qt keeps those of
  // the client area).
  if (!(windowState() &
        (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) &&
      isVisible())
    frameOffset_ = geometry().topLeft() - pos();
}

void MainWindow::chooseColors() {
  dialogs_->showModal(colorsDialog);
  repaintConsole();
}

void MainWindow::chooseFont() {
  stopPlayback();
  const std::optional<QFont> chosen = dialogs_->chooseFont(this, consoleFont_);
  if (!chosen) return;
  consoleFont_ = *chosen;
  consoleView_->setFont(*chosen);
  findAllList_->fontChanged();
  folderHits_->fontChanged();
  // Whole points; a font sized in pixels counts 96 pixels to the inch.
  const int points = chosen->pointSize() > 0 ? chosen->pointSize()
                                             : (chosen->pixelSize() * 72 + 48) / 96;
  ConsoleSettings(settings_).setFont(
      {chosen->family().toLocal8Bit().toStdString(), points});
  chosenFontSize_ = points;
  layOutPane();
}

void MainWindow::updateCaption() {
  // "[*]" after the file's name: a "*" there while the log has unsaved
  // edits. A "[*]" in the name itself is shown as it is.
  const QString caption = displayFileName(doc().caption());
  const QString named = displayFileName(captionText(doc().logFileName(), 0));
  QString title = named;
  title.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
  title += QStringLiteral("[*]") + caption.mid(named.size());
  setWindowTitle(title);
  setWindowModified(doc().modified());
  enablePlayback();
}

QString MainWindow::applicationTitle() const {
  QString shown;
  const QString title = windowTitle();
  for (qsizetype at = 0; at < title.size();) {
    if (title.mid(at, 6) == QLatin1String("[*][*]")) {
      shown += QLatin1String("[*]");
      at += 6;
    } else if (title.mid(at, 3) == QLatin1String("[*]")) {
      if (isWindowModified()) shown += QLatin1Char('*');
      at += 3;
    } else {
      shown += title[at++];
    }
  }
  return shown;
}

void MainWindow::enablePlayback() {
  // Start and stop: while a worker runs the command stops it, so there is
  // never a second one.
  playbackAction->setEnabled(doc().totalTimeMs() > 0);
  replay_->menu().update();
}

int MainWindow::visibleRows() const { return pane_->visibleRows(); }

int MainWindow::visibleCols() const { return pane_->visibleCols(); }

void MainWindow::clearSelection() {
  view_.state().selStartLine = 0;
  view_.state().selStartCol = 0;
  view_.state().selEndLine = 0;
  view_.state().selEndCol = 0;
}

void MainWindow::layOutPane() {
  if (pane_ == nullptr || !shown_ || pane_->frozen()) return;
  // A followed log whose end was in view keeps it in view, whatever the
  // new size of the pane.
  const bool atEnd = view_.atEnd();
  pane_->layOut();
  if (atEnd && doc().following() && !view_.state().playbackActive) view_.scrollToEnd();
  // The new back buffer is blank, and the last full row may be another one.
  showView();
}

void MainWindow::setVerticalRange() {
  const bool atEnd = view_.atEnd();
  view_.updateRange();
  // A followed log whose end was in view keeps it in view, whatever the
  // new size of the log.
  if (atEnd && doc().following()) {
    view_.scrollToEnd();
    showView();
  }
}

void MainWindow::repaintConsole() { pane_->repaint(isMaximized()); }

void MainWindow::showView() {
  repaintConsole();
  updateStatusLine();
}

void MainWindow::showStatusNote(const QString& text) {
  statusLabel_->setText(text);
  statusNoteShown_ = true;
}

void MainWindow::updateStatusLine() {
  statusNoteShown_ = false;
  if (view_.state().shownLines == 0) {
    // Nothing to tell of a log without lines, unless more are awaited.
    statusLabel_->setText(doc().following() ? QStringLiteral("Following") : QString());
    return;
  }
  StatusInput in;
  in.topLine = view_.state().topLine;
  in.shownLines = view_.state().shownLines;
  in.playbackActive = view_.state().playbackActive;
  in.playbackPaused = playback_->paused();
  in.playbackSpeedPercent = playback_->speedPercent();
  in.totalTimeMs = doc().totalTimeMs();
  in.lastRowTimeOfDayMs = std::int64_t{doc().lineTime(
                              std::int64_t{view_.state().topLine} + visibleRows() - 2)} +
                          doc().startTimeMs();
  QString text = QString::fromUtf8(statusText(in));
  if (doc().following()) text += QStringLiteral("  Following");
  statusLabel_->setText(text);
}

QString MainWindow::statusLineText() const { return statusLabel_->text(); }

void MainWindow::handleKey(int key, bool ctrl) { keys_->handleKey(key, ctrl); }

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (busy() && filterWhileBusy(watched, event)) return true;
  if (watched == consoleView_) {
    switch (event->type()) {
      case QEvent::Resize:
        layOutPane();
        return false;
      // The mouse and the wheel go on to pointer_, which filters the pane's
      // events after this window has had its say while busy.
      default:
        break;
    }
  }
  if (event->type() != QEvent::KeyPress) return QMainWindow::eventFilter(watched, event);
  // A key is delivered to the focus widget and then to its parents; act on
  // its first delivery only, and only for this window without a modal box.
  QWidget* target = QApplication::focusWidget();
  if (target == nullptr) target = this;
  if (watched != target || target->window() != this ||
      QApplication::activeModalWidget() != nullptr ||
      QApplication::activePopupWidget() != nullptr)
    return QMainWindow::eventFilter(watched, event);
  return handleKeyPress(static_cast<QKeyEvent*>(event));
}

bool MainWindow::handleKeyPress(QKeyEvent* event) {
  const QKeyCombination combination = event->keyCombination();
  const QKeyCombination plain(combination.keyboardModifiers() & ~Qt::KeypadModifier,
                              combination.key());
  if (handleZoomKey(*event) || handlePlaybackKey(*event)) return true;
  const auto shortcut = menuShortcuts_.find(plain.toCombined());
  if (shortcut != menuShortcuts_.end()) {
    // The menu takes its shortcut even while the command is disabled.
    if (shortcut->second->isEnabled()) shortcut->second->trigger();
    return true;
  }
  // The list of hits, when it has the focus, takes the other keys itself.
  if (findAllList_->hasFocus() || folderHits_->hasFocus()) return false;
  handleKey(virtualKeyCode(*event), (event->modifiers() & Qt::ControlModifier) != 0);
  return false;
}

}  // namespace kesh
