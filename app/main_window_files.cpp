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
#include "app/main_window.h"

namespace kesh {

namespace {

constexpr const char* kRecentSection = "Recent files";
constexpr std::size_t kRecentCount = 8;

std::string recentKey(std::size_t n) { return "File" + std::to_string(n + 1); }

bool exists(const std::string& path) { return QFileInfo::exists(decodeFileName(path)); }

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
  recentMenu_ = file->addMenu(QStringLiteral("&Recent"));
  // Filled as it opens, so that a log deleted meanwhile is not offered.
  connect(recentMenu_, &QMenu::aboutToShow, this, &MainWindow::fillRecentMenu);
  recentMenu_->menuAction()->setEnabled(!recentFiles().empty());
  setAcceptDrops(true);
}

std::vector<std::string> MainWindow::recentFiles() {
  std::vector<std::string> files;
  for (std::size_t n = 0; n < kRecentCount; ++n) {
    const std::string path = settings_.readString(kRecentSection, recentKey(n), "");
    if (!path.empty() && exists(path) &&
        std::find(files.begin(), files.end(), path) == files.end())
      files.push_back(path);
  }
  return files;
}

void MainWindow::rememberRecent(const std::string& path) {
  if (path.empty()) return;
  std::vector<std::string> files = recentFiles();
  files.erase(std::remove(files.begin(), files.end(), path), files.end());
  files.insert(files.begin(), path);
  files.resize(std::min(files.size(), kRecentCount));
  try {
    for (std::size_t n = 0; n < kRecentCount; ++n)
      settings_.writeString(kRecentSection, recentKey(n),
                            n < files.size() ? files[n] : "");
  } catch (const SettingsError&) {
    // The list is a convenience; the log is open all the same.
  }
  recentMenu_->menuAction()->setEnabled(true);
}

void MainWindow::fillRecentMenu() {
  recentMenu_->clear();
  const std::vector<std::string> files = recentFiles();
  for (std::size_t n = 0; n < files.size(); ++n) {
    const QString name = decodeFileName(files[n]);
    QAction* item = recentMenu_->addAction(
        QStringLiteral("&%1 %2").arg(n + 1).arg(QString(name).replace('&', "&&")));
    connect(item, &QAction::triggered, this,
            [this, path = files[n]] { openRecent(path); });
  }
  if (files.empty()) recentMenu_->addAction(QStringLiteral("(none)"))->setEnabled(false);
}

void MainWindow::openRecent(const std::string& path) {
  stopPlayback();
  if (!confirmUnsavedChanges()) return;
  showLog(decodeFileName(path));
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (!droppedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  const QString path = droppedFile(event->mimeData());
  if (path.isEmpty()) return;
  event->acceptProposedAction();
  stopPlayback();
  if (!confirmUnsavedChanges()) return;
  showLog(path);
}

}  // namespace kesh
