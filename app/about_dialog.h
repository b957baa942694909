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
UrlOpener desktopUrlOpener();

class AboutDialog : public QDialog {
  Q_OBJECT

 public:
  // The help text, one memo line per entry, trailing and double blanks kept.
  static const QStringList kHelpLines;

  explicit AboutDialog(QWidget* parent = nullptr, UrlOpener opener = desktopUrlOpener());

  void setUrlOpener(UrlOpener opener);

  // The controls, public for the tests.
  QLabel* logoLabel = nullptr;
  QFrame* topBevel = nullptr;
  QLabel* titleLabel = nullptr;
  QFrame* bottomBevel = nullptr;
  QLabel* creditLabel = nullptr;
  QPlainTextEdit* helpText = nullptr;
  QLabel* webLink = nullptr;
  QLabel* emailLink = nullptr;
  QPushButton* okButton = nullptr;

  // Handlers. Each link is built from its label's caption at click time.
  void closeDialog();
  void openWebSite();
  void writeEmail();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void finishLayout();
  // True when the key was used (and must not reach the control).
  bool handleKey(QKeyEvent* event);
  void showApplicationIcon();

  UrlOpener opener_;
  QLabel* pressedLink_ = nullptr;  // the link label a left press began on
};

}  // namespace kesh
