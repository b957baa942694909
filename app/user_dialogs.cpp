#include "app/user_dialogs.h"

#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QStringListModel>

namespace kesh {

namespace {

// Questions break their lines with CR LF; the box wants LF alone.
QString boxText(const QString& text) {
  QString shown = text;
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return shown;
}

}  // namespace

bool DesktopDialogs::askYesNo(QWidget* parent, const QString& text) {
  return QMessageBox::warning(parent, QStringLiteral("Warning"), boxText(text),
                              QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::Yes) == QMessageBox::Yes;
}

Answer DesktopDialogs::askYesNoCancel(QWidget* parent, const QString& text) {
  switch (QMessageBox::warning(parent, QStringLiteral("Warning"), boxText(text),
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

QString DesktopDialogs::chooseFileToOpen(QWidget* parent, const QString& folder) {
  // Any file: logs come with every extension, and many with none.
  QFileDialog dialog(parent);
  if (!folder.isEmpty()) dialog.setDirectory(folder);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setOption(QFileDialog::ReadOnly, false);
  dialog.setSizeGripEnabled(true);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front();
}

QString DesktopDialogs::chooseFileToSave(QWidget* parent, int& type,
                                         const QString& proposed) {
  static const QStringList kTypes = {QStringLiteral("Any file (*.*)"),
                                     QStringLiteral("HTML (*.htm)")};
  QFileDialog dialog(parent);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters(kTypes);
  dialog.selectNameFilter(kTypes.value(type - 1, kTypes.front()));
  dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
  dialog.setSizeGripEnabled(true);
  if (!proposed.isEmpty()) dialog.selectFile(proposed);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  type = static_cast<int>(kTypes.indexOf(dialog.selectedNameFilter())) + 1;
  if (type < 1) type = 1;
  return dialog.selectedFiles().front();
}

bool offeredFontFamily(const QString& family) {
  // A symbol font has no letters to show a log in, whatever its pitch.
  return QFontDatabase::isFixedPitch(family) && !QFontDatabase::isPrivateFamily(family) &&
         !QFontDatabase::writingSystems(family).contains(QFontDatabase::Symbol);
}

std::optional<QFont> DesktopDialogs::chooseFont(QWidget* parent, const QFont& initial) {
  QFontDialog dialog(parent);
  dialog.setOptions(QFontDialog::MonospacedFonts | QFontDialog::DontUseNativeDialog);
  // Opened on the family the console really uses (the one asked for may be
  // missing here); setting it also fills the lists under the options above.
  QFont shown = initial;
  const QFontInfo used(initial);
  shown.setFamily(used.family());
  shown.setStyleName(used.styleName());
  dialog.setCurrentFont(shown);
  // The dialog's own filter lets symbol fonts through: its family list keeps
  // only the families offered.
  for (QListView* list : dialog.findChildren<QListView*>()) {
    auto* model = qobject_cast<QStringListModel*>(list->model());
    if (model == nullptr || !model->stringList().contains(shown.family())) continue;
    QStringList families = model->stringList();
    families.removeIf([](const QString& family) { return !offeredFontFamily(family); });
    model->setStringList(families);
    dialog.setCurrentFont(shown);
    break;
  }
  // No effects to choose: colour, underline and strike-out are not kept; no
  // writing system either, whose choice would fill the list anew.
  for (QGroupBox* box : dialog.findChildren<QGroupBox*>()) box->hide();
  for (QComboBox* box : dialog.findChildren<QComboBox*>()) box->hide();
  for (QLabel* label : dialog.findChildren<QLabel*>())
    if (label->buddy() != nullptr && qobject_cast<QComboBox*>(label->buddy()) != nullptr)
      label->hide();
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.selectedFont();
}

void DesktopDialogs::showError(QWidget* parent, const QString& caption,
                               const QString& text) {
  QMessageBox::critical(parent, caption, text, QMessageBox::Ok);
}

int DesktopDialogs::showModal(QDialog* dialog) { return dialog->exec(); }

std::optional<QString> DesktopDialogs::askText(QWidget* parent, const QString& caption,
                                               const QString& label,
                                               const QString& initial) {
  bool ok = false;
  const QString text =
      QInputDialog::getText(parent, caption, label, QLineEdit::Normal, initial, &ok);
  if (!ok) return std::nullopt;
  return text;
}

}  // namespace kesh
