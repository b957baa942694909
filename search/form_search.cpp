#include "search/form_search.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <initializer_list>

#include "search/search_engine.h"
#include "view/cp1251.h"

namespace kesh {

namespace {

constexpr int kClientWidth = 295;
constexpr int kClientHeight = 111;

QPushButton* MakeButton(QWidget* parent, const QString& caption, int left) {
  auto* button = new QPushButton(caption, parent);
  // Enter belongs to the form's key handler, never to a focused button.
  button->setAutoDefault(false);
  button->setDefault(false);
  button->setGeometry(left, 80, 81, 25);
  return button;
}

}  // namespace

TFormSearch::TFormSearch(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Find"));
  // 8 points at 96 dpi, in pixels so that the fixed layout fits on any screen.
  QFont formFont(QStringLiteral("MS Sans Serif"));
  formFont.setStyleHint(QFont::SansSerif);
  formFont.setPixelSize(11);
  setFont(formFont);
  setFixedSize(kClientWidth, kClientHeight);

  Label1 = new QLabel(QStringLiteral("Search for:"), this);
  Label1->setGeometry(6, 8, 52, 13);

  // Created in tab order: the search box first, so it has the focus on show.
  CBEdit = new QComboBox(this);
  CBEdit->setEditable(true);
  // The list is the history, which only Start changes.
  CBEdit->setInsertPolicy(QComboBox::NoInsert);
  // No completion: the text searched for is the text typed, never a longer
  // history entry it happens to begin.
  CBEdit->setCompleter(nullptr);
  CBEdit->setGeometry(8, 30, 281, 21);

  ButtonStart = MakeButton(this, QStringLiteral("&Start"), 208);
  connect(ButtonStart, &QPushButton::clicked, this, &TFormSearch::ButtonStartClick);
  ButtonCancel = MakeButton(this, QStringLiteral("&Cancel"), 116);
  connect(ButtonCancel, &QPushButton::clicked, this, &TFormSearch::ButtonCancelClick);

  CBCaseSens = new QCheckBox(QStringLiteral("C&ase sensitive"), this);
  CBCaseSens->setGeometry(8, 56, 97, 17);
  CBRegular = new QCheckBox(QStringLiteral("&Regular expression"), this);
  CBRegular->setGeometry(120, 56, 113, 17);

  FitCaptions();

  setTabOrder(CBEdit, ButtonStart);
  setTabOrder(ButtonStart, ButtonCancel);
  setTabOrder(ButtonCancel, CBCaseSens);
  setTabOrder(CBCaseSens, CBRegular);

  // The form sees every key before the control that has the focus (the
  // combo box's own line edit included). The drop-down list is a window of
  // its own and keeps Enter and Esc for choosing and closing.
  for (QWidget* child : findChildren<QWidget*>())
    if (!child->isWindow()) child->installEventFilter(this);
}

void TFormSearch::FitCaptions() {
  // The places are fixed; the captions take the width their text needs in
  // the font at hand, which may be wider than the one the layout was made
  // for. A check box that grows pushes the one to its right along, and the
  // form widens to keep the last one whole.
  constexpr int kGap = 8;
  for (QWidget* caption : std::initializer_list<QWidget*>{Label1, CBCaseSens, CBRegular})
    caption->resize(std::max(caption->width(), caption->sizeHint().width()),
                    caption->height());
  CBRegular->move(std::max(CBRegular->x(), CBCaseSens->geometry().right() + kGap),
                  CBRegular->y());
  const int right = CBRegular->geometry().right() + kGap;
  if (right > width()) setFixedSize(right, height());
}

std::string TFormSearch::SearchText() const {
  return EncodeCp1251(CBEdit->currentText());
}

std::string TFormSearch::SearchText(CodePage page) const {
  return EncodeText(CBEdit->currentText(), page);
}

bool TFormSearch::CaseSensitive() const { return CBCaseSens->isChecked(); }

bool TFormSearch::RegularExpression() const { return CBRegular->isChecked(); }

void TFormSearch::SetSearchText(const QString& text) { CBEdit->setEditText(text); }

void TFormSearch::SetCaseSensitive(bool on) { CBCaseSens->setChecked(on); }

void TFormSearch::SetRegularExpression(bool on) { CBRegular->setChecked(on); }

void TFormSearch::FormShow() {
  // The search box has the focus, whichever control had it when the form
  // last closed (Start, clicked), and typing replaces the last search text.
  CBEdit->setFocus(Qt::OtherFocusReason);
  CBEdit->lineEdit()->selectAll();
}

bool TFormSearch::FormKeyDown(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      reject();
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      ButtonStartClick();
      return true;
    default:
      return false;
  }
}

void TFormSearch::ButtonStartClick() {
  // The list is rebuilt from the history; the box keeps the text as typed,
  // even when the history keeps an earlier spelling of it.
  const QString text = CBEdit->currentText();
  RememberSearch(history_, EncodeCp1251(text));
  CBEdit->clear();
  for (const std::string& entry : history_) CBEdit->addItem(DecodeCp1251(entry));
  CBEdit->setCurrentIndex(-1);
  CBEdit->setEditText(text);
  accept();
}

void TFormSearch::ButtonCancelClick() { reject(); }

bool TFormSearch::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && FormKeyDown(static_cast<QKeyEvent*>(event)))
    return true;
  return QDialog::eventFilter(watched, event);
}

void TFormSearch::keyPressEvent(QKeyEvent* event) {
  // Keys sent to the form itself, and keys a control passed up unused; the
  // latter were seen by FormKeyDown already and ignored then as now.
  if (!FormKeyDown(event)) QDialog::keyPressEvent(event);
}

void TFormSearch::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
  selectOnActivation_ = true;
}

void TFormSearch::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow() &&
      selectOnActivation_) {
    selectOnActivation_ = false;
    FormShow();
  }
}

}  // namespace kesh
