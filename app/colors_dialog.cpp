#include "app/colors_dialog.h"

#include <QColorDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

#include "settings/viewer_settings.h"

namespace kesh {

namespace {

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

QColor entryColor(ColorValue value) {
  return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                static_cast<int>((value >> 16) & 0xFF));
}

ColorValue colorEntry(QColor color) {
  return static_cast<ColorValue>(color.red()) |
         static_cast<ColorValue>(color.green()) << 8 |
         static_cast<ColorValue>(color.blue()) << 16;
}

ColorSwatch::ColorSwatch(QWidget* parent) : QWidget(parent) {}

void ColorSwatch::setValue(ColorValue value) {
  value_ = value;
  update();
}

void ColorSwatch::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::black);
  painter.setBrush(entryColor(value_));
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
}

void ColorSwatch::mousePressEvent(QMouseEvent* event) {
  // Any button, with any keys held.
  event->accept();
  emit pressed(this);
}

ColorChooser desktopColorChooser() {
  return [](QWidget* parent, QColor initial) -> std::optional<QColor> {
    // Qt's own picker always shows its custom colours.
    const QColor chosen = QColorDialog::getColor(initial, parent, QString(),
                                                 QColorDialog::DontUseNativeDialog);
    if (!chosen.isValid()) return std::nullopt;
    return chosen;
  };
}

ColorsDialog::ColorsDialog(Palette& palette, IniFile& settings, QWidget* parent)
    : QDialog(parent), palette_(palette), settings_(settings) {
  setWindowTitle(QStringLiteral("ANSI colors settings"));
  QFont dialogFont(QStringLiteral("MS Sans Serif"));
  dialogFont.setPixelSize(11);
  setFont(dialogFont);
  setFixedSize(347, 263);  // a fixed border: not resizable
  setSizeGripEnabled(false);

  darkGroup = new QGroupBox(QStringLiteral(" Dark colors "), this);
  darkGroup->setGeometry(8, 8, 161, 217);
  lightGroup = new QGroupBox(QStringLiteral(" Light colors "), this);
  lightGroup->setGeometry(176, 8, 161, 217);
  for (int entry = 0; entry < 16; ++entry) {
    QGroupBox* group = entry < 8 ? darkGroup : lightGroup;
    const int row = entry % 8;
    auto* label = new QLabel(QString::fromLatin1(kLabelCaptions[entry]), group);
    label->setObjectName(QStringLiteral("Label%1").arg(entry + 1));
    label->move(8, 18 + 24 * row);
    label->adjustSize();
    auto* shape = new ColorSwatch(group);
    shape->setObjectName(entry == 0 ? QStringLiteral("ShBlack")
                                    : QStringLiteral("Shape%1").arg(entry));
    shape->setGeometry(112, 16 + 24 * row, 41, 18);
    shape->entryIndex = entry;
    connect(shape, &ColorSwatch::pressed, this, &ColorsDialog::chooseColor);
    labels[static_cast<std::size_t>(entry)] = label;
    swatches[static_cast<std::size_t>(entry)] = shape;
  }
  cancelButton = new QPushButton(QStringLiteral("&Cancel"), this);
  cancelButton->setGeometry(144, 232, 90, 25);
  okButton = new QPushButton(QStringLiteral("&OK"), this);
  okButton->setGeometry(248, 232, 90, 25);
  // Neither is the default or the cancel button.
  for (QPushButton* button : {okButton, cancelButton}) {
    button->setAutoDefault(false);
    button->setDefault(false);
  }
  fitCaptions();
  fitRows();
  setTabOrder(okButton, cancelButton);
  connect(okButton, &QPushButton::clicked, this, &ColorsDialog::storeColors);
  connect(cancelButton, &QPushButton::clicked, this, &ColorsDialog::cancel);
}

void ColorsDialog::fitCaptions() {
  // The labels take the width their text needs in the font at hand, which
  // may be wider than the one the layout was made for. Only then do the
  // swatches move right to clear the widest label, and the group boxes, the
  // buttons and the dialog make room for them.
  constexpr int kGap = 6;
  int labelsEnd = 0;
  for (const QLabel* label : labels)
    labelsEnd = std::max(labelsEnd, label->geometry().right());
  const int shift = std::max(0, labelsEnd + kGap - swatches[0]->x());
  if (shift == 0) return;
  for (ColorSwatch* shape : swatches) shape->move(shape->x() + shift, shape->y());
  for (QGroupBox* box : {darkGroup, lightGroup})
    box->resize(box->width() + shift, box->height());
  lightGroup->move(lightGroup->x() + shift, lightGroup->y());
  for (QPushButton* button : {cancelButton, okButton})
    button->move(button->x() + 2 * shift, button->y());
  setFixedSize(width() + 2 * shift, height());
}

void ColorsDialog::fitRows() {
  // The rows' places assume a group caption and frame line no taller than
  // the ones the layout was made for. Where the style's are taller, the
  // rows move down below them, and the groups, the buttons and the dialog
  // grow by as much.
  ensurePolished();
  const int contentsTop =
      std::max(darkGroup->contentsRect().top(), lightGroup->contentsRect().top());
  int rowsTop = swatches[0]->y();
  for (const QLabel* label : {labels[0], labels[8]})
    rowsTop = std::min(rowsTop, label->y());
  const int shift = std::max(0, contentsTop - rowsTop);
  if (shift == 0) return;
  for (QWidget* row : swatches) row->move(row->x(), row->y() + shift);
  for (QWidget* row : labels) row->move(row->x(), row->y() + shift);
  for (QGroupBox* box : {darkGroup, lightGroup})
    box->resize(box->width(), box->height() + shift);
  for (QPushButton* button : {cancelButton, okButton})
    button->move(button->x(), button->y() + shift);
  setFixedSize(width(), height() + shift);
}

void ColorsDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Centred on the screen, not over the main window.
  if (const QScreen* shown = screen())
    move(shown->availableGeometry().center() - frameGeometry().center() + pos());
  prepareToShow();
}

void ColorsDialog::prepareToShow() {
  // Changes left by a cancelled use are gone: the palette is what shows.
  for (ColorSwatch* shape : swatches)
    shape->setValue(palette_.entries[static_cast<std::size_t>(shape->entryIndex)]);
}

void ColorsDialog::chooseColor(ColorSwatch* shape) {
  if (const auto chosen = chooser_(this, entryColor(shape->value())))
    shape->setValue(colorEntry(*chosen));
}

void ColorsDialog::storeColors() {
  for (ColorSwatch* shape : swatches) {
    const ColorValue value = shape->value();
    palette_.entries[static_cast<std::size_t>(shape->entryIndex)] = value;
    try {
      ConsoleSettings(settings_).setColor(static_cast<std::size_t>(shape->entryIndex),
                                          value);
    } catch (const SettingsError& error) {
      // The entries so far keep their new colours; the dialog stays open.
      if (reportError_) reportError_(QString::fromLocal8Bit(error.what()));
      return;
    }
  }
  accept();
}

void ColorsDialog::cancel() { reject(); }

}  // namespace kesh
