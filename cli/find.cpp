// keshlog-cli find: the window's Find, Search again and Search fight, over
// a log read a piece at a time.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "cli/common.h"
#include "document/escape_codes.h"
#include "document/log_reader.h"
#include "document/shown_text.h"
#include "search/search_engine.h"

namespace kesh_cli {

namespace {

constexpr int kNothingFound = 1;
constexpr int kSearchFailed = 2;

struct FindOptions {
  bool regex = false;
  bool matchCase = false;
  bool raw = false;
  bool fight = false;
  bool all = false;
  bool backward = false;
  std::optional<std::int64_t> from;
  std::string pattern;
  std::string path;
};

std::optional<std::string> parseFindArguments(int argc, char** argv,
                                              FindOptions& options) {
  std::vector<std::string_view> operands;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.size() < 2 || arg.substr(0, 2) != "--") {
      operands.push_back(arg);
      continue;
    }
    if (arg == "--") {  // what follows is PATTERN and FILE, even "--x"
      for (++i; i < argc; ++i) operands.push_back(argv[i]);
      break;
    }
    if (arg == "--regex") {
      options.regex = true;
    } else if (arg == "--case") {
      options.matchCase = true;
    } else if (arg == "--raw") {
      options.raw = true;
    } else if (arg == "--fight") {
      options.fight = true;
    } else if (arg == "--all") {
      options.all = true;
    } else if (arg == "--backward") {
      options.backward = true;
    } else if (arg == "--from" || arg.substr(0, 7) == "--from=") {
      std::string_view value;
      if (arg.size() > 6) {
        value = arg.substr(7);
      } else {
        if (i + 1 == argc) return std::string("--from needs a value");
        value = argv[++i];
      }
      const auto from = parseNumber<std::int64_t>(value);
      if (!from || *from < 1) return std::string("--from takes a line number, 1 or more");
      options.from = *from;
    } else {
      return "unknown option '" + std::string(arg) + "'";
    }
  }
  if (options.fight && options.regex)
    return std::string("--fight and --regex exclude each other");
  const std::size_t wanted = options.fight ? 1 : 2;
  if (operands.size() < wanted)
    return std::string(options.fight ? "a file is needed"
                                     : "a pattern and a file are needed");
  if (operands.size() > wanted) return std::string("too many arguments");
  if (!options.fight) options.pattern = operands.front();
  options.path = operands.back();
  return std::nullopt;
}

bool isUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const std::size_t n = kesh::utf8Length(p, end);
    if (n == 1 && *p >= 0x80) return false;
    p += n;
  }
  return true;
}

// find reads the log a piece at a time, so that its memory does not grow
// with the log: a piece of about this many bytes, cut after its last line
// break. KESHLOG_CLI_CHUNK_BYTES, when it holds a number of bytes, is taken
// instead; the tests make it tiny, so that lines, CR LF pairs and the bytes of
// a character fall on both sides of a piece's end.
constexpr std::size_t kChunkBytes = std::size_t{4} << 20;

std::size_t chunkBytes() {
  if (const char* told = std::getenv("KESHLOG_CLI_CHUNK_BYTES"))
    if (const auto bytes = parseNumber<std::size_t>(told); bytes && *bytes > 0)
      return *bytes;
  return kChunkBytes;
}

// Why the log could not be read, as the loader says it.
struct ReadFailure {
  kesh::LoadStatus status = kesh::LoadStatus::kCannotRead;
  std::string whyNot;
};

// The log as find reads it: up to the size it had when it was opened, as the
// loader reads it; what a client appends meanwhile is left out.
class LogFile {
 public:
  explicit LogFile(const std::string& path) {
    std::uint64_t given = 0;
    std::string whyNot;
    if (const auto status = kesh::openLogFile(path, fd_, given, whyNot);
        status != kesh::LoadStatus::kLoaded)
      throw ReadFailure{status, whyNot};
    size_ = given;
    // The kernel's own files give no size: one reading to the end tells it.
    if (given == 0) {
      size_ = std::numeric_limits<std::uint64_t>::max();
      kesh::PodArray<char> scratch;
      std::uint64_t at = 0;
      for (std::size_t got = 1; got > 0; at += got) {
        scratch.clear();
        got = read(at, 64 * 1024, scratch);
      }
      size_ = at;
    }
  }
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  ~LogFile() { ::close(fd_); }

  std::uint64_t size() const { return size_; }

  // Appends up to count bytes from offset on to into; fewer only at the end.
  std::size_t read(std::uint64_t offset, std::size_t count, kesh::PodArray<char>& into) {
    if (offset >= size_) return 0;
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - offset));
    // Room for the CR LF the splitting may add after the last line.
    into.reserve(into.size() + count + 2);
    std::size_t done = 0;
    while (done < count) {
      const ssize_t got = ::pread(fd_, into.data() + into.size() + done, count - done,
                                  static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw ReadFailure{kesh::LoadStatus::kCannotRead, std::strerror(errno)};
      if (got == 0) break;  // the file shrank
      done += static_cast<std::size_t>(got);
    }
    into.resize(into.size() + done);
    return done;
  }

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// What detection reads of the log: its bytes as the loader leaves them at
// the end, the last line followed by CR LF, so that the sample of a log
// whose lines end in CR LF is the one the loaded log gives.
class SampleReader {
 public:
  explicit SampleReader(LogFile& file) : file_(file) {
    if (file.size() == 0) return;
    kesh::PodArray<char> last;
    file.read(file.size() - 1, 1, last);
    if (last.empty() || last[0] != '\n')
      tail_ = last.size() == 1 && last[0] == '\r' ? "\n" : "\r\n";
  }

  std::uint64_t size() const { return file_.size() + tail_.size(); }

  std::string_view operator()(std::uint64_t offset, std::size_t count) {
    bytes_.clear();
    file_.read(offset, count, bytes_);
    std::string_view text(bytes_.data(), bytes_.size());
    const std::uint64_t end = std::min(offset + count, size());
    if (end > file_.size()) {
      const auto from =
          static_cast<std::size_t>(std::max(offset, file_.size()) - file_.size());
      const auto to = static_cast<std::size_t>(end - file_.size());
      joined_.assign(text);
      joined_.append(tail_.substr(from, to - from));
      text = joined_;
    }
    return text;
  }

 private:
  LogFile& file_;
  std::string_view tail_;
  kesh::PodArray<char> bytes_;
  std::string joined_;
};

// A piece of the log, split into its lines as the loader splits the whole.
struct Chunk {
  kesh::LogLineList lines;
  std::int64_t firstLine = 1;  // the number of its first line in the log
  std::uint64_t offset = 0;    // where its bytes start in the file
  std::size_t length = 0;      // how many of the file's bytes it holds
};

// Where the last whole line of bytes ends: after its line break; 0 when no
// line ends there. A CR at the very end may be the first half of a CR LF
// whose LF is still to be read: it waits for the next piece.
std::size_t linesEnd(std::string_view bytes) {
  if (!bytes.empty() && bytes.back() == '\r') bytes.remove_suffix(1);
  const std::size_t at = bytes.find_last_of("\r\n");
  return at == std::string_view::npos ? 0 : at + 1;
}

// The log's pieces from the start, each ending after a line break (the last
// one at the end of the file). A line longer than a piece makes its piece
// grow until it ends.
class ChunkReader {
 public:
  ChunkReader(LogFile& file, std::size_t chunkBytes)
      : file_(file), chunkBytes_(chunkBytes) {}

  // The next piece, in the memory of a piece done with (spent).
  std::optional<Chunk> next(Chunk&& spent) {
    kesh::PodArray<char> bytes;
    kesh::PackedStarts starts;
    spent.lines.release(bytes, starts);
    bytes.clear();
    bytes.append(rest_.data(), rest_.size());
    rest_.clear();
    std::size_t cut = 0;
    for (;;) {
      const std::size_t want = std::max(chunkBytes_, bytes.size());
      const std::size_t got = file_.read(readTo_, want, bytes);
      readTo_ += got;
      const bool end = got < want || readTo_ >= file_.size();
      cut = end ? bytes.size() : linesEnd(std::string_view(bytes.data(), bytes.size()));
      if (cut > 0 || end) break;
    }
    if (cut == 0) return std::nullopt;
    rest_.append(bytes.data() + cut, bytes.size() - cut);
    bytes.resize(cut);
    Chunk chunk;
    chunk.offset = offset_;
    chunk.length = cut;
    chunk.firstLine = nextLine_;
    kesh::splitLogLines(std::move(bytes), chunk.lines, std::move(starts));
    offset_ += cut;
    nextLine_ += static_cast<std::int64_t>(chunk.lines.count());
    return chunk;
  }

 private:
  LogFile& file_;
  std::size_t chunkBytes_;
  std::uint64_t readTo_ = 0;   // how far the file has been read
  std::uint64_t offset_ = 0;   // where the next piece starts
  std::int64_t nextLine_ = 1;  // the number of its first line
  kesh::PodArray<char> rest_;  // its bytes read so far
};

// A piece found before, read again into the memory of one done with.
Chunk readChunk(LogFile& file, std::uint64_t offset, std::size_t length,
                std::int64_t firstLine, Chunk&& spent) {
  kesh::PodArray<char> bytes;
  kesh::PackedStarts starts;
  spent.lines.release(bytes, starts);
  bytes.clear();
  file.read(offset, length, bytes);
  Chunk chunk;
  chunk.offset = offset;
  chunk.length = bytes.size();
  chunk.firstLine = firstLine;
  kesh::splitLogLines(std::move(bytes), chunk.lines, std::move(starts));
  return chunk;
}

// Hands the chunks next gives to take, in order, until either says there
// are no more (next with none, take with false). The next chunk is read and
// split on a thread of its own while take searches this one, in the memory
// of the chunk before: two chunks' worth in all, however long the log.
using NextChunk = std::function<std::optional<Chunk>(Chunk&& spent)>;
void forEachChunk(const NextChunk& next, const std::function<bool(Chunk&)>& take) {
  const auto ahead = [&next](Chunk&& spent) {
    auto read = [&next, spent = std::move(spent)]() mutable {
      return next(std::move(spent));
    };
    try {
      return std::async(std::launch::async, std::move(read));
    } catch (const std::system_error&) {  // no thread to spare: read when asked
      return std::async(std::launch::deferred, std::move(read));
    }
  };
  Chunk spent;
  std::future<std::optional<Chunk>> coming = ahead(Chunk());
  for (;;) {
    std::optional<Chunk> chunk = coming.get();
    if (!chunk) return;
    coming = ahead(std::move(spent));
    if (!take(*chunk)) return;  // coming's end is waited for as it goes
    spent = std::move(*chunk);
  }
}

// How many of the chunk's lines may be searched: line numbers are 32 bits
// wide, and the lines past the largest are left out, as the window leaves
// them.
std::int32_t searchableLines(const Chunk& chunk) {
  constexpr std::int64_t kMost = std::numeric_limits<std::int32_t>::max();
  const std::int64_t room = std::max<std::int64_t>(kMost - chunk.firstLine + 1, 0);
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(chunk.lines.count()), room));
}

// What is searched for, compiled once for every chunk.
struct Query {
  std::string_view text;
  const kesh::RegExpr* expression = nullptr;  // none for plain text

  kesh::SearchResult first(const Chunk& chunk, const kesh::SearchScope& scope) const {
    return expression != nullptr
               ? kesh::search(chunk.lines, scope, *expression)
               : kesh::search(chunk.lines, scope, text, kesh::SearchKind::kText);
  }
  bool all(const Chunk& chunk, const kesh::SearchScope& scope,
           const kesh::HitSink& onHit) const {
    const kesh::SearchStatus status =
        expression != nullptr
            ? kesh::searchAll(chunk.lines, scope, *expression, onHit)
            : kesh::searchAll(chunk.lines, scope, text, kesh::SearchKind::kText, onHit);
    return status == kesh::SearchStatus::kFound;
  }
};

int find(const FindOptions& options) {
  std::optional<LogFile> file;
  kesh::SearchScope scope;
  try {
    file.emplace(options.path);
    SampleReader sample(*file);
    const kesh::TextReader read = std::ref(sample);
    scope.codePage = pageOf(sample.size(), read);
    scope.dialect = dialectOf(sample.size(), read);
  } catch (const ReadFailure& failure) {
    std::fprintf(
        stderr, "keshlog-cli: %s\n",
        kesh::openFailureMessage(options.path, failure.status, failure.whyNot).c_str());
    return kCannotOpen;
  }
  scope.direction = options.backward ? kesh::SearchDirection::kBackward
                                     : kesh::SearchDirection::kForward;
  scope.rawMode = options.raw;
  scope.ignoreCase = !options.matchCase;
  // PATTERN comes from the terminal in UTF-8 and is converted to the log's
  // bytes; one that is no UTF-8 at all is taken as those bytes already.
  const std::string converted = isUtf8(options.pattern)
                                    ? kesh::fromUtf8(options.pattern, scope.codePage)
                                    : options.pattern;
  const std::string_view pattern = options.fight ? kesh::fightPattern : converted;

  std::string out;
  const auto print = [&](const Chunk& chunk, const kesh::SearchHit& hit) {
    const std::string_view line =
        chunk.lines.line(static_cast<std::size_t>(hit.line - 1));
    out.clear();
    out += std::to_string(chunk.firstLine + hit.line - 1) + ':' +
           std::to_string(hit.startCol) + ':' + std::to_string(hit.endCol) + '\t';
    kesh::appendUtf8(
        options.raw ? std::string(line) : kesh::cleanText(line, scope.dialect),
        scope.codePage, out);
    out += '\n';
    writeOutput(out);
  };

  bool found = false;
  try {
    std::optional<kesh::RegExpr> expression;
    if (options.regex) expression.emplace(pattern, scope.ignoreCase, scope.codePage);
    const Query query{pattern, expression ? &*expression : nullptr};
    // Searches the chunk from its line first (1-based in the chunk) in the
    // scope's direction; false once nothing more is to be found.
    const auto searchChunk = [&](const Chunk& chunk, std::int64_t first) {
      scope.shownLines = searchableLines(chunk);
      scope.startLine = static_cast<std::int32_t>(first);
      if (options.all) {
        found = query.all(chunk, scope, [&](const kesh::SearchHit& hit) {
          print(chunk, hit);
          return true;
        }) || found;
        return true;
      }
      const kesh::SearchResult result = query.first(chunk, scope);
      if (result.status != kesh::SearchStatus::kFound) return true;
      found = true;
      print(chunk, result.hit);
      return false;
    };

    ChunkReader reader(*file, chunkBytes());
    const NextChunk next = [&reader](Chunk&& spent) {
      return reader.next(std::move(spent));
    };
    if (!options.backward) {
      // A start past the end finds nothing, as the window's search does.
      const std::int64_t from = options.from.value_or(1);
      forEachChunk(next, [&](Chunk& chunk) {
        const std::int32_t lines = searchableLines(chunk);
        if (lines == 0) return false;
        if (chunk.firstLine + lines - 1 < from) return true;
        return searchChunk(chunk, std::max<std::int64_t>(from - chunk.firstLine + 1, 1));
      });
    } else {
      // Backwards the chunks are found first, up to the start line (by
      // default, and for one past the end, the last line), and then read
      // again from the last one back.
      struct Place {
        std::uint64_t offset;
        std::size_t length;
        std::int64_t firstLine;
        std::int32_t lines;
      };
      std::vector<Place> places;
      const std::int64_t wanted =
          options.from.value_or(std::numeric_limits<std::int64_t>::max());
      forEachChunk(next, [&](Chunk& chunk) {
        const std::int32_t lines = searchableLines(chunk);
        if (lines == 0) return false;
        places.push_back({chunk.offset, chunk.length, chunk.firstLine, lines});
        return chunk.firstLine + lines - 1 < wanted;
      });
      if (!places.empty()) {
        const Place& end = places.back();
        const std::int64_t last = std::min(wanted, end.firstLine + end.lines - 1);
        std::size_t left = places.size();
        forEachChunk(
            [&](Chunk&& spent) -> std::optional<Chunk> {
              if (left == 0) return std::nullopt;
              const Place& place = places[--left];
              return readChunk(*file, place.offset, place.length, place.firstLine,
                               std::move(spent));
            },
            [&](Chunk& chunk) {
              return searchChunk(chunk, std::min<std::int64_t>(last - chunk.firstLine + 1,
                                                               searchableLines(chunk)));
            });
      }
    }
  } catch (const kesh::SearchError& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "keshlog-cli: %s\n", error.what());
    return kSearchFailed;
  } catch (const ReadFailure& failure) {
    std::fflush(stdout);
    std::fprintf(
        stderr, "keshlog-cli: %s\n",
        kesh::openFailureMessage(options.path, failure.status, failure.whyNot).c_str());
    return kCannotOpen;
  }
  if (!outputWritten()) return kCannotWrite;
  return found ? 0 : kNothingFound;
}

}  // namespace

int find(int argc, char** argv) {
  FindOptions options;
  if (const auto problem = parseFindArguments(argc, argv, options))
    return usage(problem->c_str());
  return find(options);
}

}  // namespace kesh_cli
