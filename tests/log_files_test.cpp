/*
 * Checks which files listLogFiles gives for a list of paths and a glob, and which contents
 * readsAsText takes for text. The listing tests share a small tree, built afresh for each of them,
 * and compare full paths in their exact order. Most of them look at the paths alone; the one about
 * unreadable paths also looks at the reason kept with an entry. The text check needs no files: it
 * reads strings in memory through a callback.
 */
#include "document/log_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace kesh {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::vector<std::string> pathsOf(const std::vector<LogFileEntry>& entries) {
  std::vector<std::string> paths;
  for (const LogFileEntry& entry : entries) paths.push_back(entry.path);
  return paths;
}

// An archive: sessions in folders by year, a link to a file and one to a
// folder, a pipe.
class Archive : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.path().string() + "/logs";
    fs::create_directories(root_ + "/2025/old");
    fs::create_directories(root_ + "/2026");
    for (const char* name : {"b.log", "a.log", "notes.txt", "2026/z.log", "2026/c.log",
                             "2025/old/x.log", "2025/y.LOG", ".hidden.log"})
      write(name);
    // The link to a file is listed under its own name, next to its target. The link to a folder
    // and the pipe appear in no expected list, so z.log and c.log are not found twice.
    fs::create_symlink(root_ + "/2026/c.log", root_ + "/d-link.log");
    fs::create_directory_symlink(root_ + "/2026", root_ + "/e-folder-link");
    ASSERT_EQ(::mkfifo((root_ + "/f.pipe").c_str(), 0600), 0);
  }
  void write(const std::string& name) const {
    dir_.write("logs/" + name, "a line\r\n");
  }
  std::string at(const std::string& name) const { return root_ + "/" + name; }

  TempDir dir_;
  std::string root_;
};

TEST_F(Archive, AFolderGivesItsFilesSortedByNameAllTheWayDown) {
  // The order is that of the bytes: a dot comes before digits, and digits before letters.
  EXPECT_EQ(pathsOf(listLogFiles({root_})),
            (std::vector<std::string>{at(".hidden.log"), at("2025/old/x.log"),
                                      at("2025/y.LOG"), at("2026/c.log"), at("2026/z.log"),
                                      at("a.log"), at("b.log"), at("d-link.log"),
                                      at("notes.txt")}));
  // Named with a slash at its end, the folder keeps one slash.
  EXPECT_EQ(pathsOf(listLogFiles({root_ + "/2026/"})),
            (std::vector<std::string>{at("2026/c.log"), at("2026/z.log")}));
}

TEST_F(Archive, AGlobPicksNamesOrPathsBelowTheFolder) {
  // A glob without a slash is matched against the name at any depth. Case counts, so y.LOG is left
  // out.
  EXPECT_EQ(pathsOf(listLogFiles({root_}, "*.log")),
            (std::vector<std::string>{at(".hidden.log"), at("2025/old/x.log"),
                                      at("2026/c.log"), at("2026/z.log"), at("a.log"),
                                      at("b.log"), at("d-link.log")}));
  // With a slash in it, the glob is matched against the path below the folder given.
  EXPECT_EQ(pathsOf(listLogFiles({root_}, "2026/*")),
            (std::vector<std::string>{at("2026/c.log"), at("2026/z.log")}));
  // A file named on its own is taken whatever the glob says.
  EXPECT_EQ(pathsOf(listLogFiles({at("notes.txt")}, "*.log")),
            std::vector<std::string>{at("notes.txt")});
}

TEST_F(Archive, PathsKeepTheirOrderAndOnesThatCannotBeReadAreTold) {
  const std::vector<LogFileEntry> entries =
      listLogFiles({at("b.log"), at("missing.log"), at("2026")});
  // Three paths give four entries: the missing one keeps its place with a reason, and the folder
  // turns into its two files.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].path, at("b.log"));
  EXPECT_TRUE(entries[0].why.empty());
  EXPECT_EQ(entries[1].path, at("missing.log"));
  EXPECT_FALSE(entries[1].why.empty());
  EXPECT_EQ(entries[2].path, at("2026/c.log"));
  EXPECT_EQ(entries[3].path, at("2026/z.log"));
}

TEST(ReadsAsText, LogsDoAndImagesOrArchivesDoNot) {
  std::mt19937 random(7);
  std::string noise(200000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  std::string log;
  for (int i = 0; i < 5000; ++i)
    log += "\x1b[1;31mYou hit the orc.\x1b[0m\x1bp:12m\tbell\a back\b\r\n";
  std::string withNul = log;
  withNul[100] = '\0';
  std::string png = "\x89PNG\r\n\x1a\n" + std::string(64, '\0') + noise;
  // A single NUL in a long log is tolerated, while UTF-16, with a NUL in every other byte, is not
  // text. That sample is built with its length, 8, because its first byte is NUL and would
  // otherwise end the string at once.
  struct Case {
    const char* what;
    std::string bytes;
    bool text;
  } const cases[] = {
      {"empty", "", true},
      {"a Kesh log", log, true},
      {"a log with a stray NUL", withNul, true},
      {"random bytes", noise, false},
      {"an image", png, false},
      {"UTF-16", std::string("\x00h\x00i\x00\r\x00\n", 8) + std::string(40, '\0'), false},
  };
  for (const Case& c : cases) {
    const std::string& bytes = c.bytes;
    // Gives up to count bytes from offset, fewer at the end of the string. It refers to the bytes
    // of the current case without copying them.
    const TextReader read = [&bytes](std::uint64_t offset, std::size_t count) {
      return std::string_view(bytes).substr(static_cast<std::size_t>(offset), count);
    };
    EXPECT_EQ(readsAsText(bytes.size(), read), c.text) << c.what;
  }
}

}  // namespace
}  // namespace kesh
