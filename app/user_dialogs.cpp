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
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "view/console_painter.h"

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

QString DesktopDialogs::chooseFileToSave(QWidget* parent, SaveFileType& type,
                                         const QString& proposed) {
  // In the order of SaveFileType.
  static const QStringList kTypes = {QStringLiteral("Any file (*.*)"),
                                     QStringLiteral("HTML (*.htm)"),
                                     QStringLiteral("HTML page in colours (*.htm)")};
  QFileDialog dialog(parent);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters(kTypes);
  dialog.selectNameFilter(kTypes.value(static_cast<qsizetype>(type), kTypes.front()));
  dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
  dialog.setSizeGripEnabled(true);
  if (!proposed.isEmpty()) dialog.selectFile(proposed);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  const qsizetype chosen = kTypes.indexOf(dialog.selectedNameFilter());
  type = chosen < 0 ? SaveFileType::kAnyFile : static_cast<SaveFileType>(chosen);
  return dialog.selectedFiles().front();
}

bool offeredFontFamily(const QString& family) {
  // A symbol font has no letters to show a log in, whatever its pitch.
  return QFontDatabase::isFixedPitch(family) && !QFontDatabase::isPrivateFamily(family) &&
         !QFontDatabase::writingSystems(family).contains(QFontDatabase::Symbol);
}

namespace {

// A style as weight and slant, so that it can be looked for in another
// family, whose names for it differ ("Book", "Regular", "Roman").
struct FontStyle {
  int weight = QFont::Normal;
  bool italic = false;
};

// Oblique counts as slanted too (QFontDatabase::italic says no to it).
FontStyle styleOf(const QString& family, const QString& style) {
  return {QFontDatabase::weight(family, style),
          QFontDatabase::font(family, style, 10).style() != QFont::StyleNormal};
}

// The style of family nearest to wanted: the same slant first, then the
// nearest weight; the first such style in the family's list on a tie.
QString nearestStyle(const QString& family, FontStyle wanted) {
  QString best;
  int bestDistance = 0;
  for (const QString& style : QFontDatabase::styles(family)) {
    const FontStyle found = styleOf(family, style);
    const int distance = (found.italic != wanted.italic ? 10000 : 0) +
                         std::abs(found.weight - wanted.weight);
    if (best.isEmpty() || distance < bestDistance) {
      best = style;
      bestDistance = distance;
    }
  }
  return best;
}

QString currentText(const QListView* list) {
  return list->currentIndex().data().toString();
}

// The dialog, left to itself, falls back to the first style of a family
// that lacks the style's name, often Oblique or Italic. The style stays the
// one the user last picked (at first the console font's, regular) as near
// as the new family has it.
void keepStyleAcrossFamilies(QFontDialog& dialog, QListView* families, QListView* styles,
                             FontStyle initial) {
  struct State {
    QString family;
    FontStyle wanted;
    bool choosing = false;
  };
  auto state = std::make_shared<State>(State{currentText(families), initial, false});
  QObject::connect(&dialog, &QFontDialog::currentFontChanged, &dialog, [=](const QFont&) {
    if (state->choosing) return;
    const QString family = currentText(families);
    const QString style = currentText(styles);
    if (family.isEmpty() || style.isEmpty()) return;
    if (family == state->family) {  // a style or a size picked by the user
      state->wanted = styleOf(family, style);
      return;
    }
    state->family = family;
    const QString nearest = nearestStyle(family, state->wanted);
    if (nearest == style) return;
    const QModelIndexList rows = styles->model()->match(
        styles->model()->index(0, 0), Qt::DisplayRole, nearest, 1, Qt::MatchExactly);
    if (rows.isEmpty()) return;
    state->choosing = true;
    styles->setCurrentIndex(rows.front());
    state->choosing = false;
  });
}

}  // namespace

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
  QListView* familyList = nullptr;
  QListView* styleList = nullptr;
  const QStringList shownStyles = QFontDatabase::styles(shown.family());
  for (QListView* list : dialog.findChildren<QListView*>()) {
    auto* model = qobject_cast<QStringListModel*>(list->model());
    if (model == nullptr) continue;
    if (familyList == nullptr && model->stringList().contains(shown.family())) {
      familyList = list;
      QStringList families = model->stringList();
      families.removeIf([](const QString& family) { return !offeredFontFamily(family); });
      model->setStringList(families);
      dialog.setCurrentFont(shown);
    } else if (styleList == nullptr && !shownStyles.isEmpty() &&
               model->stringList() == shownStyles) {
      styleList = list;
    }
  }
  if (familyList != nullptr && styleList != nullptr)
    keepStyleAcrossFamilies(dialog, familyList, styleList,
                            styleOf(shown.family(), used.styleName()));
  // No effects to choose: colour, underline and strike-out are not kept; no
  // writing system either, whose choice would fill the list anew.
  for (QGroupBox* box : dialog.findChildren<QGroupBox*>()) box->hide();
  for (QComboBox* box : dialog.findChildren<QComboBox*>()) box->hide();
  for (QLabel* label : dialog.findChildren<QLabel*>())
    if (label->buddy() != nullptr && qobject_cast<QComboBox*>(label->buddy()) != nullptr)
      label->hide();
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // A console font like the one read at start-up, in the family, size and
  // style chosen.
  const QFont selected = dialog.selectedFont();
  QFont chosen = consoleFont(selected.family(), std::max(1, selected.pointSize()));
  if (selected.pointSizeF() > 0) chosen.setPointSizeF(selected.pointSizeF());
  chosen.setWeight(selected.weight());
  chosen.setStyle(selected.style());
  return chosen;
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
