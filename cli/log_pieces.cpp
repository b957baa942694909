#include "cli/log_pieces.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <limits>
#include <system_error>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "cli/common.h"
#include "document/pod_array.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define KESH_AVX2_BLOCKS 1
#endif

namespace kesh_cli {

namespace {

#if defined(KESH_AVX2_BLOCKS)
__attribute__((target("avx2"))) void classifyBlocksAvx2(const char* p, std::size_t count,
                                                        BlockBits* bits) {
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i esc = _mm256_set1_epi8(kesh::kEsc);
  // (A lambda would not be built for AVX2.)
#define KESH_MASK(half, byte)                                                      \
  std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(half, byte)))}
  for (std::size_t b = 0; b < count; ++b, p += 64) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const std::uint64_t crs = KESH_MASK(low, cr) | KESH_MASK(high, cr) << 32;
    const std::uint64_t lfs = KESH_MASK(low, lf) | KESH_MASK(high, lf) << 32;
    bits[b].breaks = crs | (lfs & ~(crs << 1));
    bits[b].escapes = KESH_MASK(low, esc) | KESH_MASK(high, esc) << 32;
  }
#undef KESH_MASK
}
#endif

}  // namespace

void classifyBlocks(const char* p, std::size_t count, BlockBits* bits) {
#if defined(KESH_AVX2_BLOCKS)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) {
    classifyBlocksAvx2(p, count, bits);
    return;
  }
#endif
  for (std::size_t b = 0; b < count; ++b) bits[b] = blockBits(p + 64 * b);
}

namespace {

// Where the last whole line of bytes ends: after its line break; 0 when no
// line ends there. A CR at the very end may be the first half of a CR LF
// whose LF is still to be read: it waits for the next piece.
std::size_t linesEnd(std::string_view bytes) {
  if (!bytes.empty() && bytes.back() == '\r') bytes.remove_suffix(1);
  const std::size_t at = bytes.find_last_of("\r\n");
  return at == std::string_view::npos ? 0 : at + 1;
}

#if defined(__SSE2__)
// The byte counts of up to 255 blocks of 16 bytes summed: eight counts a
// half, added into total.
inline void addCounts(__m128i counts, std::uint64_t& total) {
  const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
  total += static_cast<std::uint64_t>(_mm_cvtsi128_si32(sums)) +
           static_cast<std::uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
}
#endif

// The number of CR and LF bytes in bytes, and of the LF bytes right after a
// CR (afterCr: whether the byte before bytes is one; told whether the last
// byte is).
struct BreakCount {
  std::uint64_t breakBytes = 0;
  std::uint64_t pairs = 0;
};
BreakCount countBreaks(std::string_view bytes, bool& afterCr) {
  BreakCount count;
  const char* p = bytes.data();
  const std::size_t size = bytes.size();
  std::size_t i = 0;
  if (size > 0) {  // the first byte, whose CR may come before bytes
    count.breakBytes += p[0] == '\r' || p[0] == '\n' ? 1 : 0;
    count.pairs += p[0] == '\n' && afterCr ? 1 : 0;
    i = 1;
  }
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  while (i + 16 <= size) {
    __m128i breaks = _mm_setzero_si128();
    __m128i pairs = _mm_setzero_si128();
    for (std::size_t k = 0; k < 255 && i + 16 <= size; ++k, i += 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i - 1));
      const __m128i lfs = _mm_cmpeq_epi8(block, lf);
      breaks = _mm_sub_epi8(breaks, _mm_or_si128(_mm_cmpeq_epi8(block, cr), lfs));
      pairs = _mm_sub_epi8(pairs, _mm_and_si128(lfs, _mm_cmpeq_epi8(before, cr)));
    }
    addCounts(breaks, count.breakBytes);
    addCounts(pairs, count.pairs);
  }
#endif
  for (; i < size; ++i) {
    count.breakBytes += p[i] == '\r' || p[i] == '\n' ? 1 : 0;
    count.pairs += p[i] == '\n' && p[i - 1] == '\r' ? 1 : 0;
  }
  if (size > 0) afterCr = p[size - 1] == '\r';
  return count;
}

// Where the bytes up to the maxLines-th CR or LF end as a piece (after the
// LF of a CR LF pair), or npos when they hold fewer.
std::size_t afterBreaks(std::string_view bytes, std::size_t maxLines) {
  const char* p = bytes.data();
  std::uint64_t seen = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  // Whole runs of 255 blocks while they stay below the count.
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  constexpr std::size_t kRun = 255 * 16;
  while (i + kRun <= bytes.size()) {
    __m128i breaks = _mm_setzero_si128();
    for (std::size_t k = 0; k < kRun; k += 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + k));
      breaks = _mm_sub_epi8(
          breaks, _mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf)));
    }
    std::uint64_t run = 0;
    addCounts(breaks, run);
    if (seen + run >= maxLines) break;
    seen += run;
    i += kRun;
  }
#endif
  for (; i < bytes.size(); ++i) {
    if (p[i] != '\r' && p[i] != '\n') continue;
    if (++seen < maxLines) continue;
    // The line breaks up to here, and the LF of a CR LF pair; a CR that
    // ends the bytes waits for the byte after it.
    return linesEnd(bytes.substr(0, std::min(i + 2, bytes.size())));
  }
  return std::string_view::npos;
}

// The text the loader holds for the file: each line break (CR LF, a lone CR
// or a lone LF) a CR LF, and a CR LF after a last line without one. One
// pass over the file counts it and notes where in it each block of the file
// starts; a read goes from the nearest such place.
class LoadedText {
 public:
  explicit LoadedText(LogFile& file) : file_(file) {
    const std::size_t block = std::min<std::size_t>(chunkBytes(), std::size_t{1} << 20);
    kesh::PodArray<char> bytes;
    bool afterCr = false;
    std::uint64_t length = 0;
    char last = '\n';
    for (std::uint64_t at = 0; at < file.size();) {
      places_.push_back({at, length, afterCr});
      bytes.clear();
      const std::size_t got = file.read(at, block, bytes);
      if (got == 0) break;
      const BreakCount count = countBreaks(std::string_view(bytes.data(), got), afterCr);
      length += got + count.breakBytes - 2 * count.pairs;
      last = bytes[got - 1];
      at += got;
    }
    unended_ = last != '\r' && last != '\n';
    size_ = length + (unended_ ? 2 : 0);
    if (places_.empty()) places_.push_back({0, 0, false});
  }

  // The same from what a pass over the lines found out: no pass of its own.
  LoadedText(LogFile& file, const TextMap& map)
      : file_(file), size_(map.size), unended_(map.unended) {
    places_.reserve(map.places.size() + 1);
    for (const TextMap::Place& place : map.places)
      // A line never starts with the LF of a CR LF: the byte before it
      // does not matter.
      places_.push_back({place.raw, place.text, false});
    if (places_.empty() || places_.front().text != 0) places_.insert(places_.begin(), {0, 0, false});
  }

  std::uint64_t size() const { return size_; }

  std::string_view operator()(std::uint64_t offset, std::size_t count) {
    text_.clear();
    if (offset >= size_) return {};
    const std::uint64_t end = offset + std::min<std::uint64_t>(count, size_ - offset);
    const auto place =
        std::upper_bound(places_.begin(), places_.end(), offset,
                         [](std::uint64_t at, const Place& p) { return at < p.text; }) -
        1;
    std::uint64_t raw = place->raw;
    std::uint64_t at = place->text;
    bool afterCr = place->afterCr;
    const auto put = [&](char c) {
      if (at >= offset && at < end) text_ += c;
      ++at;
    };
    while (at < end && raw < file_.size()) {
      bytes_.clear();
      const std::size_t got = file_.read(raw, 64 * 1024, bytes_);
      if (got == 0) break;
      for (std::size_t i = 0; i < got && at < end; ++i) {
        const char c = bytes_[i];
        if (c == '\r' || (c == '\n' && !afterCr)) {
          put('\r');
          put('\n');
        } else if (c != '\n') {
          put(c);
        }
        afterCr = c == '\r';
      }
      raw += got;
    }
    // The CR LF the loader gives a last line without one.
    for (; at < end && unended_; ++at) text_ += at + 2 == size_ ? '\r' : '\n';
    return text_;
  }

 private:
  struct Place {
    std::uint64_t raw;   // where a block starts in the file
    std::uint64_t text;  // and in the text
    bool afterCr;        // the byte before it is a CR
  };
  LogFile& file_;
  std::vector<Place> places_;
  std::uint64_t size_ = 0;
  bool unended_ = false;
  kesh::PodArray<char> bytes_;
  std::string text_;
};

}  // namespace

std::size_t chunkBytes() {
  if (const char* told = std::getenv("KESHLOG_CLI_CHUNK_BYTES"))
    if (const auto bytes = parseNumber<std::size_t>(told); bytes && *bytes > 0)
      return *bytes;
  return kChunkBytes;
}

LogFile::LogFile(const std::string& path) {
  std::uint64_t given = 0;
  std::string whyNot;
  if (const auto status = kesh::openLogFile(path, fd_, given, whyNot);
      status != kesh::LoadStatus::kLoaded)
    throw ReadFailure{status, whyNot};
  size_ = given;
  mappable_ = given > 0;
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

LogFile::~LogFile() { ::close(fd_); }

std::size_t LogFile::read(std::uint64_t offset, std::size_t count,
                          kesh::PodArray<char>& into) {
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

SampleReader::SampleReader(LogFile& file) : file_(file) {
  if (file.size() == 0) return;
  kesh::PodArray<char> last;
  file.read(file.size() - 1, 1, last);
  if (last.empty() || last[0] != '\n')
    tail_ = last.size() == 1 && last[0] == '\r' ? "\n" : "\r\n";
}

std::string_view SampleReader::operator()(std::uint64_t offset, std::size_t count) {
  bytes_.clear();
  file_.read(offset, count, bytes_);
  std::string_view text(bytes_.data(), bytes_.size());
  const std::uint64_t end = std::min(offset + count, size());
  if (end > file_.size()) {
    const auto from = static_cast<std::size_t>(std::max(offset, file_.size()) - file_.size());
    const auto to = static_cast<std::size_t>(end - file_.size());
    joined_.assign(text);
    joined_.append(tail_.substr(from, to - from));
    text = joined_;
  }
  return text;
}

namespace {

// The reading --encoding and --dialect force, when they leave nothing that
// is needed to detection.
std::optional<LogReading> forcedReading(bool needPage, bool needDialect) {
  if ((!gEncoding && needPage) || (!gDialect && needDialect)) return std::nullopt;
  LogReading forced;
  if (gEncoding) forced.page = *gEncoding;
  if (gDialect) forced.dialect = *gDialect;
  return forced;
}

template <typename Text>
LogReading detectedIn(Text& text) {
  const kesh::TextReader read = std::ref(text);
  return {pageOf(text.size(), read), dialectOf(text.size(), read)};
}

}  // namespace

LogReading readingOf(LogFile& file, bool needPage, bool needDialect) {
  if (const auto forced = forcedReading(needPage, needDialect)) return *forced;
  LoadedText text(file);
  return detectedIn(text);
}

LogReading readingOf(LogFile& file, const TextMap& map, bool needPage, bool needDialect) {
  if (const auto forced = forcedReading(needPage, needDialect)) return *forced;
  LoadedText text(file, map);
  return detectedIn(text);
}

LogReading sampledReadingOf(LogFile& file, bool needPage, bool needDialect) {
  if (const auto forced = forcedReading(needPage, needDialect)) return *forced;
  SampleReader sample(file);
  return detectedIn(sample);
}

FileWindow::~FileWindow() { unmap(); }

void FileWindow::unmap() {
  if (map_ != nullptr) kesh::pod_memory::unmapFileView(map_, mapLength_);
  map_ = nullptr;
  mapLength_ = 0;
}

std::string_view FileWindow::show(std::uint64_t offset, std::size_t count) {
  unmap();
  if (offset >= file_.size()) return {};
  count = static_cast<std::size_t>(std::min<std::uint64_t>(count, file_.size() - offset));
  if (file_.mappable_) {
    static const auto kPage = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const std::uint64_t base = offset / kPage * kPage;
    const auto lead = static_cast<std::size_t>(offset - base);
    // The pages are left to come as they are read (a few at a fault):
    // setting them all up in the call holds the process's map while it
    // runs, and the other thread's windows wait for it.
    // A file cut short meanwhile reads as zeros where it ended (told by
    // takeFileShrank) rather than killing the command.
    const void* map = kesh::pod_memory::mapFileView(file_.fd_, base, lead + count, false);
    if (map != nullptr) {
      map_ = map;
      mapLength_ = lead + count;
      return {static_cast<const char*>(map) + lead, count};
    }
    file_.mappable_ = false;  // read from here on
  }
  copy_.clear();
  file_.read(offset, count, copy_);
  return {copy_.data(), copy_.size()};
}

namespace {

inline bool isBreak(char c) { return c == '\r' || c == '\n'; }

}  // namespace

std::uint64_t firstLineFrom(FileWindow& window, std::uint64_t from, std::size_t windowBytes) {
  if (from == 0) return 0;
  const std::uint64_t size = window.fileSize();
  for (std::uint64_t at = from - 1; at < size;) {
    const std::string_view bytes = window.show(at, windowBytes + 1);
    if (bytes.empty()) break;
    const auto found = std::find_if(bytes.begin(), bytes.end(), isBreak);
    if (found == bytes.end()) {
      at += bytes.size();
      continue;
    }
    const auto k = static_cast<std::size_t>(found - bytes.begin());
    const std::uint64_t brk = at + k;
    if (*found == '\n' || brk + 1 >= size) return brk + 1;
    const char after = k + 1 < bytes.size() ? bytes[k + 1] : window.show(brk + 1, 1)[0];
    return brk + (after == '\n' ? 2 : 1);
  }
  return size;
}

ChunkReader::ChunkReader(LogFile& file, std::size_t chunkBytes)
    : file_(file),
      chunkBytes_(chunkBytes),
      maxLines_(std::max<std::size_t>(1, chunkBytes / 16)),
      readBytes_(chunkBytes) {}

std::size_t ChunkReader::cutOf(std::string_view bytes) {
  std::size_t cut = ended_ ? bytes.size() : linesEnd(bytes);
  linesCut_ = false;
  if (bytes.size() > maxLines_)
    if (const std::size_t lines = afterBreaks(bytes, maxLines_);
        lines != std::string_view::npos && lines > 0 && lines < cut) {
      cut = lines;
      linesCut_ = true;
    }
  return cut;
}

std::optional<Chunk> ChunkReader::next(Chunk&& spent) {
  kesh::PodArray<char> bytes;
  kesh::PackedStarts starts;
  spent.lines.release(bytes, starts);
  bytes.clear();
  bytes.append(rest_.data(), rest_.size());
  rest_.clear();
  std::size_t cut = 0;
  // What is left of the piece before may hold a whole piece already.
  if (bytes.size() >= chunkBytes_ || ended_)
    cut = cutOf(std::string_view(bytes.data(), bytes.size()));
  while (cut == 0 && !ended_) {
    const std::size_t want = std::max(readBytes_, bytes.size());
    const std::size_t got = file_.read(readTo_, want, bytes);
    readTo_ += got;
    ended_ = got < want || readTo_ >= file_.size();
    cut = cutOf(std::string_view(bytes.data(), bytes.size()));
  }
  if (cut == 0) return std::nullopt;
  // Where lines are short the bound on lines cuts a piece before its bytes
  // run out: the next read takes about what such a piece holds, so that
  // what is left over stays small.
  readBytes_ = linesCut_ ? std::max<std::size_t>(cut, 1) : chunkBytes_;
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

void forEachChunk(LogFile& file, const std::function<bool(Chunk&)>& take) {
  ChunkReader reader(file, chunkBytes());
  forEachChunk([&reader](Chunk&& spent) { return reader.next(std::move(spent)); }, take);
}

std::optional<StampStart> stampStartOf(LogFile& file, kesh::Dialect dialect) {
  ChunkReader reader(file, chunkBytes());
  kesh::LogLineList sample;
  std::optional<StampStart> start;
  std::optional<kesh::StampClock> clock;
  for (std::optional<Chunk> chunk = reader.next(Chunk{}); chunk;
       chunk = reader.next(std::move(*chunk))) {
    for (std::size_t i = 0; i < chunk->lines.count(); ++i) {
      if (!clock) {
        sample.appendLine(chunk->lines.line(i), 0);
        if (sample.count() < kesh::kStampSampleLines) continue;
        const kesh::StampForm form = kesh::detectStampForm(sample, dialect);
        if (!form) return std::nullopt;
        clock.emplace(form, dialect);
        // The sample's lines first, up to the first stamp.
        for (std::size_t k = 0; k < sample.count() && !clock->started(); ++k)
          clock->add(sample.line(k));
        if (clock->started()) return StampStart{form, clock->startOfDayMs()};
        continue;
      }
      clock->add(chunk->lines.line(i));
      if (clock->started()) return StampStart{clock->form(), clock->startOfDayMs()};
    }
  }
  if (clock) return std::nullopt;  // a form, but no stamp after the sample
  // A log shorter than the sample.
  const kesh::StampForm form = kesh::detectStampForm(sample, dialect);
  if (!form) return std::nullopt;
  kesh::StampClock whole(form, dialect);
  for (std::size_t k = 0; k < sample.count() && !whole.started(); ++k) whole.add(sample.line(k));
  if (whole.started()) start = StampStart{form, whole.startOfDayMs()};
  return start;
}

void throwIfCutShort() {
  if (kesh::pod_memory::takeFileShrank())
    throw ReadFailure{kesh::LoadStatus::kCannotRead, "it was cut short while it was read"};
}

bool reportReadError(const std::string& path) {
  try {
    throw;
  } catch (const ReadFailure& failure) {
    reportReadFailure(path, failure);
  } catch (const std::bad_alloc&) {
    reportReadFailure(path, {kesh::LoadStatus::kNoMemory, kesh::kNotEnoughMemory});
  }
  return false;
}

void reportReadFailure(const std::string& path, const ReadFailure& failure) {
  std::fflush(stdout);
  std::fprintf(stderr, "keshlog-cli: %s\n",
               kesh::openFailureMessage(path, failure.status, failure.whyNot).c_str());
}

}  // namespace kesh_cli
