// keshlog-cli as a script uses it: the exact output of info and index, and
// the errors, run as a separate process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "document/clock_format.h"
#include "document/log_document.h"

namespace {

namespace fs = std::filesystem;

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs keshlog-cli with the arguments (already quoted for the shell).
Result RunCli(const std::string& arguments) {
  const fs::path errFile =
      fs::temp_directory_path() / ("kesh-cli-err-" + std::to_string(::getpid()));
  const std::string command =
      std::string("'") + KESHLOG_CLI + "' " + arguments + " 2>'" + errFile.string() + "'";
  Result result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[65536];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    result.out.append(buffer, got);
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream err(errFile);
  std::stringstream text;
  text << err.rdbuf();
  result.err = text.str();
  fs::remove(errFile);
  return result;
}

std::string Quote(const std::string& path) { return "'" + path + "'"; }

const std::string kExample = KESH_SOURCE_DIR "/examples/arena-fight.log";

TEST(KeshlogCli, InfoPrintsTheDocumentsFigures) {
  kesh::TLogDocument doc;
  kesh::TViewState view;
  ASSERT_TRUE(doc.LoadLog(kExample, view));
  const Result result = RunCli("info " + Quote(kExample));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  std::ostringstream expected;
  expected << "file: " << kExample << "\n"
           << "lines: " << doc.LineCount() << "\n"
           << "bytes: " << doc.TotalBytes() << "\n"
           << "rma_bytes: " << doc.RmaBytes() << "\n"
           << "ansi_bytes: " << doc.AnsiBytes() << "\n"
           << "max_raw_width: " << doc.MaxRawWidth() << "\n"
           << "max_clean_width: " << doc.MaxCleanWidth() << "\n"
           << "start_time_ms: " << doc.StartTimeMs() << "\n"
           << "total_time_ms: " << doc.TotalTimeMs() << "\n"
           << "length: " << kesh::FormatClock(doc.TotalTimeMs() / 1000) << "\n";
  EXPECT_EQ(result.out, expected.str());
  EXPECT_GT(doc.StartTimeMs(), 0);  // the example has a header
  EXPECT_GT(doc.TotalTimeMs(), 0);
}

TEST(KeshlogCli, IndexPrintsOneLinePerLogLine) {
  const fs::path log =
      fs::temp_directory_path() / ("kesh-cli-" + std::to_string(::getpid()) + ".log");
  std::ofstream(log, std::ios::binary)
      << "\x1bp:1500m\x1b[1;31mred\r\n\x1bp:250mplain\nlast";
  const Result result = RunCli("index " + Quote(log.string()));
  fs::remove(log);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "1 0 0 7\n2 1500 1 1\n3 1750 1 1\n");
}

TEST(KeshlogCli, FilesThatCannotBeLoaded) {
  const std::string missing =
      (fs::temp_directory_path() / "kesh-no-such-file.log").string();
  for (const auto& [path, reason] :
       {std::pair{missing, std::string("No such file or directory")},
        std::pair{fs::temp_directory_path().string(), std::string("Is a directory")}}) {
    const Result result = RunCli("info " + Quote(path));
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "keshlog-cli: cannot open " + path + ": " + reason + "\n");
  }
}

TEST(KeshlogCli, Usage) {
  for (const char* bad :
       {"", "info", "frobnicate " KESH_SOURCE_DIR "/examples/arena-fight.log",
        "info a b"}) {
    SCOPED_TRACE(bad);
    const Result result = RunCli(bad);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("usage: keshlog-cli"), std::string::npos);
  }
  const Result help = RunCli("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: keshlog-cli"), std::string::npos);
  const Result version = RunCli("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("keshlog-cli ", 0), 0u);
}

}  // namespace
