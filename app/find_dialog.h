// The Find dialog: a search text with its history, and the two options.
// Created once at start-up and shown modally by Find; its controls keep
// their contents between uses, and Search again reads them as they are.
// Find in folder shows it too, with a row above for the folder to search.
#pragma once

#include <QDialog>
#include <QString>
#include <string>
#include <vector>

#include "document/code_page.h"

class QCheckBox;
class QComboBox;
class QEvent;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;

namespace kesh {

class FindDialog : public QDialog {
  Q_OBJECT

 public:
  explicit FindDialog(QWidget* parent = nullptr);

  // The controls, public for the tests.
  QLabel* textLabel = nullptr;
  QComboBox* textBox = nullptr;
  QPushButton* startButton = nullptr;
  QPushButton* findAllButton = nullptr;
  QPushButton* cancelButton = nullptr;
  QCheckBox* caseSensitiveBox = nullptr;
  QCheckBox* regularExpressionBox = nullptr;
  // The folder row, shown only by Find in folder.
  QLabel* folderLabel = nullptr;
  QLineEdit* folderEdit = nullptr;
  QPushButton* browseButton = nullptr;

  // Find in folder's look (the folder row, no Find all) or Find's.
  void setFolderMode(bool on);
  bool folderMode() const { return folderMode_; }
  QString folder() const;
  void setFolder(const QString& folder);
  // Browse...: the folder chosen in the desktop's folder dialog.
  void browseFolder();

  // Handlers. Start remembers the text and accepts; Find all does the same
  // and asks for the list of every hit; Cancel rejects.
  void startSearch();
  void startFindAll();
  void cancel();

  // What the searches read: the search box's text as Windows-1251 bytes
  // (characters outside the code page become '?') and the two options.
  std::string searchText() const;
  // The search text as bytes in the log's code page.
  std::string searchText(CodePage page) const;
  bool caseSensitive() const;
  bool regularExpression() const;
  // Whether the dialog was last closed by Find all.
  bool findAllChosen() const { return findAll_; }

  void setSearchText(const QString& text);
  void setCaseSensitive(bool on);
  void setRegularExpression(bool on);

  // The texts searched for, most recent first, as textBox's list shows them.
  const std::vector<std::string>& history() const { return history_; }
  // The history as kept from an earlier run, newest first.
  void setHistory(std::vector<std::string> history);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void prepareToShow();
  void fitCaptions();
  // True when the key was used (and must not reach the control).
  bool handleKey(QKeyEvent* event);
  // A button's Alt key: true when it was pressed here.
  bool pressByShortcut(QObject* watched, QEvent* event);

  std::vector<std::string> history_;
  // Shown but not yet active: the activation that follows selects the text
  // once more, in case the focus traffic of a quick hide and show undid it.
  bool selectOnActivation_ = false;
  bool findAll_ = false;
  bool folderMode_ = false;
};

}  // namespace kesh
