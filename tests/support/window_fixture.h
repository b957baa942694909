// What every test of the main window needs: dialogs answered without a
// modal loop, logs in temporary files, a window on its own settings.
#pragma once

#include <unistd.h>

#include <QDialog>
#include <QFileInfo>
#include <QTest>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "app/main_window.h"
#include "app/user_dialogs.h"
#include "settings/ini_file.h"

namespace kesh::window_test {

namespace fs = std::filesystem;

// Answers the window's questions and dialogs without a modal loop.
class FakeDialogs : public UserDialogs {
 public:
  struct Record {
    int questions = 0;
    int errors = 0;
    int modals = 0;
    QString fileToOpen;  // what the Open dialog "chooses"; empty cancels
    QString fileToSave;  // what the save dialog "chooses"; empty cancels
    SaveFileType saveType = SaveFileType::kAnyFile;  // and the file type chosen there
    std::optional<SaveFileType> offeredType;  // the type the save dialog was opened with
    QString openFolder;                       // where the Open dialog started
    QString proposedName;                     // what the save dialog proposed
    bool answer = false;
    std::deque<bool> answers;  // answers to the next Yes/No questions, then `answer`
    // The answer to a Yes/No/Cancel question; unset: Yes or No as `answer`.
    std::optional<Answer> threeWay;
    std::function<int(QDialog*)> onModal;  // how a modal dialog ends
    std::optional<QFont> fontToChoose;     // empty cancels the font dialog
    std::optional<QString> textToGive;     // what a text question gets; empty cancels
    QString lastTextAsked;
    QFont offeredFont;
    QString lastQuestion;
    QString lastError;
  };
  explicit FakeDialogs(Record* record) : record_(record) {}
  bool askYesNo(QWidget*, const QString& text) override {
    ++record_->questions;
    record_->lastQuestion = text;
    if (record_->answers.empty()) return record_->answer;
    const bool next = record_->answers.front();
    record_->answers.pop_front();
    return next;
  }
  Answer askYesNoCancel(QWidget*, const QString& text) override {
    ++record_->questions;
    record_->lastQuestion = text;
    if (record_->threeWay) return *record_->threeWay;
    return record_->answer ? Answer::kYes : Answer::kNo;
  }
  QString chooseFileToOpen(QWidget*, const QString& folder) override {
    record_->openFolder = folder;
    return record_->fileToOpen;
  }
  QString chooseFileToSave(QWidget*, SaveFileType& type,
                           const QString& proposed) override {
    record_->offeredType = type;
    record_->proposedName = proposed;
    if (!record_->fileToSave.isEmpty()) type = record_->saveType;
    return record_->fileToSave;
  }
  std::optional<QFont> chooseFont(QWidget*, const QFont& initial) override {
    record_->offeredFont = initial;
    return record_->fontToChoose;
  }
  std::optional<QString> askText(QWidget*, const QString& caption, const QString&,
                                 const QString&) override {
    record_->lastTextAsked = caption;
    return record_->textToGive;
  }
  void showError(QWidget*, const QString&, const QString& text) override {
    ++record_->errors;
    record_->lastError = text;
  }
  int showModal(QDialog* dialog) override {
    ++record_->modals;
    return record_->onModal ? record_->onModal(dialog) : QDialog::Rejected;
  }

 private:
  Record* record_;
};

class TempLog {
 public:
  explicit TempLog(const std::string& bytes) {
    path_ = fs::temp_directory_path() / ("kesh-window-" + std::to_string(::getpid()) +
                                         "-" + std::to_string(counter_++) + ".log");
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  ~TempLog() { fs::remove(path_); }
  QString path() const { return QString::fromStdString(path_.string()); }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

// A log of n lines, each after a 1-second mark, with a header at 10:00.
inline std::string timedLog(int lines) {
  std::string log = "Start logging: 14.12.2026 10:00:00\r\n";
  for (int i = 2; i <= lines; ++i) log += "\x1bp:1000mline " + std::to_string(i) + "\r\n";
  return log;
}

// Every window starts from no settings at all, whatever an earlier one left
// (XDG_CONFIG_HOME points into a folder of this run, see main).
inline bool noSettings() {
  std::error_code ignored;
  fs::remove(settingsFilePath(), ignored);
  return true;
}

struct Window {
  explicit Window(const QString& log = {}, bool fresh = noSettings())
      : window(log, QString::fromStdString(fs::temp_directory_path().string()),
               std::make_unique<FakeDialogs>(&dialogs)) {
    (void)fresh;
    window.show();
  }
  FakeDialogs::Record dialogs;
  MainWindow window;
};

inline void pressKey(MainWindow& window, Qt::Key key,
                     Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QTest::keyClick(&window, key, modifiers);
}

// A log whose lines each wait `delayMs` at a mark at their start.
inline std::string markedLog(int lines, int delayMs) {
  std::string log;
  for (int i = 1; i <= lines; ++i)
    log += "\x1bp:" + std::to_string(delayMs) + "mline " + std::to_string(i) + "\r\n";
  return log;
}

inline bool waitFor(const std::function<bool()>& done, int timeoutMs = 10000) {
  return QTest::qWaitFor(done, timeoutMs);
}

// Waits until the long work the window runs on a worker is over, the rest
// of the command that started it included; false when it is not over
// within timeoutMs. Work that ran on the window's thread is over at once.
inline bool waitForWork(const MainWindow& window, int timeoutMs = 30000) {
  return waitFor([&window] { return !window.busy(); }, timeoutMs);
}

// The bytes of a file, or "" when it cannot be read.
inline std::string fileText(const QString& path) {
  std::ifstream in(path.toStdString(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace kesh::window_test
