// Every question box and dialog the main window shows goes through this
// interface, so tests can answer them without a modal loop.
#pragma once

#include <QString>

class QDialog;
class QWidget;

namespace kesh {

class UserDialogs {
 public:
  virtual ~UserDialogs() = default;

  // A question with Yes and No (Yes the default), a warning icon and the
  // caption "Warning". True for Yes.
  virtual bool AskYesNo(QWidget* parent, const QString& text) = 0;

  // The file-open dialog: any file, no filter. Empty when cancelled.
  virtual QString ChooseFileToOpen(QWidget* parent) = 0;

  // An error box with the caption and text and an OK button.
  virtual void ShowError(QWidget* parent, const QString& caption,
                         const QString& text) = 0;

  // Shows a dialog modally and returns its result (QDialog::Accepted or
  // Rejected) when it has closed.
  virtual int ShowModal(QDialog* dialog) = 0;
};

// The real dialogs of the desktop.
class DesktopDialogs : public UserDialogs {
 public:
  bool AskYesNo(QWidget* parent, const QString& text) override;
  QString ChooseFileToOpen(QWidget* parent) override;
  void ShowError(QWidget* parent, const QString& caption, const QString& text) override;
  int ShowModal(QDialog* dialog) override;
};

}  // namespace kesh
