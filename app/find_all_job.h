// Find all's search: every hit in the log, found on a thread of its own that
// reads the lines under a lease, and handed to the window's thread in
// batches while the window goes on.
#pragma once

#include <QObject>
#include <QString>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "search/search_engine.h"

class QTimer;

namespace kesh {

class LogSession;

class FindAllJob : public QObject {
  Q_OBJECT

 public:
  // How a search ended.
  enum class Outcome {
    kWhole,    // it ran to the end of the lines
    kStopped,  // interrupt() ended it early
    kFailed,   // an error ended it; the error says why
  };

  // Stops itself (what it found still handed over) before session's log
  // changes.
  explicit FindAllJob(LogSession& session, QObject* parent = nullptr);
  // Ends a search that still runs, without handing over what it found.
  ~FindAllJob() override;

  // Stops a search that runs, then searches scope's lines for text (the
  // scope's control is the job's own). The hits come by found(), in the
  // order of the lines; finished() ends the search.
  void start(SearchScope scope, std::string text, SearchKind kind);
  // Asks the search to stop and waits for its thread; what it found until
  // then comes by found() before finished() and before this returns.
  void interrupt();
  bool running() const { return thread_.joinable(); }

 signals:
  void found(const std::vector<SearchHit>& hits);
  // error: why a failed search ended, for the user.
  void finished(FindAllJob::Outcome outcome, const QString& error);

 private:
  // Hands what the thread found to found(), and ends the search once it is
  // done.
  void takeFound();

  LogSession& session_;
  QTimer* poll_ = nullptr;
  std::thread thread_;
  SearchControl control_;
  std::mutex mutex_;
  // Handed over by the thread, under mutex_.
  std::vector<SearchHit> found_;
  std::string error_;
  bool done_ = false;
};

}  // namespace kesh
