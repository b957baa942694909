// The main window and the logs the user reaches without the Open dialog:
// File > Recent, and a file dropped on the window.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QUrl>
#include <algorithm>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/form_main.h"

namespace kesh {

namespace {

constexpr const char* kRecentSection = "Recent files";
constexpr std::size_t kRecentCount = 8;

std::string RecentKey(std::size_t n) { return "File" + std::to_string(n + 1); }

bool Exists(const std::string& path) { return QFileInfo::exists(DecodeFileName(path)); }

// The first local file among what is being dragged, or empty.
QString DroppedFile(const QMimeData* data) {
  if (data == nullptr) return {};
  for (const QUrl& url : data->urls())
    if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile())
      return url.toLocalFile();
  return {};
}

}  // namespace

void TFormMain::CreateRecentMenu(QMenu* file) {
  recentMenu_ = file->addMenu(QStringLiteral("&Recent"));
  // Filled as it opens, so that a log deleted meanwhile is not offered.
  connect(recentMenu_, &QMenu::aboutToShow, this, &TFormMain::FillRecentMenu);
  recentMenu_->menuAction()->setEnabled(!RecentFiles().empty());
  setAcceptDrops(true);
}

std::vector<std::string> TFormMain::RecentFiles() {
  std::vector<std::string> files;
  for (std::size_t n = 0; n < kRecentCount; ++n) {
    const std::string path = settings_.ReadString(kRecentSection, RecentKey(n), "");
    if (!path.empty() && Exists(path) &&
        std::find(files.begin(), files.end(), path) == files.end())
      files.push_back(path);
  }
  return files;
}

void TFormMain::RememberRecent(const std::string& path) {
  if (path.empty()) return;
  std::vector<std::string> files = RecentFiles();
  files.erase(std::remove(files.begin(), files.end(), path), files.end());
  files.insert(files.begin(), path);
  files.resize(std::min(files.size(), kRecentCount));
  try {
    for (std::size_t n = 0; n < kRecentCount; ++n)
      settings_.WriteString(kRecentSection, RecentKey(n),
                            n < files.size() ? files[n] : "");
  } catch (const SettingsError&) {
    // The list is a convenience; the log is open all the same.
  }
  recentMenu_->menuAction()->setEnabled(true);
}

void TFormMain::FillRecentMenu() {
  recentMenu_->clear();
  const std::vector<std::string> files = RecentFiles();
  for (std::size_t n = 0; n < files.size(); ++n) {
    const QString name = DecodeFileName(files[n]);
    QAction* item = recentMenu_->addAction(
        QStringLiteral("&%1 %2").arg(n + 1).arg(QString(name).replace('&', "&&")));
    connect(item, &QAction::triggered, this,
            [this, path = files[n]] { OpenRecent(path); });
  }
  if (files.empty()) recentMenu_->addAction(QStringLiteral("(none)"))->setEnabled(false);
}

void TFormMain::OpenRecent(const std::string& path) {
  StopPlayback();
  if (!ConfirmUnsavedChanges()) return;
  ShowLog(DecodeFileName(path));
}

void TFormMain::dragEnterEvent(QDragEnterEvent* event) {
  if (!DroppedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TFormMain::dropEvent(QDropEvent* event) {
  const QString path = DroppedFile(event->mimeData());
  if (path.isEmpty()) return;
  event->acceptProposedAction();
  StopPlayback();
  if (!ConfirmUnsavedChanges()) return;
  ShowLog(path);
}

}  // namespace kesh
