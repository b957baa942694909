#include "app/user_dialogs.h"

#include <QDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QGroupBox>
#include <QMessageBox>

namespace kesh {

namespace {

// Questions break their lines with CR LF; the box wants LF alone.
QString BoxText(const QString& text) {
  QString shown = text;
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return shown;
}

}  // namespace

bool DesktopDialogs::AskYesNo(QWidget* parent, const QString& text) {
  return QMessageBox::warning(parent, QStringLiteral("Warning"), BoxText(text),
                              QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::Yes) == QMessageBox::Yes;
}

Answer DesktopDialogs::AskYesNoCancel(QWidget* parent, const QString& text) {
  switch (QMessageBox::warning(parent, QStringLiteral("Warning"), BoxText(text),
                               QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                               QMessageBox::Yes)) {
    case QMessageBox::Yes:
      return Answer::kYes;
    case QMessageBox::No:
      return Answer::kNo;
    default:
      return Answer::kCancel;
  }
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

QString DesktopDialogs::ChooseFileToSave(QWidget* parent, int& type) {
  static const QStringList kTypes = {QStringLiteral("Any file (*.*)"),
                                     QStringLiteral("HTML (*.htm)")};
  QFileDialog dialog(parent);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters(kTypes);
  dialog.selectNameFilter(kTypes.value(type - 1, kTypes.front()));
  dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
  dialog.setSizeGripEnabled(true);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  type = static_cast<int>(kTypes.indexOf(dialog.selectedNameFilter())) + 1;
  if (type < 1) type = 1;
  return dialog.selectedFiles().front();
}

std::optional<QFont> DesktopDialogs::ChooseFont(QWidget* parent, const QFont& initial) {
  QFontDialog dialog(initial, parent);
  dialog.setOptions(QFontDialog::MonospacedFonts | QFontDialog::DontUseNativeDialog);
  // No effects to choose: colour, underline and strike-out are not kept.
  for (QGroupBox* box : dialog.findChildren<QGroupBox*>()) box->hide();
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.selectedFont();
}

void DesktopDialogs::ShowError(QWidget* parent, const QString& caption,
                               const QString& text) {
  QMessageBox::critical(parent, caption, text, QMessageBox::Ok);
}

int DesktopDialogs::ShowModal(QDialog* dialog) { return dialog->exec(); }

}  // namespace kesh
