// keshlog-cli on logs read as terminal output: a real log coloured word by
// word by a client trigger, index's line styles, and what tail and play
// hand a terminal. The Kesh reading of the same commands is
// keshlog_cli_test's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <filesystem>
#include <string>
#include <vector>

#include "document/log_document.h"
#include "document/shown_text.h"
#include "support/run_cli.h"
#include "support/temp_dir.h"

namespace {

using kesh::testing::CliResult;
using kesh::testing::quote;
using kesh::testing::runCli;

const std::string kReal = KESH_SOURCE_DIR "/../shared/fixtures/real/";
// Every word in random colours, 101 sequences longer than the Kesh
// reading's window (ESC[1;4;6;5;7;54;47m).
const std::string kTrigger = kReal + "ire_imperian_3colours_bg_blink_reverse.md";

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::vector<std::string> outputLines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The clean texts of a log's lines in a reading, as the reader gives them.
std::vector<std::string> cleanLines(const std::string& path, kesh::Dialect dialect) {
  kesh::LogDocument doc;
  doc.forceDialect(dialect);
  EXPECT_EQ(doc.loadLog(path), kesh::LoadStatus::kLoaded);
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < doc.lineCount(); ++i)
    lines.push_back(kesh::cleanText(doc.logLines().line(i), dialect));
  return lines;
}

TEST(KeshlogCliTerminal, ARealTriggerColouredLogReadsAsATerminalShowsIt) {
  if (!std::filesystem::exists(kTrigger))
    GTEST_SKIP() << "no real fixtures beside the repository";
  const CliResult info = runCli("info " + quote(kTrigger));
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("\nencoding: windows-1251\ndialect: ansi\n"),
            std::string::npos);
  EXPECT_NE(info.out.find("\nmax_clean_width: 102\n"), std::string::npos) << info.out;

  // Find all lists every line whose clean text holds the name, and shows
  // each hit where it stands in that text.
  const std::vector<std::string> clean = cleanLines(kTrigger, kesh::Dialect::kAnsi);
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < clean.size(); ++i)
    if (lowered(clean[i]).find("kildory") != std::string::npos)
      expected.push_back(std::to_string(i + 1));
  EXPECT_EQ(expected.size(), 12u);
  const CliResult found = runCli("find --all Kildory " + quote(kTrigger));
  ASSERT_EQ(found.status, 0) << found.err;
  std::vector<std::string> listed;
  for (const std::string& line : outputLines(found.out)) {
    int number = 0, start = 0, end = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%d:%d:%d", &number, &start, &end), 3) << line;
    listed.push_back(std::to_string(number));
    const std::string text = line.substr(line.find('\t') + 1);
    EXPECT_EQ(text, clean[static_cast<std::size_t>(number - 1)]);
    EXPECT_EQ(lowered(text.substr(static_cast<std::size_t>(start - 1),
                                  static_cast<std::size_t>(end - start))),
              "kildory");
  }
  EXPECT_EQ(listed, expected);

  // strip --codes leaves the clean text, no ESC and no parameter left over.
  const kesh::testing::TempDir dir;
  const std::string out = (dir.path() / "clean.txt").string();
  ASSERT_EQ(runCli("strip --codes " + quote(kTrigger) + " " + quote(out)).status, 0);
  std::string joined;
  for (const std::string& line : clean) joined += line + "\r\n";
  const std::string stripped = kesh::testing::readFile(out);
  EXPECT_EQ(stripped, joined);
  EXPECT_EQ(stripped.find('\x1b'), std::string::npos);
  EXPECT_EQ(stripped.find(";47m"), std::string::npos);
}

// --dialect kesh gives the Kesh client's reading back, junk and all.
TEST(KeshlogCliTerminal, TheKeshReadingOfTheSameLogIsTheOldOne) {
  if (!std::filesystem::exists(kTrigger))
    GTEST_SKIP() << "no real fixtures beside the repository";
  const CliResult info = runCli("--dialect kesh info " + quote(kTrigger));
  EXPECT_NE(info.out.find("\ndialect: kesh\n"), std::string::npos);
  EXPECT_NE(info.out.find("\nmax_clean_width: 420\n"), std::string::npos) << info.out;
  const CliResult found = runCli("find --all Kildory --dialect kesh " + quote(kTrigger));
  EXPECT_EQ(outputLines(found.out).size(), 1u);
  const kesh::testing::TempDir dir;
  const std::string out = (dir.path() / "kesh.txt").string();
  ASSERT_EQ(
      runCli("strip --codes --dialect=kesh " + quote(kTrigger) + " " + quote(out)).status,
      0);
  std::string joined;
  for (const std::string& line : cleanLines(kTrigger, kesh::Dialect::kKesh))
    joined += line + "\r\n";
  EXPECT_EQ(kesh::testing::readFile(out), joined);
}

// index gives the style each line starts in as the SGR parameters that put
// a terminal into it; the Kesh reading keeps its bold and colour.
TEST(KeshlogCliTerminal, IndexGivesEachLinesStartStyle) {
  const kesh::testing::TempDir dir;
  const std::string log = dir.write("styles.log",
                                    "\x1b[1;31mred\r\nplain\x1b[44m\r\n\x1b]0;"
                                    "title\x07\x1b[38;5;120mx\r\n\x1b[0mlast\r\n");
  const CliResult terminal = runCli("index " + quote(log));
  EXPECT_EQ(terminal.status, 0) << terminal.err;
  EXPECT_EQ(terminal.out, "1 0 0\n2 0 0;1;31\n3 0 0;1;31;44\n4 0 0;1;38;5;120;44\n");
  const CliResult kesh = runCli("--dialect kesh index " + quote(log));
  EXPECT_EQ(kesh.out, "1 0 0 7\n2 0 1 1\n3 0 1 4\n4 0 1 1\n");
}

// tail and play hand on the colours and the cursor-forwards (as blanks), and
// nothing that moves the cursor, clears, scrolls or sets a title; a line
// shown first starts in its style.
TEST(KeshlogCliTerminal, TailAndPlayPassTheColoursOnAndDropTheRest) {
  const kesh::testing::TempDir dir;
  const std::string log = dir.write(
      "t.log",
      "\x1b[1;33;44mgold\r\n"
      "\x1b[32mgreen\x1b[2J\x1b[H\x1b]0;title\x07 a\x1b[3Cb\x1b[5A\x1b(Bc\x1b[?25l\r\n"
      "still\x1b[2S \x1b[1;4;6;5;7;54;47mgreen\r\n");
  const std::string gold = "\x1b[1;33;44mgold\r\n";
  const std::string rest = "\x1b[32mgreen a   bc\r\nstill \x1b[1;4;6;5;7;54;47mgreen\r\n";
  struct Case {
    std::string arguments;
    std::string out;
  };
  const Case cases[] = {
      {"tail", gold + rest},
      {"tail -n 2", "\x1b[0;1;33;44m" + rest},
      {"play --speed 0", gold + rest},
      {"play --speed 0 --from 2", "\x1b[0;1;33;44m" + rest},
  };
  for (const Case& c : cases) {
    const CliResult result = runCli(c.arguments + " " + quote(log));
    EXPECT_EQ(result.status, 0) << c.arguments << ": " << result.err;
    EXPECT_EQ(result.out, c.out) << c.arguments;
  }
  // The Kesh reading writes the lines as they are (its line state after
  // "ESC[?25l" is the default, its colour the Kesh table's for "1;33;44").
  const CliResult kesh = runCli("--dialect kesh tail -n 2 " + quote(log));
  EXPECT_EQ(kesh.out,
            "\x1b[1;34m\x1b[32mgreen\x1b[2J\x1b[H\x1b]0;title\x07 a\x1b[3Cb\x1b[5A"
            "\x1b(Bc\x1b[?25l\r\nstill\x1b[2S \x1b[1;4;6;5;7;54;47mgreen\r\n");
}

// play shows a line in two parts around its first mark: a sequence the mark
// stands in comes out whole, after it, and nothing is lost or doubled.
TEST(KeshlogCliTerminal, PlayWritesALineSplitByItsMarkWhole) {
  const kesh::testing::TempDir dir;
  const std::string log = dir.write(
      "m.log", "\x1b[31mred\x1b[3\x1bp:1m1mX\x1b[2C!\x1b[9A\r\n\x1bp:2mnext\r\n");
  const CliResult result = runCli("--dialect ansi play --speed 0 " + quote(log));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "\x1b[31mred\x1b[31mX  !\r\nnext\r\n");
}

}  // namespace
