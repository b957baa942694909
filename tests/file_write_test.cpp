// The file writer as an ordinary user meets it: a file that user may not
// write stays as it was; one the user may write is written whatever its
// folder, name or links; a failed write leaves the old bytes; and nothing of
// the file but its content changes. The writes run in a child process that
// has dropped the superuser's rights, since the superuser passes every
// permission check.
#include "document/file_write.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "document/log_document.h"
#include "support/temp_dir.h"

namespace kesh {
namespace {

namespace fs = std::filesystem;
using testing::folderEntries;
using testing::readFile;

// Uses lstat, so a symbolic link is described itself and not its target. A failed call is recorded
// as a test failure and the zeroed struct is returned, so the caller's later comparisons still
// run.
struct stat statOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// The user the writes run as: nobody when the tests run as the superuser,
// else the user who runs them.
struct User {
  uid_t uid;
  gid_t gid;
};

// None when the system has no "nobody" account. Its group is "nogroup" if that exists, else the
// account's primary group.
std::optional<User> unprivilegedUser() {
  if (::geteuid() != 0) return User{::geteuid(), ::getegid()};
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) return std::nullopt;
  const group* nogroup = ::getgrnam("nogroup");
  return User{nobody->pw_uid, nogroup != nullptr ? nogroup->gr_gid : nobody->pw_gid};
}

struct Outcome {
  bool written = false;
  std::string why;
};

// Runs act in a child process as user and returns what it returned; none
// when the child could not become that user.
std::optional<Outcome> runAs(const User& user, const std::function<Outcome()>& act) {
  // The child has its own copy of memory after the fork, so what act changes there is lost to the
  // parent. The pipe and the exit status are what carry the result back.
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    // The order matters: once the user ID is given up, the process may no longer change its
    // groups. Setting the real, effective and saved IDs together leaves no way back. The child
    // leaves by _exit, so it runs no exit handlers and flushes no buffers copied from the parent.
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setresgid(user.gid, user.gid, user.gid) != 0 ||
         ::setresuid(user.uid, user.uid, user.uid) != 0))
      ::_exit(3);
    const Outcome outcome = act();
    // The first byte is the flag and the rest is the reason, as in "0Permission denied". The
    // message therefore has at least one byte, and the parent can take an empty one as a failure
    // of the child.
    const std::string message = (outcome.written ? "1" : "0") + outcome.why;
    const bool sent = ::write(fds[1], message.data(), message.size()) ==
                      static_cast<ssize_t>(message.size());
    ::_exit(sent ? 0 : 4);
  }
  ::close(fds[1]);
  std::string message;
  char buffer[512];
  // Reads until end of file, which comes only when no write end is open; that is why the parent
  // closes its own first. The pipe is drained before waitpid, since a child blocked on a full pipe
  // would never exit.
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    message.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Exit codes 3 (rights not dropped) and 4 (message not sent) both end here, as does a child
  // killed by a signal.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || message.empty())
    return std::nullopt;
  return Outcome{message[0] == '1', message.substr(1)};
}

// The two texts differ in length, 13 and 43 bytes, so a write that kept the old size would show in
// the comparison.
constexpr std::string_view kOld = "the old log\r\n";
constexpr std::string_view kNew = "the new log, a little longer than the old\r\n";

// The writer takes a span of pieces; here it is a span of one. This is the write a row gets when
// it names none.
Outcome writeNew(const std::string& path) {
  Outcome outcome;
  outcome.written = writeFileAtomically(path, std::span(&kNew, 1), &outcome.why);
  return outcome;
}

// The same, with the file size limit standing in for a disk that fills up
// after 4 KiB.
Outcome writeOnAFullDisk(const std::string& path) {
  ::signal(SIGXFSZ, SIG_IGN);
  // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the process.
  // Only the soft limit is lowered; the hard one stays as getrlimit reported it. Rows call this in
  // the child, so the test process keeps its own limits.
  struct rlimit limit {};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = 4096;
  ::setrlimit(RLIMIT_FSIZE, &limit);
  // 100,000 bytes against a limit of 4096, so the write starts but cannot finish.
  const std::string big(100'000, 'x');
  const std::string_view text = big;
  Outcome outcome;
  outcome.written = writeFileAtomically(path, std::span(&text, 1), &outcome.why);
  return outcome;
}

// An access control list that lets user 4242 read and write as well.
std::string aclBlob() {
  // Each entry is a tag, its permissions and a 32-bit ID split into two halves, low half first:
  // 4242, 0 is ID 4242. Two halves of 0xffff mean that the entry carries no ID.
  const std::uint16_t entries[][4] = {
      {0x01, 6, 0xffff, 0xffff},  // owner: rw
      {0x02, 6, 4242, 0},         // user 4242: rw
      {0x04, 4, 0xffff, 0xffff},  // group: r
      {0x10, 6, 0xffff, 0xffff},  // mask: rw
      {0x20, 4, 0xffff, 0xffff},  // others: r
  };
  const std::uint32_t version = 2;
  // The blob is the 4-byte version followed by five entries of 8 bytes, 44 bytes in all.
  std::string blob(reinterpret_cast<const char*>(&version), sizeof version);
  blob.append(reinterpret_cast<const char*>(entries), sizeof entries);
  return blob;
}

// Any failure gives "(none)", a value longer than the buffer included. The values used here are 4
// and 44 bytes long.
std::string attributeOf(const std::string& path, const char* name) {
  char value[256];
  const ssize_t n = ::getxattr(path.c_str(), name, value, sizeof value);
  return n < 0 ? std::string("(none)") : std::string(value, static_cast<std::size_t>(n));
}

// One row: prepare makes the files in a folder owned by the user and
// returns the path to write (empty to skip the row, with a reason in
// skip); write runs as the user; check looks at the result.
struct Case {
  const char* name;
  // Runs in the test process with its full rights, before the fork, so the child sees what it set
  // up. The same process later runs check.
  std::function<std::string(const fs::path& folder, const User& user, std::string& skip)>
      prepare;
  std::function<void(const fs::path& folder, const std::string& path,
                     const Outcome& done)>
      check;
  std::function<Outcome(const std::string& path)> write = writeNew;
};

// The temporary stream is destroyed at the end of its statement, so the bytes are in the file
// before owner and mode are set. The mode comes last because a change of owner can clear the
// set-user-ID and set-group-ID bits.
std::string make(const fs::path& folder, const std::string& name, const User& user,
                 mode_t mode, std::string_view bytes = kOld) {
  const std::string path = (folder / name).string();
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  EXPECT_EQ(::chown(path.c_str(), user.uid, user.gid), 0);
  EXPECT_EQ(::chmod(path.c_str(), mode), 0);
  return path;
}

void expectWritten(const Outcome& done, const std::string& path) {
  EXPECT_TRUE(done.written) << done.why;
  EXPECT_EQ(readFile(path), kNew);
}

// why must match the system's error text exactly, and the file must still hold kOld, so this suits
// only files made with make's default bytes.
void expectUntouched(const Outcome& done, const std::string& path, const char* why) {
  EXPECT_FALSE(done.written);
  EXPECT_EQ(done.why, why);
  EXPECT_EQ(readFile(path), kOld);
}

// A group other than the user's own, to see that a write keeps it.
gid_t otherGroup(const User& user) { return ::geteuid() == 0 ? 0 : user.gid; }

// The lambdas hold shared pointers by value, because they outlive this call. Several rows share
// inode; that works because each of them sets it in prepare and the rows run one after another.
std::vector<Case> cases() {
  auto inode = std::make_shared<ino_t>();
  auto log = std::make_shared<std::pair<LogDocument, int>>();
  return {
      {"a read-only file",
       [](const fs::path& folder, const User& user, std::string&) {
         const std::string path = make(folder, "log.txt", user, 0444);
         EXPECT_EQ(::chown(path.c_str(), user.uid, otherGroup(user)), 0);
         return path;
       },
       [](const fs::path& folder, const std::string& path, const Outcome& done) {
         expectUntouched(done, path, "Permission denied");
         EXPECT_EQ(statOf(path).st_mode & 07777, 0444u);
         EXPECT_EQ(statOf(path).st_gid, ::geteuid() == 0 ? 0 : ::getegid());
         // A temporary file left behind would show up in this listing.
         EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"log.txt"});
       }},
      {"someone else's file",
       [](const fs::path& folder, const User&, std::string& skip) {
         // The folder still belongs to the user, so its permissions alone would allow replacing
         // the file by a rename. The row expects the file's own permissions to decide.
         if (::geteuid() == 0) return make(folder, "log.txt", User{0, 0}, 0644);
         skip = "only the superuser can give a file to another user";
         return std::string();
       },
       [](const fs::path& folder, const std::string& path, const Outcome& done) {
         expectUntouched(done, path, "Permission denied");
         EXPECT_EQ(statOf(path).st_uid, 0u);
         EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"log.txt"});
       }},
      {"a writable file in a read-only folder",
       [inode](const fs::path& folder, const User& user, std::string&) {
         // The inode is noted before the folder loses its write permission. No new file can be
         // created beside this one, so the check expects the same inode with new content.
         const std::string path = make(folder, "log.txt", user, 0640);
         *inode = statOf(path).st_ino;
         ::chmod(folder.c_str(), 0555);
         return path;
       },
       [inode](const fs::path& folder, const std::string& path, const Outcome& done) {
         ::chmod(folder.c_str(), 0755);
         expectWritten(done, path);
         EXPECT_EQ(statOf(path).st_ino, *inode);
         EXPECT_EQ(statOf(path).st_mode & 07777, 0640u);
         EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"log.txt"});
       }},
      {"a name of 255 bytes",
       [](const fs::path& folder, const User& user, std::string&) {
         // 255 bytes is the usual limit for a file name on Linux, so a temporary name made by
         // lengthening this one would not fit.
         return make(folder, std::string(255, 'n'), user, 0644);
       },
       [](const fs::path& folder, const std::string& path, const Outcome& done) {
         expectWritten(done, path);
         EXPECT_EQ(folderEntries(folder),
                   std::vector<std::string>{std::string(255, 'n')});
       }},
      {"a new file with a name of 255 bytes",
       [](const fs::path& folder, const User&, std::string&) {
         return (folder / std::string(255, 'm')).string();
       },
       [](const fs::path& folder, const std::string& path, const Outcome& done) {
         expectWritten(done, path);
         EXPECT_EQ(folderEntries(folder),
                   std::vector<std::string>{std::string(255, 'm')});
       }},
      {"a file with two hard links",
       [](const fs::path& folder, const User& user, std::string&) {
         const std::string path = make(folder, "a.log", user, 0644);
         fs::create_hard_link(path, folder / "b.log");
         return path;
       },
       [](const fs::path& folder, const std::string& path, const Outcome& done) {
         expectWritten(done, path);
         // Replacing a.log by a rename would leave b.log with the old bytes and each name with a
         // link count of 1.
         EXPECT_EQ(readFile(folder / "b.log"), kNew);
         EXPECT_EQ(statOf(path).st_nlink, 2u);
       }},
      {"owner, group, mode, attributes and access list",
       [inode](const fs::path& folder, const User& user, std::string& skip) {
         // The user's own group, one that a new file can have too.
         const std::string path = make(folder, "log.txt", user, 0640);
         if (::setxattr(path.c_str(), "user.kesh.note", "kept", 4, 0) != 0)
           skip = std::string("no user attributes here: ") + std::strerror(errno);
         const std::string acl = aclBlob();
         if (::setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(),
                        0))
           skip = std::string("no access lists here: ") + std::strerror(errno);
         *inode = statOf(path).st_ino;
         return path;
       },
       [inode](const fs::path&, const std::string& path, const Outcome& done) {
         expectWritten(done, path);
         const struct stat st = statOf(path);
         // A new inode means the file was replaced, so its attributes and access list had to be
         // carried over to the new one.
         EXPECT_NE(st.st_ino, *inode) << "written in place, not replaced";
         // Created as 0640, but the access list rewrites the mode: owner 6, the mask 6 in the
         // group's place, others 4.
         EXPECT_EQ(st.st_mode & 07777, 0664u);  // as the access list set it
         EXPECT_EQ(attributeOf(path, "user.kesh.note"), "kept");
         EXPECT_EQ(attributeOf(path, "system.posix_acl_access"), aclBlob());
       }},
      {"set-user-ID and set-group-ID bits",
       [](const fs::path& folder, const User& user, std::string&) {
         make(folder, "suid.sh", user, 04755);
         return make(folder, "sgid.sh", user, 02775);
       },
       [](const fs::path& folder, const std::string& path, const Outcome& done) {
         expectWritten(done, path);
         EXPECT_EQ(readFile(folder / "suid.sh"), kNew);
         // The kernel clears these bits when an ordinary user writes to a file, so finding them
         // after the write in place means they were put back.
         EXPECT_EQ(statOf((folder / "suid.sh").string()).st_mode & 07777, 04755u);
         EXPECT_EQ(statOf(path).st_mode & 07777, 02775u);
       },
       [](const std::string& path) {
         // Both ways of writing: replaced (sgid.sh), in place (suid.sh).
         const std::string other = path.substr(0, path.rfind('/')) + "/suid.sh";
         WriteOptions inPlace;
         inPlace.mode = WriteMode::kInPlace;
         Outcome outcome;
         // A failure of the first write is returned at once, so the check reports its reason.
         if (!writeFileAtomically(other, std::span(&kNew, 1), &outcome.why, inPlace))
           return outcome;
         return writeNew(path);
       }},
      {"a symbolic link",
       [](const fs::path& folder, const User& user, std::string&) {
         make(folder, "target.log", user, 0644);
         fs::create_symlink("target.log", folder / "link.log");
         return (folder / "link.log").string();
       },
       [](const fs::path& folder, const std::string& path, const Outcome& done) {
         EXPECT_TRUE(done.written) << done.why;
         // A rename over the link's own path would have turned it into a regular file.
         EXPECT_TRUE(fs::is_symlink(path));
         EXPECT_EQ(fs::read_symlink(path), "target.log");
         EXPECT_EQ(readFile(folder / "target.log"), kNew);
         EXPECT_EQ(folderEntries(folder),
                   (std::vector<std::string>{"link.log", "target.log"}));
       }},
      {"a full disk",
       [](const fs::path& folder, const User& user, std::string&) {
         return make(folder, "log.txt", user, 0644);
       },
       [](const fs::path& folder, const std::string& path, const Outcome& done) {
         expectUntouched(done, path, "File too large");
         EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"log.txt"});
       },
       writeOnAFullDisk},
      {"a full disk, written in place",
       [](const fs::path& folder, const User& user, std::string&) {
         // The read-only folder rules out a replacement, so the old bytes have to survive a write
         // that fails within the file itself.
         const std::string path = make(folder, "log.txt", user, 0644);
         ::chmod(folder.c_str(), 0555);
         return path;
       },
       [](const fs::path& folder, const std::string& path, const Outcome& done) {
         ::chmod(folder.c_str(), 0755);
         expectUntouched(done, path, "File too large");
         EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"log.txt"});
       },
       writeOnAFullDisk},
      {"a log appended to after loading",
       // The document loads the log, and a client that holds it open (the
       // descriptor kept in log->second) appends to it.
       [log, inode](const fs::path& folder, const User& user, std::string&) {
         const std::string path = make(folder, "live.log", user, 0644, "one\r\ntwo\r\n");
         EXPECT_EQ(log->first.loadLog(path), LoadStatus::kLoaded);
         EXPECT_FALSE(log->first.changedOnDisk());
         // With O_APPEND each write lands at the current end of the file. The descriptor stays
         // tied to this inode; had the save replaced the file, "four" would go to the old one and
         // be missing below.
         log->second = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
         EXPECT_EQ(::write(log->second, "three\r\n", 7), 7);
         EXPECT_TRUE(log->first.changedOnDisk());
         *inode = statOf(path).st_ino;
         return path;
       },
       [log, inode](const fs::path&, const std::string& path, const Outcome& done) {
         EXPECT_TRUE(done.written) << done.why;
         EXPECT_EQ(statOf(path).st_ino, *inode);
         // What the client added since loading stays, and it goes on
         // writing into the saved file.
         EXPECT_EQ(::write(log->second, "four\r\n", 6), 6);
         ::close(log->second);
         EXPECT_EQ(readFile(path), "one\r\ntwo\r\nthree\r\nfour\r\n");
       },
       [log](const std::string&) {
         Outcome outcome;
         // Runs in the child on its forked copy of the loaded document, so the save leaves the
         // parent's copy as it was.
         if (!log->first.changedOnDisk()) return Outcome{false, "no change seen"};
         outcome.written = log->first.save(&outcome.why);
         return outcome;
       }},
  };
}

TEST(WriteFileAtomically, DecidesAsTheSystemDoesForAnOrdinaryUser) {
  const std::optional<User> user = unprivilegedUser();
  if (!user) GTEST_SKIP() << "no unprivileged user to write as";
  // A trial run with nothing to write tells a system that forbids the change of user from a row
  // that fails.
  if (!runAs(*user, [] { return Outcome{true, ""}; }))
    GTEST_SKIP() << "this process cannot drop its privileges";
  // The user must be able to pass through this folder to reach the rows' own folders, hence the
  // mode set next.
  const testing::TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  int row = 0;
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir.path() / std::to_string(row++);
    fs::create_directory(folder);
    ASSERT_EQ(::chown(folder.c_str(), user->uid, user->gid), 0);
    std::string skip;
    const std::string path = c.prepare(folder, *user, skip);
    if (!skip.empty()) {
      // Printed by hand, since GTEST_SKIP would leave the whole test and not just this row.
      std::printf("[  SKIPPED ] %s: %s\n", c.name, skip.c_str());
      ::chmod(folder.c_str(), 0755);
      continue;
    }
    const std::optional<Outcome> done = runAs(*user, [&] { return c.write(path); });
    ASSERT_TRUE(done.has_value());
    c.check(folder, path, *done);
  }
}

}  // namespace
}  // namespace kesh
