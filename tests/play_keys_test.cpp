// keshlog-cli play on a terminal: the keys reach the replay through a
// pseudo-terminal, and the terminal's own mode comes back afterwards.
#include "cli/play_keys.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/temp_dir.h"

namespace kesh {
namespace {

using namespace std::chrono_literals;

TEST(PlayKeys, SpeedStepsStayOnTheLadder) {
  struct Row {
    std::int32_t from;
    int steps;
    std::int32_t to;
  };
  const Row rows[] = {{100, 1, 200}, {100, -1, 50},  {1600, 1, 1600}, {25, -1, 25},
                      {150, 1, 200}, {150, -1, 100}, {100, 3, 800}};
  for (const Row& row : rows) EXPECT_EQ(steppedSpeed(row.from, row.steps), row.to);
}

struct PlayRun {
  int status = -1;
  std::string out;
  double seconds = 0;
  bool terminalRestored = false;
};

// Runs keshlog-cli play LOG with a pseudo-terminal as its standard input,
// typing each key after the pause that goes before it.
PlayRun playOnATerminal(
    const std::string& log,
    const std::vector<std::pair<std::chrono::milliseconds, std::string>>& keys) {
  PlayRun run;
  int master = -1, slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return run;
  termios before{};
  ::tcgetattr(slave, &before);
  int out[2];
  if (::pipe(out) != 0) return run;
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(slave, STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::close(master);
    ::close(out[0]);
    ::execl(KESHLOG_CLI, KESHLOG_CLI, "play", log.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  for (const auto& [pause, text] : keys) {
    std::this_thread::sleep_for(pause);
    if (::write(master, text.data(), text.size()) < 0) break;
  }
  char buffer[4096];
  for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
    run.out.append(buffer, static_cast<std::size_t>(got));
  ::waitpid(child, &run.status, 0);
  run.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  termios after{};
  ::tcgetattr(slave, &after);
  run.terminalRestored =
      (after.c_lflag & (ICANON | ECHO)) == (before.c_lflag & (ICANON | ECHO));
  ::close(out[0]);
  ::close(master);
  ::close(slave);
  return run;
}

TEST(PlayKeys, RightSkipsWaitsAndQStopsOnATerminal) {
  const kesh::testing::TempDir dir;
  // Three lines after a minute each.
  const std::string log = dir.write(
      "long.log", "\x1bp:60000mone\r\n\x1bp:60000mtwo\r\n\x1bp:60000mthree\r\n");

  const PlayRun skipped = playOnATerminal(
      log, {{300ms, "\x1b[C"}, {200ms, "\t"}, {200ms, "+"}, {100ms, "\x1b[C"}});
  ASSERT_TRUE(WIFEXITED(skipped.status));
  EXPECT_EQ(WEXITSTATUS(skipped.status), 0);
  EXPECT_EQ(skipped.out, "one\r\ntwo\r\nthree\r\n");
  EXPECT_LT(skipped.seconds, 30);
  EXPECT_TRUE(skipped.terminalRestored);

  const PlayRun paused =
      playOnATerminal(log, {{300ms, " "}, {200ms, "\x1b[C"}, {400ms, "q"}});
  ASSERT_TRUE(WIFEXITED(paused.status));
  EXPECT_EQ(WEXITSTATUS(paused.status), 0);  // q is no interruption
  EXPECT_EQ(paused.out.substr(0, 5), "one\r\n");
  EXPECT_LT(paused.seconds, 30);
  EXPECT_TRUE(paused.terminalRestored);
}

// Whether the terminal at fd comes to read keys one at a time without echo
// (raw) or line by line with echo, within a few seconds.
bool becomes(int fd, bool raw) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  do {
    termios mode{};
    if (::tcgetattr(fd, &mode) != 0) return false;
    const bool isRaw = (mode.c_lflag & (ICANON | ECHO)) == 0;
    const bool isOwn = (mode.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO);
    if (raw ? isRaw : isOwn) return true;
    std::this_thread::sleep_for(10ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

// Ctrl+Z gives the shell its terminal back as it was; fg takes the keys
// again, so that q works at once and is not echoed.
TEST(PlayKeys, SuspendGivesTheTerminalBackAndContinueTakesTheKeysAgain) {
  const kesh::testing::TempDir dir;
  const std::string log = dir.write("long.log", "\x1bp:60000mone\r\n\x1bp:60000mtwo\r\n");
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios own{};
  ::tcgetattr(slave, &own);
  own.c_lflag |= ICANON | ECHO;
  ::tcsetattr(slave, TCSANOW, &own);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A group of its own under this process, as a shell's job: a stop
    // signal stops it (one of an orphaned group would be ignored).
    ::setpgid(0, 0);
    ::dup2(slave, STDIN_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::close(master);
    ::execl(KESHLOG_CLI, KESHLOG_CLI, "play", log.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  EXPECT_TRUE(becomes(slave, true)) << "the replay never took the keys";

  ::kill(child, SIGTSTP);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status));
  EXPECT_TRUE(becomes(slave, false)) << "suspended with the terminal raw";

  ::kill(child, SIGCONT);
  EXPECT_TRUE(becomes(slave, true)) << "continued without the keys";

  ASSERT_EQ(::write(master, "q", 1), 1);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (::waitpid(child, &status, WNOHANG) == 0 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  if (!WIFEXITED(status)) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  ASSERT_TRUE(WIFEXITED(status)) << "q did not end the replay";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(becomes(slave, false));
  ::close(master);
  ::close(slave);
}

}  // namespace
}  // namespace kesh
