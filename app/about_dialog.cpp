#include "app/about_dialog.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QUrl>

namespace kesh {

namespace {

constexpr int kClientWidth = 311;
constexpr int kClientHeight = 240;
constexpr int kLogoSize = 32;

const QString kTitle = QStringLiteral(
    "Kesh log viewer v1.00a test version\n"
    "for MUD session logs");
const QString kRegexCredit = QStringLiteral("Regular expressions: PCRE2");
const QString kWebSite = QStringLiteral("keshlog.example.org");
const QString kEMail = QStringLiteral("author@keshlog.example.org");

QLabel* makeLink(QWidget* parent, const QString& caption, int left, int top, int height) {
  auto* label = new QLabel(caption, parent);
  // The caption becomes part of a URL, so it must be shown as it is, never
  // read as markup.
  label->setTextFormat(Qt::PlainText);
  label->setCursor(Qt::PointingHandCursor);
  // As wide as its caption, so the whole address shows and is clickable.
  label->setGeometry(left, top, label->sizeHint().width(), height);
  return label;
}

}  // namespace

const QStringList AboutDialog::kHelpLines = {
    QStringLiteral("Some helpful tips:"),
    QStringLiteral("-  Bookmarks - Press Ctrl-0..9 to set a bookmark, 0..9 to "),
    QStringLiteral("restore saved position."),
    QStringLiteral("-  Press Ctrl-Arrow for faster horizontal scroll."),
    QStringLiteral("-  You can change viewing position during playing  back, "),
    QStringLiteral("going to the end automatically starts to  update position."),
    QStringLiteral("-  Mouse selected text will be copied to the clipboard (like "),
    QStringLiteral("in Kesh)."),
    QStringLiteral("-  All options are saved to kesh.ini in the section "),
    QStringLiteral("[Logview]."),
};

UrlOpener desktopUrlOpener() {
  // A link that cannot be opened is not reported; the box just stays open.
  return [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

AboutDialog::AboutDialog(QWidget* parent, UrlOpener opener)
    : QDialog(parent), opener_(std::move(opener)) {
  setWindowTitle(QStringLiteral("About"));
  QFont boxFont(QStringLiteral("Tahoma"));
  boxFont.setPixelSize(11);
  setFont(boxFont);
  setFixedSize(kClientWidth, kClientHeight);

  // Created first so that it is also first in the tab order and holds the
  // focus when the box opens.
  okButton = new QPushButton(QStringLiteral("&OK"), this);
  okButton->setGeometry(224, 208, 81, 25);
  connect(okButton, &QPushButton::clicked, this, &AboutDialog::closeDialog);

  topBevel = new QFrame(this);
  topBevel->setFrameStyle(QFrame::Box | QFrame::Sunken);
  topBevel->setGeometry(8, 12, 49, 49);

  logoLabel = new QLabel(this);
  logoLabel->setScaledContents(true);
  logoLabel->setGeometry(16, 20, kLogoSize, kLogoSize);

  titleLabel = new QLabel(kTitle, this);
  titleLabel->setWordWrap(true);
  titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  titleLabel->setGeometry(70, 8, 227, 33);

  // A rule on the top edge of its band under the title: a sunken line two
  // pixels high.
  bottomBevel = new QFrame(this);
  bottomBevel->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  bottomBevel->setGeometry(64, 40, 241, 2);

  creditLabel = new QLabel(kRegexCredit, this);
  creditLabel->setGeometry(70, 48, 201, 13);

  helpText = new QPlainTextEdit(this);
  helpText->setReadOnly(true);
  helpText->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  helpText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  helpText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  helpText->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  QPalette memoPalette = helpText->palette();
  memoPalette.setColor(QPalette::Base, memoPalette.color(QPalette::Button));
  helpText->setPalette(memoPalette);
  helpText->setPlainText(kHelpLines.join(QLatin1Char('\n')));
  helpText->setGeometry(8, 72, 297, 129);

  webLink = makeLink(this, kWebSite, 8, 206, 13);
  emailLink = makeLink(this, kEMail, 8, 222, 13);

  finishLayout();
}

void AboutDialog::setUrlOpener(UrlOpener opener) { opener_ = std::move(opener); }

void AboutDialog::finishLayout() {
  showApplicationIcon();
  // The box sees every key before the control that has the focus, and the
  // link labels report their clicks here.
  for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
}

void AboutDialog::showApplicationIcon() {
  logoLabel->setPixmap(QApplication::windowIcon().pixmap(kLogoSize, kLogoSize));
}

bool AboutDialog::handleKey(QKeyEvent* event) {
  // Only Esc (the key code 27 of the console) does anything here.
  if (event->key() != Qt::Key_Escape) return false;
  close();
  return true;
}

void AboutDialog::closeDialog() { close(); }

void AboutDialog::openWebSite() {
  if (opener_) opener_(QUrl(QStringLiteral("http://") + webLink->text()));
}

void AboutDialog::writeEmail() {
  if (opener_) opener_(QUrl(QStringLiteral("mailto:") + emailLink->text()));
}

bool AboutDialog::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
      return handleKey(static_cast<QKeyEvent*>(event));
    case QEvent::MouseButtonPress:
      if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
          (watched == webLink || watched == emailLink)) {
        pressedLink_ = static_cast<QLabel*>(watched);
        return true;
      }
      break;
    case QEvent::MouseButtonRelease: {
      // A click is a left press and release on the same label; letting go
      // outside it cancels, as with a button.
      auto* mouse = static_cast<QMouseEvent*>(event);
      QLabel* pressed = pressedLink_;
      if (mouse->button() != Qt::LeftButton || watched != pressed) break;
      pressedLink_ = nullptr;
      if (!pressed->rect().contains(mouse->position().toPoint())) break;
      if (pressed == webLink) openWebSite();
      if (pressed == emailLink) writeEmail();
      return true;
    }
    default:
      break;
  }
  return QDialog::eventFilter(watched, event);
}

void AboutDialog::keyPressEvent(QKeyEvent* event) {
  // Keys sent to the box itself, and keys a control passed up unused. The
  // latter were seen by handleKey already; it ignored them then and does
  // again now.
  if (!handleKey(event)) QDialog::keyPressEvent(event);
}

void AboutDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (const QScreen* where = screen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(where->availableGeometry().center());
    move(frame.topLeft());
  }
}

bool AboutDialog::event(QEvent* event) {
  // The program may set its icon after the box was made; the logo follows.
  if (event->type() == QEvent::ApplicationWindowIconChange) showApplicationIcon();
  return QDialog::event(event);
}

}  // namespace kesh
