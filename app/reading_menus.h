// View > Encoding: the code page the log is read in, and View > Colour
// codes: how its codes are read. The menus show the reading of the
// session's log, checked anew whenever it changes; choosing an entry is
// the window's to carry out (it stops the replay and reads the log anew).
#pragma once

#include <QObject>
#include <array>
#include <functional>
#include <optional>

#include "document/log_document.h"

class QAction;
class QMenu;

namespace kesh {

class LogSession;

class ReadingMenus : public QObject {
  Q_OBJECT

 public:
  // What an entry chosen asks of the window; none: Auto.
  struct Choices {
    std::function<void(std::optional<CodePage>)> chooseEncoding;
    std::function<void(std::optional<Dialect>)> chooseDialect;
  };

  // Adds both menus to view and lives as long as parent does.
  ReadingMenus(QMenu* view, LogSession& session, Choices choices, QObject* parent);

  // Auto, then each code page; the one in use is checked.
  QAction* autoEncodingAction() const { return autoEncoding_; }
  const std::array<QAction*, kAllCodePages.size()>& encodingActions() const {
    return encodings_;
  }
  // Auto, then each reading of the codes; the one in use is checked.
  QAction* autoDialectAction() const { return autoDialect_; }
  const std::array<QAction*, kAllDialects.size()>& dialectActions() const {
    return dialects_;
  }

  // Checks what the log is read in now. The session's own news of a new
  // code page or reading does this; a forced reading that changes nothing
  // else is told here.
  void update();

 private:
  void createEncodingMenu(QMenu* view);
  void createDialectMenu(QMenu* view);

  LogSession& session_;
  Choices choices_;
  QAction* autoEncoding_ = nullptr;
  std::array<QAction*, kAllCodePages.size()> encodings_{};
  QAction* autoDialect_ = nullptr;
  std::array<QAction*, kAllDialects.size()> dialects_{};
};

}  // namespace kesh
