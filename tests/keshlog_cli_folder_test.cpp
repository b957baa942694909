// keshlog-cli find over several logs and folders: every log in its own code
// page, a name split by colour codes found in each, the files in name order,
// what cannot be read named while the search goes on.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "document/code_page.h"
#include "support/run_cli.h"
#include "support/temp_dir.h"

namespace {

using kesh::CodePage;
using kesh::testing::quote;
using kesh::testing::runCli;
using kesh::testing::TempDir;

// Lines of text enough for the code page to be told.
std::string filler(const char* utf8, CodePage page) {
  std::string lines;
  for (int i = 0; i < 40; ++i) lines += "\x1bp:0m" + kesh::fromUtf8(utf8, page) + "\r\n";
  return lines;
}

// A session in the code page: a Cyrillic tell, then the name split by a
// colour code on line 3.
std::string session(CodePage page) {
  std::string log;
  log += "\x1bp:10m" + kesh::fromUtf8("Боб говорит: привет, воин.", page) + "\r\n";
  log += "\x1bp:1000m\x1b[0;37mYou dodge a kobold.\r\n";
  log += "\x1bp:500mKil\x1b[1;42mdory\x1b[0m " + kesh::fromUtf8("смотрит на вас.", page) +
         "\r\n";
  return log + filler("Быстрая река несёт холодную воду через старый тёмный лес.", page);
}

class LogArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_.path() / "logs" / "old");
    dir_.write("logs/a-cp1251.log", session(CodePage::kWindows1251));
    dir_.write("logs/old/b-koi8.log", session(CodePage::kKoi8R));
    dir_.write("logs/c-utf8.log", session(CodePage::kUtf8));
    dir_.write("logs/d-gbk.log",
               "\x1b[1;33m" + kesh::fromUtf8("北京欢迎你，朋友们！", CodePage::kGb18030) +
                   "\r\nKil\x1b[1;42mdory " + kesh::fromUtf8("来了。", CodePage::kGb18030) +
                   "\r\n" +
                   filler("你们好，今天我们一起去城外的森林里打猎。", CodePage::kGb18030));
    // Times from the stamps of a log without marks.
    dir_.write("logs/f-stamped.log",
               "[10:49:13] hello\r\n[10:49:15] Kil\x1b[1;42mdory waves.\r\n");
    std::mt19937 random(3);
    std::string noise(4096, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    noise.replace(100, 7, "Kildory");
    dir_.write("logs/e-image.png", noise);
  }
  std::string folder() const { return (dir_.path() / "logs").string(); }
  std::string at(const std::string& name) const { return folder() + "/" + name; }

  TempDir dir_;
};

TEST_F(LogArchive, ASplitNameIsFoundInEveryLogInItsOwnCodePage) {
  const auto result = runCli("find kildory " + quote(folder()));
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            at("a-cp1251.log") + ":3:1:8 00:00:01\tKildory смотрит на вас.\n" +
                at("c-utf8.log") + ":3:1:8 00:00:01\tKildory смотрит на вас.\n" +
                at("d-gbk.log") + ":2:1:8 00:00:00\tKildory 来了。\n" +
                at("f-stamped.log") + ":2:12:19 10:49:15\t[10:49:15] Kildory waves.\n" +
                at("old/b-koi8.log") + ":3:1:8 00:00:01\tKildory смотрит на вас.\n");
  // Read a few bytes at a time, the first look at each log still finds
  // the name wherever a read ends.
  for (const int bytes : {1, 5, 16, 37, 64}) {
    const auto small = runCli("find kildory " + quote(folder()),
                              "KESHLOG_CLI_SCAN_BYTES=" + std::to_string(bytes) + " ");
    EXPECT_EQ(small.out, result.out) << bytes;
  }
  // A word typed in UTF-8 is looked for in each log's own bytes.
  const auto cyrillic = runCli("find --count ВОИН " + quote(folder()));
  EXPECT_EQ(cyrillic.out, at("a-cp1251.log") + ":1\n" + at("c-utf8.log") + ":1\n" +
                              at("old/b-koi8.log") + ":1\n");
}

TEST_F(LogArchive, ListingOptionsAndTheGlob) {
  struct Case {
    std::string options;
    std::string out;
  } const cases[] = {
      {"-l", at("a-cp1251.log") + "\n" + at("c-utf8.log") + "\n" + at("d-gbk.log") + "\n" +
                 at("f-stamped.log") + "\n" + at("old/b-koi8.log") + "\n"},
      {"--count --glob 'b-*'", at("old/b-koi8.log") + ":1\n"},
      {"--glob '*.png' --binary -l", at("e-image.png") + "\n"},
      {"-m 0 -l", ""},
  };
  for (const Case& c : cases) {
    const auto result = runCli("find " + c.options + " Kildory " + quote(folder()));
    EXPECT_EQ(result.out, c.out) << c.options;
  }
  EXPECT_EQ(runCli("find -m 1 o " + quote(at("a-cp1251.log"))).out,
            "2:2:3\tYou dodge a kobold.\n");
}

TEST_F(LogArchive, WhatCannotBeReadIsNamedAndTheSearchGoesOn) {
  const std::string missing = at("missing.log");
  const auto result =
      runCli("find Kildory " + quote(missing) + " " + quote(at("c-utf8.log")) + " " +
             quote(at("a-cp1251.log")));
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find(missing), std::string::npos) << result.err;
  EXPECT_EQ(result.out, at("c-utf8.log") + ":3:1:8 00:00:01\tKildory смотрит на вас.\n" +
                            at("a-cp1251.log") + ":3:1:8 00:00:01\tKildory смотрит на вас.\n");
  // Nothing found anywhere: 1; one log alone keeps its output without a name.
  EXPECT_EQ(runCli("find NOSUCHWORD " + quote(folder())).status, 1);
  EXPECT_EQ(runCli("find Kildory " + quote(at("c-utf8.log"))).out,
            "3:1:8\tKildory смотрит на вас.\n");
  EXPECT_EQ(runCli("find --regex '(' " + quote(folder())).status, 2);
}

}  // namespace
