// File > Recent: the last logs opened, newest first, kept in the settings.
// A log that no longer exists is not offered; choosing one asks the window
// to open it.
#pragma once

#include <QObject>
#include <functional>
#include <string>
#include <vector>

class QMenu;

namespace kesh {

class IniFile;

class RecentFilesMenu : public QObject {
  Q_OBJECT

 public:
  // open: the window opens the log chosen (its path as the settings keep it).
  using Open = std::function<void(const std::string& path)>;

  // Adds the submenu to file.
  RecentFilesMenu(IniFile& settings, QMenu* file, Open open, QObject* parent = nullptr);

  // path becomes the newest.
  void remember(const std::string& path);
  // The logs kept that still exist, newest first.
  std::vector<std::string> files() const;

 private:
  void fill();

  IniFile& settings_;
  QMenu* menu_ = nullptr;
  Open open_;
};

}  // namespace kesh
