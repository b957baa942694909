// The lines keshlog-cli info finds in a file's raw bytes, window by window
// and in stretches side by side, are the loader's lines, and the ESC bytes
// noted on the way give the facts the line index reads from the line alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "cli/info_stretch.h"
#include "cli/log_pieces.h"
#include "document/escape_codes.h"
#include "document/line_index.h"
#include "support/naive_reference.h"
#include "support/temp_dir.h"

namespace {

using kesh_cli::LogFile;
using kesh_cli::RawLine;

struct Found {
  std::vector<std::string> lines;
  std::uint64_t bytes = 0;  // of the lines and their breaks
};

// The lines of path read in stretches cut at cuts, through windows of
// windowBytes; each line's noted ESC bytes are checked against the line.
Found linesOf(const std::string& path, const std::vector<std::uint64_t>& cuts,
              std::size_t windowBytes) {
  LogFile file(path);
  Found found;
  std::string scratch;
  for (std::size_t s = 0; s + 1 < cuts.size(); ++s) {
    kesh_cli::forEachRawLine(file, cuts[s], cuts[s + 1], windowBytes, [&](const RawLine& line) {
      const std::string_view text = line.text;
      EXPECT_EQ(line.offset, found.bytes) << "line " << found.lines.size();
      found.lines.emplace_back(text);
      found.bytes += text.size() + line.breakBytes;
      std::vector<std::uint32_t> escapes;
      for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == kesh::kEsc) escapes.push_back(static_cast<std::uint32_t>(i));
      ASSERT_EQ(line.escapesKnown, escapes.size() <= kesh::EscapeList::kMax);
      if (!line.escapesKnown) return;
      EXPECT_EQ(std::vector<std::uint32_t>(line.escapes->at,
                                           line.escapes->at + line.escapes->count),
                escapes);
      const kesh::LineFacts given = kesh::scanLine(text, *line.escapes, scratch);
      const kesh::LineFacts own = kesh::scanLine(text, scratch);
      EXPECT_EQ(given.delayMs, own.delayMs);
      EXPECT_EQ(given.cleanLength, own.cleanLength);
      EXPECT_EQ(given.rmaBytes, own.rmaBytes);
      EXPECT_EQ(given.ansiBytes, own.ansiBytes);
      EXPECT_EQ(given.state, own.state);
    });
  }
  return found;
}

// The blocks' bits worked out a batch at a time (32 bytes at a time where
// the processor can) are those of each block alone.
TEST(RawLines, ABatchOfBlocksHasEachBlocksBits) {
  std::mt19937 random(11);
  const std::string bytes = "\r\n\x1b\r\nab";
  std::string text(64 * 40, 'x');
  for (char& c : text) c = bytes[random() % bytes.size()];
  std::vector<kesh_cli::BlockBits> batch(40);
  kesh_cli::classifyBlocks(text.data(), batch.size(), batch.data());
  for (std::size_t b = 0; b < batch.size(); ++b) {
    const kesh_cli::BlockBits alone = kesh_cli::blockBits(text.data() + 64 * b);
    EXPECT_EQ(batch[b].breaks, alone.breaks) << "block " << b;
    EXPECT_EQ(batch[b].escapes, alone.escapes) << "block " << b;
  }
}

TEST(RawLines, AreTheLoadersLinesWhateverTheWindowsAndStretches) {
  const kesh::testing::TempDir dir;
  std::string manyCodes;
  for (int i = 0; i < 70; ++i) manyCodes += "\x1b[1;3" + std::to_string(i % 8) + "m#";
  std::string longLine(300, 'x');
  longLine.insert(130, "\x1b[33m");
  const std::vector<std::string> cases = {
      "",
      "\n",
      "\r",
      "\r\n",
      "\n\n\r\n\r\r\n\n\r",
      "ab\r\ncd\r\nef\r\n",
      "ab\r",
      "no break at all",
      "\x1bp:10m\x1b[1;32mone\r\n\x1bp:20mtwo",
      "a\r\nb\rc\n\rd\n\ne\r\rf",
      "\x1b\r\x1b\n\x1b\x1b[\r\n\x1bp:\r\x1bp:12",
      manyCodes + "\r\n" + manyCodes.substr(0, 200) + "\n" + manyCodes,
      longLine + "\r\n" + longLine + "\r" + longLine,
      std::string("a\0b\r\n\0\r\n", 8),
      "\xd0\xb3\xd0\xbe\r\n\x1b[31m\xb1\xb1\xbe\xa9\x1b[0m\n",
  };
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(kesh::naive::inQuotes(bytes.substr(0, 60)));
    const std::string path = dir.write("lines.log", bytes);
    const std::vector<std::string> expected = kesh::naive::naiveSplit(bytes);
    for (const std::size_t window : {1, 2, 3, 5, 64, 65, 100, 4096}) {
      SCOPED_TRACE("windows of " + std::to_string(window));
      // Whole, and cut in two at every byte.
      Found whole = linesOf(path, {0, bytes.size()}, window);
      EXPECT_EQ(whole.lines, expected);
      EXPECT_EQ(whole.bytes, bytes.size());
      for (std::uint64_t cut = 0; cut <= bytes.size() && window < 64; ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const Found halves = linesOf(path, {0, cut, bytes.size()}, window);
        ASSERT_EQ(halves.lines, expected);
      }
    }
  }
}

TEST(RawLines, ManyStretchesOfARandomLog) {
  const kesh::testing::TempDir dir;
  std::mt19937 random(11);
  const std::string alphabet = "ab \r\n\x1b[p:;0123456789mC?";
  std::string bytes;
  for (int i = 0; i < 20000; ++i) bytes += alphabet[random() % alphabet.size()];
  const std::string path = dir.write("random.log", bytes);
  const std::vector<std::string> expected = kesh::naive::naiveSplit(bytes);
  std::vector<std::uint64_t> cuts{0};
  while (cuts.back() < bytes.size())
    cuts.push_back(std::min<std::uint64_t>(bytes.size(), cuts.back() + 1 + random() % 700));
  for (const std::size_t window : {7, 64, 1000}) {
    const Found found = linesOf(path, cuts, window);
    EXPECT_EQ(found.lines, expected);
    EXPECT_EQ(found.bytes, bytes.size());
  }
}

// The parameter bytes of a sequence, counted sixteen bytes at once where
// the text is long enough, as one byte at a time counts them.
TEST(RawLines, ParameterBytesAsCountedByteByByte) {
  std::mt19937 random(3);
  const std::string alphabet = "0123456789;?m[x\x1b/:<>@";
  for (int round = 0; round < 300; ++round) {
    std::string s;
    const std::size_t length = random() % 40;
    for (std::size_t i = 0; i < length; ++i) s += alphabet[random() % alphabet.size()];
    for (std::size_t from = 0; from <= s.size() + 1; ++from)
      for (std::size_t end = from; end <= from + 12; ++end) {
        std::size_t i = from;
        while (i < std::min(end, s.size()) &&
               ((s[i] >= '0' && s[i] <= '9') || s[i] == ';' || s[i] == '?'))
          ++i;
        ASSERT_EQ(kesh::paramBytes(s, from, end), i > from ? i - from : 0)
            << kesh::naive::inQuotes(s) << " from " << from << " to " << end;
      }
  }
}

}  // namespace

// info's figures of a stretch read from the masks of 64 bytes at a time are
// those of every line read on its own, whatever the codes, the windows and
// where the stretches are cut.
namespace {

void expectSameFigures(const std::string& path, std::size_t window,
                       const std::vector<std::uint64_t>& cuts,
                       kesh::Dialect dialect = kesh::Dialect::kKesh) {
  LogFile file(path);
  kesh_cli::LogReading reading;  // a single-byte page
  reading.dialect = dialect;
  for (std::size_t s = 0; s + 1 < cuts.size(); ++s) {
    SCOPED_TRACE("stretch " + std::to_string(cuts[s]) + ".." + std::to_string(cuts[s + 1]));
    const kesh_cli::StretchFigures masked =
        kesh_cli::stretchFigures(file, cuts[s], cuts[s + 1], window, reading);
    const kesh_cli::StretchFigures lines =
        kesh_cli::stretchFiguresLineByLine(file, cuts[s], cuts[s + 1], window, reading);
    const kesh_cli::StretchFigures baseline =
        kesh_cli::stretchFigures(file, cuts[s], cuts[s + 1], window, reading, true);
    EXPECT_EQ(baseline.stats, lines.stats);
    EXPECT_EQ(baseline.timeMs, lines.timeMs);
    EXPECT_EQ(baseline.textBytes, lines.textBytes);
    ASSERT_EQ(masked.lines, lines.lines);
    EXPECT_EQ(masked.stats, lines.stats);
    EXPECT_EQ(masked.timeMs, lines.timeMs);
    EXPECT_EQ(masked.firstDelayMs, lines.firstDelayMs);
    EXPECT_EQ(masked.startTimeMs, lines.startTimeMs);
    EXPECT_EQ(masked.lone, lines.lone);
    EXPECT_EQ(masked.unended, lines.unended);
    EXPECT_EQ(masked.textBytes, lines.textBytes);
    ASSERT_EQ(masked.places.size(), lines.places.size());
    for (std::size_t i = 0; i < lines.places.size(); ++i) {
      EXPECT_EQ(masked.places[i].raw, lines.places[i].raw);
      EXPECT_EQ(masked.places[i].text, lines.places[i].text);
    }
  }
}

// Random lines of codes that stand apart and that touch: marks and colour
// sequences with runs of parameters up to and past what they take, cursor
// forward, ESC bytes that end a sequence or come just before a mark.
std::string randomCodes(std::mt19937& random, std::size_t lines) {
  const std::vector<std::string> pieces = {
      "\x1b[", "\x1bp:", "\x1b", "p:", "[", "m", "C", ";", "?", "x", "text ", "0", "12",
      "345", "6789", "123456789", "1234567890", "\x1b[15C", "\x1b[0;37m", "\x1bp:250m",
      "\x1bp:99999999m", "\x1bp:123456789m", "\x1b[1;31;42;5m", "\x1b\x1bp:3m", "\x1b[\x1b[3m",
      "\x1bp:\x1b[m", "\x1b[12\x1bp:4m", "\xd0\xb0", "\x1b[5;C", "\x1b[?C"};
  const std::vector<std::string> breaks = {"\r\n", "\r\n", "\r\n", "\n", "\r", ""};
  std::string bytes;
  for (std::size_t i = 0; i < lines; ++i) {
    const std::size_t count = random() % 3 == 0 ? random() % 40 : random() % 8;
    for (std::size_t k = 0; k < count; ++k) bytes += pieces[random() % pieces.size()];
    bytes += breaks[random() % breaks.size()];
  }
  return bytes;
}

}  // namespace

TEST(InfoStretches, MasksGiveWhatEveryLineReadOnItsOwnGives) {
  const kesh::testing::TempDir dir;
  std::mt19937 random(7);
  std::string wide(100, 'w');
  // Short lines, several ending in each block, one of them the widest
  // wherever it falls in its block.
  std::string narrow;
  for (int i = 0; i < 40; ++i) narrow += (i == 20 ? std::string(40, 'n') : "abc") + "\r\n";
  std::vector<std::string> cases = {
      "",
      "\r\n",
      "Start logging: 14.12.2026 06:48:26\r\n\x1bp:5mone\r\n\x1bp:7mtwo",
      "\x1bp:40m\x1b[1;32mfirst line's delay is kept apart\r\n\x1bp:3mnext\r\n",
      "\x1b[1",
      "\x1bp:12",
      "\x1b[15C\r",
      wide + "\r\n" + randomCodes(random, 2000),
      randomCodes(random, 3000),
      wide + "\x1b[1;31m\r\n" + randomCodes(random, 3000) + "no break",
  };
  // A wide line that shows narrow first: the widest shown line is still a
  // short one.
  std::string codes;
  for (int i = 0; i < 10; ++i) codes += "\x1b[1;31m";
  for (std::size_t lead = 0; lead < 64; lead += 5) {
    cases.push_back(std::string(lead, 'l') + "\n" + narrow);
    cases.push_back(codes + std::string(lead, 'l') + "\n" + narrow);
  }
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(kesh::naive::inQuotes(bytes.substr(0, 60)));
    const std::string path = dir.write("codes.log", bytes);
    std::vector<std::uint64_t> cuts{0};
    while (cuts.back() < bytes.size())
      cuts.push_back(std::min<std::uint64_t>(bytes.size(), cuts.back() + 1 + random() % 5000));
    for (const std::size_t window : {1, 7, 64, 65, 130, 1000, 1 << 20}) {
      SCOPED_TRACE("windows of " + std::to_string(window));
      expectSameFigures(path, window, {0, bytes.size()});
      expectSameFigures(path, window, cuts);
      expectSameFigures(path, window, cuts, kesh::Dialect::kAnsi);
    }
  }
}

TEST(InfoStretches, RealLogsGiveTheSameFiguresEitherWay) {
  namespace fs = std::filesystem;
  const fs::path real = KESH_SOURCE_DIR "/../shared/fixtures/real";
  if (!fs::exists(real)) GTEST_SKIP() << "no real fixtures beside the repository";
  for (const auto& entry : fs::directory_iterator(real)) {
    if (!entry.is_regular_file() || entry.path().extension() == ".md") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const auto size = static_cast<std::uint64_t>(entry.file_size());
    expectSameFigures(entry.path().string(), 4096, {0, size / 3, size});
    expectSameFigures(entry.path().string(), 4096, {0, size / 3, size}, kesh::Dialect::kAnsi);
  }
}
