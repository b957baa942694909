// How long the window's event loop stalls while it works on a log:
// kesh_stall_bench LOG
//
// A timer that should fire every 10 ms records the largest gap between two
// firings while the window opens, saves, deletes half of, searches, lists
// every line with "the" (Find all) and writes the page of LOG (a copy of it, in a
// temporary folder). One line per operation: "NAME: TOTAL ms total, STALL ms longest
// stall", and the time from the start of the program to the first paint of the log.
// (offscreen platform unless QT_QPA_PLATFORM says otherwise.)
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/find_dialog.h"
#include "app/hit_list.h"
#include "app/main_window.h"
#include "view/console_view.h"

namespace fs = std::filesystem;

namespace {

// Answers every question with Yes and every save dialog with the page's name.
class BenchDialogs : public kesh::UserDialogs {
 public:
  explicit BenchDialogs(QString page) : page_(std::move(page)) {}
  bool askYesNo(QWidget*, const QString&) override { return true; }
  kesh::Answer askYesNoCancel(QWidget*, const QString&) override {
    return kesh::Answer::kNo;
  }
  QString chooseFileToOpen(QWidget*, const QString&) override { return {}; }
  QString chooseFileToSave(QWidget*, kesh::SaveFileType& type, const QString&) override {
    type = kesh::SaveFileType::kHtml;
    return page_;
  }
  std::optional<QFont> chooseFont(QWidget*, const QFont&) override { return {}; }
  std::optional<QString> askText(QWidget*, const QString&, const QString&,
                                 const QString&) override {
    return std::nullopt;
  }
  void showError(QWidget*, const QString& caption, const QString& text) override {
    std::fprintf(stderr, "%s: %s\n", caption.toLocal8Bit().constData(),
                 text.toLocal8Bit().constData());
  }
  int showModal(QDialog* dialog) override { return onModal ? onModal(dialog) : 0; }
  std::function<int(QDialog*)> onModal;

 private:
  QString page_;
};

// The largest gap between the ticks of a 10 ms timer since reset().
class StallMeter {
 public:
  StallMeter() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    timer_.start();
    reset();
  }
  void reset() {
    last_.start();
    longest_ = 0;
  }
  qint64 longest() {
    tick();
    return longest_;
  }

 private:
  void tick() { longest_ = std::max(longest_, last_.restart()); }
  QTimer timer_;
  QElapsedTimer last_;
  qint64 longest_ = 0;
};

// Reports the first paint of the pane once it shows a log.
class FirstPaint : public QObject {
 public:
  FirstPaint(kesh::MainWindow& window, QElapsedTimer& clock)
      : window_(window), clock_(clock) {}
  qint64 ms = -1;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (ms < 0 && event->type() == QEvent::Paint && window_.document().lineCount() > 0)
      ms = clock_.elapsed();
    return QObject::eventFilter(watched, event);
  }

 private:
  kesh::MainWindow& window_;
  QElapsedTimer& clock_;
};

void waitUntilIdle(kesh::MainWindow& window) {
  while (window.busy() || window.document().lineCount() == 0)
    QApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace

int main(int argc, char** argv) {
  QElapsedTimer sinceStart;
  sinceStart.start();
  if (argc < 2) {
    std::fprintf(stderr, "usage: kesh_stall_bench LOG\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  const fs::path folder = fs::temp_directory_path() / "kesh-stall-bench";
  fs::create_directories(folder);
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((folder / "config").string()));
  const fs::path log = folder / "log.log";
  fs::copy_file(argv[1], log, fs::copy_options::overwrite_existing);
  sinceStart.restart();  // the copy is the benchmark's, not the program's
  QApplication app(argc, argv);

  const QString page = QString::fromStdString((folder / "page.htm").string());
  auto ownDialogs = std::make_unique<BenchDialogs>(page);
  BenchDialogs* dialogs = ownDialogs.get();
  kesh::MainWindow window(QString::fromStdString(log.string()),
                          QApplication::applicationDirPath(), std::move(ownDialogs));
  FirstPaint firstPaint(window, sinceStart);
  window.consoleView()->installEventFilter(&firstPaint);
  window.resize(1000, 700);
  StallMeter stalls;
  QElapsedTimer total;
  total.start();
  window.show();
  waitUntilIdle(window);
  std::printf("first paint: %lld ms\n", static_cast<long long>(firstPaint.ms));
  std::printf("open: %lld ms total, %lld ms longest stall\n",
              static_cast<long long>(sinceStart.elapsed()),
              static_cast<long long>(stalls.longest()));

  auto measure = [&](const char* name, const std::function<void()>& operation) {
    // Each operation starts from the event loop, as a command would.
    stalls.reset();
    total.restart();
    bool done = false;
    QTimer::singleShot(0, [&] {
      operation();
      done = true;
    });
    while (!done) QApplication::processEvents(QEventLoop::AllEvents, 5);
    std::printf("%s: %lld ms total, %lld ms longest stall\n", name,
                static_cast<long long>(total.elapsed()),
                static_cast<long long>(stalls.longest()));
  };
  measure("save", [&] { window.runCommand(window.saveAction); });
  measure("search", [&] {
    window.findDialog->setSearchText(QStringLiteral("NOSUCHWORD"));
    window.runCommand(window.findNextAction);
  });
  measure("find all", [&] {
    // Every line with "the": millions of rows, filled while the loop runs.
    dialogs->onModal = [&window](QDialog*) {
      window.findDialog->setSearchText(QStringLiteral("the"));
      window.findDialog->startFindAll();
      return int(QDialog::Accepted);
    };
    window.runCommand(window.findAction);
    dialogs->onModal = nullptr;
    while (window.findAllRunning()) QApplication::processEvents(QEventLoop::AllEvents, 5);
    std::printf("(%zu lines listed) ",
                window.hitList() != nullptr ? window.hitList()->hits().size() : 0u);
  });
  measure("html", [&] { window.runCommand(window.saveAsAction); });
  measure("delete half", [&] {
    window.verticalScrollBar->setValue(window.verticalScrollBar->maximum() / 2);
    window.runCommand(window.deleteAboveAction);
  });
  std::printf("(%s)\n", window.statusLineText().toLocal8Bit().constData());
  fs::remove_all(folder);
  return 0;
}
