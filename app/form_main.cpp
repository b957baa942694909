#include "app/form_main.h"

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
#include <stdexcept>
#include <system_error>

#include "app/about_box.h"
#include "app/command_line.h"
#include "app/form_colors.h"
#include "app/mud_info.h"
#include "app/status_line.h"
#include "document/file_write.h"
#include "document/html_export.h"
#include "document/log_reader.h"
#include "search/form_search.h"
#include "search/search_engine.h"
#include "view/console_painter.h"
#include "view/cp1251.h"
#include "view/pb_console.h"
#include "view/selection.h"

namespace kesh {

namespace {

constexpr int kScrollBarThickness = 16;
constexpr int kStatusBarHeight = 19;

// Key codes FormKeyDown acts on, in the platform's numbering.
enum VirtualKey : int {
  kVkEscape = 27,
  kVkPageUp = 33,
  kVkPageDown = 34,
  kVkEnd = 35,
  kVkHome = 36,
  kVkLeft = 37,
  kVkUp = 38,
  kVkRight = 39,
  kVkDown = 40,
  kVkDigit0 = 48,
  kVkDigit9 = 57,
  kVkShift = 16,
  kVkControl = 17,
  kVkMenu = 18,  // Alt
  kVkF7 = 118,
};

// A name from the command line may hold bytes that are no UTF-8; they come
// back as they were.
std::string LocalPath(const QString& path) { return EncodeFileName(path); }

}  // namespace

int VirtualKeyCode(const QKeyEvent& event) {
  const int key = event.key();
  const bool keypad = (event.modifiers() & Qt::KeypadModifier) != 0;
  if (key >= Qt::Key_0 && key <= Qt::Key_9)
    return (keypad ? 96 : kVkDigit0) + (key - Qt::Key_0);  // keypad digits are other keys
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return 65 + (key - Qt::Key_A);
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return 112 + (key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Backspace:
      return 8;
    case Qt::Key_Tab:
      return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return 13;
    case Qt::Key_Shift:
      return 16;
    case Qt::Key_Control:
      return 17;
    case Qt::Key_Alt:
      return 18;
    case Qt::Key_Pause:
      return 19;
    case Qt::Key_Escape:
      return kVkEscape;
    case Qt::Key_Space:
      return 32;
    case Qt::Key_PageUp:
      return kVkPageUp;
    case Qt::Key_PageDown:
      return kVkPageDown;
    case Qt::Key_End:
      return kVkEnd;
    case Qt::Key_Home:
      return kVkHome;
    case Qt::Key_Left:
      return kVkLeft;
    case Qt::Key_Up:
      return kVkUp;
    case Qt::Key_Right:
      return kVkRight;
    case Qt::Key_Down:
      return kVkDown;
    case Qt::Key_Insert:
      return 45;
    case Qt::Key_Delete:
      return 46;
    default:
      return 0;
  }
}

TFormMain::TFormMain(QString commandLineLog, QString programFolder,
                     std::unique_ptr<UserDialogs> dialogs, QWidget* parent)
    : QMainWindow(parent),
      commandLineLog_(std::move(commandLineLog)),
      programFolder_(std::move(programFolder)),
      dialogs_(std::move(dialogs)),
      // The worker wakes the UI thread with a queued call; the UI thread then
      // performs whatever is pending, in order.
      playbackQueue_([this] {
        QMetaObject::invokeMethod(this, &TFormMain::PerformPlaybackRequests,
                                  Qt::QueuedConnection);
      }) {
  FormCreate();
}

TFormMain::~TFormMain() {
  qApp->removeEventFilter(this);
  // A window destroyed without being asked to close still leaves its place.
  if (shown_ && !placementStored_) StorePlacement();
  // A window destroyed without closing still ends its worker before the
  // lines it reads go.
  if (worker_.joinable()) {
    view_.PlaybackStop = true;
    worker_.join();
  }
}

void TFormMain::FormCreate() {
  setWindowTitle(
      QString::fromLatin1(kProgramTitle.data(), static_cast<int>(kProgramTitle.size())));
  QFont windowFont(QStringLiteral("Tahoma"));
  windowFont.setPixelSize(11);
  setFont(windowFont);
  resize(501, 352);
  move(192, 107);

  consoleFont_ = ConsoleFont();
  LoadSettings();
  CreateControls();
  CreateActions();
  CreateMenus();
  view_.TopLine = 1;
  view_.LeftColumn = 1;
  ClearSelection();
  FormSearch = new TFormSearch(this);
  FormAbout = new TFormAbout(this);
  FormColors = new TFormColors(palette_, settings_, this);
  FormColors->SetErrorReporter([this](const QString& text) {
    dialogs_->ShowError(this, QStringLiteral("Error"), text);
  });
  BuildMudMenu(MIMUDs, programFolder_, [this](const QString& caption) {
    StartMudProgram(
        programFolder_, caption,
        QFile::decodeName(QByteArray::fromStdString(document_.LogFileName())));
  });
  // Every key reaches this window first, whatever control has focus.
  qApp->installEventFilter(this);
}

void TFormMain::CreateControls() {
  auto* central = new QWidget(this);
  auto* grid = new QGridLayout(central);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  PBConsole_ = new PBConsole(central);
  PBConsole_->installEventFilter(this);  // its resizes run FormResize
  PBConsole_->SetOverlay([this](QPainter& pane) {
    PaintSelection(pane);
    DrawPlaybackMarker(pane);
  });
  SBVertical = new QScrollBar(Qt::Vertical, central);
  SBHorizontal = new QScrollBar(Qt::Horizontal, central);
  for (QScrollBar* bar : {SBVertical, SBHorizontal}) {
    bar->setFocusPolicy(Qt::NoFocus);  // not a tab stop, never the focus
    bar->setSingleStep(1);
  }
  SBVertical->setFixedWidth(kScrollBarThickness);
  SBHorizontal->setFixedHeight(kScrollBarThickness);
  SBVertical->setRange(0, 0);
  SBVertical->setPageStep(1);
  SBHorizontal->setRange(0, 0);
  SBHorizontal->setPageStep(4);
  grid->addWidget(PBConsole_, 0, 0);
  grid->addWidget(SBVertical, 0, 1);
  grid->addWidget(SBHorizontal, 1, 0, 1, 2);
  setCentralWidget(central);

  StatBar_ = new QLabel(this);
  statusBar()->addWidget(StatBar_, 1);
  statusBar()->setSizeGripEnabled(false);
  statusBar()->setFixedHeight(kStatusBarHeight);

  dragScroll_ = new QTimer(this);
  connect(dragScroll_, &QTimer::timeout, this, &TFormMain::DragScrollTick);

  // The bars' change handlers run before a setting call returns, and only
  // when the position really moves: QAbstractSlider's own contract.
  connect(SBVertical, &QScrollBar::valueChanged, this, &TFormMain::SBVerticalChange);
  connect(SBHorizontal, &QScrollBar::valueChanged, this, &TFormMain::SBHorizontalChange);
}

QAction* TFormMain::AddAction(const char* caption, QKeySequence shortcut, bool enabled,
                              void (TFormMain::*handler)()) {
  auto* action = new QAction(QString::fromLatin1(caption), this);
  action->setShortcut(shortcut);
  // The menu itself never fires a shortcut: the key filter decides, so that
  // a disabled command's key is still consumed.
  action->setShortcutContext(Qt::WidgetShortcut);
  action->setEnabled(enabled);
  handlers_[action] = handler;
  connect(action, &QAction::triggered, this, [this, action] { RunCommand(action); });
  if (!shortcut.isEmpty()) menuShortcuts_[shortcut[0].toCombined()] = action;
  return action;
}

void TFormMain::CreateActions() {
  using Self = TFormMain;
  ActionLoadFile =
      AddAction("&Open", Qt::CTRL | Qt::Key_O, true, &Self::ActionLoadFileExecute);
  ActionExit = AddAction("E&xit", {}, true, &Self::ActionExitExecute);
  ActionCopy = AddAction("&Copy", Qt::CTRL | Qt::Key_C, false, &Self::ActionCopyExecute);
  ActionFind =
      AddAction("&Find...", Qt::CTRL | Qt::Key_F, false, &Self::ActionFindExecute);
  ActionSearchAgain =
      AddAction("&Search again", Qt::Key_F3, false, &Self::ActionSearchAgainExecute);
  ActionSearchFight = AddAction("Search fi&ght (Veyra)", Qt::Key_F5, false,
                                &Self::ActionSearchFightExecute);
  ActionRawText =
      AddAction("Show &raw text", Qt::Key_F6, true, &Self::ActionRawTextExecute);
  ActionRawText->setCheckable(true);
  // The check mark follows RawMode, which only the handler changes.
  disconnect(ActionRawText, &QAction::triggered, nullptr, nullptr);
  connect(ActionRawText, &QAction::triggered, this, [this] {
    ActionRawText->setChecked(view_.RawMode);
    RunCommand(ActionRawText);
  });
  ActionFont = AddAction("&Font", {}, true, &Self::ActionFontExecute);
  ActionAbout = AddAction("&About", Qt::Key_F1, true, &Self::ActionAboutExecute);
  ActionRMAPlayback = AddAction("&Playback (RMA ext.)", Qt::Key_F9, false,
                                &Self::ActionRMAPlaybackExecute);
  ActionColors = AddAction("&Colors", {}, true, &Self::ActionColorsExecute);
  ActionRemoveRMA =
      AddAction("&Remove RMA extensions", {}, false, &Self::ActionRemoveRMAExecute);
  ActionRemoveANSI =
      AddAction("Remove &ANSI extensions", {}, false, &Self::ActionRemoveANSIExecute);
  ActionSaveFile =
      AddAction("&Save", Qt::CTRL | Qt::Key_S, false, &Self::ActionSaveFileExecute);
  ActionSaveAs = AddAction("Save &as", {}, false, &Self::ActionSaveAsExecute);
  ActionDeleteUp =
      AddAction("Delete &up", Qt::CTRL | Qt::Key_U, false, &Self::ActionDeleteUpExecute);
  ActionDeleteDown = AddAction("Delete &down", Qt::CTRL | Qt::Key_D, false,
                               &Self::ActionDeleteDownExecute);
}

void TFormMain::CreateMenus() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  file->addAction(ActionLoadFile);
  CreateRecentMenu(file);
  file->addActions({ActionSaveFile, ActionSaveAs});
  file->addSeparator();
  file->addAction(ActionExit);
  QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
  edit->addActions(
      {ActionRawText, ActionCopy, ActionFind, ActionSearchAgain, ActionSearchFight});
  edit->addSeparator();
  edit->addActions({ActionDeleteUp, ActionDeleteDown});
  edit->addSeparator();
  edit->addActions({ActionRemoveANSI, ActionRemoveRMA});
  edit->addSeparator();
  edit->addAction(ActionRMAPlayback);
  QMenu* view = CreateEncodingMenu();
  CreateFollowActions(file, view);
  QMenu* options = menuBar()->addMenu(QStringLiteral("&Options"));
  options->addActions({ActionFont, ActionColors});
  playbackMenu_ = menuBar()->addMenu(QStringLiteral("&Playback"));
  CreatePlaybackMenu(playbackMenu_);
  MIMUDs = menuBar()->addMenu(QStringLiteral("&MUD Info"));
  MIMUDs->menuAction()->setEnabled(false);
  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  help->addAction(ActionAbout);
}

void TFormMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!shown_) {
    shown_ = true;
    FormShow();
  }
}

void TFormMain::FormShow() {
  MeasureCell(consoleFont_, view_.CharHeight, view_.CharWidth);
  view_.ShownLines = 0;
  if (!commandLineLog_.isEmpty()) LoadLog(commandLineLog_);
  FormResize();
  SetVerticalPosition(0);
  SBVerticalChange(0);
  if (document_.Following()) ScrollToEnd();
}

void TFormMain::closeEvent(QCloseEvent* event) {
  StorePlacement();
  // A modified log may be saved first; Cancel, or a save that fails or is
  // called off, keeps the window open with the log still loaded and modified.
  if (!ConfirmUnsavedChanges()) {
    event->ignore();
    return;
  }
  StopPlayback();
  event->accept();
}

bool TFormMain::ConfirmUnsavedChanges() {
  if (!document_.Modified()) return true;
  switch (
      dialogs_->AskYesNoCancel(this, QStringLiteral("Save changes to %1?")
                                         .arg(DecodeFileName(document_.LogFileName())))) {
    case Answer::kNo:
      return true;
    case Answer::kCancel:
      return false;
    case Answer::kYes:
      break;
  }
  try {
    return SaveLog();
  } catch (const std::exception& error) {
    dialogs_->ShowError(this, QStringLiteral("Error"),
                        QString::fromLocal8Bit(error.what()));
    return false;
  }
}

void TFormMain::RunCommand(QAction* action) {
  if (!action->isEnabled()) return;
  const auto handler = handlers_.find(action);
  if (handler == handlers_.end()) return;
  if (statusNoteShown_) UpdateStatusLine();
  try {
    (this->*(handler->second))();
    SyncFollowAction();
  } catch (const std::exception& error) {
    dialogs_->ShowError(this, QStringLiteral("Error"),
                        QString::fromLocal8Bit(error.what()));
  }
}

void TFormMain::NotYetAvailable() {}

void TFormMain::ActionLoadFileExecute() {
  StopPlayback();
  if (!ConfirmUnsavedChanges()) return;
  // The folder of the log in view, else the one the dialog would choose.
  const QString folder =
      document_.LogFileName().empty()
          ? QString()
          : QFileInfo(DecodeFileName(document_.LogFileName())).absolutePath();
  const QString path = dialogs_->ChooseFileToOpen(this, folder);
  if (path.isEmpty()) return;
  ShowLog(path);
}

void TFormMain::ShowLog(const QString& path) {
  if (!LoadLog(path)) return;
  ClearSelection();
  view_.TopLine = 1;
  FormResize();
  SetVerticalPosition(0);
  SBVerticalChange(0);
  if (document_.Following()) ScrollToEnd();
}

void TFormMain::ActionExitExecute() {
  StopPlayback();
  close();
}

void TFormMain::ActionAboutExecute() { dialogs_->ShowModal(FormAbout); }

void TFormMain::ActionRawTextExecute() {
  view_.RawMode = !view_.RawMode;
  view_.MaxWidth = view_.RawMode ? document_.MaxRawWidth() : document_.MaxCleanWidth();
  ActionRawText->setChecked(view_.RawMode);
  ClearSelection();
  SetHorizontalRange();
  PBConsolePaint();
}

bool TFormMain::LoadLog(const QString& path) {
  const QString full = QFileInfo(path).absoluteFilePath();
  std::string whyNot;
  if (!document_.LoadLog(LocalPath(full), view_, &whyNot)) {
    // The log shown before stays as it was.
    dialogs_->ShowError(this, QStringLiteral("Error"),
                        whyNot == kesh::kNotEnoughMemory
                            ? QStringLiteral("Not enough memory to open \"%1\"").arg(full)
                            : QStringLiteral("Cannot open \"%1\": %2")
                                  .arg(full, QString::fromLocal8Bit(whyNot)));
    return false;
  }
  walkCache_.Clear();
  UpdateEncodingMenu();
  for (QAction* action :
       {ActionSaveFile, ActionSaveAs, ActionCopy, ActionFind, ActionSearchAgain,
        ActionSearchFight, ActionDeleteUp, ActionDeleteDown})
    action->setEnabled(true);
  MIMUDs->menuAction()->setEnabled(true);
  // A log without marks or sequences leaves these two as they were.
  if (document_.RmaBytes() > 0) ActionRemoveRMA->setEnabled(true);
  if (document_.AnsiBytes() > 0) ActionRemoveANSI->setEnabled(true);
  UpdateCaption();
  RememberRecent(document_.LogFileName());
  ActionReload->setEnabled(true);
  ActionFollow->setEnabled(true);
  if (ActionFollow->isChecked() && !StartFollowing()) StopFollowing();
  return true;
}

// The window's place in the settings file: State is normal, maximized or
// minimized; Left, Top (of the frame), Width and Height (of the client area)
// are the bounds in the normal state.
constexpr const char* kPlacementSection = "Log window";

void TFormMain::LoadSettings() {
  for (std::size_t n = 0; n < palette_.entries.size(); ++n)
    palette_.entries[n] = static_cast<ColorValue>(
        settings_.ReadInteger(kSettingsSection, "Color" + std::to_string(n),
                              static_cast<std::int32_t>(Palette().entries[n])));
  const std::string name = settings_.ReadString(kSettingsSection, "FontName", "Fixedsys");
  const std::int32_t size = settings_.ReadInteger(kSettingsSection, "FontSize", 10);
  consoleFont_ = ConsoleFont(QString::fromLocal8Bit(name), std::clamp(size, 1, 1000));
  chosenFontSize_ = ConsoleFontSize();
  LoadPlaybackSettings();
  ApplyPlacement();
}

void TFormMain::ApplyPlacement() {
  const std::string state = settings_.ReadString(kPlacementSection, "State", "");
  const int width = settings_.ReadInteger(kPlacementSection, "Width", 0);
  const int height = settings_.ReadInteger(kPlacementSection, "Height", 0);
  if (width > 0 && height > 0) {
    const QPoint corner(settings_.ReadInteger(kPlacementSection, "Left", x()),
                        settings_.ReadInteger(kPlacementSection, "Top", y()));
    // A place on a screen that is no longer there is not taken: the window
    // would open out of sight.
    if (QGuiApplication::screenAt(corner + QPoint(width / 2, height / 2)) != nullptr)
      move(corner);
    resize(width, height);
  }
  // A window left minimized comes back in the normal state: a program that
  // starts as an icon looks as if it had not started.
  if (state == "maximized") setWindowState(windowState() | Qt::WindowMaximized);
}

void TFormMain::StorePlacement() {
  placementStored_ = true;
  const Qt::WindowStates states = windowState();
  const char* state = states & Qt::WindowMinimized   ? "minimized"
                      : states & Qt::WindowMaximized ? "maximized"
                                                     : "normal";
  // The normal-state bounds, also while maximized or minimized.
  const QRect bounds =
      states & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)
          ? normalGeometry()
          : QRect(pos(), size());
  try {
    settings_.WriteString(kPlacementSection, "State", state);
    if (bounds.isValid()) {
      settings_.WriteInteger(kPlacementSection, "Left", bounds.x());
      settings_.WriteInteger(kPlacementSection, "Top", bounds.y());
      settings_.WriteInteger(kPlacementSection, "Width", bounds.width());
      settings_.WriteInteger(kPlacementSection, "Height", bounds.height());
    }
  } catch (const SettingsError&) {
    // Where the window was is not worth holding up the close for.
  }
}

void TFormMain::ActionColorsExecute() {
  dialogs_->ShowModal(FormColors);
  PBConsolePaint();
}

void TFormMain::ActionFontExecute() {
  StopPlayback();
  const std::optional<QFont> chosen = dialogs_->ChooseFont(this, consoleFont_);
  if (!chosen) return;
  consoleFont_ = *chosen;
  PBConsole_->setFont(*chosen);
  settings_.WriteString(kSettingsSection, "FontName",
                        chosen->family().toLocal8Bit().toStdString());
  // Whole points; a font sized in pixels counts 96 pixels to the inch.
  const int points = chosen->pointSize() > 0 ? chosen->pointSize()
                                             : (chosen->pixelSize() * 72 + 48) / 96;
  settings_.WriteInteger(kSettingsSection, "FontSize", points);
  chosenFontSize_ = points;
  FormResize();
}

void TFormMain::UpdateCaption() {
  setWindowTitle(DecodeFileName(document_.Caption()));
  EnablePlayback();
}

void TFormMain::EnablePlayback() {
  // Start and stop: while a worker runs the command stops it, so there is
  // never a second one.
  ActionRMAPlayback->setEnabled(document_.TotalTimeMs() > 0);
  UpdatePlaybackActions();
}

int TFormMain::VisibleRows() const {
  return kesh::VisibleRows(PBConsole_->BackBuffer().height(), view_.CharHeight);
}

int TFormMain::VisibleCols() const {
  return kesh::VisibleCols(PBConsole_->BackBuffer().width(), view_.CharWidth);
}

void TFormMain::ClearSelection() {
  view_.SelStartLine = 0;
  view_.SelStartCol = 0;
  view_.SelEndLine = 0;
  view_.SelEndCol = 0;
}

void TFormMain::FormResize() {
  if (PBConsole_ == nullptr || !shown_) return;
  MeasureCell(consoleFont_, view_.CharHeight, view_.CharWidth);
  PBConsole_->ResizeBackBuffer(PBConsole_->size());
  SBVertical->setPageStep(VisibleRows());
  SetHorizontalRange();
  // The playback owns the vertical range.
  if (!view_.PlaybackActive)
    SBVertical->setRange(0, std::max(0, view_.ShownLines - VisibleRows()));
  // The new back buffer is blank, and the last full row may be another one.
  SBVerticalChange(SBVertical->value());
}

void TFormMain::SetHorizontalRange() {
  SBHorizontal->setRange(1, std::max(1, view_.MaxWidth - VisibleCols() + 3));
}

void TFormMain::SetVerticalPosition(int position) { SBVertical->setValue(position); }

void TFormMain::PBConsolePaint() {
  if (PBConsole_->BackBuffer().isNull()) return;
  PaintInput input;
  input.document = &document_;
  input.view = &view_;
  input.palette = &palette_;
  input.visibleRows = VisibleRows();
  input.maximized = isMaximized();
  input.followsEnd = SBVertical->value() == SBVertical->maximum();
  input.walkCache = &walkCache_;
  view_.FrameInset = PaintBackBuffer(PBConsole_->BackBuffer(), consoleFont_, input, sgr_);
  PBConsole_->update();
}

void TFormMain::SBVerticalChange(int position) {
  view_.TopLine = position + 1;
  PBConsolePaint();
  UpdateStatusLine();
}

void TFormMain::ShowStatusNote(const QString& text) {
  StatBar_->setText(text);
  statusNoteShown_ = true;
}

void TFormMain::UpdateStatusLine() {
  statusNoteShown_ = false;
  if (view_.ShownLines == 0) {
    // Nothing to tell of a log without lines, unless more are awaited.
    StatBar_->setText(document_.Following() ? QStringLiteral("Following") : QString());
    return;
  }
  StatusInput in;
  in.topLine = view_.TopLine;
  in.shownLines = view_.ShownLines;
  in.playbackActive = view_.PlaybackActive;
  in.playbackPaused = playbackControl_.paused;
  in.playbackSpeedPercent = playbackControl_.speedPercent;
  in.totalTimeMs = document_.TotalTimeMs();
  in.lastRowTimeOfDayMs =
      std::int64_t{document_.LineTime(std::int64_t{view_.TopLine} + VisibleRows() - 2)} +
      document_.StartTimeMs();
  QString text = QString::fromUtf8(StatusText(in));
  if (document_.Following()) text += QStringLiteral("  Following");
  StatBar_->setText(text);
}

void TFormMain::SBHorizontalChange(int position) {
  view_.LeftColumn = position;
  PBConsolePaint();
}

QString TFormMain::StatusLineText() const { return StatBar_->text(); }

void TFormMain::ActionFindExecute() {
  StopPlayback();
  // Centred over the main window, outer sizes, halves rounded toward zero.
  const QRect main = frameGeometry();
  const QRect dialog = FormSearch->frameGeometry();
  FormSearch->move(main.left() + (main.width() - dialog.width()) / 2,
                   main.top() + (main.height() - dialog.height()) / 2);
  if (dialogs_->ShowModal(FormSearch) != QDialog::Accepted) return;
  SearchFrom(view_.TopLine);
  PBConsolePaint();
}

void TFormMain::ActionSearchAgainExecute() {
  StopPlayback();
  SearchFrom(view_.TopLine + 1);
  PBConsolePaint();
}

void TFormMain::ActionSearchFightExecute() {
  StopPlayback();
  const std::string fight(FightPattern);
  SearchFrom(view_.TopLine + 1, &fight);
  PBConsolePaint();
}

void TFormMain::SearchFrom(std::int32_t startLine, const std::string* pattern) {
  SearchScope scope;
  scope.startLine = startLine;
  scope.shownLines = view_.ShownLines;
  scope.rawMode = view_.RawMode;
  // The fight words are always searched regardless of case.
  scope.ignoreCase = pattern != nullptr || !FormSearch->CaseSensitive();
  scope.codePage = document_.GetCodePage();
  const std::string text =
      pattern != nullptr ? *pattern : FormSearch->SearchText(scope.codePage);
  // A regular expression that does not compile throws; the command's error
  // box shows it, and selection and view stay as they were.
  const std::optional<SearchHit> hit =
      pattern == nullptr && FormSearch->RegularExpression()
          ? FindRegExpr(document_.LogLines(), scope, text)
          : FindText(document_.LogLines(), scope, text);
  if (!hit) {
    ShowStatusNote(QStringLiteral("Not found: ") +
                   (pattern != nullptr ? QStringLiteral("fight damage words")
                                       : DecodeText(text, scope.codePage)));
    return;
  }
  SelectHit(document_, view_, hit->line, hit->startCol, hit->endCol);
  anchorLine_ = view_.SelStartLine;  // Shift+click goes on from the hit
  anchorCol_ = view_.SelStartCol;
  SetVerticalPosition(hit->line - 1);
}

void TFormMain::FormKeyDown(int key, bool ctrl) {
  switch (key) {
    case kVkEscape:
      if (view_.PlaybackActive || worker_.joinable())
        StopPlayback();
      else
        close();
      break;
    case kVkPageUp:
      SetVerticalPosition(SBVertical->value() - SBVertical->pageStep());
      break;
    case kVkPageDown:
      SetVerticalPosition(SBVertical->value() + SBVertical->pageStep());
      break;
    case kVkEnd:
      SetVerticalPosition(SBVertical->maximum());
      break;
    case kVkHome:
      SetVerticalPosition(SBVertical->minimum());
      break;
    case kVkLeft:
      SBHorizontal->setValue(SBHorizontal->value() -
                             (ctrl ? SBHorizontal->pageStep() : 1));
      break;
    case kVkUp:
      SetVerticalPosition(SBVertical->value() - 1);
      break;
    case kVkRight:
      SBHorizontal->setValue(SBHorizontal->value() +
                             (ctrl ? SBHorizontal->pageStep() : 1));
      break;
    case kVkDown:
      SetVerticalPosition(SBVertical->value() + 1);
      break;
    case kVkF7:
      RunCommand(ActionFind);
      break;
    case kVkShift:
    case kVkControl:
    case kVkMenu:
      // A modifier alone is half of a key still to come (Alt opens the
      // menus, Ctrl+C copies): it stops nothing.
      break;
    default:
      StopPlayback();
      break;
  }
  if (!view_.PlaybackActive && key >= kVkDigit0 && key <= kVkDigit9) {
    const auto slot = static_cast<std::size_t>(key - kVkDigit0);
    if (ctrl)
      view_.Bookmarks[slot] = SBVertical->value();
    else
      SetVerticalPosition(view_.Bookmarks[slot]);
  }
}

bool TFormMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched == PBConsole_) {
    switch (event->type()) {
      case QEvent::Resize:
        FormResize();
        return false;
      // A second quick press comes as a double-click; it starts a selection
      // like any other press.
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        PBConsoleMouseDown(mouse->position().toPoint().x(),
                           mouse->position().toPoint().y(),
                           (mouse->modifiers() & Qt::ShiftModifier) != 0);
        return true;
      }
      case QEvent::Wheel:
        PBConsoleWheel(*static_cast<QWheelEvent*>(event));
        return true;
      case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        PBConsoleMouseMove(mouse->position().toPoint().x(),
                           mouse->position().toPoint().y());
        return true;
      }
      case QEvent::MouseButtonRelease:
        PBConsoleMouseUp();
        return true;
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
  return HandleKeyPress(static_cast<QKeyEvent*>(event));
}

bool TFormMain::HandleKeyPress(QKeyEvent* event) {
  const QKeyCombination combination = event->keyCombination();
  const QKeyCombination plain(combination.keyboardModifiers() & ~Qt::KeypadModifier,
                              combination.key());
  if (HandleZoomKey(*event) || HandlePlaybackKey(*event)) return true;
  const auto shortcut = menuShortcuts_.find(plain.toCombined());
  if (shortcut != menuShortcuts_.end()) {
    // The menu takes its shortcut even while the command is disabled.
    if (shortcut->second->isEnabled()) shortcut->second->trigger();
    return true;
  }
  FormKeyDown(VirtualKeyCode(*event), (event->modifiers() & Qt::ControlModifier) != 0);
  return false;
}

}  // namespace kesh
