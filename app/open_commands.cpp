#include "app/open_commands.h"

#include <QFileInfo>
#include <array>
#include <memory>
#include <optional>
#include <utility>

#include "app/command_line.h"
#include "app/log_session.h"
#include "app/user_dialogs.h"
#include "app/view_model.h"
#include "view/view_state.h"

namespace kesh {

OpenCommands::OpenCommands(QWidget* window, UserDialogs& dialogs, LogSession& session,
                           Actions actions)
    : window_(window),
      dialogs_(dialogs),
      session_(session),
      view_(session.view()),
      actions_(std::move(actions)) {}

const LogDocument& OpenCommands::doc() const { return session_.document(); }

void OpenCommands::showLog(const QString& path, Then then) {
  loadLog(path, [this, then = std::move(then)](bool loaded) {
    if (!loaded) {
      if (then) then(false);
      return;
    }
    actions_.clearSelection();
    actions_.layOutPane();
    // A log shown from its start while the rest was read stays where the
    // user took it meanwhile.
    if (!openedWithPreview_) view_.scrollTo(1);
    actions_.showView();
    if (doc().following()) {
      view_.scrollToEnd();
      actions_.showView();
    }
    if (then) then(true);
  });
}

void OpenCommands::loadLog(const QString& path, Then then) {
  const QString full = QFileInfo(path).absoluteFilePath();
  // A name from the command line may hold bytes that are no UTF-8; they
  // come back as they were.
  openedWithPreview_ = false;
  actions_.forgetHits();
  auto loaded = [this, full, then = std::move(then)](LoadStatus status,
                                                     const std::string& whyNot) {
    const bool opened = showLoaded(full, status, whyNot);
    if (then) then(opened);
  };
  if (QFileInfo(full).size() >= actions_.longWorkBytes()) {
    loadLargeLog(encodeFileName(full), std::move(loaded));
    return;
  }
  std::string whyNot;
  const LoadStatus status = session_.change()->loadLog(encodeFileName(full), &whyNot);
  if (status == LoadStatus::kLoaded) fitToLoadedLog(view_.state(), doc());
  loaded(status, whyNot);
}

bool OpenCommands::showLoaded(const QString& full, LoadStatus status,
                              const std::string& whyNot) {
  if (status != LoadStatus::kLoaded) {
    if (status == LoadStatus::kCancelled) {
      actions_.note(QStringLiteral("Opening cancelled"));
      return false;
    }
    // The log shown before stays as it was.
    dialogs_.showError(window_, QStringLiteral("Error"),
                       status == LoadStatus::kNoMemory
                           ? QStringLiteral("Not enough memory to open \"%1\"").arg(full)
                           : QStringLiteral("Cannot open \"%1\": %2")
                                 .arg(full, QString::fromLocal8Bit(whyNot)));
    return false;
  }
  actions_.loaded();
  actions_.updateCaption();
  actions_.remember(doc().logFileName());
  actions_.followLoaded();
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

void OpenCommands::loadLargeLog(
    const std::string& path, std::function<void(LoadStatus, const std::string&)> then) {
  // Its first 256 KB (some thousands of lines) show at once, in place of the log shown
  // before, which comes back if the opening fails or is cancelled.
  constexpr std::size_t kPreviewBytes = std::size_t{256} << 10;
  const std::optional<CodePage> forced = doc().forcedCodePage();
  const std::optional<Dialect> forcedReading = doc().forcedDialect();
  LogDocument preview;
  preview.forceCodePage(forced);
  preview.forceDialect(forcedReading);
  preview.setTiming(doc().timing());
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
    actions_.clearSelection();
    actions_.layOutPane();
    if (!openedWithPreview_) view_.scrollTo(1);
    view_.scrollColumnTo(1);
    actions_.showView();
  }
  opening->loaded.forceCodePage(forced);
  opening->loaded.forceDialect(forcedReading);
  opening->loaded.setTiming(doc().timing());
  const auto size = static_cast<std::int64_t>(QFileInfo(decodeFileName(path)).size());
  actions_.runWork(
      QStringLiteral("Opening"), size, true, LongWork::Unit::kPercent,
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
            actions_.layOutPane();  // which may move the view: it goes back where it was
            view_.scrollTo(opening->previousView.topLine);
            view_.scrollColumnTo(opening->previousView.leftColumn);
            actions_.showView();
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
