#include "document/log_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "document/file_write.h"
#include "document/parallel.h"

namespace kesh {

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';

class FileHandle {
 public:
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Reads up to count bytes at offset; returns how many were read (fewer at the
// end of the file) or -1 with errno set.
ssize_t readAt(int fd, char* into, std::size_t count, std::uint64_t offset,
               WorkProgress* progress) {
  std::size_t done = 0;
  while (done < count) {
    if (cancelled(progress)) {
      errno = ECANCELED;
      return -1;
    }
    // A few calls a second at most, so that the progress moves and a
    // cancel is seen soon.
    const std::size_t chunk = std::min<std::size_t>(count - done, std::size_t{64} << 20);
    const ssize_t got =
        ::pread(fd, into + done, chunk, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
    addProgress(progress, got);
  }
  return static_cast<ssize_t>(done);
}

// Reads a regular file of the given size, in pieces on several threads when
// it is large. Returns the bytes read (fewer if the file shrank meanwhile).
LoadStatus readRegular(int fd, std::size_t size, PodArray<char>& bytes,
                       std::string& whyNot, WorkProgress* progress) {
  bytes.reserve(size + 2);  // room for a missing final CR LF
  const std::size_t pieces = piecesFor(size);
  const std::size_t step = size / pieces;
  std::vector<ssize_t> got(pieces);
  std::vector<int> errors(pieces);
  runPieces(pieces, [&](std::size_t p) {
    const std::size_t from = step * p;
    const std::size_t to = p + 1 == pieces ? size : step * (p + 1);
    got[p] = readAt(fd, bytes.data() + from, to - from, from, progress);
    errors[p] = errno;
  });
  std::size_t total = 0;
  for (std::size_t p = 0; p < pieces; ++p) {
    if (got[p] < 0) {
      if (errors[p] == ECANCELED) {
        whyNot = kWorkCancelled;
        return LoadStatus::kCancelled;
      }
      whyNot = std::strerror(errors[p]);
      return LoadStatus::kCannotRead;
    }
    total += static_cast<std::size_t>(got[p]);
    // A short piece means the file shrank while it was read: keep what is
    // contiguous from the start.
    const std::size_t wanted = p + 1 == pieces ? size - step * p : step;
    if (static_cast<std::size_t>(got[p]) < wanted) break;
  }
  bytes.resize(total);
  return LoadStatus::kLoaded;
}

// Reads a file that gives no size, from its start to its end, growing the
// buffer as the text comes.
LoadStatus readToEnd(int fd, std::size_t limit, PodArray<char>& bytes,
                     std::string& whyNot, WorkProgress* progress) {
  constexpr std::size_t kChunk = std::size_t{64} << 10;
  while (bytes.size() < limit) {
    const std::size_t have = bytes.size();
    const std::size_t want = std::min(kChunk, limit - have);
    // Room for a missing final CR LF too.
    if (bytes.capacity() < have + want + 2)
      bytes.reserve(std::max(bytes.capacity() * 2, have + want + 2));
    // The reading and the splitting each count the bytes once.
    if (progress != nullptr) progress->total += 2 * static_cast<std::int64_t>(want);
    const ssize_t got = readAt(fd, bytes.data() + have, want, have, progress);
    if (got < 0) {
      if (errno == ECANCELED) {
        whyNot = kWorkCancelled;
        return LoadStatus::kCancelled;
      }
      whyNot = std::strerror(errno);
      return LoadStatus::kCannotRead;
    }
    const auto read = static_cast<std::size_t>(got);
    if (progress != nullptr)
      progress->total -= 2 * static_cast<std::int64_t>(want - read);
    bytes.resize(have + read);
    if (read < want) break;  // the end
  }
  return LoadStatus::kLoaded;
}

// One piece of the text, read on a thread of its own: the lines whose line
// break before them has its first byte in the piece (and, for the first
// piece, the first line), with their starts, words and index.
struct ReadPiece {
  PackedStarts starts;
  PackedWords words;
  bool anyLone = false;         // a line ended in a lone CR or LF
  IndexPiece index;
  std::size_t lastEnd = 0;      // where the text of its last line ends
  unsigned lastBreakBytes = 0;  // the break after that line: 2, 1, or 0 for none
};

enum class Event { kNone, kStop };

// Reads [from, to) of the text, and on to the end of the last line begun
// there. Each line is indexed as soon as its end is found, while its bytes
// are still in the cache.
class PieceScanner {
 public:
  PieceScanner(const char* text, std::size_t size, std::size_t from, std::size_t to,
               ReadPiece& piece, bool index, WorkProgress* progress)
      : text_(text),
        size_(size),
        to_(to),
        piece_(piece),
        index_(index),
        progress_(progress),
        reported_(from),
        nextReport_(from + kReportBytes) {
    if (from == 0 && size > 0) begin(0, false);
  }

  void run(std::size_t from) {
    // Only the line breaks are looked for here; each line is read for its
    // ESC bytes when its end is found, while it is in the cache.
    std::size_t x = from;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8(kCr);
    const __m128i lf = _mm_set1_epi8(kLf);
    auto breaksIn = [&](std::size_t at) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text_ + at));
      return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(
          _mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf)))));
    };
    // 64 bytes at a time: about one line, so mostly one or two breaks.
    for (; x + 64 <= size_; x += 64) {
      if (!inLine_ && x >= to_) {
        report(x);
        return;
      }
      if (x >= nextReport_ && report(x) == Event::kStop) return;
      std::uint64_t mask = breaksIn(x) | breaksIn(x + 16) << 16 | breaksIn(x + 32) << 32 |
                           breaksIn(x + 48) << 48;
      for (; mask != 0; mask &= mask - 1)
        if (onBreakByte(x + static_cast<std::size_t>(__builtin_ctzll(mask))) ==
            Event::kStop)
          return;
    }
#endif
    for (; x < size_; ++x) {
      if (!inLine_ && x >= to_) break;
      const char c = text_[x];
      if ((c == kCr || c == kLf) && onBreakByte(x) == Event::kStop) break;
    }
    if (x == size_ && inLine_) end(size_, 0);  // the last line, without a break
    report(x);
  }

 private:
  static constexpr std::size_t kReportBytes = std::size_t{4} << 20;

  // Tells the progress how far the scan is (within the piece's own bytes);
  // kStop when the work is to stop.
  Event report(std::size_t x) {
    const std::size_t upTo = std::min(x, to_);
    if (upTo > reported_)
      addProgress(progress_, static_cast<std::int64_t>(upTo - reported_));
    reported_ = std::max(reported_, upTo);
    nextReport_ = x + kReportBytes;
    return cancelled(progress_) ? Event::kStop : Event::kNone;
  }

  void begin(std::size_t start, bool lone) {
    inLine_ = true;
    lineStart_ = start;
    lineLone_ = lone;
  }

  void end(std::size_t end, unsigned breakBytes) {
    inLine_ = false;
    const std::string_view line(text_ + lineStart_, end - lineStart_);
    piece_.starts.push_back(lineStart_);
    piece_.anyLone = piece_.anyLone || lineLone_;
    if (index_) {
      piece_.words.push_back(piece_.index.pendingWord());
      piece_.index.add(line, piece_.index.scan(line, scratch_), lineStart_ == 0);
    }
    piece_.lastEnd = end;
    piece_.lastBreakBytes = breakBytes;
  }

  Event onBreakByte(std::size_t x) {
    const char c = text_[x];
    if (c == kLf && x > 0 && text_[x - 1] == kCr) return Event::kNone;  // CR LF's tail
    const unsigned bytes = c == kCr && x + 1 < size_ && text_[x + 1] == kLf ? 2 : 1;
    if (inLine_) end(x, bytes);
    if (x >= to_) return Event::kStop;  // the next piece's break
    const std::size_t next = x + bytes;
    if (next < size_) begin(next, bytes == 1);
    return Event::kNone;
  }

  const char* text_;
  std::size_t size_;
  std::size_t to_;
  ReadPiece& piece_;
  bool index_;
  WorkProgress* progress_;
  std::size_t reported_;
  std::size_t nextReport_;
  bool inLine_ = false;
  std::size_t lineStart_ = 0;
  bool lineLone_ = false;
  std::string scratch_;
};

// Rewrites the buffer so that every line is followed by CR LF: lone breaks
// grow to two bytes and a last line without a break gains one. Lines only
// move towards the end, so working from the last line back never overwrites
// a line not yet moved. lastEnd is where the last line's text ends. The
// break before a line is CR LF when those are the two bytes before it, lone
// otherwise: a CR before an LF is never a break of its own. The bytes before
// a line are still as read when its start is looked at.
void normalize(PodArray<char>& bytes, PackedStarts& starts, std::size_t lastEnd) {
  const std::size_t count = starts.size();
  auto lineEnd = [&](std::size_t i, std::uint64_t nextStart) -> std::size_t {
    if (i + 1 == count) return lastEnd;
    const auto next = static_cast<std::size_t>(nextStart);
    const bool crLf = next >= 2 && bytes[next - 1] == kLf && bytes[next - 2] == kCr;
    return next - (crLf ? 2 : 1);
  };
  std::size_t finalSize = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t next = i + 1 < count ? starts[i + 1] : 0;
    finalSize += lineEnd(i, next) - static_cast<std::size_t>(starts[i]) + 2;
  }
  bytes.reserve(finalSize);
  char* text = bytes.data();
  std::size_t newEnd = finalSize;
  std::uint64_t oldNext = 0;
  starts.rewrite(
      [&](std::size_t i) -> std::uint64_t {
        const auto oldStart = static_cast<std::size_t>(starts[i]);
        const std::size_t length = lineEnd(i, oldNext) - oldStart;
        const std::size_t newStart = newEnd - length - 2;
        std::memmove(text + newStart, text + oldStart, length);
        text[newStart + length] = kCr;
        text[newStart + length + 1] = kLf;
        oldNext = starts[i];
        newEnd = newStart;
        return newStart;
      },
      true);
  bytes.resize(finalSize);
}

// The same for a text that is a mapped file's pages: the text in the saved
// form goes to a scratch file (openScratchFile), whose pages become the
// text in turn, so that the log still takes no memory of its own. False,
// changing nothing, when no scratch file can be made or written.
bool normalizeIntoScratch(PodArray<char>& bytes, PackedStarts& starts, std::size_t lastEnd) {
  const std::size_t count = starts.size();
  auto lineEnd = [&](std::size_t i) -> std::size_t {
    if (i + 1 == count) return lastEnd;
    const auto next = static_cast<std::size_t>(starts[i + 1]);
    const bool crLf = next >= 2 && bytes[next - 1] == kLf && bytes[next - 2] == kCr;
    return next - (crLf ? 2 : 1);
  };
  const FileHandle scratch(openScratchFile());
  if (scratch.get() < 0) return false;
  constexpr std::size_t kRound = std::size_t{1} << 20;
  std::string round;
  round.reserve(2 * kRound);
  std::size_t written = 0;
  const auto flush = [&] {
    for (std::size_t done = 0; done < round.size();) {
      const ssize_t n = ::write(scratch.get(), round.data() + done, round.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    written += round.size();
    round.clear();
    return true;
  };
  for (std::size_t i = 0; i < count; ++i) {
    const auto start = static_cast<std::size_t>(starts[i]);
    round.append(bytes.data() + start, lineEnd(i) - start);
    round += "\r\n";
    if (round.size() >= kRound && !flush()) return false;
  }
  if (!flush()) return false;
  PodArray<char> text;
  try {
    text.mapFile(scratch.get(), written, written + written / 8 + (std::size_t{64} << 10) + 16);
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::size_t at = 0;
  starts.rewrite([&](std::size_t i) -> std::uint64_t {
    const std::size_t length = lineEnd(i) - static_cast<std::size_t>(starts[i]);
    const std::size_t start = at;
    at += length + 2;
    return start;
  });
  bytes = std::move(text);
  return true;
}

// Splits the text in place, and indexes it unless index is false. The
// first piece's starts go into startsRoom when it is given, whose memory a
// text read a piece at a time uses again for every piece; they are then left
// at the room they take.
void splitLines(PodArray<char>& bytes, LoadedLog& log, bool index,
                WorkProgress* progress, PackedStarts* startsRoom = nullptr) {
  const bool terminal = index && log.dialect == Dialect::kAnsi;
  const std::size_t rawSize = bytes.size();
  const std::size_t pieceCount = piecesFor(rawSize);
  std::vector<ReadPiece> pieces(pieceCount);
  runPieces(pieceCount, [&](std::size_t p) {
    const std::size_t from = rawSize / pieceCount * p;
    const std::size_t to = p + 1 == pieceCount ? rawSize : rawSize / pieceCount * (p + 1);
    // The first piece takes the others' lines in. The piece is filled on
    // the thread's own stack: pieces side by side in the vector would share
    // cache lines, and the cores would fight over them at every line.
    // A small piece reserves for the worst case, a line break in every
    // byte, and never grows. A large one starts at a guess of one line in
    // 32 bytes and grows by moving its pages: the worst case would take
    // sixteen times the file's size in address space.
    constexpr std::size_t kSmallPiece = std::size_t{1} << 20;
    const std::size_t room =
        to - from <= kSmallPiece ? to - from + 2 : (to - from) / 32 + 16;
    ReadPiece piece;
    if (p == 0 && startsRoom != nullptr) {
      piece.starts = std::move(*startsRoom);
      piece.starts.reuse();
    }
    if (terminal) piece.index.setTerminal();
    piece.starts.reserve(room);
    if (index) piece.words.reserve(room);
    PieceScanner(bytes.data(), rawSize, from, to, piece, index, progress).run(from);
    pieces[p] = std::move(piece);
  });
  if (cancelled(progress)) return;

  // A piece may have no line at all when one long line spans it.
  ReadPiece& first = pieces[0];
  std::size_t lastEnd = 0;
  unsigned lastBreakBytes = 0;
  bool anyLone = false;
  std::size_t lineCount = 0;
  for (const ReadPiece& piece : pieces) lineCount += piece.starts.size();
  first.starts.reserve(lineCount + 1);  // and the end of the last line
  std::vector<std::uint64_t> shifts(pieceCount, 0);
  if (index) {
    std::vector<IndexPiece*> order(pieceCount);
    for (std::size_t p = 0; p < pieceCount; ++p) order[p] = &pieces[p].index;
    shifts = joinShifts(order.data(), pieceCount);
  }
  for (std::size_t p = 0; p < pieceCount; ++p) {
    ReadPiece& piece = pieces[p];
    if (piece.starts.empty()) continue;
    lastEnd = piece.lastEnd;
    lastBreakBytes = piece.lastBreakBytes;
    anyLone = anyLone || piece.anyLone;
    // Each piece's lines are packed in groups of its own; they are packed
    // anew behind the first piece's, giving the piece's pages back as they go.
    if (p > 0) {
      first.starts.appendConsuming(piece.starts);
      first.words.appendConsuming(piece.words, shifts[p]);
    }
  }
  for (ReadPiece& piece : pieces) log.pieces.push_back(piece.index);

  PackedStarts starts = std::move(first.starts);
  PackedWords words = std::move(first.words);
  if (starts.empty()) {
    log.lines.clear();
    log.pieces.clear();
    return;
  }
  if (anyLone || lastBreakBytes == 1) {
    if (!bytes.fileBacked() || !normalizeIntoScratch(bytes, starts, lastEnd))
      normalize(bytes, starts, lastEnd);
  } else {
    // Every break is CR LF; the last line may lack one. A byte is written
    // only where it differs: a mapped file's page stays the file's.
    bytes.resize(lastEnd + 2);
    if (bytes[lastEnd] != kCr) bytes[lastEnd] = kCr;
    if (bytes[lastEnd + 1] != kLf) bytes[lastEnd + 1] = kLf;
  }
  starts.push_back(bytes.size());
  if (startsRoom == nullptr) starts.shrink_to_fit();
  if (!index) {
    log.lines.assign(std::move(bytes), std::move(starts));
    log.pieces.clear();
    return;
  }
  words.shrink_to_fit();
  log.lines.assign(std::move(bytes), std::move(starts), std::move(words));
}

LoadStatus readFileBytes(const std::string& path, PodArray<char>& bytes,
                         std::string& whyNot, const ReadOptions& options) {
  int fd = -1;
  std::uint64_t givenSize = 0;
  if (const LoadStatus status = openLogFile(path, fd, givenSize, whyNot);
      status != LoadStatus::kLoaded)
    return status;
  const FileHandle file(fd);
  // The kernel's own files (/proc) say they hold nothing and have text all
  // the same: such a file is read to its end. A file that gives its size is
  // read up to that size, in pieces side by side: what a client appends
  // meanwhile is the document's to follow from there.
  if (givenSize == 0)
    return readToEnd(file.get(), options.limitBytes, bytes, whyNot, options.progress);
  const auto size = std::min(static_cast<std::size_t>(givenSize), options.limitBytes);
  // The file's pages are the text: mapped, not read into memory of its own,
  // so that a log takes little more memory than its index. The room after
  // it is for a missing final CR LF and for what a followed log gains.
  try {
    bytes.mapFile(file.get(), size, size + size / 8 + (std::size_t{64} << 10) + 16);
    if (options.progress != nullptr) options.progress->total = static_cast<std::int64_t>(size);
    return LoadStatus::kLoaded;
  } catch (const std::bad_alloc&) {
    // A file that cannot be mapped is read.
  }
  // Read, then split and indexed: each counts the file's bytes once.
  if (options.progress != nullptr)
    options.progress->total = 2 * static_cast<std::int64_t>(size);
  return readRegular(file.get(), size, bytes, whyNot, options.progress);
}

}  // namespace

LoadStatus openLogFile(const std::string& path, int& fd, std::uint64_t& size,
                       std::string& whyNot) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer.
  FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) {
    whyNot = std::strerror(errno);
    return LoadStatus::kCannotRead;
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) {
    whyNot = std::strerror(errno);
    return LoadStatus::kCannotRead;
  }
  if (S_ISDIR(info.st_mode)) {
    whyNot = std::strerror(EISDIR);
    return LoadStatus::kCannotRead;
  }
  // A device or a pipe may never end (/dev/zero) or never speak (a FIFO).
  if (!S_ISREG(info.st_mode)) {
    whyNot = kNotRegularFile;
    return LoadStatus::kCannotRead;
  }
  size = static_cast<std::uint64_t>(info.st_size);
  fd = file.release();
  return LoadStatus::kLoaded;
}

void splitLogLines(PodArray<char>&& bytes, LogLineList& lines,
                   PackedStarts&& startsRoom) {
  LoadedLog log;
  splitLines(bytes, log, false, nullptr, &startsRoom);
  lines = std::move(log.lines);
}

LoadStatus readLogFile(const std::string& path, LoadedLog& log, std::string& whyNot,
                       const ReadOptions& options) {
  try {
    PodArray<char> bytes;
    if (const LoadStatus status = readFileBytes(path, bytes, whyNot, options);
        status != LoadStatus::kLoaded)
      return status;
    LoadedLog read;
    read.fileBytes = static_cast<std::int64_t>(bytes.size());
    read.dialect = options.dialect ? *options.dialect
                                   : detectDialect(std::string_view(bytes.data(), bytes.size()));
    splitLines(bytes, read, true, options.progress);
    if (cancelled(options.progress)) {
      whyNot = kWorkCancelled;
      return LoadStatus::kCancelled;
    }
    log = std::move(read);
    return LoadStatus::kLoaded;
  } catch (const std::bad_alloc&) {
    whyNot = kNotEnoughMemory;
    return LoadStatus::kNoMemory;
  }
}

LoadStatus readLogLines(const std::string& path, LogLineList& lines, std::string& whyNot,
                        std::int64_t* fileBytes) {
  try {
    PodArray<char> bytes;
    if (const LoadStatus status = readFileBytes(path, bytes, whyNot, {});
        status != LoadStatus::kLoaded)
      return status;
    if (fileBytes != nullptr) *fileBytes = static_cast<std::int64_t>(bytes.size());
    LoadedLog log;
    splitLines(bytes, log, false, nullptr);
    lines = std::move(log.lines);
    return LoadStatus::kLoaded;
  } catch (const std::bad_alloc&) {
    whyNot = kNotEnoughMemory;
    return LoadStatus::kNoMemory;
  }
}

std::string openFailureMessage(const std::string& path, LoadStatus status,
                               const std::string& whyNot) {
  if (status == LoadStatus::kNoMemory) return "Not enough memory to open " + path;
  return "cannot open " + path + ": " + whyNot;
}

}  // namespace kesh
