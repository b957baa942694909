// The About box: title, a few usage tips and two links (web site, e-mail).
// Created once at start-up and shown modally by the About command.
#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>

class QEvent;
class QFrame;
class QKeyEvent;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QShowEvent;
class QUrl;

namespace kesh {

// Hands a URL to whatever opens it; tests put a recorder here so that no
// browser or mail client starts.
using UrlOpener = std::function<void(const QUrl&)>;

// The opener used outside tests: the desktop's default handler.
UrlOpener DesktopUrlOpener();

class TFormAbout : public QDialog {
  Q_OBJECT

 public:
  // The help text, one memo line per entry, trailing and double blanks kept.
  static const QStringList kHelpLines;

  explicit TFormAbout(QWidget* parent = nullptr, UrlOpener opener = DesktopUrlOpener());

  void setUrlOpener(UrlOpener opener);

  // Components, by their form names.
  QLabel* ImageLogo = nullptr;
  QFrame* Bevel1 = nullptr;
  QLabel* Label1 = nullptr;
  QFrame* Bevel2 = nullptr;
  QLabel* Label3 = nullptr;
  QPlainTextEdit* MemoHelp = nullptr;
  QLabel* RxLabelWWW = nullptr;
  QLabel* RxLabelEMail = nullptr;
  QPushButton* ButtonOk = nullptr;

  // Handlers. Each link is built from its label's caption at click time.
  void ButtonOkClick();
  void RxLabelWWWClick();
  void RxLabelEMailClick();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void FormCreate();
  // True when the key was used (and must not reach the control).
  bool FormKeyDown(QKeyEvent* event);
  void showApplicationIcon();

  UrlOpener opener_;
  QLabel* pressedLink_ = nullptr;  // the link label a left press began on
};

}  // namespace kesh
