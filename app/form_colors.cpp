/*
 * Shows the sixteen palette entries as clickable swatches and lets the user edit them as a set.
 * Each swatch holds its own working copy of an entry, reloaded from the palette whenever the
 * dialog is shown, so edits touch nothing shared until OK. A click travels from the swatch through
 * its signal to the dialog, which runs the colour chooser and stores the result back in that
 * swatch. OK then copies the swatches in Tag order into the palette and the settings file.
 */
#include "app/form_colors.h"

#include <QColorDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

#include "settings/ini_file.h"

namespace kesh {

namespace {

// Indexed by palette entry: the first eight go to the dark group, the rest to the light one, so
// the order must match the palette's.
constexpr const char* kLabelCaptions[16] = {"Black (background):",
                                            "Red:",
                                            "Green:",
                                            "Brown:",
                                            "Blue:",
                                            "Magenta:",
                                            "Cyan:",
                                            "Gray (foreground):",
                                            "Charcoal:",
                                            "Light red:",
                                            "Light green:",
                                            "Yellow:",
                                            "Light blue:",
                                            "Light magenta:",
                                            "Light cyan:",
                                            "White:"};

}  // namespace

// Red sits in the lowest byte: 0x000080FF gives red 255, green 128, blue 0. Bits above the low 24
// are ignored.
QColor EntryColor(ColorValue value) {
  return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                static_cast<int>((value >> 16) & 0xFF));
}

// The top byte comes out zero and alpha is dropped, so a value with higher bits does not survive a
// trip through QColor and back.
ColorValue ColorEntry(QColor color) {
  return static_cast<ColorValue>(color.red()) |
         static_cast<ColorValue>(color.green()) << 8 |
         static_cast<ColorValue>(color.blue()) << 16;
}

TShape::TShape(QWidget* parent) : QWidget(parent) {}

void TShape::SetValue(ColorValue value) {
  value_ = value;
  update();
}

void TShape::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::black);
  painter.setBrush(EntryColor(value_));
  // The half-pixel inset keeps the one-pixel outline inside the widget, where it is not clipped.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
}

void TShape::mousePressEvent(QMouseEvent* event) {
  // Any button, with any keys held.
  event->accept();
  emit MouseDown(this);
}

ColorChooser DesktopColorChooser() {
  return [](QWidget* parent, QColor initial) -> std::optional<QColor> {
    // Qt's own picker always shows its custom colours.
    const QColor chosen = QColorDialog::getColor(initial, parent, QString(),
                                                 QColorDialog::DontUseNativeDialog);
    // QColorDialog returns an invalid colour when the user cancels.
    if (!chosen.isValid()) return std::nullopt;
    return chosen;
  };
}

TFormColors::TFormColors(Palette& palette, IniFile& settings, QWidget* parent)
    : QDialog(parent), palette_(palette), settings_(settings) {
  setWindowTitle(QStringLiteral("ANSI colors settings"));
  QFont dialogFont(QStringLiteral("MS Sans Serif"));
  // Sized in pixels because the layout below is in fixed pixels too.
  dialogFont.setPixelSize(11);
  setFont(dialogFont);
  setFixedSize(347, 263);  // a fixed border: not resizable
  setSizeGripEnabled(false);

  GroupBoxDark = new QGroupBox(QStringLiteral(" Dark colors "), this);
  GroupBoxDark->setGeometry(8, 8, 161, 217);
  GroupBox1 = new QGroupBox(QStringLiteral(" Light colors "), this);
  GroupBox1->setGeometry(176, 8, 161, 217);
  // Entry 11, for example, lands in the light group at row 3, its label at y 90 and its swatch at
  // y 88.
  for (int entry = 0; entry < 16; ++entry) {
    QGroupBox* group = entry < 8 ? GroupBoxDark : GroupBox1;
    const int row = entry % 8;
    auto* label = new QLabel(QString::fromLatin1(kLabelCaptions[entry]), group);
    label->setObjectName(QStringLiteral("Label%1").arg(entry + 1));
    label->move(8, 18 + 24 * row);
    label->adjustSize();
    auto* shape = new TShape(group);
    // Label names count from 1 and swatch names from 0, so Label6 stands beside Shape5.
    shape->setObjectName(entry == 0 ? QStringLiteral("ShBlack")
                                    : QStringLiteral("Shape%1").arg(entry));
    shape->setGeometry(112, 16 + 24 * row, 41, 18);
    shape->Tag = entry;
    connect(shape, &TShape::MouseDown, this, &TFormColors::ShBlackMouseDown);
    Labels[static_cast<std::size_t>(entry)] = label;
    Shapes[static_cast<std::size_t>(entry)] = shape;
  }
  ButtonCancel = new QPushButton(QStringLiteral("&Cancel"), this);
  ButtonCancel->setGeometry(144, 232, 90, 25);
  ButtonOK = new QPushButton(QStringLiteral("&OK"), this);
  ButtonOK->setGeometry(248, 232, 90, 25);
  // Neither is the default or the cancel button.
  for (QPushButton* button : {ButtonOK, ButtonCancel}) {
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter would then click
    // one.
    button->setAutoDefault(false);
    button->setDefault(false);
  }
  // Needs every label, swatch and button in place, as it measures and moves them all.
  FitCaptions();
  setTabOrder(ButtonOK, ButtonCancel);
  connect(ButtonOK, &QPushButton::clicked, this, &TFormColors::ButtonOKClick);
  connect(ButtonCancel, &QPushButton::clicked, this, &TFormColors::ButtonCancelClick);
}

void TFormColors::FitCaptions() {
  // The labels take the width their text needs in the font at hand, which
  // may be wider than the one the layout was made for. Only then do the
  // swatches move right to clear the widest label, and the group boxes, the
  // buttons and the form make room for them.
  constexpr int kGap = 6;
  int labelsEnd = 0;
  for (const QLabel* label : Labels)
    labelsEnd = std::max(labelsEnd, label->geometry().right());
  // Both positions are relative to a group box, so they compare directly. A label ending at x 127
  // gives 127 + 6 - 112 = 21, and the swatches move to x 133.
  const int shift = std::max(0, labelsEnd + kGap - Shapes[0]->x());
  if (shift == 0) return;
  for (TShape* shape : Shapes) shape->move(shape->x() + shift, shape->y());
  for (QGroupBox* box : {GroupBoxDark, GroupBox1})
    box->resize(box->width() + shift, box->height());
  GroupBox1->move(GroupBox1->x() + shift, GroupBox1->y());
  // Both group boxes have widened, so the buttons and the form take the shift twice: 21 makes the
  // form 389 wide instead of 347.
  for (QPushButton* button : {ButtonCancel, ButtonOK})
    button->move(button->x() + 2 * shift, button->y());
  setFixedSize(width() + 2 * shift, height());
}

void TFormColors::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Centred on the screen, not over the main window.
  if (const QScreen* shown = screen())
    move(shown->availableGeometry().center() - frameGeometry().center() + pos());
  FormShow();
}

void TFormColors::FormShow() {
  // Changes left by a cancelled use are gone: the palette is what shows.
  for (TShape* shape : Shapes)
    shape->SetValue(palette_.entries[static_cast<std::size_t>(shape->Tag)]);
}

// Serves all sixteen swatches. A cancelled choice leaves the stored value untouched, including
// bits that QColor cannot hold.
void TFormColors::ShBlackMouseDown(TShape* shape) {
  if (const auto chosen = chooser_(this, EntryColor(shape->Value())))
    shape->SetValue(ColorEntry(*chosen));
}

void TFormColors::ButtonOKClick() {
  for (TShape* shape : Shapes) {
    const ColorValue value = shape->Value();
    // The palette changes before the write: if the write for entry 5 fails, entries 0 to 5 are new
    // in memory and 6 to 15 are still old.
    palette_.entries[static_cast<std::size_t>(shape->Tag)] = value;
    try {
      // The key names match those read at startup. A value above 0x7FFFFFFF is written as a
      // negative number, and the cast on loading restores it.
      settings_.WriteInteger(kSettingsSection, "Color" + std::to_string(shape->Tag),
                             static_cast<std::int32_t>(value));
    } catch (const SettingsError& error) {
      // The entries so far keep their new colours; the dialog stays open.
      if (reportError_) reportError_(QString::fromLocal8Bit(error.what()));
      return;
    }
  }
  accept();
}

void TFormColors::ButtonCancelClick() { reject(); }

}  // namespace kesh
