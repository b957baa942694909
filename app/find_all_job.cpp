/*
 * Runs a search on a worker thread and delivers its hits on the thread that owns this object. The
 * worker adds batches to a list under a mutex; a timer swaps the list out and emits it. Once the
 * worker is marked done, the next take joins it and reports the outcome.
 */
#include "app/find_all_job.h"

#include <QTimer>
#include <chrono>
#include <new>
#include <utility>

#include "app/log_session.h"

namespace kesh {

namespace {

// How often the window's thread takes what the search has found.
constexpr int kPollMs = 50;
// The most hits the thread gathers before it hands them over.
constexpr std::size_t kBatchHits = 4096;

}  // namespace

FindAllJob::FindAllJob(LogSession& session, QObject* parent)
    : QObject(parent), session_(session), poll_(new QTimer(this)) {
  poll_->setInterval(kPollMs);
  connect(poll_, &QTimer::timeout, this, &FindAllJob::takeFound);
  session_.addReaderStop([this] { interrupt(); });
}

// Destroying a joinable std::thread would end the program. Hits not yet taken are dropped here and
// no signal is emitted.
FindAllJob::~FindAllJob() {
  if (!thread_.joinable()) return;
  control_.cancel = true;
  thread_.join();
}

void FindAllJob::start(SearchScope scope, std::string text, SearchKind kind) {
  // The old worker must be joined before the shared state is reset and thread_ is assigned again.
  interrupt();
  scope.control = &control_;
  control_.cancel = false;
  control_.linesDone = 0;
  control_.linesTotal = 0;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    found_.clear();
    error_.clear();
    done_ = false;
  }
  thread_ = std::thread([this, scope, text = std::move(text), kind] {
    std::vector<SearchHit> batch;
    auto lastHandOver = std::chrono::steady_clock::now();
    auto handOver = [this, &batch, &lastHandOver] {
      const std::lock_guard<std::mutex> lock(mutex_);
      found_.insert(found_.end(), batch.begin(), batch.end());
      batch.clear();
      lastHandOver = std::chrono::steady_clock::now();
    };
    std::string error;
    try {
      const SharedDocument::ReadLease lease = session_.shared().read();
      searchAll(lease->logLines(), scope, text, kind, [&](const SearchHit& hit) {
        batch.push_back(hit);
        // The time is checked only when a hit arrives, so a small batch may wait for the next hit
        // or the end.
        if (batch.size() >= kBatchHits ||
            std::chrono::steady_clock::now() - lastHandOver >
                std::chrono::milliseconds(kPollMs))
          handOver();
        return true;
      });
    } catch (const std::bad_alloc&) {
      error = "Not enough memory to list every hit";
    } catch (const std::exception& e) {
      error = e.what();
    }
    // Also runs after an error, so hits found before it are kept. It precedes done_, so whoever
    // sees done_ set has the last batch too.
    handOver();
    const std::lock_guard<std::mutex> lock(mutex_);
    error_ = error;
    done_ = true;
  });
  poll_->start();
}

void FindAllJob::takeFound() {
  std::vector<SearchHit> taken;
  bool done = false;
  std::string error;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    taken.swap(found_);
    done = done_;
    error = error_;
  }
  // Emitted after the lock is released, so a slow slot does not block the worker.
  if (!taken.empty()) emit found(taken);
  if (!done) return;
  poll_->stop();
  if (thread_.joinable()) thread_.join();
  if (!error.empty())
    emit finished(Outcome::kFailed, QString::fromStdString(error));
  else
    emit finished(control_.cancel.load() ? Outcome::kStopped : Outcome::kWhole, {});
}

void FindAllJob::interrupt() {
  if (!thread_.joinable()) return;
  control_.cancel = true;
  thread_.join();
  // With the worker joined, done_ is set, so this call emits the remaining hits and finished
  // before interrupt returns.
  takeFound();
}

}  // namespace kesh
