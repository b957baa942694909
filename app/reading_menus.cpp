/*
 * Fills two submenus, each with an Auto entry and one entry per code page or dialect, and keeps
 * their check marks on what the session's log uses. A chosen entry only calls the matching
 * callback in Choices, with nullopt for Auto; the log itself is not touched here. The marks are
 * set by update(), once at construction and again on codePageChanged.
 */
#include "app/reading_menus.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <string_view>

#include "app/log_session.h"

namespace kesh {

namespace {

QString menuLabel(std::string_view label) {
  // A string_view need not end in a null, so the length is passed along.
  return QString::fromLatin1(label.data(), static_cast<qsizetype>(label.size()));
}

}  // namespace

ReadingMenus::ReadingMenus(QMenu* view, LogSession& session, Choices choices,
                           QObject* parent)
    : QObject(parent), session_(session), choices_(std::move(choices)) {
  createEncodingMenu(view);
  createDialectMenu(view);
  // Needs both menus built, as it uses their actions without a null check.
  update();
  connect(&session_, &LogSession::codePageChanged, this, &ReadingMenus::update);
}

void ReadingMenus::createEncodingMenu(QMenu* view) {
  QMenu* encoding = view->addMenu(QStringLiteral("&Encoding"));
  autoEncoding_ = encoding->addAction(QStringLiteral("&Auto"));
  autoEncoding_->setCheckable(true);
  connect(autoEncoding_, &QAction::triggered, this,
          [this] { choices_.chooseEncoding(std::nullopt); });
  encoding->addSeparator();
  // Auto stays outside the exclusive group, so it can be checked together with the page in use: a
  // log whose page was not forced shows two marks.
  auto* group = new QActionGroup(this);
  for (const CodePage page : kAllCodePages) {
    QAction* action = encoding->addAction(menuLabel(codePageLabel(page)));
    action->setCheckable(true);
    group->addAction(action);
    connect(action, &QAction::triggered, this,
            [this, page] { choices_.chooseEncoding(page); });
    // The enum's value is the index, here and in update(), so each has to be below the length of
    // kAllCodePages.
    encodings_[static_cast<std::size_t>(page)] = action;
  }
}

void ReadingMenus::createDialectMenu(QMenu* view) {
  QMenu* codes = view->addMenu(QStringLiteral("&Colour codes"));
  autoDialect_ = codes->addAction(QStringLiteral("&Auto"));
  autoDialect_->setCheckable(true);
  connect(autoDialect_, &QAction::triggered, this,
          [this] { choices_.chooseDialect(std::nullopt); });
  codes->addSeparator();
  auto* group = new QActionGroup(this);
  for (const Dialect dialect : kAllDialects) {
    QAction* action = codes->addAction(menuLabel(dialectLabel(dialect)));
    action->setCheckable(true);
    group->addAction(action);
    connect(action, &QAction::triggered, this,
            [this, dialect] { choices_.chooseDialect(dialect); });
    dialects_[static_cast<std::size_t>(dialect)] = action;
  }
}

void ReadingMenus::update() {
  const LogDocument& log = session_.document();
  // Qt flips this mark on every click, so choosing Auto when it is already checked unchecks it
  // until update() runs.
  autoEncoding_->setChecked(!log.forcedCodePage());
  encodings_[static_cast<std::size_t>(log.codePage())]->setChecked(true);
  autoDialect_->setChecked(!log.forcedDialect());
  dialects_[static_cast<std::size_t>(log.dialect())]->setChecked(true);
}

}  // namespace kesh
