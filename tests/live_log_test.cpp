// Saving a log that a MUD client is still writing: whatever the client
// writes before, during and after the save ends up in the saved file (or,
// when the save is cut short, in a named copy), and a new log the client
// started under the same name is never overwritten.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "document/file_write.h"
#include "document/log_document.h"
#include "support/temp_dir.h"

namespace kesh {
namespace {

namespace fs = std::filesystem;
using testing::folderEntries;
using testing::readFile;
using namespace std::chrono_literals;

ino_t inodeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_ino;
}

void append(const fs::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// A client in another process that holds the log open for appending, as a
// MUD client does, and writes a line whenever told to through a pipe.
class Client {
 public:
  explicit Client(const fs::path& log) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[1]);
      const int out = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      char line[256];
      for (ssize_t n; (n = ::read(fds[0], line, sizeof line)) > 0;)
        if (out < 0 || ::write(out, line, static_cast<std::size_t>(n)) != n) ::_exit(1);
      ::_exit(0);
    }
    ::close(fds[0]);
    to_ = fds[1];
    // The client has the log open once it is seen among its descriptors.
    const std::string fdDir = "/proc/" + std::to_string(pid_) + "/fd";
    for (int i = 0; i < 500 && !holdsOpen(fdDir, log); ++i)
      std::this_thread::sleep_for(2ms);
  }
  ~Client() { finish(); }

  // Writes a line and waits until it is in the file.
  void write(const fs::path& log, const std::string& line) {
    const auto before = fs::file_size(log);
    ASSERT_EQ(::write(to_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    for (int i = 0; i < 500 && fs::file_size(log) < before + line.size(); ++i)
      std::this_thread::sleep_for(2ms);
  }
  void finish() {
    if (to_ >= 0) ::close(to_);
    to_ = -1;
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  static bool holdsOpen(const std::string& fdDir, const fs::path& log) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(fdDir, error))
      if (fs::equivalent(entry.path(), log, error)) return true;
    return false;
  }
  pid_t pid_ = -1;
  int to_ = -1;
};

class LiveLog : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = dir_.write("live.log", "one\r\nBob says hi\r\ntwo\r\n");
    ASSERT_EQ(doc_.loadLog(log_), LoadStatus::kLoaded);
  }
  // Delete up from line 2: the edited log is "Bob says hi\r\ntwo\r\n".
  void edit() { ASSERT_TRUE(doc_.deleteUp(LineNumber{2}).changed); }

  testing::TempDir dir_;
  std::string log_;
  LogDocument doc_;
};

TEST_F(LiveLog, AClientHoldingTheLogOpenGoesOnWritingIntoTheSavedFile) {
  Client client(log_);
  client.write(log_, "three\r\n");  // appended after loading
  const ino_t inode = inodeOf(log_);
  edit();
  std::string why;
  ASSERT_TRUE(doc_.save(&why)) << why;
  EXPECT_EQ(inodeOf(log_), inode) << "a file the client writes is never replaced";
  client.write(log_, "four\r\n");
  client.finish();
  EXPECT_EQ(readFile(log_), "Bob says hi\r\ntwo\r\nthree\r\nfour\r\n");
  EXPECT_EQ(folderEntries(dir_.path()), std::vector<std::string>{"live.log"});
}

TEST_F(LiveLog, LinesAppendedWhileTheNewFileIsWrittenAreKept) {
  // A client that opens the log for every line cannot be seen holding it:
  // the file is looked at again before the rename.
  const std::string text = "Bob says hi\r\ntwo\r\n";
  int pieces = 0;
  const ContentProducer produce = [&](const PieceSink& put) {
    for (char c : text) {
      if (!put(std::string_view(&c, 1))) return false;
      if (++pieces == 5) append(log_, "three\r\n");
    }
    return true;
  };
  WriteOptions options;
  options.readStamp = readFileStamp(log_);
  const ino_t inode = inodeOf(log_);
  std::string why;
  ASSERT_TRUE(writeFileAtomically(log_, produce, &why, options)) << why;
  EXPECT_EQ(readFile(log_), text + "three\r\n");
  EXPECT_EQ(inodeOf(log_), inode);
  EXPECT_EQ(folderEntries(dir_.path()), std::vector<std::string>{"live.log"});
}

TEST_F(LiveLog, ANewLogUnderTheSameNameIsNeverOverwritten) {
  edit();
  // The client starts a new log under the name, before and during a save.
  const std::string fresh = dir_.write("new.log", "a new evening\r\n");
  fs::rename(fresh, log_);
  EXPECT_TRUE(doc_.replacedOnDisk());
  std::string why;
  EXPECT_FALSE(doc_.save(&why));
  EXPECT_EQ(why, kReplacedFile);
  EXPECT_TRUE(doc_.modified());
  EXPECT_EQ(readFile(log_), "a new evening\r\n");

  const ContentProducer rotateMidway = [&](const PieceSink& put) {
    if (!put("the old log, edited\r\n")) return false;
    fs::rename(dir_.write("newer.log", "the newest\r\n"), log_);
    return put("more\r\n");
  };
  WriteOptions options;
  options.readStamp = readFileStamp(log_);
  EXPECT_FALSE(writeFileAtomically(log_, rotateMidway, &why, options));
  EXPECT_EQ(why, kReplacedFile);
  EXPECT_EQ(readFile(log_), "the newest\r\n");
  EXPECT_EQ(folderEntries(dir_.path()), std::vector<std::string>{"live.log"});
}

TEST(WriteTargets, APipeOrADeviceIsRefusedWhenOnlyAFileMayBeWrittenAndNeverWaitedFor) {
  const testing::TempDir dir;
  const std::string fifo = (dir.path() / "pipe.log").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  constexpr std::string_view kText = "text\r\n";
  std::string why;
  WriteOptions only;
  only.regularOnly = true;
  EXPECT_FALSE(writeFileAtomically(fifo, std::span(&kText, 1), &why, only));
  EXPECT_EQ(why, kNotRegularTarget);
  EXPECT_FALSE(writeFileAtomically("/dev/null", std::span(&kText, 1), &why, only));
  // Without a reader a pipe fails at once instead of blocking.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(writeFileAtomically(fifo, std::span(&kText, 1), &why));
  EXPECT_EQ(why, std::strerror(ENXIO));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_TRUE(writeFileAtomically("/dev/null", std::span(&kText, 1), &why)) << why;
}

// The hidden files the writer made beside name in folder.
std::vector<fs::path> copiesBeside(const fs::path& folder, const std::string& name) {
  std::vector<fs::path> copies;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string file = entry.path().filename().string();
    if (file.rfind("." + name + ".", 0) == 0) copies.push_back(entry.path());
  }
  return copies;
}

// A rewrite in place that a signal interrupts: the writer runs in a child
// process; once the room for the new content is taken (the file has its new
// length), the file itself is being rewritten, and the signal comes.
struct Interrupted {
  int signal = 0;                   // what ended the child, 0 when it exited
  bool rewriting = false;           // the signal came while the file was rewritten
  std::string file;                 // the log afterwards
  std::vector<std::string> copies;  // what the copies beside it hold
};

Interrupted interruptInPlaceWrite(int signal) {
  const testing::TempDir dir;
  const std::string oldText(8 << 20, 'o');
  const std::string newText(48 << 20, 'n');
  const std::string path = dir.write("a.log", oldText);
  fs::create_hard_link(path, dir.path() / "b.log");  // written in place
  const pid_t child = ::fork();
  if (child == 0) {
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(s, SIG_DFL);
    const std::string_view text = newText;
    std::string why;
    ::_exit(writeFileAtomically(path, std::span(&text, 1), &why) ? 0 : 1);
  }
  Interrupted result;
  // At most a minute, however slow the disk: the copy is flushed first.
  for (int i = 0; i < 120000 && fs::file_size(path) != newText.size(); ++i)
    std::this_thread::sleep_for(500us);
  result.rewriting = fs::file_size(path) == newText.size();
  ::kill(child, signal);
  int status = 0;
  ::waitpid(child, &status, 0);
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  result.file = readFile(path);
  for (const fs::path& copy : copiesBeside(dir.path(), "a.log"))
    result.copies.push_back(readFile(copy));
  const bool whole = result.file == oldText || result.file == newText;
  const bool copyWhole = std::find(result.copies.begin(), result.copies.end(), newText) !=
                         result.copies.end();
  if (whole)
    result.file = result.file == newText ? "new" : "old";
  else
    result.file = "torn";
  for (std::string& copy : result.copies) copy = copy == newText ? "new" : "part";
  if (!whole && !copyWhole) result.file = "torn, no whole copy";
  return result;
}

TEST(InPlaceWrite, ASignalWaitsUntilTheFileIsWhole) {
  for (int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    SCOPED_TRACE(signal);
    const Interrupted done = interruptInPlaceWrite(signal);
    ASSERT_TRUE(done.rewriting);
    EXPECT_EQ(done.signal, signal);
    EXPECT_EQ(done.file, "new");
    EXPECT_TRUE(done.copies.empty()) << "the copy goes once the file is whole";
  }
}

TEST(InPlaceWrite, AKilledWriteLeavesAWholeCopyOfTheNewContent) {
  const Interrupted done = interruptInPlaceWrite(SIGKILL);
  EXPECT_EQ(done.signal, SIGKILL);
  EXPECT_NE(done.file, "torn, no whole copy");
  if (done.file != "new") {
    EXPECT_EQ(done.copies, std::vector<std::string>{"new"});
  }
}

// keshlog-cli's rewrites onto their own input.
struct CliResult {
  int status = -1;
  std::string err;
};

CliResult runCli(const std::string& arguments) {
  const std::string errFile = "/tmp/kesh-live-err-" + std::to_string(::getpid());
  const std::string command =
      std::string("'") + KESHLOG_CLI + "' " + arguments + " 2>'" + errFile + "'";
  CliResult result;
  const int status = std::system(command.c_str());
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.err = readFile(errFile);
  fs::remove(errFile);
  return result;
}

TEST(RewriteOntoInput, KeepsWhatTheClientWritesAndStreamsInPlace) {
  const testing::TempDir dir;
  const std::string log =
      dir.write("live.log", "\x1b[1;31mone\x1b[0m\r\ntwo\x1bp:100m\r\n");
  const std::string q = "'" + log + "'";
  {
    Client client(log);
    const ino_t inode = inodeOf(log);
    const CliResult done = runCli("strip --codes " + q + " " + q);
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(inodeOf(log), inode);
    client.write(log, "three\r\n");
  }
  EXPECT_EQ(readFile(log), "one\r\ntwo\r\nthree\r\n");

  // A page written onto a hard-linked file is made while it is written,
  // as over any other file.
  const std::string html = dir.write("page.htm", "an old page\r\n");
  fs::create_hard_link(html, dir.path() / "page-link.htm");
  const CliResult page = runCli("html " + q + " '" + html + "'");
  EXPECT_EQ(page.status, 0) << page.err;
  EXPECT_EQ(readFile(dir.path() / "page-link.htm"), readFile(html));
  EXPECT_NE(readFile(html).find("<HTML>"), std::string::npos);
}

}  // namespace
}  // namespace kesh
