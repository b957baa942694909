// The viewer's settings in kesh.ini, one small class per concern: the
// console's colours and font, the window's place, the replay's pace, the
// Find dialog's history and the recent logs. Each reads and writes its keys
// through an IniFile, so the section and key names, the value formats, the
// defaults and what a value outside the allowed ones reads as are said here
// once. A setter writes at once and throws SettingsError when the file
// cannot be written; what it wrote before the failing key stays written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "document/palette.h"
#include "settings/ini_file.h"

namespace kesh {

// A console font as kept: the typeface's name (in the locale's encoding) and
// the size in whole points.
struct FontSetting {
  std::string typeface = "Fixedsys";
  std::int32_t points = 10;

  friend bool operator==(const FontSetting&, const FontSetting&) = default;
};

// Section LogView: Color0 .. Color15 (0x00BBGGRR, written in decimal, read
// also as $FF or 0xFF; one that does not read keeps the built-in colour),
// FontName and FontSize (1 to 1000 points).
class ConsoleSettings {
 public:
  explicit ConsoleSettings(IniFile& file) : file_(file) {}

  Palette palette() const;
  FontSetting font() const;

  // entry is 0 to 15.
  void setColor(std::size_t entry, ColorValue value);
  // The name first, then the size.
  void setFont(const FontSetting& font);

 private:
  IniFile& file_;
};

// How the window was shown when it last closed.
enum class WindowShow { kNormal, kMaximized, kMinimized };

// The window's bounds in the normal state: the frame's top-left corner and
// the client area's size, in pixels.
struct WindowBounds {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;

  friend bool operator==(const WindowBounds&, const WindowBounds&) = default;
};

// The place as read. A size is only there when both Width and Height are
// above 0; the corner's parts are empty where they are missing or do not
// read (the window keeps its own there).
struct StoredPlacement {
  WindowShow show = WindowShow::kNormal;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::optional<std::int32_t> left;
  std::optional<std::int32_t> top;

  bool hasSize() const { return width > 0 && height > 0; }
  friend bool operator==(const StoredPlacement&, const StoredPlacement&) = default;
};

// Section "Log window": State (normal, maximized or minimized; anything
// else reads as normal), Left, Top, Width and Height.
class PlacementSettings {
 public:
  explicit PlacementSettings(IniFile& file) : file_(file) {}

  StoredPlacement placement() const;
  // State, then the bounds when there are any.
  void setPlacement(WindowShow show, const std::optional<WindowBounds>& bounds);

 private:
  IniFile& file_;
};

// The replay speeds offered, in percent of the recorded pace.
inline constexpr std::int32_t kPlaybackSpeeds[] = {25, 50, 100, 200, 400, 800, 1600};
inline constexpr std::int32_t kDefaultPlaybackSpeed = 100;
// The longest single waits offered, in ms; 0: no limit.
inline constexpr std::int64_t kLongestWaitsMs[] = {0, 1000, 2000, 5000, 10000, 30000};
// A first replay keeps the recorded pace, pauses and all.
inline constexpr std::int64_t kDefaultLongestWaitMs = 0;

// Section LogView: PlaybackSpeed (one of kPlaybackSpeeds) and
// PlaybackLongestWait (in seconds, one of kLongestWaitsMs). A value that is
// not one of those offered reads as the default.
class PlaybackSettings {
 public:
  explicit PlaybackSettings(IniFile& file) : file_(file) {}

  std::int32_t speedPercent() const;
  std::int64_t longestWaitMs() const;

  void setSpeedPercent(std::int32_t percent);
  // Kept in whole seconds.
  void setLongestWaitMs(std::int64_t ms);

 private:
  IniFile& file_;
};

// Where the lines' times come from, as View > Times from chooses it: the
// marks (or, in a log without them, the time stamps the lines carry), the
// stamps (or the marks), or nowhere.
enum class TimesFrom { kMarks, kStamps, kNone };

// Section LogView: TimesFrom, "marks", "stamps" or "none"; anything else
// reads as marks.
class TimingSettings {
 public:
  explicit TimingSettings(IniFile& file) : file_(file) {}

  TimesFrom timesFrom() const;
  void setTimesFrom(TimesFrom from);

 private:
  IniFile& file_;
};

// Section LogView: Timeline, the strip along the pane: 1 shown, 0 hidden;
// anything else (or none) leaves it to the log: shown for one with times.
class TimelineSettings {
 public:
  explicit TimelineSettings(IniFile& file) : file_(file) {}

  std::optional<bool> shown() const;
  void setShown(bool shown);

 private:
  IniFile& file_;
};

// Section "Search history": Text1 .. Text7, newest first, each in quotes so
// that blanks at either end stay part of the text.
class SearchHistorySettings {
 public:
  static constexpr std::size_t kCount = 7;

  explicit SearchHistorySettings(IniFile& file) : file_(file) {}

  // The texts that are not empty, in the order kept.
  std::vector<std::string> texts() const;
  // The first kCount texts; the keys past them are emptied.
  void setTexts(const std::vector<std::string>& texts);

 private:
  IniFile& file_;
};

// Section "Recent files": File1 .. File8, newest first.
class RecentFilesSettings {
 public:
  static constexpr std::size_t kCount = 8;

  explicit RecentFilesSettings(IniFile& file) : file_(file) {}

  // The paths that are not empty, each once, in the order kept.
  std::vector<std::string> files() const;
  // The first kCount paths; the keys past them are emptied.
  void setFiles(const std::vector<std::string>& files);

 private:
  IniFile& file_;
};

// Section "Find in folder": Folder, the folder last searched.
class FolderSearchSettings {
 public:
  explicit FolderSearchSettings(IniFile& file) : file_(file) {}

  std::string folder() const;
  void setFolder(const std::string& folder);

 private:
  IniFile& file_;
};

}  // namespace kesh
