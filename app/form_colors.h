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

// A rounded rectangle filled with a colour; Tag is its palette entry.
class TShape : public QWidget {
  Q_OBJECT

 public:
  explicit TShape(QWidget* parent = nullptr);
  int Tag = 0;
  // The palette value it shows (kept as read, also beyond 24 bits, until a
  // colour is picked).
  ColorValue Value() const { return value_; }
  void SetValue(ColorValue value);

 signals:
  void MouseDown(TShape* shape);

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
ColorChooser DesktopColorChooser();

// Shows a failed settings write to the user.
using ErrorReporter = std::function<void(const QString& text)>;

class TFormColors : public QDialog {
  Q_OBJECT

 public:
  // palette is the window's, changed by OK; settings is where OK writes.
  TFormColors(Palette& palette, IniFile& settings, QWidget* parent = nullptr);

  void SetColorChooser(ColorChooser chooser) { chooser_ = std::move(chooser); }
  void SetErrorReporter(ErrorReporter reporter) { reportError_ = std::move(reporter); }

  // Components, by their form names.
  QGroupBox* GroupBoxDark = nullptr;
  QGroupBox* GroupBox1 = nullptr;
  QPushButton* ButtonCancel = nullptr;
  QPushButton* ButtonOK = nullptr;
  std::array<QLabel*, 16> Labels{};  // Label1 .. Label16
  std::array<TShape*, 16> Shapes{};  // ShBlack, Shape1 .. Shape15, by Tag

  // Handlers.
  void FormShow();
  void ButtonOKClick();
  void ButtonCancelClick();
  void ShBlackMouseDown(TShape* shape);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FitCaptions();
  Palette& palette_;
  IniFile& settings_;
  ColorChooser chooser_ = DesktopColorChooser();
  ErrorReporter reportError_;
};

// The settings file's section of the palette and the console font.
inline constexpr const char* kSettingsSection = "LogView";

// A palette entry as a colour and back (the entry is 0x00BBGGRR).
QColor EntryColor(ColorValue value);
ColorValue ColorEntry(QColor color);

}  // namespace kesh
