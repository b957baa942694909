// keshlog-cli find searches forwards straight over the file's bytes, a
// stretch of it on each thread: whatever the size of the stretches, it finds
// what the search backwards over the log read a piece at a time finds, in
// the other order, with the same numbers, columns and lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/run_cli.h"
#include "support/temp_dir.h"

namespace {

using Result = kesh::testing::CliResult;
using kesh::testing::quote;
using kesh::testing::runCli;

constexpr std::size_t kWhole = std::size_t{1} << 30;

std::vector<std::string> linesOf(const std::string& out) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = out.find('\n', at);
    lines.push_back(out.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + '\n';
  return out;
}

long long numberOf(const std::string& hit) {
  return std::stoll(hit.substr(0, hit.find(':')));
}

// Runs find forwards (every hit, the first, and from a few lines on) in
// stretches of each size, against the hits of the search backwards.
// global: the options before the command.
void expectForwardsAsBackwards(const std::string& path, const std::string& query,
                               const std::vector<std::size_t>& stretchSizes,
                               const std::string& global = "") {
  const std::string find = global + "find ";
  const Result backwards = runCli(find + "--backward --all " + query + " " + quote(path));
  ASSERT_TRUE(backwards.status == 0 || backwards.status == 1) << backwards.err;
  std::vector<std::string> hits = linesOf(backwards.out);
  std::reverse(hits.begin(), hits.end());
  std::vector<long long> froms = {2};
  if (!hits.empty()) {
    froms.push_back(numberOf(hits.back()));
    froms.push_back(numberOf(hits[hits.size() / 2]) + 1);
  }
  for (const std::size_t stretch : stretchSizes) {
    SCOPED_TRACE(query + " in stretches of " + std::to_string(stretch));
    const std::string env = "KESHLOG_CLI_SCAN_BYTES=" + std::to_string(stretch) + " ";
    const Result all = runCli(find + "--all " + query + " " + quote(path), env);
    EXPECT_EQ(all.err, "");
    EXPECT_EQ(all.status, hits.empty() ? 1 : 0);
    EXPECT_EQ(all.out, joined(hits));
    const Result first = runCli(find + query + " " + quote(path), env);
    EXPECT_EQ(first.out, hits.empty() ? "" : hits.front() + "\n");
    for (const long long from : froms) {
      std::vector<std::string> after;
      for (const std::string& hit : hits)
        if (numberOf(hit) >= from) after.push_back(hit);
      const std::string fromArg = "--from " + std::to_string(from) + " ";
      const Result allFrom =
          runCli(find + "--all " + fromArg + query + " " + quote(path), env);
      EXPECT_EQ(allFrom.status, after.empty() ? 1 : 0);
      EXPECT_EQ(allFrom.out, joined(after)) << "from " << from;
      const Result firstFrom = runCli(find + fromArg + query + " " + quote(path), env);
      EXPECT_EQ(firstFrom.out, after.empty() ? "" : after.front() + "\n")
          << "from " << from;
    }
  }
}

// A session log: marks, colours, a cursor-forward, Cyrillic in
// Windows-1251, names cut by codes, empty lines.
std::string sessionLog(unsigned seed, std::size_t lines, const std::string& lineBreak) {
  std::mt19937 random(seed);
  const std::vector<std::string> texts = {
      "The goblin hits you.",
      "You \x1b[1;31mMAUL\x1b[0m the goblin.",
      "\x1b[32mBob says 'hi'\x1b[0m",
      "\x1b[1;33m\xcf\xf0\xe8\xe2\xe5\xf2\x1b[3C!",
      "",
      "Kil\x1b[0mdory waves.",
      "kildor\x1b[1my and \x1b[0mKILDORY",
      "Kildor\x1bp:5m waits",
      "\x1b[0;36m\xe3\xee\xe1\xeb\xe8\xed \xe1\xfc\xb8\xf2",
      "a goblin\x1b[0m\x1b[1m"};
  std::string log = "Start logging: 14.12.2026 23:59" + lineBreak;
  for (std::size_t i = 0; i < lines; ++i) {
    if (random() % 3 != 0) log += "\x1bp:" + std::to_string(random() % 900) + "m";
    log += texts[random() % texts.size()] + lineBreak;
  }
  return log;
}

const std::vector<std::string> kQueries = {
    "kildory",
    "--case Kildory",
    "--raw kildory",
    "goblin",
    "NOSUCHWORD",
    "'hits|says'",
    "--regex 'kil\\w+y'",
    "--regex --raw 'dory.'",
    "--regex 'NOSUCH[0-9]+'",
    "--regex '^a gob'",
};

TEST(KeshlogCliFind, GeneratedLogsInEveryStretchSize) {
  const kesh::testing::TempDir dir;
  for (const std::string lineBreak : {"\r\n", "\n", "\r"}) {
    const std::string path = dir.write("session.log", sessionLog(3, 150, lineBreak));
    for (const std::string& query : kQueries)
      expectForwardsAsBackwards(path, query, {1, 7, 1000, kWhole});
  }
}

// Many stretches on every thread, many hits, and lines longer than a
// stretch.
TEST(KeshlogCliFind, BiggerLogs) {
  const kesh::testing::TempDir dir;
  std::string log = sessionLog(4, 20000, "\r\n");
  log += std::string(50000, 'x') + "Kil\x1b[0mdory" + std::string(50000, 'y') + "\n";
  log += sessionLog(5, 2000, "\n");
  const std::string path = dir.write("big.log", log);
  for (const std::string query :
       {"kildory", "--regex 'kil\\w+y'", "NOSUCHWORD", "goblin"})
    expectForwardsAsBackwards(path, query, {4096, 65536, kWhole});
}

TEST(KeshlogCliFind, AwkwardInputs) {
  const kesh::testing::TempDir dir;
  struct Case {
    std::string name;
    std::string bytes;
    std::string query;
    std::string global;
  };
  const std::vector<Case> cases = {
      {"hit in the last line without a break", "one\r\ntwo kildory", "kildory", ""},
      {"a lone cr at the end", "kildory\r", "kildory", ""},
      {"every break", "a\r\nkildory\rc\n\rkildory\n\nkildory\r\rkildory", "kildory", ""},
      {"only breaks", "\n\n\r\n\r\r\n\n\r", "kildory", ""},
      {"code across the name, every break", "Kil\x1b[1m\rKil\x1b[1mdory\n\x1b[0mdory\r\n",
       "kildory", ""},
      {"byte zero", std::string("a\0kildory\r\n\0\r\n", 14), "kildory", ""},
      {"utf-8 caseless",
       "\xd0\x93\xd0\xbe\xd0\xb1\xd0\xbb\xd0\xb8\xd0\xbd\r\n\xd0\xb3\xd0\xbe\x1b[0m"
       "\xd0\xb1\xd0\xbb\xd0\xb8\xd0\xbd\n",
       "'\xd0\xb3\xd0\xbe\xd0\xb1\xd0\xbb\xd0\xb8\xd0\xbd'", "--encoding utf-8 "},
      {"utf-8 alternatives", "\xd0\x93\xd0\xbe\r\nab \xd0\xb3\x1b[0m\xd0\xbe\n",
       "'\xd0\xb3\xd0\xbe|ab'", "--encoding utf-8 "},
      {"one char", "x\r\ny\r\nxx", "x", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write("awkward.log", c.bytes);
    expectForwardsAsBackwards(path, c.query, {1, 2, 3, 5, kWhole}, c.global);
  }
}

// The real logs beside the repository: every kind of code, line break and
// code page, a word and an expression each, in stretches of a thousand bytes
// and whole.
TEST(KeshlogCliFind, RealLogs) {
  const std::filesystem::path real = KESH_SOURCE_DIR "/../shared/fixtures/real";
  if (!std::filesystem::exists(real))
    GTEST_SKIP() << "no real fixtures beside the repository";
  for (const auto& entry : std::filesystem::directory_iterator(real)) {
    SCOPED_TRACE(entry.path().string());
    for (const std::string query : {"the", "--regex 'you \\w+s'", "--case You"})
      expectForwardsAsBackwards(entry.path().string(), query, {1000, kWhole});
  }
}

// Lines past the last: nothing, as before.
TEST(KeshlogCliFind, FromPastTheEnd) {
  const kesh::testing::TempDir dir;
  const std::string path = dir.write("short.log", "kildory\r\nkildory\r\n");
  for (const std::string from : {"3", "4", "1000000000000"}) {
    const Result result = runCli("find --from " + from + " kildory " + quote(path));
    EXPECT_EQ(result.status, 1) << from;
    EXPECT_EQ(result.out, "");
  }
}

}  // namespace
