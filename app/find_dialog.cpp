#include "app/find_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcutEvent>
#include <algorithm>
#include <initializer_list>

#include "search/search_engine.h"
#include "view/text_codec.h"

namespace kesh {

namespace {

constexpr int kClientWidth = 295;
constexpr int kClientHeight = 111;
// The height the folder row adds.
constexpr int kFolderRowHeight = 30;

QPushButton* makeButton(QWidget* parent, const QString& caption, int left) {
  auto* button = new QPushButton(caption, parent);
  // Enter belongs to the dialog's key handler, never to a focused button.
  button->setAutoDefault(false);
  button->setDefault(false);
  button->setGeometry(left, 80, 81, 25);
  return button;
}

}  // namespace

FindDialog::FindDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Find"));
  // 8 points at 96 dpi, in pixels so that the fixed layout fits on any screen.
  QFont formFont(QStringLiteral("MS Sans Serif"));
  formFont.setStyleHint(QFont::SansSerif);
  formFont.setPixelSize(11);
  setFont(formFont);
  setFixedSize(kClientWidth, kClientHeight);

  textLabel = new QLabel(QStringLiteral("Search for:"), this);
  textLabel->setGeometry(6, 8, 52, 13);

  // Created in tab order: the search box first, so it has the focus on show.
  textBox = new QComboBox(this);
  textBox->setEditable(true);
  // The list is the history, which only Start changes.
  textBox->setInsertPolicy(QComboBox::NoInsert);
  // No completion: the text searched for is the text typed, never a longer
  // history entry it happens to begin.
  textBox->setCompleter(nullptr);
  textBox->setGeometry(8, 30, 281, 21);

  startButton = makeButton(this, QStringLiteral("&Start"), 208);
  connect(startButton, &QPushButton::clicked, this, &FindDialog::startSearch);
  findAllButton = makeButton(this, QStringLiteral("Find a&ll"), 24);
  connect(findAllButton, &QPushButton::clicked, this, &FindDialog::startFindAll);
  cancelButton = makeButton(this, QStringLiteral("&Cancel"), 116);
  connect(cancelButton, &QPushButton::clicked, this, &FindDialog::cancel);

  caseSensitiveBox = new QCheckBox(QStringLiteral("C&ase sensitive"), this);
  caseSensitiveBox->setGeometry(8, 56, 97, 17);
  regularExpressionBox = new QCheckBox(QStringLiteral("&Regular expression"), this);
  regularExpressionBox->setGeometry(120, 56, 113, 17);

  folderLabel = new QLabel(QStringLiteral("&Folder:"), this);
  folderLabel->setGeometry(6, 12, 40, 13);
  folderEdit = new QLineEdit(this);
  folderEdit->setGeometry(48, 8, 160, 21);
  folderLabel->setBuddy(folderEdit);
  browseButton = new QPushButton(QStringLiteral("&Browse..."), this);
  browseButton->setAutoDefault(false);
  browseButton->setGeometry(214, 6, 75, 25);
  connect(browseButton, &QPushButton::clicked, this, &FindDialog::browseFolder);
  // The caption takes the width its text needs; the line edit the rest.
  folderLabel->resize(std::max(folderLabel->width(), folderLabel->sizeHint().width()),
                      folderLabel->height());
  const int editLeft = folderLabel->geometry().right() + 4;
  folderEdit->setGeometry(editLeft, 8, browseButton->x() - 6 - editLeft, 21);
  for (QWidget* part :
       std::initializer_list<QWidget*>{folderLabel, folderEdit, browseButton})
    part->hide();

  fitCaptions();

  setTabOrder(folderEdit, browseButton);
  setTabOrder(browseButton, textBox);
  setTabOrder(textBox, startButton);
  setTabOrder(startButton, findAllButton);
  setTabOrder(findAllButton, cancelButton);
  setTabOrder(cancelButton, caseSensitiveBox);
  setTabOrder(caseSensitiveBox, regularExpressionBox);

  // The dialog sees every key before the control that has the focus (the
  // combo box's own line edit included). The drop-down list is a window of
  // its own and keeps Enter and Esc for choosing and closing.
  for (QWidget* child : findChildren<QWidget*>())
    if (!child->isWindow()) child->installEventFilter(this);
}

void FindDialog::fitCaptions() {
  // The places are fixed; the captions take the width their text needs in
  // the font at hand, which may be wider than the one the layout was made
  // for. A check box that grows pushes the one to its right along, and the
  // dialog widens to keep the last one whole.
  constexpr int kGap = 8;
  for (QWidget* caption :
       std::initializer_list<QWidget*>{textLabel, caseSensitiveBox, regularExpressionBox})
    caption->resize(std::max(caption->width(), caption->sizeHint().width()),
                    caption->height());
  regularExpressionBox->move(
      std::max(regularExpressionBox->x(), caseSensitiveBox->geometry().right() + kGap),
      regularExpressionBox->y());
  const int right = regularExpressionBox->geometry().right() + kGap;
  if (right > width()) setFixedSize(right, height());
}

std::string FindDialog::searchText() const {
  return encodeCp1251(textBox->currentText());
}

std::string FindDialog::searchText(CodePage page) const {
  return encodeText(textBox->currentText(), page);
}

bool FindDialog::caseSensitive() const { return caseSensitiveBox->isChecked(); }

bool FindDialog::regularExpression() const { return regularExpressionBox->isChecked(); }

void FindDialog::setSearchText(const QString& text) { textBox->setEditText(text); }

void FindDialog::setCaseSensitive(bool on) { caseSensitiveBox->setChecked(on); }

void FindDialog::setRegularExpression(bool on) { regularExpressionBox->setChecked(on); }

void FindDialog::setFolderMode(bool on) {
  if (on == folderMode_) return;
  folderMode_ = on;
  setWindowTitle(on ? QStringLiteral("Find in folder") : QStringLiteral("Find"));
  // The folder row goes above the rest, which moves down to make room.
  const int shift = on ? kFolderRowHeight : -kFolderRowHeight;
  for (QWidget* part : std::initializer_list<QWidget*>{
           textLabel, textBox, startButton, findAllButton, cancelButton, caseSensitiveBox,
           regularExpressionBox})
    part->move(part->x(), part->y() + shift);
  for (QWidget* part :
       std::initializer_list<QWidget*>{folderLabel, folderEdit, browseButton})
    part->setVisible(on);
  findAllButton->setVisible(!on);
  setFixedSize(width(), height() + shift);
}

QString FindDialog::folder() const { return folderEdit->text(); }

void FindDialog::setFolder(const QString& folder) { folderEdit->setText(folder); }

void FindDialog::browseFolder() {
  const QString chosen = QFileDialog::getExistingDirectory(
      this, QStringLiteral("Folder to search"), folderEdit->text());
  if (!chosen.isEmpty()) folderEdit->setText(chosen);
}

void FindDialog::prepareToShow() {
  // The search box has the focus, whichever control had it when the dialog
  // last closed (Start, clicked), and typing replaces the last search text.
  textBox->setFocus(Qt::OtherFocusReason);
  textBox->lineEdit()->selectAll();
}

bool FindDialog::handleKey(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      reject();
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      startSearch();
      return true;
    default:
      return false;
  }
}

void FindDialog::setHistory(std::vector<std::string> history) {
  history.resize(std::min(history.size(), kSearchHistoryMax));
  history_ = std::move(history);
  const QString text = textBox->currentText();
  textBox->clear();
  for (const std::string& entry : history_) textBox->addItem(decodeCp1251(entry));
  textBox->setCurrentIndex(-1);
  textBox->setEditText(text);
}

void FindDialog::startFindAll() {
  startSearch();
  findAll_ = true;
}

void FindDialog::startSearch() {
  findAll_ = false;
  // The list is rebuilt from the history; the box keeps the text as typed,
  // even when the history keeps an earlier spelling of it.
  const QString text = textBox->currentText();
  rememberSearch(history_, encodeCp1251(text));
  textBox->clear();
  for (const std::string& entry : history_) textBox->addItem(decodeCp1251(entry));
  textBox->setCurrentIndex(-1);
  textBox->setEditText(text);
  accept();
}

void FindDialog::cancel() { reject(); }

bool FindDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && handleKey(static_cast<QKeyEvent*>(event)))
    return true;
  if (event->type() == QEvent::Shortcut && pressByShortcut(watched, event)) return true;
  return QDialog::eventFilter(watched, event);
}

bool FindDialog::pressByShortcut(QObject* watched, QEvent* event) {
  // A button's Alt key would press it for a tenth of a second and click it
  // only then, so an Enter typed in between searched with the box still as
  // it was. The click happens at once instead, the focus going to the
  // button as it would.
  auto* button = qobject_cast<QAbstractButton*>(watched);
  if (button == nullptr || static_cast<QShortcutEvent*>(event)->isAmbiguous())
    return false;
  if (!button->isEnabled()) return true;
  if (button->focusPolicy() & Qt::TabFocus) button->setFocus(Qt::ShortcutFocusReason);
  button->click();
  return true;
}

void FindDialog::keyPressEvent(QKeyEvent* event) {
  // Keys sent to the dialog itself, and keys a control passed up unused; the
  // latter were seen by handleKey already and ignored then as now.
  if (!handleKey(event)) QDialog::keyPressEvent(event);
}

void FindDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  prepareToShow();
  selectOnActivation_ = true;
}

void FindDialog::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow() &&
      selectOnActivation_) {
    selectOnActivation_ = false;
    prepareToShow();
  }
}

}  // namespace kesh
