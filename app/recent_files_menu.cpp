/*
 * Keeps the recently opened logs in the settings and offers them in a submenu rebuilt each time it
 * opens. The list is read through files(), which drops paths that no longer exist; remember()
 * starts from that shortened list, so the missing ones also leave what it writes back.
 */
#include "app/recent_files_menu.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <algorithm>
#include <utility>

#include "app/command_line.h"
#include "settings/viewer_settings.h"

namespace kesh {

namespace {

bool exists(const std::string& path) { return QFileInfo::exists(decodeFileName(path)); }

}  // namespace

RecentFilesMenu::RecentFilesMenu(IniFile& settings, QMenu* file, Open open,
                                 QObject* parent)
    : QObject(parent), settings_(settings), open_(std::move(open)) {
  menu_ = file->addMenu(QStringLiteral("&Recent"));
  // Filled as it opens, so that a log deleted meanwhile is not offered.
  connect(menu_, &QMenu::aboutToShow, this, &RecentFilesMenu::fill);
  menu_->menuAction()->setEnabled(!files().empty());
}

std::vector<std::string> RecentFilesMenu::files() const {
  std::vector<std::string> files = RecentFilesSettings(settings_).files();
  std::erase_if(files, [](const std::string& path) { return !exists(path); });
  return files;
}

void RecentFilesMenu::remember(const std::string& path) {
  if (path.empty()) return;
  std::vector<std::string> kept = files();
  // Taken out before it goes in front, so a log opened again moves up instead of appearing twice:
  // a, b, c becomes c, a, b when c is opened. Paths are compared as they are spelt.
  kept.erase(std::remove(kept.begin(), kept.end(), path), kept.end());
  kept.insert(kept.begin(), path);
  try {
    RecentFilesSettings(settings_).setFiles(kept);
  } catch (const SettingsError&) {
    // The list is a convenience; the log is open all the same.
  }
  menu_->menuAction()->setEnabled(true);
}

void RecentFilesMenu::fill() {
  menu_->clear();
  const std::vector<std::string> kept = files();
  for (std::size_t n = 0; n < kept.size(); ++n) {
    const QString name = decodeFileName(kept[n]);
    // The name is put in last, so a %1 within it stays as it is. Its & is doubled to be shown
    // rather than mark a key: R&D.log in first place gives "&1 R&&D.log".
    QAction* item = menu_->addAction(
        QStringLiteral("&%1 %2").arg(n + 1).arg(QString(name).replace('&', "&&")));
    // The path is captured by value because kept is gone when the item is chosen.
    connect(item, &QAction::triggered, this, [this, path = kept[n]] { open_(path); });
  }
  if (kept.empty()) menu_->addAction(QStringLiteral("(none)"))->setEnabled(false);
}

}  // namespace kesh
