// A log read a piece at a time, for the commands whose memory must not grow
// with the log: the file, its pieces split into lines as the loader splits
// the whole, and the code page and reading of codes the loader would choose.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "document/code_page.h"
#include "document/escape_codes.h"
#include "document/line_index.h"
#include "document/log_lines.h"
#include "document/log_reader.h"
#include "document/terminal_codes.h"
#include "document/time_stamps.h"

namespace kesh_cli {

// A piece of about this many bytes, cut after its last line break, and of
// at most a sixteenth as many lines (a log of empty lines takes 16 bytes a
// line once split). KESHLOG_CLI_CHUNK_BYTES, when it holds a number of bytes,
// is taken instead; the tests make it tiny, so that lines, CR LF pairs and
// the bytes of a character fall on both sides of a piece's end.
constexpr std::size_t kChunkBytes = std::size_t{4} << 20;
std::size_t chunkBytes();

// Why the log could not be read, as the loader says it.
struct ReadFailure {
  kesh::LoadStatus status = kesh::LoadStatus::kCannotRead;
  std::string whyNot;
};

// The log up to the size it had when it was opened, as the loader reads it;
// what a client appends meanwhile is left out. Throws ReadFailure.
class LogFile {
 public:
  explicit LogFile(const std::string& path);
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  ~LogFile();

  std::uint64_t size() const { return size_; }

  // Appends up to count bytes from offset on to into; fewer only at the end.
  std::size_t read(std::uint64_t offset, std::size_t count, kesh::PodArray<char>& into);

 private:
  friend class FileWindow;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  // The file told its size, and no mapping of it has failed: its pages can
  // be mapped. Windows on several threads may find out otherwise.
  std::atomic<bool> mappable_{true};
};

// A window on a file's bytes, up to the size it had when it was opened:
// its pages mapped read-only, the window before unmapped, so that the
// file is read without a copy and little of it is held at a time. A file
// that cannot be mapped is read into memory of the window's own.
class FileWindow {
 public:
  explicit FileWindow(LogFile& file) : file_(file) {}
  FileWindow(const FileWindow&) = delete;
  FileWindow& operator=(const FileWindow&) = delete;
  ~FileWindow();

  // The bytes from offset on, count of them (fewer at the end of the file);
  // valid until the next call.
  std::string_view show(std::uint64_t offset, std::size_t count);

  std::uint64_t fileSize() const { return file_.size(); }

 private:
  void unmap();

  LogFile& file_;
  const void* map_ = nullptr;
  std::size_t mapLength_ = 0;
  kesh::PodArray<char> copy_;
};

// A line of the file as the loader splits it, found in the raw bytes: the
// line breaks are CR LF, a lone CR or a lone LF, and a last line may have
// none.
struct RawLine {
  std::string_view text;     // without its line break
  std::uint64_t offset = 0;  // where it starts in the file
  unsigned breakBytes = 0;   // of its line break: 2, 1, or 0 for none
  // Its ESC bytes as offsets from its start, when there are few enough
  // (escapesKnown); the scan of the line's facts takes them from here.
  const kesh::EscapeList* escapes = nullptr;
  bool escapesKnown = false;
};

// Where the first line at or after from starts: after the first line break
// that ends there or later; the file's size when none does.
std::uint64_t firstLineFrom(FileWindow& window, std::uint64_t from, std::size_t windowBytes);

// The line breaks and the ESC bytes of 64 bytes, one bit a byte: a break
// is a CR, or an LF but the LF of a CR LF pair within the 64 (one whose CR
// ends the 64 before is left for the walk to pass by).
struct BlockBits {
  std::uint64_t breaks = 0;
  std::uint64_t escapes = 0;
};
inline BlockBits blockBits(const char* p) {
  std::uint64_t crs = 0;
  std::uint64_t lfs = 0;
  BlockBits bits;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i esc = _mm_set1_epi8(kesh::kEsc);
  for (int k = 0; k < 4; ++k) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    crs |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, cr)))}
           << (16 * k);
    lfs |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, lf)))}
           << (16 * k);
    bits.escapes |=
        std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, esc)))}
        << (16 * k);
  }
#else
  for (int k = 0; k < 64; ++k) {
    crs |= static_cast<std::uint64_t>(p[k] == '\r') << k;
    lfs |= static_cast<std::uint64_t>(p[k] == '\n') << k;
    bits.escapes |= static_cast<std::uint64_t>(p[k] == kesh::kEsc) << k;
  }
#endif
  bits.breaks = crs | (lfs & ~(crs << 1));
  return bits;
}

// The bits of count blocks of 64 bytes from p, one after another, into
// bits[0..count): 32 bytes at a time where the processor can.
void classifyBlocks(const char* p, std::size_t count, BlockBits* bits);

// How a walk over a window of the file's lines ends, or that it goes on.
enum class WalkStep { kOn, kDone, kMore };

// The lines of one stretch of the file, found window by window; take is
// called with each.
template <typename Take>
class RawLineWalk {
 public:
  RawLineWalk(std::uint64_t to, Take& take) : to_(to), take_(take) { line_.escapes = &escapes_; }

  using Step = WalkStep;

  // Reads the window's n bytes, which start with a line at origin and end
  // at the end of the file when last. kMore: the line from lineStart() on
  // goes on past the window.
  Step walk(const char* p, std::size_t n, std::uint64_t origin, bool last) {
    p_ = p;
    n_ = n;
    origin_ = origin;
    last_ = last;
    ls_ = 0;
    escapes_.count = 0;
    escapes_.overflow = false;
    std::size_t x = 0;
    // The blocks' bits are worked out a batch at a time, apart from the
    // lines they are then read for.
    constexpr std::size_t kBatch = 64;
    BlockBits batch[kBatch];
    while (x + 64 <= n) {
      const std::size_t count = std::min(kBatch, (n - x) / 64);
      classifyBlocks(p + x, count, batch);
      for (std::size_t b = 0; b < count; ++b, x += 64) {
        BlockBits bits = batch[b];
        for (; bits.breaks != 0; bits.breaks &= bits.breaks - 1) {
          const auto k = static_cast<std::size_t>(__builtin_ctzll(bits.breaks));
          const std::uint64_t before = bits.escapes & ((std::uint64_t{1} << k) - 1);
          addEscapes(x, before);
          bits.escapes ^= before;
          if (const Step step = onBreak(x + k); step != Step::kOn) return step;
        }
        addEscapes(x, bits.escapes);
      }
    }
    for (; x < n; ++x) {
      if (p[x] == kesh::kEsc) {
        addEscapes(x, 1);
      } else if (p[x] == '\r' || p[x] == '\n') {
        if (const Step step = onBreak(x); step != Step::kOn) return step;
      }
    }
    if (!last) return Step::kMore;
    if (ls_ < n) emit(n, 0);  // the last line, without a line break
    return Step::kDone;
  }

  // Where the line the window ended in starts, from the window's start.
  std::size_t lineStart() const { return ls_; }

 private:
  void addEscapes(std::size_t at, std::uint64_t mask) {
    kesh::addEscapes(escapes_, static_cast<std::uint32_t>(at - ls_), mask);
  }

  Step onBreak(std::size_t b) {
    if (b < ls_) return Step::kOn;  // the LF of a CR LF
    unsigned bytes = 1;
    if (p_[b] == '\r') {
      if (b + 1 < n_)
        bytes = p_[b + 1] == '\n' ? 2 : 1;
      else if (!last_)
        return Step::kMore;  // the byte after the CR is in the next window
    }
    emit(b, bytes);
    ls_ = b + bytes;
    escapes_.count = 0;
    escapes_.overflow = false;
    return origin_ + ls_ >= to_ || (ls_ >= n_ && last_) ? Step::kDone : Step::kOn;
  }

  void emit(std::size_t end, unsigned breakBytes) {
    line_.text = std::string_view(p_ + ls_, end - ls_);
    line_.offset = origin_ + ls_;
    line_.breakBytes = breakBytes;
    line_.escapesKnown = !escapes_.overflow && line_.text.size() <= UINT32_MAX;
    take_(line_);
  }

  std::uint64_t to_;
  Take& take_;
  const char* p_ = nullptr;
  std::size_t n_ = 0;
  std::uint64_t origin_ = 0;
  bool last_ = false;
  std::size_t ls_ = 0;
  kesh::EscapeList escapes_;
  RawLine line_;
};

// Reads the lines of the file that start in [from, to) (a line starts
// after a line break, and the first line at 0) through windows of about
// windowBytes, each handed to walk.walk(bytes, size, origin, last): bytes
// start with a line at origin in the file and end at the end of the file
// when last. It returns WalkStep::kDone once the stretch's lines are read,
// or kMore when the line from walk.lineStart() on goes on past the window:
// the next window starts there, and a line that takes the whole window makes
// the next one twice as large.
template <typename Walk>
void walkWindows(LogFile& file, std::uint64_t from, std::uint64_t to, std::size_t windowBytes,
                 Walk& walk) {
  const std::uint64_t size = file.size();
  to = std::min(to, size);
  windowBytes = std::max<std::size_t>(windowBytes, 1);
  FileWindow window(file);
  std::uint64_t start = firstLineFrom(window, from, windowBytes);
  if (start >= to) return;
  std::size_t want = windowBytes;
  for (;;) {
    const std::string_view bytes = window.show(start, want);
    if (bytes.empty()) return;
    const bool last = start + bytes.size() >= size;
    if (walk.walk(bytes.data(), bytes.size(), start, last) == WalkStep::kDone) return;
    const std::size_t begun = walk.lineStart();
    want = begun == 0 ? std::max(windowBytes, 2 * bytes.size()) : windowBytes;
    start += begun;
  }
}

// Hands take, in order, every line of the file that starts in [from, to),
// reading the file through windows of about windowBytes (walkWindows). The
// lines of stretches cut one after another are the lines of the whole file,
// each once. The line breaks are looked for and the ESC bytes noted in one
// pass over the bytes.
template <typename Take>
void forEachRawLine(LogFile& file, std::uint64_t from, std::uint64_t to,
                    std::size_t windowBytes, Take&& take) {
  RawLineWalk<std::remove_reference_t<Take>> walk(std::min(to, file.size()), take);
  walkWindows(file, from, to, windowBytes, walk);
}

// What detection reads of the log: the raw bytes with the last line
// followed by CR LF. The loader's text is the same wherever the lines end in
// CR LF.
class SampleReader {
 public:
  explicit SampleReader(LogFile& file);
  std::uint64_t size() const { return file_.size() + tail_.size(); }
  std::string_view operator()(std::uint64_t offset, std::size_t count);

 private:
  LogFile& file_;
  std::string_view tail_;
  kesh::PodArray<char> bytes_;
  std::string joined_;
};

// The code page and the reading of the codes of a log, chosen as the loader
// chooses them for the whole log (from the text as it holds it: every line
// followed by CR LF), or as --encoding and --dialect force them. Telling
// them reads the whole file once (where each line ends decides which bytes
// detection looks at); a command that needs only one, or neither, says so.
struct LogReading {
  kesh::CodePage page = kesh::CodePage::kWindows1251;
  kesh::Dialect dialect = kesh::Dialect::kKesh;
};
LogReading readingOf(LogFile& file, bool needPage = true, bool needDialect = true);

// Where some lines start in the file and in the loader's text (every line
// followed by CR LF), and the text's size: what a pass over the lines
// learns, from which the text detection reads is made without a pass of
// its own.
struct TextMap {
  struct Place {
    std::uint64_t raw = 0;   // where a line starts in the file
    std::uint64_t text = 0;  // and in the text
  };
  std::vector<Place> places;  // in order, from {0, 0}
  std::uint64_t size = 0;
  bool unended = false;  // the last line has no line break
};
LogReading readingOf(LogFile& file, const TextMap& map, bool needPage = true,
                     bool needDialect = true);

// The reading detection gives the raw bytes (SampleReader): the loader's
// wherever no line ends in a lone CR or LF, else a guess to check against
// readingOf once the lines are known.
LogReading sampledReadingOf(LogFile& file, bool needPage = true, bool needDialect = true);

// A piece of the log, split into its lines as the loader splits the whole.
struct Chunk {
  kesh::LogLineList lines;
  std::int64_t firstLine = 1;  // the number of its first line in the log
  std::uint64_t offset = 0;    // where its bytes start in the file
  std::size_t length = 0;      // how many of the file's bytes it holds
};

// The log's pieces from the start, each ending after a line break (the last
// one at the end of the file). A line longer than a piece makes its piece
// grow until it ends.
class ChunkReader {
 public:
  ChunkReader(LogFile& file, std::size_t chunkBytes);

  // The next piece, in the memory of a piece done with (spent).
  std::optional<Chunk> next(Chunk&& spent);

 private:
  // Where the piece held in bytes ends; 0 when it needs more bytes.
  std::size_t cutOf(std::string_view bytes);

  LogFile& file_;
  std::size_t chunkBytes_;
  std::size_t maxLines_;
  std::size_t readBytes_;  // how much to read for the next piece
  bool linesCut_ = false;  // the last cut was the bound on lines
  std::uint64_t readTo_ = 0;   // how far the file has been read
  bool ended_ = false;         // the whole file has been read
  std::uint64_t offset_ = 0;   // where the next piece starts
  std::int64_t nextLine_ = 1;  // the number of its first line
  kesh::PodArray<char> rest_;  // its bytes read so far
};

// A piece found before, read again into the memory of one done with.
Chunk readChunk(LogFile& file, std::uint64_t offset, std::size_t length,
                std::int64_t firstLine, Chunk&& spent);

// Hands the chunks next gives to take, in order, until either says there
// are no more (next with none, take with false). The next chunk is read and
// split on a thread of its own while take works on this one, in the memory
// of the chunk before: two chunks' worth in all, however long the log.
using NextChunk = std::function<std::optional<Chunk>(Chunk&& spent)>;
void forEachChunk(const NextChunk& next, const std::function<bool(Chunk&)>& take);

// Every piece of the file from the start, as forEachChunk hands them.
void forEachChunk(LogFile& file, const std::function<bool(Chunk&)>& take);

// The form of the time stamps a log carries, told from its first lines as
// the document tells it, and the time of day of its first stamp (the lines
// before it start then); none when it carries none.
struct StampStart {
  kesh::StampForm form;
  std::int64_t startOfDayMs = 0;
};
std::optional<StampStart> stampStartOf(LogFile& file, kesh::Dialect dialect);

// Throws ReadFailure when a file read through mapped windows was cut short
// while it was read: what was read past its new end was blank.
void throwIfCutShort();

// Reports a failure to read path on standard error.
void reportReadFailure(const std::string& path, const ReadFailure& failure);

// In a catch (...) around the reading of path: reports what the reading
// threw (a ReadFailure, or running out of memory) and returns false; what
// else was thrown goes on.
bool reportReadError(const std::string& path);

}  // namespace kesh_cli
