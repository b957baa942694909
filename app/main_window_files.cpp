// The main window and the logs the user reaches without the Open dialog:
// File > Recent, and a file dropped on the window.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QUrl>
#include <array>
#include <optional>
#include <string>

#include "app/command_line.h"
#include "app/follow_commands.h"
#include "app/main_window.h"
#include "app/reading_menus.h"
#include "app/recent_files_menu.h"
#include "settings/viewer_settings.h"

namespace kesh {

namespace {

// The first local file among what is being dragged, or empty.
QString droppedFile(const QMimeData* data) {
  if (data == nullptr) return {};
  for (const QUrl& url : data->urls())
    if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile())
      return url.toLocalFile();
  return {};
}

}  // namespace

void MainWindow::createRecentMenu(QMenu* file) {
  recentFiles_ = new RecentFilesMenu(
      settings_, file,
      [this](const std::string& path) {
        stopPlayback();
        confirmUnsavedChanges([this, path](bool go) {
          if (go) showLog(decodeFileName(path));
        });
      },
      this);
  setAcceptDrops(true);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (busy()) return;
  if (!droppedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  const QString path = droppedFile(event->mimeData());
  if (path.isEmpty()) return;
  event->acceptProposedAction();
  stopPlayback();
  confirmUnsavedChanges([this, path](bool go) {
    if (go) showLog(path);
  });
}

void MainWindow::showLog(const QString& path) {
  loadLog(path, [this](bool loaded) {
    if (!loaded) return;
    clearSelection();
    layOutPane();
    view_.scrollTo(1);
    showView();
    if (doc().following()) {
      view_.scrollToEnd();
      showView();
    }
  });
}

void MainWindow::loadLog(const QString& path, Then then) {
  const QString full = QFileInfo(path).absoluteFilePath();
  // A name from the command line may hold bytes that are no UTF-8; they
  // come back as they were.
  openedWithPreview_ = false;
  forgetHits();
  auto loaded = [this, full, then = std::move(then)](LoadStatus status,
                                                     const std::string& whyNot) {
    const bool opened = showLoaded(full, status, whyNot);
    if (then) then(opened);
  };
  if (QFileInfo(full).size() >= longWorkBytes_) {
    loadLargeLog(encodeFileName(full), std::move(loaded));
    return;
  }
  std::string whyNot;
  const LoadStatus status = session_.change()->loadLog(encodeFileName(full), &whyNot);
  if (status == LoadStatus::kLoaded) fitToLoadedLog(view_.state(), doc());
  loaded(status, whyNot);
}

bool MainWindow::showLoaded(const QString& full, LoadStatus status,
                            const std::string& whyNot) {
  if (status != LoadStatus::kLoaded) {
    if (status == LoadStatus::kCancelled) {
      showStatusNote(QStringLiteral("Opening cancelled"));
      return false;
    }
    // The log shown before stays as it was.
    dialogs_->showError(this, QStringLiteral("Error"),
                        status == LoadStatus::kNoMemory
                            ? QStringLiteral("Not enough memory to open \"%1\"").arg(full)
                            : QStringLiteral("Cannot open \"%1\": %2")
                                  .arg(full, QString::fromLocal8Bit(whyNot)));
    return false;
  }
  lastSavedPath_.clear();
  readingMenus_->update();
  for (QAction* action : {saveAction, saveAsAction, copyAction, findAction,
                          findNextAction, findPreviousAction, findFightAction,
                          deleteAboveAction, deleteBelowAction, goToLineAction})
    action->setEnabled(true);
  // A time of day to go to needs the lines' times.
  goToTimeAction->setEnabled(doc().totalTimeMs() > 0);
  mudProgramsMenu->menuAction()->setEnabled(true);
  // A log without marks or sequences leaves these two as they were.
  if (doc().rmaBytes() > 0) removeMarksAction->setEnabled(true);
  if (doc().ansiBytes() > 0) removeColorsAction->setEnabled(true);
  updateCaption();
  recentFiles_->remember(doc().logFileName());
  followCommands_->logLoaded();
  return true;
}

namespace {

// What loading a log sets in its view, kept to be put back; where the view
// was goes back through the view model.
struct LoadedView {
  std::int32_t shownLines = 0;
  std::int32_t maxWidth = 0;
  std::array<std::int32_t, kBookmarkCount> bookmarks{};
  std::int32_t topLine = 1;
  std::int32_t leftColumn = 1;

  static LoadedView of(const ViewState& view) {
    return {view.shownLines, view.maxWidth, view.bookmarks, view.topLine,
            view.leftColumn};
  }
  void putInto(ViewState& view) const {
    view.shownLines = shownLines;
    view.maxWidth = maxWidth;
    view.bookmarks = bookmarks;
  }
};

}  // namespace

void MainWindow::loadLargeLog(const std::string& path,
                              std::function<void(LoadStatus, const std::string&)> then) {
  // Its first 256 KB (some thousands of lines) show at once, in place of the log shown
  // before, which comes back if the opening fails or is cancelled.
  constexpr std::size_t kPreviewBytes = std::size_t{256} << 10;
  const std::optional<CodePage> forced = doc().forcedCodePage();
  const std::optional<Dialect> forcedReading = doc().forcedDialect();
  LogDocument preview;
  preview.forceCodePage(forced);
  preview.forceDialect(forcedReading);
  ViewState previewView;
  previewView.rawMode = view_.state().rawMode;
  // What the worker fills, and the log shown before, outlive this call.
  struct Opening {
    LogDocument previous;
    LoadedView previousView;
    bool previewed = false;
    LogDocument loaded;
    LoadStatus status = LoadStatus::kCannotRead;
    std::string whyNot;
  };
  const auto opening = std::make_shared<Opening>();
  opening->previousView = LoadedView::of(view_.state());
  opening->previewed =
      preview.loadLog(path, nullptr, {nullptr, kPreviewBytes}) == LoadStatus::kLoaded;
  if (opening->previewed) {
    fitToLoadedLog(previewView, preview);
    {
      const LogSession::Change change = session_.change();
      opening->previous = std::move(*change);
      *change = std::move(preview);
    }
    LoadedView::of(previewView).putInto(view_.state());
    clearSelection();
    layOutPane();
    view_.scrollTo(1);
    view_.scrollColumnTo(1);
    showView();
  }
  opening->loaded.forceCodePage(forced);
  opening->loaded.forceDialect(forcedReading);
  const auto size = static_cast<std::int64_t>(QFileInfo(decodeFileName(path)).size());
  runWork(
      QStringLiteral("Opening"), size, true, Touch::kReads, LongWork::Unit::kPercent,
      [opening, path](WorkProgress& progress) {
        opening->status = opening->loaded.loadLog(path, &opening->whyNot, {&progress});
      },
      {},
      [this, opening, then = std::move(then)](bool completed) {
        LoadStatus status = opening->status;
        if (!completed || status != LoadStatus::kLoaded) {
          if (!completed) status = LoadStatus::kCancelled;
          if (opening->previewed) {
            *session_.change() = std::move(opening->previous);
            opening->previousView.putInto(view_.state());
            layOutPane();  // which may move the view: it goes back where it was
            view_.scrollTo(opening->previousView.topLine);
            view_.scrollColumnTo(opening->previousView.leftColumn);
            showView();
          }
          then(status, opening->whyNot);
          return;
        }
        // The view stays where the user took it in the first 256 KB.
        ViewState loadedView;
        loadedView.rawMode = view_.state().rawMode;
        fitToLoadedLog(loadedView, opening->loaded);
        *session_.change() = std::move(opening->loaded);
        view_.state().shownLines = loadedView.shownLines;
        view_.state().maxWidth = loadedView.maxWidth;
        view_.state().bookmarks = loadedView.bookmarks;
        openedWithPreview_ = opening->previewed;
        then(LoadStatus::kLoaded, opening->whyNot);
      });
}

}  // namespace kesh
