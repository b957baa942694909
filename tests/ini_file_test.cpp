// kesh.ini read and written one key at a time, with every byte that the
// client put there kept.
#include "settings/ini_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/read_only_folder.h"
#include "support/temp_dir.h"

namespace kesh {
namespace {

using testing::TempDir;

std::string readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The message of the SettingsError that f throws, or "" when it throws none.
template <typename F>
std::string errorOf(F f) {
  try {
    f();
  } catch (const SettingsError& e) {
    return e.what();
  }
  return {};
}

class IniFileTest : public ::testing::Test {
 protected:
  TempDir dir_;
  std::string path_ = (dir_.path() / "kesh.ini").string();
};

TEST_F(IniFileTest, WritesChangeOneKeyAndKeepEveryOtherByte) {
  // As a Windows client leaves it: CR LF, mixed case, a comment, a key we do
  // not know, a section of its own and no break after the last line.
  const std::string client =
      "; Kesh settings\r\n"
      "\r\n"
      "[logview]\r\n"
      "COLOR1 = 5\r\n"
      "Echo=on\r\n"
      "\r\n"
      "; the client's own\r\n"
      "[Triggers]\r\n"
      "Color1=7";
  dir_.write("kesh.ini", client);
  IniFile ini(path_);

  ini.writeInteger("LogView", "Color1", 255);
  std::string expected =
      "; Kesh settings\r\n"
      "\r\n"
      "[logview]\r\n"
      "COLOR1 = 255\r\n"
      "Echo=on\r\n"
      "\r\n"
      "; the client's own\r\n"
      "[Triggers]\r\n"
      "Color1=7";
  EXPECT_EQ(readBytes(path_), expected);

  ini.writeString("LogView", "FontName", "Courier New");
  expected =
      "; Kesh settings\r\n"
      "\r\n"
      "[logview]\r\n"
      "COLOR1 = 255\r\n"
      "Echo=on\r\n"
      "FontName=Courier New\r\n"
      "\r\n"
      "; the client's own\r\n"
      "[Triggers]\r\n"
      "Color1=7";
  EXPECT_EQ(readBytes(path_), expected);

  ini.writeInteger("Log window", "State", 2);
  expected +=
      "\r\n"
      "\r\n"
      "[Log window]\r\n"
      "State=2\r\n";
  EXPECT_EQ(readBytes(path_), expected);

  EXPECT_EQ(ini.readInteger("LogView", "Color1", 0), 255);
  EXPECT_EQ(ini.readInteger("Triggers", "Color1", 0), 7);
  EXPECT_EQ(ini.readString("LOGVIEW", "fontname", ""), "Courier New");
}

struct WriteCase {
  const char* what;
  std::optional<std::string> before;  // nullopt: no file
  std::string after;                  // once Color1 in LogView is 255
};

class IniWriteTest : public IniFileTest,
                     public ::testing::WithParamInterface<WriteCase> {};

TEST_P(IniWriteTest, SetsColor1) {
  const WriteCase& c = GetParam();
  SCOPED_TRACE(c.what);
  if (c.before) dir_.write("kesh.ini", *c.before);
  IniFile(path_).writeInteger("LogView", "Color1", 255);
  EXPECT_EQ(readBytes(path_), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IniWriteTest,
    ::testing::Values(
        WriteCase{"no file", std::nullopt, "[LogView]\nColor1=255\n"},
        WriteCase{"empty file", "", "[LogView]\nColor1=255\n"},
        WriteCase{"header without a break", "[LogView]", "[LogView]\nColor1=255\n"},
        WriteCase{"empty section: right after the header",
                  "[LogView]\n; colours\n\n[Other]\n",
                  "[LogView]\nColor1=255\n; colours\n\n[Other]\n"},
        WriteCase{"after the last entry, before the blank line and comment",
                  "[LogView]\nColor0=0\n\n; next\n[Other]\nx=1\n",
                  "[LogView]\nColor0=0\nColor1=255\n\n; next\n[Other]\nx=1\n"},
        WriteCase{"a line without '=' is kept and does not count as the key",
                  "[LogView]\nColor1\n", "[LogView]\nColor1\nColor1=255\n"},
        WriteCase{"the value runs to the line's end: no comment after it",
                  "[LogView]\r\nColor1=5 ; red\r\n", "[LogView]\r\nColor1=255\r\n"},
        WriteCase{"blanks up to the value stay, those after it go",
                  "[LogView]\n\tcolor1 =  7  \n", "[LogView]\n\tcolor1 =  255\n"},
        WriteCase{"an empty value", "[LogView]\nColor1=\n", "[LogView]\nColor1=255\n"},
        WriteCase{"first of duplicate sections and keys",
                  "[LogView]\nColor1=1\nColor1=2\n[LogView]\nColor1=3\n",
                  "[LogView]\nColor1=255\nColor1=2\n[LogView]\nColor1=3\n"},
        WriteCase{"key in the second of duplicate sections only",
                  "[LogView]\na=1\n[LogView]\nColor1=3\n",
                  "[LogView]\na=1\nColor1=255\n[LogView]\nColor1=3\n"},
        WriteCase{"a key before any section belongs to none", "Color1=1\n[LogView]\n",
                  "Color1=1\n[LogView]\nColor1=255\n"},
        WriteCase{"'[' without ']' starts no section", "[LogView\nColor1=1\n",
                  "[LogView\nColor1=1\n\n[LogView]\nColor1=255\n"},
        WriteCase{"blanks and text around the section name", "  [ logView ] old\nx=1",
                  "  [ logView ] old\nx=1\nColor1=255\n"},
        WriteCase{"new section after a last line without a break", "[Other]\nx=1",
                  "[Other]\nx=1\n\n[LogView]\nColor1=255\n"},
        WriteCase{"new section after a blank last line", "[Other]\nx=1\n\n",
                  "[Other]\nx=1\n\n[LogView]\nColor1=255\n"},
        WriteCase{"lines added with the break most lines have", "[Other]\r\nx=1\r\ny=2\n",
                  "[Other]\r\nx=1\r\ny=2\n\r\n[LogView]\r\nColor1=255\r\n"},
        WriteCase{"a byte order mark stays and is no part of the header",
                  "\xEF\xBB\xBF[LogView]\nColor1=1\n",
                  "\xEF\xBB\xBF[LogView]\nColor1=255\n"}));

struct ReadCase {
  std::string file;
  std::int32_t integer;  // readInteger of Color1 in LogView, default -7
  std::string text;      // readString of Color1 in LogView, default "none"
};

TEST_F(IniFileTest, ReadsValuesAsTheProfileFunctionsDo) {
  const ReadCase cases[] = {
      {"[LogView]\nColor1=255\n", 255, "255"},
      {"[LogView]\nColor1=$FF\n", 255, "$FF"},
      {"[LogView]\nColor1=0xFF\n", 255, "0xFF"},
      {"[LogView]\nColor1= 255\n", 255, "255"},
      {"[LogView]\r\nColor1 =\t255 \r\n", 255, "255"},
      {"[LogView]\nColor1=-16\n", -16, "-16"},
      {"[LogView]\nColor1=$FFFFFFFF\n", -1, "$FFFFFFFF"},
      {"[LogView]\nColor1=\"255\"\n", 255, "255"},
      {"[LogView]\nColor1=abc\n", -7, "abc"},
      {"[LogView]\nColor1=255 ; red\n", -7, "255 ; red"},
      {"[LogView]\nColor1=4294967296\n", -7, "4294967296"},
      {"[LogView]\nColor1=\n", -7, ""},
      {"[LogView]\nColor1='x\n", -7, "'x"},
      {"[logVIEW]\ncolor1=3", 3, "3"},
      {"[LogView]\nColor1\n", -7, "none"},
      {"[LogView]\nColor2=5\n[Other]\nColor1=5\n", -7, "none"},
      {"Color1=5\n[LogView]\n", -7, "none"},
      {"[LogView]\n;Color1=5\n", -7, "none"},
      {"[LogView]\nColor1=1\nColor1=2\n[LogView]\nColor1=3\n", 1, "1"},
      {"[LogView]\n[LogView]\nColor1=3\n", -7, "none"},
  };
  const IniFile ini(path_);
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.file);
    dir_.write("kesh.ini", c.file);
    EXPECT_EQ(ini.readInteger("LogView", "Color1", -7), c.integer);
    EXPECT_EQ(ini.readString("LogView", "Color1", "none"), c.text);
  }
}

// The bytes of text in UTF-16 with its byte order mark.
std::string utf16(std::u16string_view text, bool little) {
  std::string bytes(little ? "\xFF\xFE" : "\xFE\xFF");
  for (const char16_t unit : text) {
    const auto high = static_cast<char>(unit >> 8);
    const auto low = static_cast<char>(unit & 0xFF);
    bytes += little ? low : high;
    bytes += little ? high : low;
  }
  return bytes;
}

// A kesh.ini in UTF-16, as the Windows profile functions keep one that is
// Unicode already, is read and written in UTF-16: a write changes the one
// key, every other character stays (Cyrillic, a character beyond the basic
// plane, a lone surrogate, an odd last byte), and what is added is UTF-16
// too, never 8-bit bytes.
TEST_F(IniFileTest, UnicodeFilesAreReadAndWrittenInUtf16) {
  std::u16string lone = u"; broken ";
  lone += char16_t{0xD800};
  const std::u16string client = u"; Кеш \U0001F600\r\n" + lone +
                                u"\r\n[LogView]\r\nColor1 = 5\r\nFontName=Курьер\r\n"
                                u"\r\n[Log window]\r\nState=1";
  for (const bool little : {true, false}) {
    SCOPED_TRACE(little ? "UTF-16LE" : "UTF-16BE");
    const std::string odd = little ? "\x0A" : "";  // half a unit at the end
    dir_.write("kesh.ini", utf16(client, little) + odd);
    IniFile ini(path_);
    EXPECT_EQ(ini.readInteger("LogView", "Color1", -1), 5);
    EXPECT_EQ(ini.readString("LogView", "FontName", ""), "Курьер");
    EXPECT_EQ(ini.readInteger("log WINDOW", "State", -1), 1);

    ini.writeInteger("LogView", "Color1", 7);
    std::u16string expected = client;
    expected.replace(expected.find(u"= 5"), 3, u"= 7");
    EXPECT_EQ(readBytes(path_), utf16(expected, little) + odd);

    // A new key, a new section, and a value given in Windows-1251 bytes
    // ("гоблин") or in UTF-8.
    ini.writeString("LogView", "FontSize", "10");
    ini.writeString("Search history", "Text0", "\xe3\xee\xe1\xeb\xe8\xed");
    ini.writeString("Search history", "Text1", "ёж");
    expected.replace(expected.find(u"Курьер\r\n") + 8, 0, u"FontSize=10\r\n");
    expected += u"\r\n\r\n[Search history]\r\nText0=гоблин\r\nText1=ёж\r\n";
    EXPECT_EQ(readBytes(path_), utf16(expected, little) + odd);
    EXPECT_EQ(IniFile(path_).readString("Search history", "Text0", ""), "гоблин");
    EXPECT_EQ(ini.readInteger("LogView", "FontSize", -1), 10);
  }
}

TEST_F(IniFileTest, MissingOrUnreadableFileGivesDefaultsAndIsNotCreated) {
  const std::string nested = (dir_.path() / "kesh" / "kesh.ini").string();
  for (const std::string& path : {path_, nested}) {
    const IniFile ini(path);
    EXPECT_EQ(ini.readInteger("LogView", "FontSize", 10), 10);
    EXPECT_EQ(ini.readString("LogView", "FontName", "Fixedsys"), "Fixedsys");
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));

  std::filesystem::create_directory(path_);  // a folder where the file should be
  EXPECT_EQ(IniFile(path_).readInteger("LogView", "FontSize", 10), 10);
}

// A FIFO would block the open until a writer came and a device might never
// end: neither is opened, reading gives the defaults and a write fails.
TEST_F(IniFileTest, SpecialFilesAreNotOpened) {
  ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
  for (const std::string& path :
       {path_, std::string("/dev/zero"), std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    IniFile ini(path);
    EXPECT_EQ(ini.readInteger("LogView", "FontSize", 10), 10);
    EXPECT_EQ(ini.readString("LogView", "FontName", "Fixedsys"), "Fixedsys");
  }
  IniFile fifo(path_);
  EXPECT_EQ(errorOf([&] { fifo.writeInteger("LogView", "FontSize", 12); }),
            "Unable to write to " + path_);
  EXPECT_TRUE(std::filesystem::is_fifo(path_));
}

// Many keys read from a large file give what the file says, and the file
// as changed on disk is what the next read sees.
TEST_F(IniFileTest, LargeFileReadsEveryKeyAndSeesChanges) {
  std::string text = "[Client]\nColor3=client\n[LogView]\n";
  for (int n = 0; n < 50'000; ++n)
    text += "Key" + std::to_string(n) + " = \"" + std::to_string(n * 7) + "\"\n";
  text += "key7=shadowed\n[logview]\nColor3=second section\n[LogView]\nKey1=third\n";
  dir_.write("kesh.ini", text);
  const IniFile ini(path_);
  for (int n = 0; n < 50'000; n += 997)
    EXPECT_EQ(ini.readInteger("LogView", "KEY" + std::to_string(n), -1), n * 7);
  EXPECT_EQ(ini.readString("LogView", "Key7", ""), "49");
  EXPECT_EQ(ini.readString("logVIEW", "key1", ""), "7");
  EXPECT_EQ(ini.readString("LogView", "Color3", "none"), "none");
  EXPECT_EQ(ini.readString("Client", "Color3", "none"), "client");
  dir_.write("kesh.ini", "[LogView]\nKey0=changed\n");
  EXPECT_EQ(ini.readString("LogView", "Key0", ""), "changed");
  EXPECT_EQ(ini.readString("LogView", "Key7", "gone"), "gone");
}

TEST_F(IniFileTest, EachWriteStartsFromTheFileOnDisk) {
  IniFile ini(path_);
  for (std::int32_t n = 0; n < 16; ++n) {
    ini.writeInteger("LogView", "Color" + std::to_string(n), 0x00C0C0C0 + n);
  }
  ini.writeInteger("LogView", "FontSize", -12);
  for (std::int32_t n = 0; n < 16; ++n) {
    EXPECT_EQ(ini.readInteger("LogView", "Color" + std::to_string(n), 0), 0x00C0C0C0 + n);
  }
  EXPECT_EQ(ini.readInteger("LogView", "FontSize", 0), -12);

  // The client rewrites the file between two of our writes.
  dir_.write("kesh.ini", "[Client]\nName=hero\n[LogView]\nColor0=1\n");
  ini.writeString("LogView", "FontName", "Terminal");
  EXPECT_EQ(readBytes(path_),
            "[Client]\nName=hero\n[LogView]\nColor0=1\nFontName=Terminal\n");
}

TEST_F(IniFileTest, WriteMakesTheMissingFolders) {
  const std::filesystem::path path = dir_.path() / "config" / "kesh" / "kesh.ini";
  IniFile(path.string()).writeString("LogView", "FontName", "Fixedsys");
  EXPECT_EQ(readBytes(path), "[LogView]\nFontName=Fixedsys\n");
}

TEST_F(IniFileTest, WriteWhereTheFolderIsARegularFileFails) {
  // The folder holding the file is a regular file: fails even for root.
  const std::string blocker = dir_.write("kesh", "not a folder\n");
  const std::string inside = blocker + "/kesh.ini";
  EXPECT_EQ(errorOf([&] { IniFile(inside).writeInteger("LogView", "Color1", 1); }),
            "Unable to write to " + inside);
  EXPECT_EQ(readBytes(blocker), "not a folder\n");
}

TEST_F(IniFileTest, FailedWriteToReadOnlyFileLeavesTheFileAsItWas) {
  const std::string old = "; mine\r\n[LogView]\r\nColor1=5\r\n";
  dir_.write("kesh.ini", old);
  IniFile ini(path_);
  std::string error;
  std::string unchanged;
  {
    const testing::ReadOnlyFile readOnly(path_);
    if (!readOnly.active())
      GTEST_SKIP() << "this file system cannot make a file read-only";
    error = errorOf([&] { ini.writeInteger("LogView", "Color1", 6); });
    // Writing the value the file already holds needs no write.
    unchanged = errorOf([&] { ini.writeInteger("LogView", "Color1", 5); });
  }
  EXPECT_EQ(error, "Unable to write to " + path_);
  EXPECT_EQ(unchanged, "");
  EXPECT_EQ(readBytes(path_), old);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1);

  // A writable file in a folder that takes no new file is rewritten in place.
  {
    const testing::ReadOnlyFolder readOnly(dir_.path());
    error = errorOf([&] { ini.writeInteger("LogView", "Color1", 7); });
  }
  EXPECT_EQ(error, "");
  EXPECT_EQ(readBytes(path_), "; mine\r\n[LogView]\r\nColor1=7\r\n");
  IniFile(path_).writeInteger("LogView", "Color1", 5);

  if (::geteuid() == 0) return;  // the superuser reads any file
  // A file we cannot read is not replaced by one holding only our key.
  std::filesystem::permissions(path_, std::filesystem::perms::none);
  EXPECT_EQ(errorOf([&] { ini.writeInteger("LogView", "Color1", 6); }),
            "Unable to write to " + path_);
  std::filesystem::permissions(path_, std::filesystem::perms::owner_read);
  EXPECT_EQ(readBytes(path_), old);
}

// Sets or unsets an environment variable for one test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(SettingsFilePathTest, FollowsXdgConfigHome) {
  struct Case {
    const char* xdg;  // nullptr: unset
    const char* expected;
  };
  const Case cases[] = {
      {"/tmp/cfg", "/tmp/cfg/kesh/kesh.ini"},
      {"/tmp/cfg/", "/tmp/cfg/kesh/kesh.ini"},
      {nullptr, "/home/hero/.config/kesh/kesh.ini"},
      {"", "/home/hero/.config/kesh/kesh.ini"},
      {"relative/cfg", "/home/hero/.config/kesh/kesh.ini"},
  };
  const ScopedEnv home("HOME", "/home/hero");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xdg == nullptr ? "unset" : c.xdg);
    const ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    EXPECT_EQ(settingsFilePath(), c.expected);
  }
}

}  // namespace
}  // namespace kesh
