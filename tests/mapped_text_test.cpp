// A log whose text is the file's own pages: loading without a copy, a file
// cut short under the document, edits and saves that keep every byte.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "document/log_document.h"
#include "document/pod_array.h"
#include "support/temp_dir.h"

namespace kesh {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;

// count lines of about 80 bytes, each ending in CR LF, with marks and
// colours; line n names n.
std::string crlfLog(int count) {
  std::string log = "Start logging: 14.12.2026 10:00:00\r\n";
  for (int n = 1; n < count; ++n)
    log += "\x1bp:" + std::to_string(n % 97) + "m\x1b[1;3" + std::to_string(n % 8) +
           "mline " + std::to_string(n) + " of a fight, the orc hits you hard.\x1b[0m\r\n";
  return log;
}

std::string allText(const LogDocument& doc) {
  std::string text;
  for (std::size_t i = 0; i < doc.lineCount(); ++i) {
    text += doc.logLines().line(i);
    text += "\r\n";
  }
  return text;
}

// A log in the saved form (every line followed by CR LF, perhaps but the
// last) is its file's pages; any other is made so in a scratch file, whose
// pages it is then.
TEST(MappedText, EveryLogIsAFilesPagesNotACopyInMemory) {
  const TempDir dir;
  const std::string crlf = crlfLog(3000);
  std::string lf = crlf;
  for (std::size_t at = 0; (at = lf.find("\r\n", at)) != std::string::npos;) lf.erase(at, 1);
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"crlf.log", crlf},
      {"open-end.log", crlf.substr(0, crlf.size() - 2)},  // last line unfinished
      {"cr-end.log", crlf.substr(0, crlf.size() - 1)},    // ... after its CR
      {"lf.log", lf},
      {"lf-open-end.log", lf.substr(0, lf.size() - 1)},
  };
  for (const Case& c : cases) {
    LogDocument doc;
    ASSERT_EQ(doc.loadLog(dir.write(c.name, c.bytes)), LoadStatus::kLoaded) << c.name;
    EXPECT_TRUE(doc.logLines().textFromFile()) << c.name;
    EXPECT_EQ(doc.logLines().bytes(), crlf) << c.name;
    EXPECT_EQ(doc.lineCount(), 3000u) << c.name;
  }
}

TEST(MappedText, AFileCutShortUnderTheDocumentReadsAsBlanksAndIsTold) {
  const TempDir dir;
  const std::string bytes = crlfLog(20000);  // about 1.5 MB: many pages
  const std::string path = dir.write("cut.log", bytes);
  LogDocument doc;
  ASSERT_EQ(doc.loadLog(path), LoadStatus::kLoaded);
  ASSERT_TRUE(doc.logLines().textFromFile());
  pod_memory::takeFileShrank();
  const std::size_t kept = 100000;
  fs::resize_file(path, kept);
  // Every byte is looked at: the pages past the cut no longer exist.
  const std::string text(doc.logLines().bytes());
  EXPECT_TRUE(pod_memory::takeFileShrank());
  EXPECT_EQ(text.substr(0, kept), bytes.substr(0, kept));
  const std::size_t firstGonePage = (kept + 4095) / 4096 * 4096;
  EXPECT_EQ(text.substr(firstGonePage).find_first_not_of('\0'), std::string::npos);
  EXPECT_FALSE(pod_memory::takeFileShrank());
}

// An edit, then a save that must rewrite the file itself (it has a second
// name): the file gets exactly the text, and the text never changes.
TEST(MappedText, SavingInPlaceOverTheMappedFileKeepsEveryByte) {
  const std::string bytes = crlfLog(20000);
  struct Edit {
    const char* name;
    void (*apply)(LogDocument&);
  };
  const std::vector<Edit> edits = {
      {"delete up", [](LogDocument& d) { d.deleteUp(LineNumber{1237}); }},
      {"delete down", [](LogDocument& d) { d.deleteDown(LineIndex{15000}); }},
      {"remove marks", [](LogDocument& d) { d.removeRma(); }},
      {"no edit", [](LogDocument&) {}},
  };
  for (const Edit& edit : edits) {
    const TempDir dir;
    const std::string path = dir.write("linked.log", bytes);
    fs::create_hard_link(path, dir.path() / "other-name.log");
    LogDocument doc;
    ASSERT_EQ(doc.loadLog(path), LoadStatus::kLoaded);
    edit.apply(doc);
    const std::string before = allText(doc);
    std::string whyNot;
    ASSERT_TRUE(doc.save(&whyNot)) << edit.name << ": " << whyNot;
    EXPECT_EQ(readFile(path), before) << edit.name;
    EXPECT_EQ(readFile(dir.path() / "other-name.log"), before) << edit.name;
    EXPECT_EQ(allText(doc), before) << edit.name;
    LogDocument fresh;
    ASSERT_EQ(fresh.loadLog(path), LoadStatus::kLoaded);
    EXPECT_EQ(fresh.logLines().bytes(), doc.logLines().bytes()) << edit.name;
  }
}

TEST(MappedText, AMappedTextGrowsAndShrinksWithoutLosingItsBytes) {
  const TempDir dir;
  const std::string bytes = crlfLog(20000);
  const std::string path = dir.write("grow.log", bytes);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  PodArray<char> text;
  text.mapFile(fd, bytes.size(), bytes.size() + 10);
  ::close(fd);
  ASSERT_TRUE(text.fileBacked());
  text.eraseFront(4097);  // no longer on a page boundary
  text.append("tail\r\n", 6);
  text.reserve(text.capacity() * 3);  // moves the pages
  text.append("more\r\n", 6);
  EXPECT_TRUE(text.fileBacked());
  EXPECT_EQ(std::string(text.data(), text.size()),
            bytes.substr(4097) + "tail\r\nmore\r\n");
  text.resize(100);
  text.shrink_to_fit();
  EXPECT_EQ(std::string(text.data(), text.size()), bytes.substr(4097, 100));
}

}  // namespace
}  // namespace kesh
