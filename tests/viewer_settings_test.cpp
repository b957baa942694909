// The viewer's settings as typed values: what a kesh.ini holds and what is
// read from it, and what is stored and the exact lines the file gets.
#include "settings/viewer_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace kesh {
namespace {

using testing::readFile;
using testing::TempDir;

// Gives each test a temporary folder of its own with the path of a kesh.ini in it. The tests put
// raw text there and read it through a settings class, or store values and compare the whole file.
class ViewerSettingsTest : public ::testing::Test {
 protected:
  // A settings file holding text (none at all for a null text).
  IniFile fileWith(const char* text) {
    // A null text does not remove a file that is already there. That is why the null row stands
    // first in the tables below: a later one would read the text of the row before.
    if (text != nullptr) dir_.write("kesh.ini", text);
    return IniFile(path_);
  }
  // Reads the file from disk rather than asking the IniFile, so a setter passes only if its value
  // has reached the file.
  std::string written() const { return readFile(path_); }

  // Must stay above path_: members are initialised in the order of their declaration, and path_ is
  // built from this folder.
  TempDir dir_;
  std::string path_ = (dir_.path() / "kesh.ini").string();
};

// Decimal, $ and 0x forms are read, with a leading blank or in quotes too, and section and key
// match regardless of case. Text that is no number, an empty value or another section leaves the
// built-in colour.
TEST_F(ViewerSettingsTest, PaletteEntriesReadInEveryNumberFormOrKeepTheirDefault) {
  const Palette builtIn;
  struct Case {
    const char* file;
    std::size_t entry;
    ColorValue expected;
  };
  // The quoted 16711680 is 255 * 65536, hence 0xFF0000. The -1 becomes 0xFFFFFFFF because its 32
  // bits are taken over unsigned.
  const Case cases[] = {
      {nullptr, 9, builtIn.entries[9]},
      {"[LogView]\nColor1=255\n", 1, 255},
      {"[logview]\ncolor2=$FF\n", 2, 255},
      {"[LogView]\nColor3=0xFF\n", 3, 255},
      {"[LogView]\nColor4= 255\n", 4, 255},
      {"[LogView]\nColor15=\"16711680\"\n", 15, 0xFF0000},
      {"[LogView]\nColor5=abc\n", 5, builtIn.entries[5]},
      {"[LogView]\nColor6=\n", 6, builtIn.entries[6]},
      {"[LogView]\nColor7=-1\n", 7, 0xFFFFFFFF},  // kept as read, beyond 24 bits
      {"[Other]\nColor8=1\n", 8, builtIn.entries[8]},
  };
  for (const Case& c : cases) {
    IniFile file = fileWith(c.file);
    const Palette palette = ConsoleSettings(file).palette();
    EXPECT_EQ(palette.entries[c.entry], c.expected) << (c.file ? c.file : "no file");
    // One entry in the file must not disturb its neighbours, so the rest of the palette is
    // compared with the built-in one.
    for (std::size_t n = 0; n < palette.entries.size(); ++n) {
      if (n != c.entry) {
        EXPECT_EQ(palette.entries[n], builtIn.entries[n]) << n;
      }
    }
  }
}

// A size that is a number is brought into the range, so 0 and -5 give 1 and 5000 gives 1000, while
// "12pt" is no number and gives the default 10.
TEST_F(ViewerSettingsTest, FontReadsItsNameAndASizeFromOneTo1000Points) {
  struct Case {
    const char* file;
    FontSetting expected;
  };
  // An empty FontName is taken as an empty name, not as a missing one; quotes keep the blanks
  // around " Courier ". The size $10 is hexadecimal, so 16.
  const Case cases[] = {
      {nullptr, {"Fixedsys", 10}},
      {"[LogView]\nFontName=DejaVu Sans Mono\nFontSize=12\n", {"DejaVu Sans Mono", 12}},
      {"[LogView]\nFontName=\" Courier \"\n", {" Courier ", 10}},
      {"[LogView]\nFontName=\nFontSize=0\n", {"", 1}},
      {"[LogView]\nFontSize=-5\n", {"Fixedsys", 1}},
      {"[LogView]\nFontSize=5000\n", {"Fixedsys", 1000}},
      {"[LogView]\nFontSize=$10\n", {"Fixedsys", 16}},
      {"[LogView]\nFontSize=12pt\n", {"Fixedsys", 10}},
  };
  for (const Case& c : cases) {
    IniFile file = fileWith(c.file);
    EXPECT_EQ(ConsoleSettings(file).font(), c.expected) << (c.file ? c.file : "no file");
  }
}

TEST_F(ViewerSettingsTest, ColoursAndFontAreWrittenInDecimalToLogView) {
  IniFile file = fileWith(nullptr);
  ConsoleSettings console(file);
  // 0x800000 is 128 * 65536 = 8388608, the decimal text expected below.
  console.setColor(0, 0x800000);
  // Written as the signed number -1, which the palette reads back as 0xFFFFFFFF.
  console.setColor(15, 0xFFFFFFFF);
  console.setFont({"DejaVu Sans Mono", 20});
  EXPECT_EQ(written(),
            "[LogView]\nColor0=8388608\nColor15=-1\nFontName=DejaVu Sans Mono\n"
            "FontSize=20\n");
  EXPECT_EQ(console.palette().entries[15], 0xFFFFFFFF);
  EXPECT_EQ(console.font(), (FontSetting{"DejaVu Sans Mono", 20}));
}

// A corner that is missing or no number stays unset, since 0 and negative values are real
// positions. A size in that case becomes 0, and an unknown state becomes normal.
TEST_F(ViewerSettingsTest, PlacementReadsTheStateSizeAndCorner) {
  struct Case {
    const char* file;
    StoredPlacement expected;
  };
  // The expected values stand in the order state, width, height, left, top, unlike WindowBounds,
  // which starts with left and top. Height=-3 is passed on as read.
  const Case cases[] = {
      {nullptr, {}},
      {"[Log window]\nState=maximized\nLeft=-8\nTop=$10\nWidth=640\nHeight=400\n",
       {WindowShow::kMaximized, 640, 400, -8, 16}},
      {"[log WINDOW]\nState=minimized\nWidth=640\nHeight=400\n",
       {WindowShow::kMinimized, 640, 400, std::nullopt, std::nullopt}},
      {"[Log window]\nState=normal\nLeft=x\nTop=\nWidth=640\n",
       {WindowShow::kNormal, 640, 0, std::nullopt, std::nullopt}},
      {"[Log window]\nState=zoomed\nWidth=abc\nHeight=-3\n",
       {WindowShow::kNormal, 0, -3, std::nullopt, std::nullopt}},
  };
  for (const Case& c : cases) {
    IniFile file = fileWith(c.file);
    EXPECT_EQ(PlacementSettings(file).placement(), c.expected)
        << (c.file ? c.file : "no file");
  }
  // A size needs both sides: 640 by 0 doesn't count as one.
  EXPECT_TRUE((StoredPlacement{WindowShow::kNormal, 1, 1, {}, {}}).hasSize());
  EXPECT_FALSE((StoredPlacement{WindowShow::kNormal, 640, 0, {}, {}}).hasSize());
}

TEST_F(ViewerSettingsTest, PlacementWritesTheStateAndTheBoundsWhenThereAreAny) {
  struct Case {
    WindowShow show;
    std::optional<WindowBounds> bounds;
    const char* expected;
  };
  const Case cases[] = {
      {WindowShow::kNormal, WindowBounds{10, -20, 640, 400},
       "[Log window]\nState=normal\nLeft=10\nTop=-20\nWidth=640\nHeight=400\n"},
      {WindowShow::kMaximized, std::nullopt, "[Log window]\nState=maximized\n"},
      {WindowShow::kMinimized, std::nullopt, "[Log window]\nState=minimized\n"},
  };
  for (const Case& c : cases) {
    // Starts each row from an empty file, so that the expected text is the whole file, without
    // keys from the row before.
    dir_.write("kesh.ini", "");
    IniFile file(path_);
    PlacementSettings(file).setPlacement(c.show, c.bounds);
    EXPECT_EQ(written(), c.expected);
  }
}

// A value outside the offered ones falls back to the default and is not moved to the nearest: 3200
// gives 100, not 1600, and a wait of 3 gives 0. The font size, by contrast, is clamped.
TEST_F(ViewerSettingsTest, PlaybackReadsOnlyTheValuesOffered) {
  struct Case {
    const char* file;
    std::int32_t speed;
    std::int64_t longestWaitMs;
  };
  // The file holds the wait in seconds and the getter gives milliseconds: 30 becomes 30000 and 0x5
  // becomes 5000.
  const Case cases[] = {
      {nullptr, 100, 0},
      {"[LogView]\nPlaybackSpeed=25\nPlaybackLongestWait=30\n", 25, 30000},
      {"[LogView]\nPlaybackSpeed=1600\nPlaybackLongestWait=0x5\n", 1600, 5000},
      {"[LogView]\nPlaybackSpeed=300\nPlaybackLongestWait=3\n", 100, 0},
      {"[LogView]\nPlaybackSpeed=fast\nPlaybackLongestWait=-1\n", 100, 0},
      {"[LogView]\nPlaybackSpeed=3200\nPlaybackLongestWait=2147483647\n", 100, 0},
  };
  for (const Case& c : cases) {
    IniFile file = fileWith(c.file);
    const PlaybackSettings playback(file);
    EXPECT_EQ(playback.speedPercent(), c.speed) << (c.file ? c.file : "no file");
    EXPECT_EQ(playback.longestWaitMs(), c.longestWaitMs) << (c.file ? c.file : "no file");
  }
}

TEST_F(ViewerSettingsTest, PlaybackWritesThePercentAndTheWaitInSeconds) {
  // The file starts with CR LF line breaks and another key: the added lines must take the same
  // breaks and leave Color0 alone.
  IniFile file = fileWith("[LogView]\r\nColor0=0\r\n");
  PlaybackSettings playback(file);
  playback.setSpeedPercent(400);
  playback.setLongestWaitMs(10000);
  EXPECT_EQ(written(),
            "[LogView]\r\nColor0=0\r\nPlaybackSpeed=400\r\nPlaybackLongestWait=10\r\n");
  EXPECT_EQ(playback.speedPercent(), 400);
  EXPECT_EQ(playback.longestWaitMs(), 10000);
}

// Three results are possible, because a stored 0 is the user's choice while a missing or
// unreadable value leaves the decision to the log.
TEST_F(ViewerSettingsTest, TimelineIsShownHiddenOrLeftToTheLog) {
  struct Case {
    const char* file;
    std::optional<bool> expected;
  };
  const Case cases[] = {
      {nullptr, std::nullopt},
      {"[LogView]\nTimeline=1\n", true},
      {"[LogView]\nTimeline=0\n", false},
      {"[LogView]\nTimeline=yes\n", std::nullopt},
  };
  for (const Case& c : cases) {
    IniFile file = fileWith(c.file);
    EXPECT_EQ(TimelineSettings(file).shown(), c.expected)
        << (c.file ? c.file : "no file");
  }
  IniFile file = fileWith("");
  TimelineSettings(file).setShown(false);
  // A second IniFile on the same path shows that the value was stored in the file and not just in
  // the first object.
  EXPECT_EQ(IniFile(path_).readString("LogView", "Timeline", ""), "0");
  // An unset optional does not compare equal to false, so this also proves that the choice counts
  // as made.
  EXPECT_EQ(TimelineSettings(file).shown(), false);
}

// The result follows the slot numbers, not the order in the file, and closes the gaps: Text1 comes
// before Text7 though it stands after it, and Text8 lies beyond the last slot.
TEST_F(ViewerSettingsTest, SearchHistoryReadsSevenTextsAndSkipsEmptyOnes) {
  struct Case {
    const char* file;
    std::vector<std::string> expected;
  };
  // One pair of single or double quotes is taken off and the blanks inside stay. A quoted empty
  // text is skipped like a bare one.
  const Case cases[] = {
      {nullptr, {}},
      {"[Search history]\nText1=\"  two blanks  \"\nText2=\nText3=plain\n",
       {"  two blanks  ", "plain"}},
      {"[Search history]\nText7=last\nText8=beyond\nText1='single'\n",
       {"single", "last"}},
      {"[Search history]\nText1=\"\"\nText2=\"=\"\n", {"="}},
  };
  for (const Case& c : cases) {
    IniFile file = fileWith(c.file);
    EXPECT_EQ(SearchHistorySettings(file).texts(), c.expected)
        << (c.file ? c.file : "no file");
  }
}

// The quotes keep outer blanks, as in " kill ", through the next read. Unused slots are written
// empty, so a shorter list leaves no texts of a longer one behind.
TEST_F(ViewerSettingsTest, SearchHistoryWritesEverySlotInQuotes) {
  struct Case {
    std::vector<std::string> texts;
    const char* expected;
  };
  const Case cases[] = {
      {{" kill ", "flee"},
       "[Search history]\nText1=\" kill \"\nText2=\"flee\"\nText3=\nText4=\nText5=\n"
       "Text6=\nText7=\n"},
      {{"1", "2", "3", "4", "5", "6", "7", "8"},
       "[Search history]\nText1=\"1\"\nText2=\"2\"\nText3=\"3\"\nText4=\"4\"\n"
       "Text5=\"5\"\nText6=\"6\"\nText7=\"7\"\n"},
  };
  for (const Case& c : cases) {
    dir_.write("kesh.ini", "");
    IniFile file(path_);
    SearchHistorySettings history(file);
    history.setTexts(c.texts);
    EXPECT_EQ(written(), c.expected);
    std::vector<std::string> kept = c.texts;
    // The smaller of the two sizes is used because a plain resize to seven would pad two texts
    // with five empty ones; eight texts lose the last.
    kept.resize(std::min<std::size_t>(kept.size(), SearchHistorySettings::kCount));
    EXPECT_EQ(history.texts(), kept);
  }
}

// A path that comes again is dropped and the first one keeps its place, so File4 adds nothing
// after File1. Empty slots are skipped, and File9 is past the last slot.
TEST_F(ViewerSettingsTest, RecentFilesReadEightDistinctPaths) {
  struct Case {
    const char* file;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {nullptr, {}},
      {"[Recent "
       "files]\nFile1=/logs/a.log\nFile2=\nFile3=/logs/b.log\nFile4=/logs/a.log\n",
       {"/logs/a.log", "/logs/b.log"}},
      {"[Recent files]\nFile8=/logs/h.log\nFile9=/logs/i.log\n", {"/logs/h.log"}},
  };
  for (const Case& c : cases) {
    IniFile file = fileWith(c.file);
    EXPECT_EQ(RecentFilesSettings(file).files(), c.expected)
        << (c.file ? c.file : "no file");
  }
}

// Paths go in without quotes, blanks inside them included. The list is cut from the end, so of
// nine paths the ninth is lost.
TEST_F(ViewerSettingsTest, RecentFilesWriteEverySlotUpToEight) {
  struct Case {
    std::vector<std::string> files;
    const char* expected;
  };
  const Case cases[] = {
      {{"/logs/a b.log"},
       "[Recent files]\nFile1=/logs/a b.log\nFile2=\nFile3=\nFile4=\nFile5=\nFile6=\n"
       "File7=\nFile8=\n"},
      {{"/1", "/2", "/3", "/4", "/5", "/6", "/7", "/8", "/9"},
       "[Recent files]\nFile1=/1\nFile2=/2\nFile3=/3\nFile4=/4\nFile5=/5\nFile6=/6\n"
       "File7=/7\nFile8=/8\n"},
  };
  for (const Case& c : cases) {
    // An empty file for each row keeps the comparison with the whole text exact.
    dir_.write("kesh.ini", "");
    IniFile file(path_);
    RecentFilesSettings(file).setFiles(c.files);
    EXPECT_EQ(written(), c.expected);
  }
}

TEST_F(ViewerSettingsTest, AWriteThatFailsThrowsAndLeavesTheFileAsItWas) {
  // The settings path is a folder: nothing can replace it.
  const std::string folder = (dir_.path() / "folder.ini").string();
  // A folder at the path makes the write fail whatever rights the test runs with, which a
  // read-only file would not do for root.
  std::filesystem::create_directory(folder);
  IniFile file(folder);
  // The setters write at once, so the error comes out of the call itself; opening the IniFile on
  // the folder above does not throw.
  EXPECT_THROW(ConsoleSettings(file).setColor(0, 1), SettingsError);
  EXPECT_THROW(PlacementSettings(file).setPlacement(WindowShow::kNormal, std::nullopt),
               SettingsError);
  EXPECT_TRUE(std::filesystem::is_directory(folder));
}

}  // namespace
}  // namespace kesh
