// keshlog-cli as a script uses it: the exact output of info, index and play,
// the pace of play and its Ctrl+C, and the errors, run as a separate process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "document/clock_format.h"
#include "document/escape_codes.h"
#include "document/log_document.h"
#include "support/run_cli.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using Result = kesh::testing::CliResult;
using kesh::testing::quote;
using kesh::testing::runCli;

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A keshlog-cli process whose standard output is read as it comes, for the
// tests that watch its pace or signal it. Past a deadline it is killed, so a
// test cannot hang.
class CliProcess {
 public:
  explicit CliProcess(const std::vector<std::string>& arguments) {
    std::vector<std::string> args{KESHLOG_CLI};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The child starts with SIGINT at its default even if the test runner
    // ignores it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGHUP);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    if (::posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), environ) != 0)
      pid_ = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    fd_ = fds[0];
  }
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;
  ~CliProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) ::close(fd_);
  }

  bool started() const { return pid_ > 0; }
  const std::string& out() const { return out_; }
  void signal(int signal) const { ::kill(pid_, signal); }

  // Reads until the output holds text; false at the end of the output or at
  // the deadline.
  bool readUntil(const std::string& text, Clock::time_point deadline) {
    while (out_.find(text) == std::string::npos)
      if (!readSome(deadline)) return false;
    return true;
  }

  // Reads the rest of the output and reaps the process: its exit status, or
  // -1 when it was killed by a signal or outlived the deadline.
  int finish(Clock::time_point deadline) {
    while (readSome(deadline)) {
    }
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() >= deadline) return -1;  // the destructor kills it
      std::this_thread::sleep_for(5ms);
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  bool readSome(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left <= 0ms) return false;
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[4096];
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got <= 0) return false;
    out_.append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  std::string out_;
};

const std::string kExample = KESH_SOURCE_DIR "/examples/arena-fight.log";

TEST(KeshlogCli, InfoPrintsTheDocumentsFigures) {
  kesh::LogDocument doc;
  ASSERT_EQ(doc.loadLog(kExample), kesh::LoadStatus::kLoaded);
  const Result result = runCli("info " + quote(kExample));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  std::ostringstream expected;
  expected << "file: " << kExample << "\n"
           << "lines: " << doc.lineCount() << "\n"
           << "bytes: " << doc.totalBytes() << "\n"
           << "rma_bytes: " << doc.rmaBytes() << "\n"
           << "ansi_bytes: " << doc.ansiBytes() << "\n"
           << "max_raw_width: " << doc.maxRawWidth() << "\n"
           << "max_clean_width: " << doc.maxCleanWidth() << "\n"
           << "encoding: windows-1251\n"
           << "dialect: kesh\n"
           << "timing: marks\n"
           << "start_time_ms: " << doc.startTimeMs() << "\n"
           << "total_time_ms: " << doc.totalTimeMs() << "\n"
           << "length: " << kesh::formatLength(doc.totalTimeMs() / 1000) << "\n";
  EXPECT_EQ(result.out, expected.str());
  EXPECT_GT(doc.startTimeMs(), 0);  // the example has a header
  EXPECT_GT(doc.totalTimeMs(), 0);
}

TEST(KeshlogCli, IndexPrintsOneLinePerLogLine) {
  const fs::path log =
      fs::temp_directory_path() / ("kesh-cli-" + std::to_string(::getpid()) + ".log");
  std::ofstream(log, std::ios::binary)
      << "\x1bp:1500m\x1b[1;31mred\r\n\x1bp:250mplain\nlast";
  const Result result = runCli("index " + quote(log.string()));
  fs::remove(log);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "1 0 0 7\n2 1500 1 1\n3 1750 1 1\n");
}

// A log that runs for weeks: info gives the whole length, index the true
// times with the colours they follow. A byte 0 is counted like any other.
TEST(KeshlogCli, LongRunningTimesAndByteZero) {
  const kesh::testing::TempDir dir;
  std::string log = "Start logging: 14.12.2026 23:59\r\n";
  for (int i = 0; i < 30; ++i) log += "\x1bp:99999999m\x1b[1;32mx\r\n";
  log += std::string("e\0nd\r\n", 6);
  const std::string path = dir.write("weeks.log", log);

  const Result info = runCli("info " + quote(path));
  EXPECT_EQ(info.status, 0);
  EXPECT_NE(info.out.find("\nlines: 32\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("\nbytes: " + std::to_string(log.size()) + "\n"),
            std::string::npos)
      << info.out;
  EXPECT_NE(info.out.find("\nstart_time_ms: 86340000\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("\ntotal_time_ms: 2999999970\nlength: 833:19:59\n"),
            std::string::npos)
      << info.out;

  const Result index = runCli("index " + quote(path));
  EXPECT_EQ(index.status, 0);
  EXPECT_NE(index.out.find("\n4 199999998 1 2\n"), std::string::npos);
  EXPECT_TRUE(index.out.ends_with("\n31 2899999971 1 2\n32 2999999970 1 2\n"))
      << index.out.substr(index.out.size() - 60);
}

TEST(KeshlogCli, FilesThatCannotBeLoaded) {
  const std::string missing =
      (fs::temp_directory_path() / "kesh-no-such-file.log").string();
  for (const std::string command : {"info ", "play "}) {
    for (const auto& [path, reason] :
         {std::pair{missing, std::string("No such file or directory")},
          std::pair{fs::temp_directory_path().string(), std::string("Is a directory")}}) {
      SCOPED_TRACE(command + path);
      const Result result = runCli(command + quote(path));
      EXPECT_EQ(result.status, 2);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, "keshlog-cli: cannot open " + path + ": " + reason + "\n");
    }
  }
}

// Every kind of line play meets: a header, a mark at the very start, none,
// one in the middle, two, a removal that joins the ESC before the mark into a
// further mark, colours, and a last line without its line break.
const std::string kPlayLog =
    "Start logging: 14.12.2026 14:28:20\r\n"
    "\x1bp:5mfirst\r\n"
    "plain\r\n"
    "ab\x1bp:7mcd\x1bp:9mef\r\n"
    "x\x1b\x1bp:3mp:4my\r\n"
    "\x1b[1;31mred\x1bp:2m!\x1b[0m\n"
    "\n"
    "last";

// The same with its marks removed, every line ending in CR LF.
const std::string kPlayed =
    "Start logging: 14.12.2026 14:28:20\r\n"
    "first\r\n"
    "plain\r\n"
    "abcdef\r\n"
    "xy\r\n"
    "\x1b[1;31mred!\x1b[0m\r\n"
    "\r\n"
    "last\r\n";

TEST(KeshlogCliPlay, WritesTheLinesWithoutTheirMarks) {
  const kesh::testing::TempDir dir;
  const std::string log = quote(dir.write("play.log", kPlayLog));
  // Where the output begins, as the line number of kPlayed's lines.
  const auto from = [](int line) {
    std::size_t at = 0;
    for (int i = 1; i < line && at != std::string::npos; ++i)
      at = kPlayed.find('\n', at) + 1;
    return at == std::string::npos ? std::string() : kPlayed.substr(at);
  };
  const struct {
    std::string options;
    std::string expected;
  } cases[] = {
      {"--speed 0", kPlayed},
      {"--speed=0 --from=1", kPlayed},
      {"--speed 0 --from 2", from(2)},  // starts on a marked line
      {"--speed 0 --from 3", from(3)},  // on an unmarked one
      {"--from 5 --speed 0", from(5)},
      {"--speed 0 --from 8", "last\r\n"},
      {"--speed 0 --from 9", ""},  // beyond the log: nothing to play
      {"--speed 0 --from 4000000000", ""},
  };
  for (const auto& [options, expected] : cases) {
    SCOPED_TRACE(options);
    const Result result = runCli("play " + options + " " + log);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, expected);
  }
  EXPECT_EQ(runCli("play " + quote(dir.write("empty.log", ""))).out, "");
}

TEST(KeshlogCliPlay, TheExampleComesOutAsTheDocumentHoldsIt) {
  kesh::LogDocument doc;
  ASSERT_EQ(doc.loadLog(kExample), kesh::LoadStatus::kLoaded);
  std::string expected;
  for (std::size_t i = 0; i < doc.lineCount(); ++i)
    expected += kesh::stripRma(doc.logLines().line(i)) + "\r\n";
  const Result result = runCli("play --speed 0 " + quote(kExample));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, expected);
}

// Three lines with a mark of delayMs each.
std::string threeMarks(int delayMs) {
  std::string log;
  for (const char* text : {"one", "two", "three"})
    log += "\x1bp:" + std::to_string(delayMs) + "m" + text + "\r\n";
  return log;
}

TEST(KeshlogCliPlay, WaitsTheMarksDelaysDividedByTheSpeed) {
  const kesh::testing::TempDir dir;
  const struct {
    int delayMs;
    std::string speed;
    std::chrono::milliseconds atLeast;
  } cases[] = {{40, "1", 120ms}, {30, "0.5", 180ms}};
  for (const auto& [delayMs, speed, atLeast] : cases) {
    SCOPED_TRACE("--speed " + speed);
    const std::string log = dir.write("marks.log", threeMarks(delayMs));
    const auto start = Clock::now();
    CliProcess play({"play", "--speed", speed, log});
    ASSERT_TRUE(play.started());
    EXPECT_EQ(play.finish(start + 30s), 0);
    EXPECT_GE(Clock::now() - start, atLeast);
    EXPECT_EQ(play.out(), "one\r\ntwo\r\nthree\r\n");
  }
}

TEST(KeshlogCliPlay, LongDelaysAreCutShort) {
  const kesh::testing::TempDir dir;
  const std::string log = dir.write("long.log", threeMarks(5000));
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"--max-wait", "20"},
        {"--max-wait=0", "--speed", "0.5"},
        {"--speed", "1000"}}) {
    SCOPED_TRACE(options.front());
    std::vector<std::string> arguments{"play"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(log);
    const auto start = Clock::now();
    CliProcess play(arguments);
    ASSERT_TRUE(play.started());
    EXPECT_EQ(play.finish(start + 30s), 0);
    // Uncut, the three marks would take 15 s.
    EXPECT_LT(Clock::now() - start, 3s);
    EXPECT_EQ(play.out(), "one\r\ntwo\r\nthree\r\n");
  }
}

// A log without marks whose lines carry time stamps plays at their pace,
// unless told otherwise.
TEST(KeshlogCliPlay, WaitsForTheTimeStampsOfALogWithoutMarks) {
  const kesh::testing::TempDir dir;
  const std::string log = dir.write(
      "stamped.log", "[10:00:00] one\r\n[10:00:01] two\r\nbetween\r\n[10:00:02] three\r\n");
  const std::string lines = "[10:00:00] one\r\n[10:00:01] two\r\nbetween\r\n[10:00:02] three\r\n";
  const struct {
    std::vector<std::string> options;
    std::chrono::milliseconds atLeast, below;
  } cases[] = {{{"--speed", "10"}, 180ms, 10s},
               {{"--speed", "10", "--timing", "stamps"}, 180ms, 10s},
               {{"--timing", "none"}, 0ms, 1500ms},
               {{"--timing=marks"}, 0ms, 1500ms}};
  for (const auto& [options, atLeast, below] : cases) {
    SCOPED_TRACE(options.back());
    std::vector<std::string> arguments{"play"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(log);
    const auto start = Clock::now();
    CliProcess play(arguments);
    ASSERT_TRUE(play.started());
    EXPECT_EQ(play.finish(start + 30s), 0);
    EXPECT_GE(Clock::now() - start, atLeast);
    EXPECT_LT(Clock::now() - start, below);
    EXPECT_EQ(play.out(), lines);
  }
}

// Ctrl+C, Ctrl+\, a kill and a closed terminal all stop the wait and give
// the terminal its colours back; the exit status names the signal.
TEST(KeshlogCliPlay, SignalsStopTheWaitAndResetTheColours) {
  const kesh::testing::TempDir dir;
  const std::string log =
      dir.write("wait.log", "before\r\n\x1b[31mhalf \x1bp:600000mrest\r\nafter\r\n");
  for (const int signal : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    CliProcess play({"play", log});
    ASSERT_TRUE(play.started());
    // The text before the mark shows while the ten-minute delay runs.
    ASSERT_TRUE(play.readUntil("half ", Clock::now() + 10s)) << play.out();
    play.signal(signal);
    EXPECT_EQ(play.finish(Clock::now() + 10s), 128 + signal);
    // The line waited on counts as shown; the one after it does not.
    EXPECT_EQ(play.out(), "before\r\n\x1b[31mhalf rest\r\n\x1b[0m");
  }
}

TEST(KeshlogCli, Usage) {
#define EXAMPLE " " KESH_SOURCE_DIR "/examples/arena-fight.log"
  for (const char* bad :
       {"", "info", "frobnicate" EXAMPLE, "info a b", "play", "play --speed",
        "play --speed" EXAMPLE, "play --speed abc" EXAMPLE, "play --speed -1" EXAMPLE,
        "play --speed 1x" EXAMPLE, "play --speed inf" EXAMPLE, "play --speed=" EXAMPLE,
        "play --max-wait -5" EXAMPLE, "play --max-wait 1.5" EXAMPLE,
        "play --from 0" EXAMPLE, "play --from -3" EXAMPLE, "play --from x" EXAMPLE,
        "play --loop" EXAMPLE, "play" EXAMPLE EXAMPLE, "play --timing" EXAMPLE,
        "play --timing auto" EXAMPLE}) {
#undef EXAMPLE
    SCOPED_TRACE(bad);
    const Result result = runCli(bad);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("usage: keshlog-cli"), std::string::npos);
  }
  const Result help = runCli("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: keshlog-cli"), std::string::npos);
  const Result version = runCli("--version");
  EXPECT_EQ(version.status, 0);
  // The version the window's caption shows.
  const std::string_view title = kesh::kProgramTitle;
  EXPECT_EQ(version.out,
            "keshlog-cli " + std::string(title.substr(title.rfind(" v") + 2)) + "\n");
}

// --encoding comes before the command, as the man page and the completion
// show it, or after it, in either spelling; a mistake in it is a usage error.
TEST(KeshlogCli, TheEncodingGoesBeforeOrAfterTheCommand) {
  const kesh::testing::TempDir dir;
  // "Привет" in KOI8-R, which would read as Windows-1251 otherwise.
  const std::string log =
      quote(dir.write("koi8.log", "\xf0\xd2\xc9\xd7\xc5\xd4 world\r\n"));
  for (const std::string& arguments :
       {"--encoding koi8-r info " + log, "--encoding=KOI8-R info " + log,
        "info --encoding koi8-r " + log, "info " + log + " --encoding=koi8-r"}) {
    SCOPED_TRACE(arguments);
    const Result result = runCli(arguments);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find("encoding: koi8-r\n"), std::string::npos);
  }
  const Result found =
      runCli("--encoding koi8-r find --all \xd0\x9f\xd1\x80\xd0\xb8 " + log);
  EXPECT_EQ(found.status, 0);
  EXPECT_EQ(found.out.rfind("1:1:4\t", 0), 0u) << found.out;
  // A short Windows-1251 log of mostly capitals is not taken for KOI8-R.
  const std::string capitals =
      quote(dir.write("capitals.log",
                      "Bob shouts '\xcf\xce\xcc\xce\xc3\xc8\xd2\xc5!'\r\nYou flee.\r\n"
                      "Bob says '\xcf\xf0\xe8\xe2\xe5\xf2'\r\n"));
  const Result shout =
      runCli("find \xd0\x9f\xd0\x9e\xd0\x9c\xd0\x9e\xd0\x93\xd0\x98\xd0\xa2\xd0\x95 " +
             capitals);  // ПОМОГИТЕ
  EXPECT_EQ(shout.status, 0);
  EXPECT_EQ(shout.out.rfind("1:13:21\t", 0), 0u) << shout.out;
  const Result help = runCli("--encoding utf-8 --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: keshlog-cli"), std::string::npos);
  struct Mistake {
    std::string arguments;
    const char* says;
  };
  for (const Mistake& mistake :
       {Mistake{"--encoding", "--encoding needs a name"},
        Mistake{"--encoding koi8-r", "a command and a file are needed"},
        Mistake{"--encoding klingon info " + log, "unknown encoding 'klingon'"},
        Mistake{"info " + log + " --encoding", "--encoding needs a name"}}) {
    SCOPED_TRACE(mistake.arguments);
    const Result result = runCli(mistake.arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(mistake.says), std::string::npos) << result.err;
  }
}

// keshlog-cli find ----------------------------------------------------------

// "гоблин" in Windows-1251, and the same in UTF-8 as find prints it.
constexpr const char* kFindLog =
    "The goblin hits you.\r\n"
    "\x1b[1;31mYou MAUL the \xe3\xee\xe1\xeb\xe8\xed\x1b[0m.\r\n"
    "go\x1b[0mblin DEVASTATES you\r\n"
    "nothing here\r\n";
constexpr const char* kGoblinUtf8 = "\xd0\xb3\xd0\xbe\xd0\xb1\xd0\xbb\xd0\xb8\xd0\xbd";

TEST(KeshlogCliFind, PrintsHitsLikeTheWindowSelectsThem) {
  const kesh::testing::TempDir dir;
  const std::string log = quote(dir.write("find.log", kFindLog));
  struct Case {
    std::string arguments;
    int status;
    std::string out;
  };
  const std::string line2 = std::string("You MAUL the ") + kGoblinUtf8 + ".";
  const std::vector<Case> cases = {
      {"find goblin", 0, "1:5:11\tThe goblin hits you.\n"},
      {"find --all 'hits|goblin'", 0,
       "1:12:16\tThe goblin hits you.\n3:1:7\tgoblin DEVASTATES you\n"},
      {"find --from 2 GOBLIN", 0, "3:1:7\tgoblin DEVASTATES you\n"},
      {"find --case GOBLIN", 1, ""},
      {"find --raw --from=2 goblin", 1, ""},
      {"find --all \xc3\xce\xc1\xcb\xc8\xcd", 0, "2:14:20\t" + line2 + "\n"},
      // Typed in UTF-8, as a terminal sends it, and converted to the log's.
      {"find --all '\xd0\x93\xd0\x9e\xd0\x91\xd0\x9b\xd0\x98\xd0\x9d'", 0,
       "2:14:20\t" + line2 + "\n"},
      {"find --raw maul", 0,
       "2:12:16\t\x1b[1;31mYou MAUL the " + std::string(kGoblinUtf8) + "\x1b[0m.\n"},
      {"find --fight --all", 0,
       "1:12:16\tThe goblin hits you.\n3:8:18\tgoblin DEVASTATES you\n"},
      {"find --regex --case 'the \\w+'", 0, "2:10:20\t" + line2 + "\n"},
      {"find --regex 'u\\.\\s+'", 1, ""},  // no match reaches the next line
      // Each line alone, as shown: '.' stops at the line end, '^' anchors
      // at each line, a match runs through a colour code.
      {"find --regex 'hits.*'", 0, "1:12:21\tThe goblin hits you.\n"},
      {"find --all --regex '^go.*'", 0, "3:1:22\tgoblin DEVASTATES you\n"},
      {"find --all --raw --regex '^go.*'", 0, "3:1:26\tgo\x1b[0mblin DEVASTATES you\n"},
      {"find --from 5 you", 1, ""},
      {"find --backward goblin", 0, "3:1:7\tgoblin DEVASTATES you\n"},
      {"find --backward --all --from 2 'you|goblin'", 0,
       "2:1:4\t" + line2 + "\n1:17:20\tThe goblin hits you.\n"},
      {"find --backward --all --regex 'you.?$'", 0,
       "3:19:22\tgoblin DEVASTATES you\n1:17:21\tThe goblin hits you.\n"},
      {"find --backward --from 99 nothing", 0, "4:1:8\tnothing here\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Result result = runCli(c.arguments + " " + log);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
  }
}

// Chinese typed in UTF-8 is found in a GBK log, told or detected, at columns
// that count cells (a Chinese character takes two); a Big5 reading of it has
// no such word.
TEST(KeshlogCliFind, FindsChineseTypedInUtf8InAGbkLog) {
  const std::string path =
      KESH_SOURCE_DIR "/../shared/fixtures/real/pkuxkx_map_gbk_bg.txt";
  if (!fs::exists(path)) GTEST_SKIP() << "no real fixtures beside the repository";
  const std::string gbk = quote(path);
  for (const std::string encoding : {"--encoding gbk ", "--encoding=GB18030 ", ""}) {
    SCOPED_TRACE(encoding);
    const Result hits =
        runCli(encoding + "find --all \xe5\x8c\x97\xe4\xba\xac " + gbk);  // 北京
    EXPECT_EQ(hits.status, 0);
    // Columns are cells: every character of two bytes takes two.
    EXPECT_EQ(hits.out.rfind("5:117:121\t", 0), 0u) << hits.out;
    EXPECT_NE(hits.out.find("\n8:75:79\t"), std::string::npos) << hits.out;
  }
  EXPECT_EQ(runCli("--encoding big5 find \xe5\x8c\x97\xe4\xba\xac " + gbk).status, 1);
}

TEST(KeshlogCliFind, Errors) {
  const kesh::testing::TempDir dir;
  const std::string log = quote(dir.write("find.log", kFindLog));
  const Result bad = runCli("find --regex 'a(' " + log);
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "keshlog-cli: missing closing parenthesis at offset 2\n");

  // A runaway expression is stopped, after the hits found before it.
  const std::string runaway = quote(
      dir.write("runaway.log", "aaa c1\r\n" + std::string(3'000'000, 'a') + "c\r\n"));
  const Result stopped = runCli("find --all --regex '(a|b)*+c\\d' " + runaway);
  EXPECT_EQ(stopped.status, 2);
  EXPECT_EQ(stopped.out, "1:5:7\taaa c1\n");
  EXPECT_EQ(stopped.err, "keshlog-cli: The expression takes too long\n");

  for (const std::string& arguments :
       {"find " + log, "find --fight x " + log, "find --from 0 x " + log,
        "find --colour x " + log}) {
    SCOPED_TRACE(arguments);
    const Result result = runCli(arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err.rfind("keshlog-cli: ", 0), 0u) << result.err;
  }
  EXPECT_EQ(runCli("find x " + quote((dir.path() / "missing.log").string())).status, 2);
}

// find reads the log a piece at a time (KESHLOG_CLI_CHUNK_BYTES sets the
// piece's size). Pieces of a few bytes, which cut lines, CR LF pairs, colour
// codes and the bytes of characters in two, find exactly what one piece
// holding the whole log finds, in every direction and mode.
Result findInPieces(const std::string& arguments, std::size_t pieceBytes) {
  return runCli(arguments, "KESHLOG_CLI_CHUNK_BYTES=" + std::to_string(pieceBytes) + " ");
}

TEST(KeshlogCliFind, SmallPiecesFindWhatTheWholeLogGives) {
  const kesh::testing::TempDir dir;
  std::string longLine(5000, 'x');
  longLine += " goblin";
  // "гоблин бьёт" in UTF-8, a character of two bytes straddling any cut.
  const std::string goblinUtf8 =
      "\xd0\xb3\xd0\xbe\xd0\xb1\xd0\xbb\xd0\xb8\xd0\xbd \xd0\xb1\xd1\x8c\xd1\x91\xd1\x82";
  struct Log {
    std::string name;
    std::string bytes;
    std::string encoding;  // forced when the log is too short to tell
  };
  const std::vector<Log> logs = {
      // Every kind of line break, a 0 byte, an empty line, no final break.
      {"breaks.log",
       "The goblin hits you.\r\nlone cr goblin\rlone lf hits\n\rafter lf cr goblin\r\n" +
           std::string("nul \0 goblin hits\r\n\r\n", 21) + longLine + "\r\n" +
           "last goblin line without a break",
       ""},
      {"kesh.log",
       "Start logging: 14.12.2026 23:59\r\n\x1bp:100m\x1b[1;31mThe goblin\x1b[0m hits "
       "you.\r\n\x1bp:250mYou \x1b[32mMAUL\x1b[0m the goblin.\r\n\x1bp:5mgo\x1b[0mblin "
       "DEVASTATES you\r\n",
       ""},
      {"terminal.log",
       "\x1b[38;5;196mThe goblin\x1b[0m\x1b[3Chits you.\n\x1b[1mgoblin\x1b[22m "
       "misses\n\x1b[48;2;1;2;3mgo\x1b[0mblin\n",
       ""},
      {"utf8.log",
       goblinUtf8 + " \xd0\xb2\xd0\xb0\xd1\x81\r\n\x1b[31m" + goblinUtf8 +
           "\x1b[0m\r\nno hit\r\n" + goblinUtf8 + " goblin",
       "--encoding utf-8 "},
      // 北京 in GBK, two bytes a character.
      {"gbk.log", "\xb1\xb1\xbe\xa9 goblin\r\nxx\xb1\xb1\xbe\xa9\r\n\xb1\xb1\xbe\xa9\n",
       "--encoding gbk "},
      {"empty.log", "", ""},
  };
  const std::vector<std::string> commands = {
      "find goblin",
      "find --all goblin",
      "find --from 3 'goblin|hits'",
      "find --backward goblin",
      "find --backward --all --from 4 'hits|goblin'",
      "find --all --regex 'g\\w+n'",
      "find --all --backward --regex '.$'",
      "find --all --fight",
      "find --all --raw --case 'm|G'",
      "find --all \xd0\xb1\xd1\x8c\xd1\x91\xd1\x82",
      "find --all \xe5\x8c\x97\xe4\xba\xac",
  };
  for (const Log& log : logs) {
    const std::string path = quote(dir.write(log.name, log.bytes));
    int found = 0;
    for (const std::string& command : commands) {
      const std::string arguments = log.encoding + command + " " + path;
      const Result whole = findInPieces(arguments, std::size_t{1} << 30);
      found += whole.status == 0 ? 1 : 0;
      for (const std::size_t pieceBytes : {1, 2, 3, 7}) {
        SCOPED_TRACE(arguments + " in pieces of " + std::to_string(pieceBytes));
        const Result pieces = findInPieces(arguments, pieceBytes);
        EXPECT_EQ(pieces.status, whole.status);
        EXPECT_EQ(pieces.out, whole.out);
        EXPECT_EQ(pieces.err, whole.err);
      }
    }
    // The comparison means something: most searches find something.
    if (!log.bytes.empty()) {
      EXPECT_GE(found, 4) << log.name;
    }
  }
}

// The same on the real logs beside the repository, in pieces of a thousand
// bytes: logs of every kind of code, line break and code page.
TEST(KeshlogCliFind, SmallPiecesFindWhatTheWholeLogGivesInRealLogs) {
  const fs::path real = KESH_SOURCE_DIR "/../shared/fixtures/real";
  if (!fs::exists(real)) GTEST_SKIP() << "no real fixtures beside the repository";
  const std::vector<std::string> commands = {
      "find --all the", "find --backward --all --regex '[0-9]+h'",
      "find --fight --backward", "find --from 40 you", "find --all --raw '\x1b['"};
  for (const auto& entry : fs::directory_iterator(real)) {
    const std::string path = quote(entry.path().string());
    for (const std::string& command : commands) {
      const std::string arguments = command + " " + path;
      const Result whole = findInPieces(arguments, std::size_t{1} << 30);
      for (const std::size_t pieceBytes : {1000}) {
        SCOPED_TRACE(arguments + " in pieces of " + std::to_string(pieceBytes));
        const Result pieces = findInPieces(arguments, pieceBytes);
        EXPECT_EQ(pieces.status, whole.status);
        EXPECT_EQ(pieces.out, whole.out);
      }
    }
  }
}

std::string readBack(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(KeshlogCliRewrite, StripAndHtmlWriteWhatTheWindowSaves) {
  const kesh::testing::TempDir dir;
  const std::string text =
      "\x1bp:5mBob says '\x1b[1;33mhi\x1b[0m'\nYour slash hits the <orc>.\r"
      "The orc misses you.";
  const std::string in = dir.write("in.log", text);
  const std::string out = (dir.path() / "out.log").string();
  const struct {
    const char* option;
    std::string expected;
  } cases[] = {
      {"--rma",
       "Bob says '\x1b[1;33mhi\x1b[0m'\r\nYour slash hits the <orc>.\r\nThe orc misses "
       "you.\r\n"},
      {"--ansi",
       "\x1bp:5mBob says 'hi'\r\nYour slash hits the <orc>.\r\nThe orc misses you.\r\n"},
      {"--codes",
       "Bob says 'hi'\r\nYour slash hits the <orc>.\r\nThe orc misses you.\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    const Result result =
        runCli(std::string("strip ") + c.option + " " + quote(in) + " " + quote(out));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(readBack(out), c.expected);
  }
  const Result html = runCli("html " + quote(in) + " " + quote(out));
  EXPECT_EQ(html.status, 0) << html.err;
  EXPECT_EQ(readBack(out),
            "<!-- This log was converted by Kesh log viewer https://keshlog.example.org/ "
            "-->\r\n"
            "<HTML><HEAD><META charset=\"windows-1251\"></HEAD><BODY BGCOLOR=\"Black\" "
            "TEXT=\"Silver\" font=\"Fixedsys\"><PRE>\r\n"
            "Bob says '<FONT COLOR=\"#FFFF00\">hi</FONT>'\r\n"
            "Your slash <FONT COLOR=\"#FF0000\">hits</FONT> the &#60;orc&#62;.\r\n"
            "</PRE></BODY></HTML>\r\n");
  // OUT may be IN.
  EXPECT_EQ(runCli("strip --codes " + quote(in) + " " + quote(in)).status, 0);
  EXPECT_EQ(readBack(in), cases[2].expected);
}

TEST(KeshlogCliRewrite, ErrorsLeaveTheOutputAlone) {
  const kesh::testing::TempDir dir;
  const std::string in = dir.write("in.log", "\x1b[31mred\r\n");
  const std::string out = dir.write("out.log", "keep me");
  const Result missing = runCli("strip --ansi " + quote(in) + " " +
                                quote((dir.path() / "nowhere" / "x").string()));
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err.rfind("keshlog-cli: cannot write ", 0), 0u) << missing.err;
  const Result full = runCli("html " + quote(in) + " /dev/full");
  EXPECT_EQ(full.status, 2);
  EXPECT_EQ(full.err, "keshlog-cli: cannot write /dev/full: No space left on device\n");
  for (const std::string& arguments :
       {"strip " + quote(in) + " " + quote(out),
        "strip --rma --ansi " + quote(in) + " " + quote(out), "html " + quote(in),
        "html --rma " + quote(in) + " " + quote(out),
        "html " + quote((dir.path() / "missing.log").string()) + " " + quote(out)}) {
    SCOPED_TRACE(arguments);
    const Result result = runCli(arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err.rfind("keshlog-cli: ", 0), 0u) << result.err;
  }
  EXPECT_EQ(readBack(out), "keep me");
}

// A client that appends a numbered line to a log every fraction of a
// millisecond, as a MUD client logging a session does, until it goes.
class Appender {
 public:
  explicit Appender(const std::string& path)
      : fd_(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC)), thread_([this] {
          while (!stop_) {
            const std::string line = "appended " + std::to_string(count_) + "\r\n";
            if (::write(fd_, line.data(), line.size()) !=
                static_cast<ssize_t>(line.size()))
              break;
            ++count_;
            std::this_thread::sleep_for(100us);
          }
        }) {}
  Appender(const Appender&) = delete;
  Appender& operator=(const Appender&) = delete;
  ~Appender() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }

  // How many lines were appended so far.
  int count() const { return count_; }

 private:
  int fd_;
  std::atomic<bool> stop_{false};
  std::atomic<int> count_{0};
  std::thread thread_;
};

ino_t inodeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_ino;
}

// strip IN IN while a client appends to IN: refused unless --force, which
// writes in place so that nothing the client appends afterwards is lost.
TEST(KeshlogCliRewrite, ALogStillBeingWrittenIsNotReplaced) {
  const kesh::testing::TempDir dir;
  // Large enough that reading and stripping it takes a good many appends.
  std::string text;
  std::string stripped;
  for (int n = 0; n < 300'000; ++n) {
    const std::string line = "line " + std::to_string(n) + " of the session\r\n";
    text += "\x1bp:5m" + line;
    stripped += line;
  }
  const std::string in = dir.write("live.log", text);
  const ino_t inode = inodeOf(in);
  {
    const Appender client(in);
    const Result refused = runCli("strip --rma " + quote(in) + " " + quote(in));
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "keshlog-cli: " + in +
                               " changed since it was read; not written (--force writes "
                               "it anyway)\n");
  }
  EXPECT_EQ(readBack(in).substr(0, text.size()), text);
  EXPECT_EQ(inodeOf(in), inode);

  int firstAfter = 0;
  int last = 0;
  {
    const Appender client(in);
    const Result forced = runCli("strip --rma --force " + quote(in) + " " + quote(in));
    EXPECT_EQ(forced.status, 0) << forced.err;
    // The line counted next may have been written before the command ended
    // (the count follows its write); the one after it cannot have been.
    firstAfter = client.count() + 1;
    while (client.count() < firstAfter + 20) std::this_thread::sleep_for(1ms);
    last = client.count();  // at least; lines may follow until the client goes
  }
  EXPECT_EQ(inodeOf(in), inode);
  const std::string saved = readBack(in);
  ASSERT_EQ(saved.substr(0, stripped.size()), stripped);
  // Every line appended once the command was done follows, in order.
  const std::string tail = saved.substr(stripped.size());
  std::string expected;
  for (int n = firstAfter; n < last; ++n)
    expected += "appended " + std::to_string(n) + "\r\n";
  // The first client's lines, numbered from 0 too, come before the second's.
  const std::size_t at = tail.rfind("appended " + std::to_string(firstAfter) + "\r\n");
  ASSERT_NE(at, std::string::npos) << "lost the lines appended after the save";
  EXPECT_EQ(tail.substr(at, expected.size()), expected);
}

// Where the output cannot go -------------------------------------------------

// A tmpfs of 64 KiB, filled up, for the out-of-room case; none when this
// process may not mount one.
class FullTmpfs {
 public:
  explicit FullTmpfs(const fs::path& where) : where_(where) {
    fs::create_directories(where_);
    if (::mount("kesh-full", where_.c_str(), "tmpfs", 0, "size=64k") != 0) return;
    mounted_ = true;
    std::ofstream filler(where_ / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    for (int i = 0; i < 64 && filler; ++i) filler.write(block.data(), 4096);
  }
  FullTmpfs(const FullTmpfs&) = delete;
  FullTmpfs& operator=(const FullTmpfs&) = delete;
  ~FullTmpfs() {
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  fs::path where_;
  bool mounted_ = false;
};

// One rule for every command: output that cannot be written (no room left,
// /dev/full, a closed standard output) is an error, told on standard error
// with the reason of the failed write, with exit status 2. So for --help and
// --version.
TEST(KeshlogCli, EveryCommandThatCannotWriteExitsTwo) {
  const kesh::testing::TempDir dir;
  std::string text = "\x1b[32mthe orc hits you\x1bp:20m\r\n";
  while (text.size() < 300'000) text += text;
  const std::string log = dir.write("in.log", text);
  const FullTmpfs full(dir.path() / "full");
  struct Sink {
    std::string name;
    std::string target;  // none: standard output closed
    std::string reason;
  };
  std::vector<Sink> sinks = {{"/dev/full", "/dev/full", "No space left on device"},
                             {"closed", "", "Bad file descriptor"}};
  if (full.mounted())
    sinks.push_back({"full tmpfs", (dir.path() / "full" / "out").string(),
                     "No space left on device"});
  const std::vector<std::string> commands = {
      "info",           "index", "find orc",    "play --speed 0", "tail",
      "tail -n 100000", "html",  "strip --rma", "--help",         "--version"};
  for (const Sink& sink : sinks) {
    for (const std::string& command : commands) {
      const bool toFile = command == "html" || command.starts_with("strip");
      if (toFile && sink.target.empty()) continue;  // these write no standard output
      SCOPED_TRACE(sink.name + ": " + command);
      const std::string input = command.starts_with("--") ? "" : " " + quote(log);
      const std::string arguments = command + input +
                                    (toFile                ? " " + quote(sink.target)
                                     : sink.target.empty() ? " >&-"
                                                           : " >" + quote(sink.target));
      const Result result = runCli(arguments);
      EXPECT_EQ(result.status, 2);
      if (toFile)
        EXPECT_EQ(result.err.rfind("keshlog-cli: cannot write ", 0), 0u) << result.err;
      else
        EXPECT_EQ(result.err,
                  "keshlog-cli: cannot write the output: " + sink.reason + "\n");
    }
  }
  if (!full.mounted())
    GTEST_SKIP() << "no tmpfs could be mounted; the full-disk case was skipped";
}

// A file beyond the size limit (ulimit -f) is a write that failed, told as
// such, not a process killed without a word.
TEST(KeshlogCli, TheFileSizeLimitIsAFailedWrite) {
  const kesh::testing::TempDir dir;
  std::string text = "\x1b[32mthe orc hits you\x1bp:20m\r\n";
  while (text.size() < 300'000) text += text;
  const std::string log = dir.write("in.log", text);
  const std::string out = (dir.path() / "out").string();
  for (const std::string command : {"strip --rma", "html"}) {
    SCOPED_TRACE(command);
    // 100 blocks of 512 bytes.
    const Result result =
        runCli(command + " " + quote(log) + " " + quote(out), "ulimit -f 100; ");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "keshlog-cli: cannot write " + out + ": File too large\n");
  }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KESH_NO_ADDRESS_LIMIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KESH_NO_ADDRESS_LIMIT 1
#endif
#endif

// Memory running out (ulimit -v) while a log loads or while the page is made
// is told, never an abort: at each limit the page is written or one of the
// two messages comes, with exit status 2.
TEST(KeshlogCli, RunningOutOfMemoryIsTold) {
#ifdef KESH_NO_ADDRESS_LIMIT
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address limit";
#else
  const kesh::testing::TempDir dir;
  std::string text = "\x1b[32mthe orc hits you\x1bp:20m\r\n";
  while (text.size() < 24'000'000) text += text;
  const std::string log = dir.write("in.log", text);
  // A page with two names is written in place, made while it is written
  // as any other.
  const std::string out = dir.write("out.htm", "an old page");
  fs::create_hard_link(out, dir.path() / "link.htm");
  bool failed = false;
  for (int kib = 20'000; kib <= 120'000; kib += 10'000) {
    SCOPED_TRACE(kib);
    const Result result = runCli("html " + quote(log) + " " + quote(out),
                                 "ulimit -v " + std::to_string(kib) + "; ");
    if (result.status == 0) {
      EXPECT_EQ(result.err, "");
      continue;
    }
    failed = true;
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(result.err == "keshlog-cli: Not enough memory to open " + log + "\n" ||
                result.err == "keshlog-cli: Not enough memory\n")
        << result.err;
    // Nothing is left beside the page.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"in.log", "link.htm", "out.htm"}));
  }
  // 20 MB cannot hold a log of more than 24.
  EXPECT_TRUE(failed);
#endif
}

// A device or a pipe is no log: refused at once, never read without end
// or waited on.
TEST(KeshlogCli, SpecialFilesAreRefused) {
  const kesh::testing::TempDir dir;
  const std::string fifo = (dir.path() / "pipe.log").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path :
       {std::string("/dev/zero"), std::string("/dev/urandom"), fifo}) {
    for (const std::string command : {"info", "find x", "html"}) {
      SCOPED_TRACE(command + " " + path);
      const auto start = Clock::now();
      const std::string out =
          command == "html" ? " " + quote((dir.path() / "out.htm").string()) : "";
      const Result result = runCli(command + " " + quote(path) + out);
      EXPECT_EQ(result.status, 2);
      EXPECT_EQ(result.err,
                "keshlog-cli: cannot open " + path + ": not a regular file\n");
      EXPECT_LT(Clock::now() - start, 10s);
    }
  }
}

// keshlog-cli tail ---------------------------------------------------------

TEST(KeshlogCliTail, PrintsTheLastLinesInTheirColoursWithoutMarks) {
  const kesh::testing::TempDir dir;
  const std::string log =
      dir.write("tail.log", "one\r\n\x1b[1;31mred \x1bp:50mtwo\r\nthree\nfour\rfive");
  struct Case {
    std::string arguments;
    std::string out;
  };
  const Case cases[] = {
      {"tail", "one\r\n\x1b[1;31mred two\r\nthree\r\nfour\r\nfive\r\n"},
      {"tail -n 2", "\x1b[1;31mfour\r\nfive\r\n"},  // the colour set two lines up
      {"tail -n1", "\x1b[1;31mfive\r\n"},
      {"tail -n 0", ""},
  };
  for (const Case& c : cases) {
    const Result result = runCli(c.arguments + " " + quote(log));
    EXPECT_EQ(result.status, 0) << c.arguments << ": " << result.err;
    EXPECT_EQ(result.out, c.out) << c.arguments;
  }
  for (const char* bad : {"tail", "tail -n", "tail -n x", "tail -q"}) {
    const Result result =
        runCli(std::string(bad) + (std::string(bad) == "tail" ? "" : " f"));
    EXPECT_EQ(result.status, 2) << bad;
    EXPECT_NE(result.err.find("usage"), std::string::npos) << bad;
  }
  EXPECT_EQ(runCli("tail " + quote(dir.path().string() + "/none")).status, 2);
}

TEST(KeshlogCliTail, FollowPrintsAppendedLinesUntilCtrlC) {
  const kesh::testing::TempDir dir;
  const std::string log = dir.write("f.log", "old\r\n\x1b[32mgreen\r\nopen");
  CliProcess tail({"tail", "-n", "1", "-f", log});
  ASSERT_TRUE(tail.started());
  ASSERT_TRUE(tail.readUntil("green\r\n", Clock::now() + 10s)) << tail.out();
  auto append = [&](const std::string& bytes) {
    std::ofstream(log, std::ios::binary | std::ios::app) << bytes;
  };
  // A line in pieces, a CR LF split between writes, a mark split too.
  append(" line\r");
  std::this_thread::sleep_for(300ms);
  append("\n\x1b");
  std::this_thread::sleep_for(300ms);
  append("p:10mnext\r\n");
  ASSERT_TRUE(tail.readUntil("next\r\n", Clock::now() + 10s)) << tail.out();
  tail.signal(SIGINT);
  EXPECT_EQ(tail.finish(Clock::now() + 10s), 130);
  EXPECT_EQ(tail.out(), "\x1b[32mgreen\r\nopen line\r\nnext\r\n\x1b[0m");
}

TEST(KeshlogCliTail, FollowStartsAgainWhenTheLogIsReplaced) {
  const kesh::testing::TempDir dir;
  const std::string log = dir.write("r.log", "first log, a long line\r\n");
  CliProcess tail({"tail", "-f", log});
  ASSERT_TRUE(tail.started());
  ASSERT_TRUE(tail.readUntil("line\r\n", Clock::now() + 10s)) << tail.out();
  dir.write("r.log", "second\r\n");
  ASSERT_TRUE(tail.readUntil("second\r\n", Clock::now() + 10s)) << tail.out();
  tail.signal(SIGINT);
  EXPECT_EQ(tail.finish(Clock::now() + 10s), 130);
}

}  // namespace
