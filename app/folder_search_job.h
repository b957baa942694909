// Find in folder's search: every log under a folder, one after the other on
// a thread of its own, each read as the window reads a log (its own code
// page and reading of the codes) and searched as Find all searches one; the
// hits, with what a row of the list needs to show them, are handed to the
// window's thread in batches while the window goes on. Only one log is held
// at a time, so the memory used stays the same whatever the folder holds.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "document/code_page.h"
#include "document/escape_codes.h"
#include "document/terminal_codes.h"
#include "document/work_progress.h"
#include "search/search_engine.h"

class QTimer;

namespace kesh {

// A file the search went through, in the folder's order.
struct FolderFile {
  std::string path;   // as listed: the folder's name, "/", the path below it
  std::string below;  // the path below the folder
  QDateTime modified;
  std::int64_t lineCount = 0;
  bool searched = false;  // a log read and searched (not skipped, not failed)
  std::string why;        // why it could not be read, or empty
};

// A hit, with what its row shows: the line's bytes and the state it starts
// in, read in the file's code page and reading of the codes.
struct FolderHit {
  std::int32_t file = 0;  // the index of its FolderFile
  SearchHit hit;
  std::int32_t secondOfDay = -1;  // the line's time of day, -1 where the log has none
  CodePage codePage = CodePage::kWindows1251;
  Dialect dialect = Dialect::kKesh;
  ColorState colour;  // the state the line starts in, in the Kesh reading
  TermStyle style;    // and in the terminal one
  std::string text;   // the line as stored
};

class FolderSearchJob : public QObject {
  Q_OBJECT

 public:
  enum class Outcome {
    kWhole,    // every log was searched
    kStopped,  // interrupt() ended it early
    kFailed,   // an error ended it; the error says why
  };

  // What to search for: text as typed, converted to each log's code page.
  struct Query {
    std::string folder;  // as the file system names it
    QString text;
    SearchKind kind = SearchKind::kText;
    bool ignoreCase = true;
    bool rawMode = false;
  };

  explicit FolderSearchJob(QObject* parent = nullptr);
  // Ends a search that still runs, without handing over what it found.
  ~FolderSearchJob() override;

  // Stops a search that runs, then searches the logs under query.folder.
  // The files and their hits come by found(), in the folder's order;
  // finished() ends the search. An expression that does not compile throws
  // here, before anything is read.
  void start(Query query);
  // Asks the search to stop and waits for its thread; what it found until
  // then comes by found() before finished() and before this returns.
  void interrupt();
  bool running() const { return thread_.joinable(); }

  // For tests: called on the search's thread before each file is read.
  void setFileHook(std::function<void()> hook) { fileHook_ = std::move(hook); }

 signals:
  // files: the files reached since the last batch, each once, in order (a
  // hit's file is the index among all of them); hits: the hits found since.
  void found(const std::vector<FolderFile>& files, const std::vector<FolderHit>& hits);
  // done of total files gone through.
  void progressed(int done, int total);
  void finished(FolderSearchJob::Outcome outcome, const QString& error);

 private:
  void run(const Query& query);
  // Reads and searches the file of index index: reached(file) once it is
  // read (or could not be), then its hits to take.
  void searchFile(const Query& query, FolderFile& file, std::int32_t index,
                  const std::function<void(const FolderFile&)>& reached,
                  const std::function<void(FolderHit&&)>& take);
  void takeFound();

  QTimer* poll_ = nullptr;
  std::thread thread_;
  WorkProgress progress_;  // its cancel stops a log's reading
  SearchControl control_;  // and this one the search in a log
  std::atomic<int> filesDone_{0};
  std::atomic<int> filesTotal_{0};
  std::size_t kept_ = 0;  // hits kept, by the search's thread
  std::function<void()> fileHook_;
  std::mutex mutex_;
  // Handed over by the thread, under mutex_.
  std::vector<FolderFile> files_;
  std::vector<FolderHit> hits_;
  std::string error_;
  bool done_ = false;
  int lastDone_ = -1;
};

}  // namespace kesh
