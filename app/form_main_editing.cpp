// The main window's editing and saving commands: Delete up and down, Remove
// RMA and ANSI extensions, Save, Save as and the HTML page.
#include <QFileInfo>
#include <QScrollBar>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/form_main.h"
#include "document/file_write.h"
#include "document/html_export.h"

namespace kesh {

void TFormMain::EnableRemovals() {
  ActionRemoveRMA->setEnabled(document_.RmaBytes() > 0);
  ActionRemoveANSI->setEnabled(document_.AnsiBytes() > 0);
}

void TFormMain::ActionDeleteUpExecute() {
  if (view_.TopLine <= 1) return;
  StopPlayback();
  ClearSelection();
  document_.DeleteUp(view_.TopLine, view_);
  walkCache_.Clear();
  SetVerticalPosition(0);  // its change handler brings line 1 to the top
  FormResize();
  EnableRemovals();
  UpdateCaption();
  SBVerticalChange(SBVertical->value());
}

void TFormMain::ActionDeleteDownExecute() {
  // A playback shows only the lines it has reached; once stopped, every line
  // counts.
  StopPlayback();
  // The first line below the whole rows in view, counted from 0.
  const std::int64_t below = std::int64_t{VisibleRows()} + view_.TopLine - 1;
  if (below >= view_.ShownLines) return;
  ClearSelection();
  document_.DeleteDown(below, view_);
  walkCache_.Clear();
  FormResize();
  EnableRemovals();
  UpdateCaption();
  SBVerticalChange(SBVertical->value());  // the line count has changed
}

namespace {

QString RemovalQuestion(const char* what, std::int64_t total, std::int64_t removed,
                        const char* consequence) {
  return QStringLiteral(
             "Removing %1 extensions will reduce log size\r\n"
             "from %2 downto %3 (by %4 bytes).\r\n%5")
      .arg(QString::fromLatin1(what))
      .arg(total)
      .arg(total - removed)
      .arg(removed)
      .arg(QString::fromLatin1(consequence));
}

}  // namespace

void TFormMain::ActionRemoveRMAExecute() {
  if (document_.RmaBytes() == 0) return;
  StopPlayback();
  if (!dialogs_->AskYesNo(
          this, RemovalQuestion("RMA", document_.TotalBytes(), document_.RmaBytes(),
                                "You will no longer be able to playback. Continue?")))
    return;
  document_.RemoveRma();
  walkCache_.Clear();
  ActionRMAPlayback->setEnabled(false);
  ActionRemoveRMA->setEnabled(false);
  UpdateCaption();  // no running time any more: the caption without a length
  SBVerticalChange(SBVertical->value());
}

void TFormMain::ActionRemoveANSIExecute() {
  if (document_.AnsiBytes() == 0) return;
  StopPlayback();
  if (!dialogs_->AskYesNo(
          this, RemovalQuestion("ANSI", document_.TotalBytes(), document_.AnsiBytes(),
                                "You will no longer see colors. Continue?")))
    return;
  document_.RemoveAnsi(view_);
  walkCache_.Clear();
  ActionRemoveANSI->setEnabled(false);
  PBConsolePaint();
}

void TFormMain::ActionSaveFileExecute() { SaveLog(); }

bool TFormMain::SaveLog() {
  WriteMode mode = WriteMode::kReplace;
  if (document_.ChangedOnDisk()) {
    // The client may still be writing the log: what it added since the log
    // was loaded would go. Written in place, a writer that holds the file
    // open goes on writing into the saved file rather than a deleted one.
    if (!dialogs_->AskYesNo(
            this, QStringLiteral("%1 has changed on disk since it was loaded.\r\n"
                                 "Saving will lose what was added to it since then.\r\n"
                                 "Save anyway?")
                      .arg(DecodeFileName(document_.LogFileName()))))
      return false;
    mode = WriteMode::kInPlace;
  }
  std::string why;
  if (!document_.Save(&why, mode))
    throw std::runtime_error("Cannot write \"" + document_.LogFileName() + "\": " + why);
  return true;
}

void TFormMain::ActionSaveAsExecute() {
  int type = saveFileType_;
  const QString chosen =
      dialogs_->ChooseFileToSave(this, type, DecodeFileName(document_.LogFileName()));
  if (chosen.isEmpty()) return;
  saveFileType_ = type;
  const std::string path = EncodeFileName(QFileInfo(chosen).absoluteFilePath());
  if (type == 2) {
    ExportHtml(path);
    return;
  }
  if (path != document_.LogFileName()) {
    document_.SetLogFileName(path);
    std::string why;
    if (!document_.Save(&why))
      throw std::runtime_error("Cannot write \"" + path + "\": " + why);
    RememberRecent(path);
  } else {
    SaveLog();
  }
  UpdateCaption();
}

void TFormMain::ExportHtml(std::string path) {
  if (!dialogs_->AskYesNo(
          this, QStringLiteral("Convertion to html was designed for Veyra MUD. For "
                               "other MUDs it may not work properly. Are you sure "
                               "it is Veyra MUD log?")))
    return;
  if (path.find('.') == std::string::npos) {
    path += ".htm";
    // The dialog asked about the name without ".htm", if at all.
    if (QFileInfo::exists(DecodeFileName(path)) &&
        !dialogs_->AskYesNo(this, QStringLiteral("%1 already exists.\r\n"
                                                 "Do you want to replace it?")
                                      .arg(DecodeFileName(path))))
      return;
  }
  // The page is an export: the document keeps its own file, which Save
  // goes on writing. Every line goes in, also those a playback has not
  // revealed yet.
  // It is made while it is written, a few megabytes at a time.
  const LogLineList& lines = document_.LogLines();
  const CodePage codePage = document_.GetCodePage();
  std::string why;
  if (!WriteFileAtomically(
          path,
          [&lines, codePage](const PieceSink& put) {
            return StreamHtmlPage(lines, put, kHtmlRoundBytes, codePage);
          },
          &why))
    throw std::runtime_error("Cannot write \"" + path + "\": " + why);
}

}  // namespace kesh
