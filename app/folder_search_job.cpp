#include "app/folder_search_job.h"

#include <unistd.h>

#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <limits>
#include <new>
#include <utility>

#include "app/command_line.h"
#include "document/log_document.h"
#include "document/log_files.h"
#include "document/log_reader.h"
#include "search/prefilter.h"
#include "view/text_codec.h"

namespace kesh {

namespace {

// How often the window's thread takes what the search has found.
constexpr int kPollMs = 50;
// The most hits the thread gathers before it hands them over.
constexpr std::size_t kBatchHits = 4096;
// The most hits a search lists: each keeps its line, and a word found on
// every line of a big archive would take more memory than the logs.
constexpr std::size_t kMostHits = 200'000;
constexpr std::int64_t kDaySeconds = 24 * 3600;

// The path of a listed file below the folder searched.
std::string belowFolder(const std::string& folder, const std::string& path) {
  const std::string prefix =
      !folder.empty() && folder.back() == '/' ? folder : folder + '/';
  if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0)
    return path.substr(prefix.size());
  return path;
}

// Whether the file at path reads as text, by what code-page detection
// looks at; false with why set when it cannot be opened.
bool readsAsTextFile(const std::string& path, std::string& why) {
  int fd = -1;
  std::uint64_t size = 0;
  if (openLogFile(path, fd, size, why) != LoadStatus::kLoaded) return false;
  std::string buffer;
  const TextReader read = [fd, &buffer](std::uint64_t offset, std::size_t count) {
    buffer.resize(count);
    std::size_t got = 0;
    while (got < count) {
      const ssize_t n =
          ::pread(fd, buffer.data() + got, count - got, static_cast<off_t>(offset + got));
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    buffer.resize(got);
    return std::string_view(buffer);
  };
  const bool text = readsAsText(size, read);
  ::close(fd);
  return text;
}

}  // namespace

FolderSearchJob::FolderSearchJob(QObject* parent)
    : QObject(parent), poll_(new QTimer(this)) {
  poll_->setInterval(kPollMs);
  connect(poll_, &QTimer::timeout, this, &FolderSearchJob::takeFound);
}

FolderSearchJob::~FolderSearchJob() {
  if (!thread_.joinable()) return;
  progress_.cancel = true;
  control_.cancel = true;
  thread_.join();
}

void FolderSearchJob::start(Query query) {
  interrupt();
  // An expression that does not compile says so once, before the walk.
  if (query.kind == SearchKind::kRegExpr)
    RegExpr check(encodeText(query.text, CodePage::kUtf8), query.ignoreCase,
                  CodePage::kUtf8);
  progress_.cancel = false;
  control_.cancel = false;
  filesDone_ = 0;
  filesTotal_ = 0;
  lastDone_ = -1;
  kept_ = 0;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    files_.clear();
    hits_.clear();
    error_.clear();
    done_ = false;
  }
  thread_ = std::thread([this, query = std::move(query)] { run(query); });
  poll_->start();
}

void FolderSearchJob::run(const Query& query) {
  std::vector<FolderFile> files;
  std::vector<FolderHit> hits;
  auto lastHandOver = std::chrono::steady_clock::now();
  auto handOver = [&] {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (FolderFile& file : files) files_.push_back(std::move(file));
    for (FolderHit& hit : hits) hits_.push_back(std::move(hit));
    files.clear();
    hits.clear();
    lastHandOver = std::chrono::steady_clock::now();
  };
  auto due = [&] {
    return hits.size() >= kBatchHits || std::chrono::steady_clock::now() - lastHandOver >
                                            std::chrono::milliseconds(kPollMs);
  };
  std::string error;
  try {
    const std::vector<LogFileEntry> entries = listLogFiles({query.folder});
    filesTotal_ = static_cast<int>(
        std::min<std::size_t>(entries.size(), std::numeric_limits<int>::max()));
    std::int32_t index = 0;
    for (const LogFileEntry& entry : entries) {
      if (progress_.cancelled() || index == std::numeric_limits<int>::max()) break;
      if (fileHook_) fileHook_();
      FolderFile file;
      file.path = entry.path;
      file.below = belowFolder(query.folder, entry.path);
      file.why = entry.why;
      searchFile(
          query, file, index,
          [&](const FolderFile& reached) { files.push_back(reached); },
          [&](FolderHit&& hit) {
            hits.push_back(std::move(hit));
            if (due()) handOver();
          });
      if (progress_.cancelled()) break;
      if (kept_ >= kMostHits) {
        error = "only the first 200,000 hits are listed";
        break;
      }
      ++index;
      filesDone_ = index;
      if (due()) handOver();
    }
  } catch (const std::bad_alloc&) {
    error = "Not enough memory to list every hit";
  } catch (const std::exception& e) {
    error = e.what();
  }
  handOver();
  const std::lock_guard<std::mutex> lock(mutex_);
  error_ = error;
  done_ = true;
}

void FolderSearchJob::searchFile(const Query& query, FolderFile& file, std::int32_t index,
                                 const std::function<void(const FolderFile&)>& reached,
                                 const std::function<void(FolderHit&&)>& take) {
  if (!file.why.empty()) {
    reached(file);
    return;
  }
  // A file that is no text (an image, an archive) is passed over.
  if (!readsAsTextFile(file.path, file.why)) {
    reached(file);
    return;
  }
  // Plain text of ASCII characters alone is the same bytes in every code
  // page: a log whose bytes cannot show it, in either reading of the codes,
  // need not be loaded at all.
  if (query.kind == SearchKind::kText &&
      std::all_of(query.text.begin(), query.text.end(),
                  [](QChar c) { return c.unicode() < 0x80; })) {
    int fd = -1;
    std::uint64_t size = 0;
    if (openLogFile(file.path, fd, size, file.why) == LoadStatus::kLoaded) {
      SearchScope scope;
      scope.codePage = CodePage::kWindows1251;
      scope.ignoreCase = query.ignoreCase;
      scope.rawMode = query.rawMode;
      const Screen screen = screenFile(fd, size, query.text.toStdString(), scope,
                                       kScreenReadBytes, &progress_.cancel);
      ::close(fd);
      if (progress_.cancelled()) return;
      if (screen == Screen::kHoldsNot) {
        file.searched = true;
        file.modified = QFileInfo(decodeFileName(file.path)).lastModified();
        reached(file);
        return;
      }
    }
    file.why.clear();  // the load tells again
  }
  LogDocument doc;
  ReadOptions options;
  options.progress = &progress_;
  const LoadStatus status = doc.loadLog(file.path, &file.why, options);
  if (status == LoadStatus::kCancelled) return;
  if (status != LoadStatus::kLoaded) {
    if (file.why.empty()) file.why = kNotEnoughMemory;
    reached(file);
    return;
  }
  file.why.clear();
  file.searched = true;
  file.lineCount = static_cast<std::int64_t>(doc.lineCount());
  file.modified = QFileInfo(decodeFileName(file.path)).lastModified();
  reached(file);

  SearchScope scope;
  scope.startLine = 1;
  scope.shownLines = static_cast<std::int32_t>(
      std::min<std::size_t>(doc.lineCount(), std::numeric_limits<std::int32_t>::max()));
  scope.rawMode = query.rawMode;
  scope.ignoreCase = query.ignoreCase;
  scope.codePage = doc.codePage();
  scope.dialect = doc.dialect();
  scope.control = &control_;
  const std::string text = encodeText(query.text, scope.codePage);
  const bool timed = doc.totalTimeMs() > 0;
  try {
    searchAll(doc.logLines(), scope, text, query.kind, [&](const SearchHit& hit) {
      if (kept_ >= kMostHits) return false;
      ++kept_;
      const auto lineIndex = static_cast<std::int64_t>(hit.line) - 1;
      FolderHit found;
      found.file = index;
      found.hit = hit;
      // As the status line's clock shows it: the header time plus the time
      // the log had run when the line began.
      if (timed)
        found.secondOfDay = static_cast<std::int32_t>(
            ((doc.startTimeMs() + doc.lineTime(lineIndex)) / 1000) % kDaySeconds);
      found.codePage = scope.codePage;
      found.dialect = scope.dialect;
      if (scope.dialect == Dialect::kAnsi)
        found.style = doc.lineStyle(lineIndex);
      else
        found.colour = doc.lineAttr(lineIndex);
      found.text = std::string(doc.logLines().line(static_cast<std::size_t>(lineIndex)));
      take(std::move(found));
      return true;
    });
  } catch (const SearchError& e) {
    // An expression that runs away in one log would in the next ones too.
    throw SearchError(file.below + ": " + e.what());
  }
}

void FolderSearchJob::takeFound() {
  std::vector<FolderFile> files;
  std::vector<FolderHit> hits;
  bool done = false;
  std::string error;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    files.swap(files_);
    hits.swap(hits_);
    done = done_;
    error = error_;
  }
  if (!files.empty() || !hits.empty()) emit found(files, hits);
  const int filesDone = filesDone_;
  if (filesDone != lastDone_) {
    lastDone_ = filesDone;
    emit progressed(filesDone, filesTotal_);
  }
  if (!done) return;
  poll_->stop();
  if (thread_.joinable()) thread_.join();
  if (!error.empty())
    emit finished(Outcome::kFailed, QString::fromStdString(error));
  else
    emit finished(control_.cancel.load() ? Outcome::kStopped : Outcome::kWhole, {});
}

void FolderSearchJob::interrupt() {
  if (!thread_.joinable()) return;
  progress_.cancel = true;
  control_.cancel = true;
  thread_.join();
  takeFound();
}

}  // namespace kesh
