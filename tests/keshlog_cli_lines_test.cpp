// The lines keshlog-cli info finds in a file's raw bytes, window by window
// and in stretches side by side, are the loader's lines, and the ESC bytes
// noted on the way give the facts the line index reads from the line alone.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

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
