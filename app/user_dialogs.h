// Every question box and dialog the main window shows goes through this
// interface, so tests can answer them without a modal loop.
#pragma once

#include <QFont>
#include <QString>
#include <optional>

class QDialog;
class QWidget;

namespace kesh {

// The answer to a question that can also be called off.
enum class Answer { kYes, kNo, kCancel };

// The file types the save dialog offers, in its order: "Any file (*.*)",
// "HTML (*.htm)" and "HTML page in colours (*.htm)".
enum class SaveFileType { kAnyFile, kHtml, kColourPage };

class UserDialogs {
 public:
  virtual ~UserDialogs() = default;

  // A question with Yes and No (Yes the default), a warning icon and the
  // caption "Warning". True for Yes.
  virtual bool askYesNo(QWidget* parent, const QString& text) = 0;

  // The same with a Cancel button too (Yes the default; Esc and the close
  // box cancel).
  virtual Answer askYesNoCancel(QWidget* parent, const QString& text) = 0;

  // The file-open dialog: any file, no filter. Empty when cancelled.
  // It starts in folder (when not empty).
  virtual QString chooseFileToOpen(QWidget* parent, const QString& folder) = 0;

  // The save dialog, with the file types of SaveFileType; it asks before
  // replacing an existing file. type is the type preselected and, on
  // return, the one chosen. Empty when cancelled.
  // It proposes the file proposed (when not empty), in its folder.
  virtual QString chooseFileToSave(QWidget* parent, SaveFileType& type,
                                   const QString& proposed) = 0;

  // The font dialog: fixed-pitch fonts only, opened on initial. Empty when
  // cancelled.
  virtual std::optional<QFont> chooseFont(QWidget* parent, const QFont& initial) = 0;

  // A line of text to type, under label, starting as initial. Empty when
  // cancelled.
  virtual std::optional<QString> askText(QWidget* parent, const QString& caption,
                                         const QString& label,
                                         const QString& initial) = 0;

  // An error box with the caption and text and an OK button.
  virtual void showError(QWidget* parent, const QString& caption,
                         const QString& text) = 0;

  // Shows a dialog modally and returns its result (QDialog::Accepted or
  // Rejected) when it has closed.
  virtual int showModal(QDialog* dialog) = 0;
};

// Whether the font dialog offers a family: fixed pitch, and not a symbol
// font.
bool offeredFontFamily(const QString& family);

// The real dialogs of the desktop.
class DesktopDialogs : public UserDialogs {
 public:
  bool askYesNo(QWidget* parent, const QString& text) override;
  Answer askYesNoCancel(QWidget* parent, const QString& text) override;
  QString chooseFileToOpen(QWidget* parent, const QString& folder) override;
  QString chooseFileToSave(QWidget* parent, SaveFileType& type,
                           const QString& proposed) override;
  std::optional<QFont> chooseFont(QWidget* parent, const QFont& initial) override;
  std::optional<QString> askText(QWidget* parent, const QString& caption,
                                 const QString& label, const QString& initial) override;
  void showError(QWidget* parent, const QString& caption, const QString& text) override;
  int showModal(QDialog* dialog) override;
};

}  // namespace kesh
