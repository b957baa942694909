// View > Encoding: the code page the log is read in. Bytes stay as they are;
// choosing another page only changes how they show, copy and search.
#include <QActionGroup>
#include <QMenuBar>

#include "app/form_main.h"

namespace kesh {

QMenu* TFormMain::CreateEncodingMenu() {
  QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
  QMenu* encoding = view->addMenu(QStringLiteral("&Encoding"));
  ActionEncodingAuto = encoding->addAction(QStringLiteral("&Auto"));
  ActionEncodingAuto->setCheckable(true);
  connect(ActionEncodingAuto, &QAction::triggered, this,
          [this] { ChooseEncoding(std::nullopt); });
  encoding->addSeparator();
  auto* group = new QActionGroup(this);
  for (const CodePage page : kAllCodePages) {
    const std::string_view label = CodePageLabel(page);
    QAction* action = encoding->addAction(
        QString::fromLatin1(label.data(), static_cast<qsizetype>(label.size())));
    action->setCheckable(true);
    group->addAction(action);
    connect(action, &QAction::triggered, this, [this, page] { ChooseEncoding(page); });
    ActionEncodings[static_cast<std::size_t>(page)] = action;
  }
  UpdateEncodingMenu();
  return view;
}

void TFormMain::ForceCodePage(std::optional<CodePage> page) {
  document_.ForceCodePage(page);
  if (page) document_.SetCodePage(*page, view_);
  UpdateEncodingMenu();
}

void TFormMain::ChooseEncoding(std::optional<CodePage> page) {
  StopPlayback();
  document_.ForceCodePage(page);
  document_.SetCodePage(page ? *page : DetectCodePage(document_.LogLines().Bytes()),
                        view_);
  // Columns count characters in UTF-8: the selection and the far-right
  // walks of the old reading mean other text now.
  walkCache_.Clear();
  ClearSelection();
  UpdateEncodingMenu();
  SetHorizontalRange();
  PBConsolePaint();
}

void TFormMain::UpdateEncodingMenu() {
  if (ActionEncodingAuto == nullptr) return;
  ActionEncodingAuto->setChecked(!document_.ForcedCodePage());
  ActionEncodings[static_cast<std::size_t>(document_.GetCodePage())]->setChecked(true);
}

}  // namespace kesh
