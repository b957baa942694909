// The literal filter passes lines by without a close look: it must never pass
// by a line whose text as shown holds the literal, in either reading of the
// codes, with either scan, and should pass by the lines a code only seems
// to cut it in.
#include "search/literal_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "document/shown_text.h"

namespace {

using kesh::LiteralFilter;
using kesh::LiteralFold;

bool sameByte(unsigned char text, unsigned char literal, LiteralFold fold) {
  if (text == literal) return true;
  if (fold == LiteralFold::kBit0x20) return (text ^ 0x20u) == literal;
  if (fold == LiteralFold::kAsciiLetters)
    return (literal | 0x20u) >= 'a' && (literal | 0x20u) <= 'z' &&
           (text ^ 0x20u) == literal;
  return false;
}

bool holds(std::string_view text, std::string_view literal, LiteralFold fold) {
  for (std::size_t at = 0; at + literal.size() <= text.size(); ++at) {
    std::size_t j = 0;
    while (j < literal.size() && sameByte(static_cast<unsigned char>(text[at + j]),
                                          static_cast<unsigned char>(literal[j]), fold))
      ++j;
    if (j == literal.size()) return true;
  }
  return false;
}

// The lines (0-based) the filter stops in, going through text, lines
// followed by CR LF, a line at a time as the searches do.
std::vector<std::size_t> stoppedLines(const LiteralFilter& filter,
                                      std::string_view text) {
  std::vector<std::size_t> starts{0};
  for (std::size_t at = text.find("\r\n"); at != std::string_view::npos;
       at = text.find("\r\n", at + 2))
    starts.push_back(at + 2);
  std::vector<std::size_t> stopped;
  std::size_t line = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t stop = filter.next(text, at, text.size());
    if (stop >= text.size()) break;
    while (line + 1 < starts.size() && starts[line + 1] <= stop) ++line;
    stopped.push_back(line);
    if (line + 1 >= starts.size()) break;
    at = starts[++line];
  }
  return stopped;
}

struct Scans {
  std::vector<std::size_t> sse2;
  std::vector<std::size_t> avx2;
};

Scans bothScans(const LiteralFilter& filter, std::string_view text) {
  Scans scans;
  LiteralFilter::allowAvx2(false);
  scans.sse2 = stoppedLines(filter, text);
  LiteralFilter::allowAvx2(true);
  scans.avx2 = stoppedLines(filter, text);
  return scans;
}

// Random lines of words, colour codes and marks, some of them cutting the
// literal or a part of it, in either case.
TEST(LiteralFilter, NeverPassesByALineThatShowsTheLiteral) {
  const std::vector<std::string> codes = {"\x1b[0m",  "\x1b[1;31m",   "\x1bp:25m",
                                          "\x1b[12C", "\x1b]0;t\x07", "\x1b",
                                          "\x1b[",    "\x1b(B"};
  const std::vector<std::string> literals = {
      "goblin", "Ogre", "mauls", "NOSUCHWORD", "\xcf\xf0\xe8", "ab", "aa", "x"};
  std::mt19937 random(5);
  const auto pick = [&random](const std::vector<std::string>& from) {
    return from[random() % from.size()];
  };
  for (const std::string& literal : literals) {
    std::string text;
    for (int line = 0; line < 3000; ++line) {
      const int parts = static_cast<int>(random() % 6);
      for (int p = 0; p < parts; ++p) {
        switch (random() % 5) {
          case 0:
            text += pick(codes);
            break;
          case 1: {  // the literal or a part of it, maybe in the other case, cut
            std::string word = literal.substr(0, 1 + random() % literal.size());
            if (random() % 2 == 0)
              for (char& c : word) c = static_cast<char>(c ^ 0x20);
            const std::size_t cut = random() % (word.size() + 1);
            text += word.substr(0, cut) + pick(codes) + word.substr(cut);
            break;
          }
          case 2:
            text += literal.substr(random() % literal.size());
            break;
          default:
            text += pick({"the ", "hits ", "n", "o", "N", "m", "you", " "});
        }
      }
      text += "\r\n";
    }
    for (const LiteralFold fold :
         {LiteralFold::kExact, LiteralFold::kAsciiLetters, LiteralFold::kBit0x20}) {
      for (const bool raw : {false, true}) {
        SCOPED_TRACE(literal + (raw ? " raw" : " clean") + " fold " +
                     std::to_string(static_cast<int>(fold)));
        const LiteralFilter filter(literal, fold, raw, kesh::sampleByteCounts(text));
        const Scans scans = bothScans(filter, text);
        EXPECT_EQ(scans.sse2, scans.avx2);
        std::size_t start = 0;
        std::size_t index = 0;
        std::size_t shows = 0;
        for (std::size_t end = text.find("\r\n"); end != std::string::npos;
             start = end + 2, end = text.find("\r\n", start), ++index) {
          const std::string_view line(text.data() + start, end - start);
          for (const kesh::Dialect dialect :
               {kesh::Dialect::kKesh, kesh::Dialect::kAnsi}) {
            const std::string shown =
                raw ? std::string(line) : kesh::cleanText(line, dialect);
            if (!holds(shown, literal, fold)) continue;
            ++shows;
            EXPECT_TRUE(std::binary_search(scans.avx2.begin(), scans.avx2.end(), index))
                << "line " << index << ": " << line;
            break;
          }
        }
        EXPECT_GT(shows, 0u);
      }
    }
  }
}

// A code right after a first part of the literal stops the scan only when
// the rest follows; and where it does not, the scan goes on past the line.
TEST(LiteralFilter, ACodeStopsOnlyWhereTheRestFollows) {
  struct Case {
    std::string line;
    bool stops;
  };
  const std::vector<Case> cases = {
      {"the N\x1b[0mOSUCHWORD is here", true},
      {"the no\x1b[1;31msuch\x1bp:5mword", true},
      {"NOSU\x1b[0m\x1b[1mCH\x1b[0mWORD", true},
      {"N\x1b[0mothing here, and no\x1b[0m such word either", false},
      {"an\x1b[0m NOSUCHWOR\x1b[1m", false},
      {"raw NOSUCHWORD stands", true},
      {"cut NOSUCH\x1b[1m and the rest elsewhere\r\nWORD", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string text = "first line\r\n" + c.line + "\r\nlast line\r\n";
    const LiteralFilter filter("NOSUCHWORD", LiteralFold::kBit0x20, false,
                               kesh::sampleByteCounts(text));
    const Scans scans = bothScans(filter, text);
    EXPECT_EQ(scans.sse2, scans.avx2);
    EXPECT_EQ(scans.avx2,
              c.stops ? std::vector<std::size_t>{1} : std::vector<std::size_t>{});
  }
}

}  // namespace
