#include "app/user_dialogs.h"

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

namespace kesh {

bool DesktopDialogs::AskYesNo(QWidget* parent, const QString& text) {
  return QMessageBox::warning(parent, QStringLiteral("Warning"), text,
                              QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::Yes) == QMessageBox::Yes;
}

QString DesktopDialogs::ChooseFileToOpen(QWidget* parent) {
  // Any file: logs come with every extension, and many with none.
  QFileDialog dialog(parent);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setOption(QFileDialog::ReadOnly, false);
  dialog.setSizeGripEnabled(true);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front();
}

void DesktopDialogs::ShowError(QWidget* parent, const QString& caption,
                               const QString& text) {
  QMessageBox::critical(parent, caption, text, QMessageBox::Ok);
}

int DesktopDialogs::ShowModal(QDialog* dialog) { return dialog->exec(); }

}  // namespace kesh
