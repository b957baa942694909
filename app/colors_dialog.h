// The ANSI colours dialog: sixteen swatches, one per palette entry, each
// opening a colour picker; OK takes them into the palette and the settings
// file, Cancel forgets them.
#pragma once

#include <QColor>
#include <QDialog>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>

#include "document/palette.h"

class QGroupBox;
class QLabel;
class QPushButton;
class QShowEvent;

namespace kesh {

class IniFile;

// A rounded rectangle filled with a colour; entryIndex is its palette entry.
class ColorSwatch : public QWidget {
  Q_OBJECT

 public:
  explicit ColorSwatch(QWidget* parent = nullptr);
  int entryIndex = 0;
  // The palette value it shows (kept as read, also beyond 24 bits, until a
  // colour is picked).
  ColorValue value() const { return value_; }
  void setValue(ColorValue value);

 signals:
  void pressed(ColorSwatch* shape);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  ColorValue value_ = 0;
};

// Picks a colour starting on the given one; empty when cancelled.
using ColorChooser =
    std::function<std::optional<QColor>(QWidget* parent, QColor initial)>;
// The desktop's colour picker, opened with its custom colours shown.
ColorChooser desktopColorChooser();

// Shows a failed settings write to the user.
using ErrorReporter = std::function<void(const QString& text)>;

class ColorsDialog : public QDialog {
  Q_OBJECT

 public:
  // palette is the window's, changed by OK; settings is where OK writes.
  ColorsDialog(Palette& palette, IniFile& settings, QWidget* parent = nullptr);

  void setColorChooser(ColorChooser chooser) { chooser_ = std::move(chooser); }
  void setErrorReporter(ErrorReporter reporter) { reportError_ = std::move(reporter); }

  // The controls, public for the tests.
  QGroupBox* darkGroup = nullptr;
  QGroupBox* lightGroup = nullptr;
  QPushButton* cancelButton = nullptr;
  QPushButton* okButton = nullptr;
  std::array<QLabel*, 16> labels{};         // textLabel .. Label16
  std::array<ColorSwatch*, 16> swatches{};  // ShBlack, Shape1 .. Shape15, by entryIndex

  // Handlers.
  void prepareToShow();
  void storeColors();
  void cancel();
  void chooseColor(ColorSwatch* shape);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void fitCaptions();
  void fitRows();
  Palette& palette_;
  IniFile& settings_;
  ColorChooser chooser_ = desktopColorChooser();
  ErrorReporter reportError_;
};

// A palette entry as a colour and back (the entry is 0x00BBGGRR).
QColor entryColor(ColorValue value);
ColorValue colorEntry(QColor color);

}  // namespace kesh
