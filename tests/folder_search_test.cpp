// File > Find in folder: every log under a folder searched in its own code
// page, the hits listed by file, a hit chosen opening its log there, and
// the search stopped by Esc.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/find_dialog.h"
#include "app/folder_hit_list.h"
#include "app/main_window.h"
#include "document/code_page.h"
#include "settings/viewer_settings.h"
#include "support/temp_dir.h"
#include "support/window_fixture.h"
#include "view/console_view.h"

namespace kesh::window_test {
namespace {

const std::string kGenerated = KESH_TEST_DATA "/generated-cp1251.log";

// A session of the generated log, then a line with a name split by a colour
// code, in Latin letters and in Cyrillic ones.
std::string sessionUtf8() {
  std::ifstream in(kGenerated, std::ios::binary);
  const std::string cp1251(std::istreambuf_iterator<char>(in), {});
  return toUtf8(cp1251, CodePage::kWindows1251) +
         "\x1bp:1000m\xd0\x92\xd1\x8b \xd0\xb2\xd0\xb8\xd0\xb4\xd0\xb8\xd1\x82\xd0\xb5 "
         "Kil\x1b[1;42mdory\x1b[0m, \xd1\x81\xd1\x82\xd1\x80\xd0\xb0\xd0\xb6\xd0\xb0 "
         "\xd0\x9a\xd0\xb8\xd0\xbb\xd0\xb8\x1b[0m\xd0\xb4\xd0\xbe\xd1\x80\xd0\xb0.\r\n"
         "quiet\r\n";  // Вы видите Kildory, стража Кили|дора.
}

// The line the name is on.
std::int32_t nameLine() {
  const std::string text = sessionUtf8();
  std::int32_t lines = 0;
  for (std::size_t at = text.find("\r\n"); at != std::string::npos;
       at = text.find("\r\n", at + 2))
    ++lines;
  return lines - 1;
}

// The session in three code pages, one of them in a folder below, and a
// file that is no text.
struct ArchiveFolder {
  ArchiveFolder() {
    std::filesystem::create_directory(dir.path() / "old");
    const std::string text = sessionUtf8();
    dir.write("a_cp1251.log", fromUtf8(text, CodePage::kWindows1251));
    dir.write("c_utf8.log", text);
    dir.write("old/b_koi8.log", fromUtf8(text, CodePage::kKoi8R));
    std::string picture(4096, '\0');
    for (std::size_t i = 0; i < picture.size(); i += 3) picture[i] = 'P';
    dir.write("picture.bin", picture);
  }
  QString path() const { return QString::fromStdString(dir.path().string()); }
  QString file(const char* name) const {
    return QString::fromStdString((dir.path() / name).string());
  }
  testing::TempDir dir;
};

// Find in folder from the dialog, as its Start button does.
void searchFolder(Window& w, const QString& folder, const QString& text,
                  bool regex = false) {
  w.dialogs.onModal = [&w, folder, text, regex](QDialog*) {
    FindDialog& dialog = *w.window.findDialog;
    EXPECT_TRUE(dialog.folderMode());
    EXPECT_FALSE(dialog.folderEdit->isHidden());
    EXPECT_TRUE(dialog.findAllButton->isHidden());
    dialog.setFolder(folder);
    dialog.setSearchText(text);
    dialog.setRegularExpression(regex);
    dialog.startSearch();
    return int(QDialog::Accepted);
  };
  w.window.runCommand(w.window.findInFolderAction);
}

bool searchEnds(Window& w) {
  return waitFor([&w] { return !w.window.folderHitList().running(); }, 30'000);
}

// The rows as text: a header as its path, a hit as "line:start-end page".
std::vector<std::string> rowsOf(const FolderHitView& view) {
  std::vector<std::string> rows;
  for (const FolderHitView::Row& row : view.rows()) {
    if (row.hit < 0) {
      rows.push_back(view.files()[static_cast<std::size_t>(row.file)].below);
      continue;
    }
    const FolderHit& hit = view.hits()[static_cast<std::size_t>(row.hit)];
    rows.push_back(std::to_string(hit.hit.line) + ":" + std::to_string(hit.hit.startCol) +
                   "-" + std::to_string(hit.hit.endCol) + " " +
                   std::string(codePageLabel(hit.codePage)));
  }
  return rows;
}

TEST(FindInFolder, AColourSplitNameIsFoundInEveryCodePageGroupedByFile) {
  const ArchiveFolder folder;
  Window w;
  const std::string line = std::to_string(nameLine());
  struct Case {
    QString text;
    std::string columns;
  };
  // "Kildory" across its colour code, and "Килидора" typed in small letters.
  for (const Case& c :
       {Case{QStringLiteral("Kildory"), "11-18"},
        Case{QStringLiteral("\u043a\u0438\u043b\u0438\u0434\u043e\u0440\u0430"),
             "27-35"}}) {
    SCOPED_TRACE(c.text.toStdString());
    searchFolder(w, folder.path(), c.text);
    ASSERT_TRUE(searchEnds(w));
    const FolderHitList& list = w.window.folderHitList();
    ASSERT_NE(list.view(), nullptr);
    EXPECT_TRUE(list.dock()->isVisible());
    EXPECT_EQ(
        rowsOf(*list.view()),
        (std::vector<std::string>{
            "a_cp1251.log",
            line + ":" + c.columns + " " +
                std::string(codePageLabel(CodePage::kWindows1251)),
            "c_utf8.log",
            line + ":" + c.columns + " " + std::string(codePageLabel(CodePage::kUtf8)),
            "old/b_koi8.log",
            line + ":" + c.columns + " " +
                std::string(codePageLabel(CodePage::kKoi8R))}));
    // The picture is no log: three logs searched, and each hit has its time.
    EXPECT_EQ(list.summary()->text(),
              QStringLiteral("3 hits in 3 of 3 logs for \"%1\"").arg(c.text));
    for (const FolderHit& hit : list.view()->hits()) EXPECT_GE(hit.secondOfDay, 0);
  }
  // The folder is kept for the next time, and the dialog is Find's again.
  EXPECT_FALSE(w.window.findDialog->folderMode());
  EXPECT_TRUE(w.window.findDialog->folderEdit->isHidden());
  IniFile settings(settingsFilePath());
  EXPECT_EQ(FolderSearchSettings(settings).folder(), folder.dir.path().string());

  // An expression that does not compile, and a folder that is none, say so
  // and leave the list as it was.
  searchFolder(w, folder.path(), QStringLiteral("(Kil"), true);
  EXPECT_EQ(w.dialogs.errors, 1);
  searchFolder(w, folder.file("c_utf8.log"), QStringLiteral("Kildory"));
  EXPECT_EQ(w.dialogs.errors, 2);
  EXPECT_FALSE(w.window.folderHitList().running());
  EXPECT_EQ(w.window.folderHitList().view()->hits().size(), 3u);
}

TEST(FindInFolder, AHitChosenOpensItsLogThereAfterTheUnsavedEditsQuestion) {
  const ArchiveFolder folder;
  const TempLog other(timedLog(400));
  Window w(other.path());
  searchFolder(w, folder.path(), QStringLiteral("Kildory"));
  ASSERT_TRUE(searchEnds(w));
  FolderHitView& view = *w.window.folderHitList().view();
  const int rowHeight = view.rowHeight();
  const auto clickRow = [&](int row) {
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(40, row * rowHeight + rowHeight / 2));
  };
  // Unsaved edits: the question comes first, and Cancel keeps the log.
  w.window.verticalScrollBar->setValue(10);
  pressKey(w.window, Qt::Key_D, Qt::ControlModifier);  // delete down
  ASSERT_TRUE(w.window.document().modified());
  w.dialogs.threeWay = Answer::kCancel;
  clickRow(1);  // the first hit, in a_cp1251.log
  EXPECT_EQ(w.dialogs.questions, 1);
  EXPECT_EQ(QString::fromStdString(w.window.document().logFileName()), other.path());
  // Not saved: the log opens at the hit, which is selected and marked.
  w.dialogs.threeWay = Answer::kNo;
  clickRow(1);
  EXPECT_EQ(w.dialogs.questions, 2);
  ASSERT_EQ(QString::fromStdString(w.window.document().logFileName()),
            folder.file("a_cp1251.log"));
  EXPECT_EQ(w.window.document().codePage(), CodePage::kWindows1251);
  const int line = nameLine();
  EXPECT_EQ(w.window.view().selStartLine, line);
  EXPECT_EQ(w.window.view().selStartCol, 11);
  EXPECT_EQ(w.window.view().selEndCol, 18);
  EXPECT_LE(w.window.view().topLine, line);
  EXPECT_FALSE(w.window.markedHits().empty());
  // The keys: Down to the next file's header, Enter opens its first hit.
  QTest::keyClick(&view, Qt::Key_Down);
  QTest::keyClick(&view, Qt::Key_Return);
  EXPECT_EQ(QString::fromStdString(w.window.document().logFileName()),
            folder.file("c_utf8.log"));
  EXPECT_EQ(w.window.document().codePage(), CodePage::kUtf8);
  EXPECT_EQ(w.window.view().selStartLine, line);
  EXPECT_EQ(w.window.view().selStartCol, 11);
  // The log already shown is not read again: the view just goes there.
  w.window.verticalScrollBar->setValue(0);
  w.window.clearSelection();
  clickRow(3);
  EXPECT_EQ(w.window.view().selStartLine, line);
  EXPECT_EQ(w.dialogs.questions, 2);
}

TEST(FindInFolder, EscStopsASearchThatRunsAndKeepsWhatItFound) {
  testing::TempDir dir;
  for (int i = 0; i < 40; ++i)
    dir.write("log" + std::to_string(100 + i) + ".log", "the name Kildory\r\n");
  Window w;
  // Each file takes a while, so that the search is still going when stopped.
  w.window.folderHitList().job().setFileHook(
      [] { std::this_thread::sleep_for(std::chrono::milliseconds(25)); });
  const QString path = QString::fromStdString(dir.path().string());
  for (const bool inList : {true, false}) {
    SCOPED_TRACE(inList);
    searchFolder(w, path, QStringLiteral("Kildory"));
    FolderHitList& list = w.window.folderHitList();
    ASSERT_TRUE(list.running());
    ASSERT_TRUE(waitFor([&] { return list.view()->hits().size() >= 2; }));
    if (inList) {
      list.view()->setFocus();
      QTest::keyClick(list.view(), Qt::Key_Escape);
    } else {
      // From the window to the pane, as the system delivers it.
      w.window.consoleView()->setFocus();
      QTest::keyClick(w.window.consoleView(), Qt::Key_Escape);
    }
    EXPECT_FALSE(list.running());
    EXPECT_TRUE(w.window.isVisible());
    const std::size_t found = list.view()->hits().size();
    EXPECT_GE(found, 2u);
    EXPECT_LT(found, 40u);
    EXPECT_TRUE(list.summary()->text().endsWith(QStringLiteral(" - stopped")))
        << list.summary()->text().toStdString();
    EXPECT_FALSE(list.stopButton()->isEnabled());
  }
}

}  // namespace
}  // namespace kesh::window_test
