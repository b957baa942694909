/*
 * Translates between the viewer's typed settings and the text kept in the settings file. The
 * classes hold no values themselves: getters ask the IniFile afresh on each call and setters hand
 * it one key at a time, so the IniFile must outlive them. Limits are applied on reading, where a
 * number outside its range or list, or an unknown word, is replaced; setters do not check what
 * they are given.
 */
#include "settings/viewer_settings.h"

#include <algorithm>
#include <iterator>

#include "document/escape_codes.h"

namespace kesh {

namespace {

// The MUD client keeps its own log view's keys in the same section.
constexpr const char* kLogViewSection = "LogView";
constexpr const char* kPlacementSection = "Log window";
constexpr const char* kHistorySection = "Search history";
constexpr const char* kRecentSection = "Recent files";
constexpr const char* kFolderSearchSection = "Find in folder";

constexpr std::int32_t kLargestFontPoints = 1000;

std::string colorKey(std::size_t entry) { return "Color" + std::to_string(entry); }
// Slots count from 0 in the code and from 1 in the file: n = 0 gives Text1.
std::string historyKey(std::size_t n) { return "Text" + std::to_string(n + 1); }
std::string recentKey(std::size_t n) { return "File" + std::to_string(n + 1); }

template <typename T, std::size_t N>
bool offered(const T (&values)[N], T value) {
  return std::find(std::begin(values), std::end(values), value) != std::end(values);
}

}  // namespace

Palette ConsoleSettings::palette() const {
  // Starts from the built-in palette and uses each entry as the default for its own key, so a
  // missing Color3 leaves entry 3 alone while the others are still read.
  Palette palette;
  for (std::size_t n = 0; n < palette.entries.size(); ++n)
    palette.entries[n] = static_cast<ColorValue>(file_.readInteger(
        kLogViewSection, colorKey(n), static_cast<std::int32_t>(palette.entries[n])));
  return palette;
}

FontSetting ConsoleSettings::font() const {
  const FontSetting builtIn;
  // A size that is missing or does not read becomes the built-in 10; one that reads is then
  // clamped, so 0 gives 1 and 5000 gives 1000.
  return {file_.readString(kLogViewSection, "FontName", builtIn.typeface),
          std::clamp(file_.readInteger(kLogViewSection, "FontSize", builtIn.points), 1,
                     kLargestFontPoints)};
}

void ConsoleSettings::setColor(std::size_t entry, ColorValue value) {
  file_.writeInteger(kLogViewSection, colorKey(entry), static_cast<std::int32_t>(value));
}

void ConsoleSettings::setFont(const FontSetting& font) {
  file_.writeString(kLogViewSection, "FontName", font.typeface);
  file_.writeInteger(kLogViewSection, "FontSize", font.points);
}

StoredPlacement PlacementSettings::placement() const {
  StoredPlacement placement;
  const std::string state = file_.readString(kPlacementSection, "State", "");
  placement.show = state == "maximized"   ? WindowShow::kMaximized
                   : state == "minimized" ? WindowShow::kMinimized
                                          : WindowShow::kNormal;
  placement.width = file_.readInteger(kPlacementSection, "Width", 0);
  placement.height = file_.readInteger(kPlacementSection, "Height", 0);
  // Read as text, not with readInteger, because any default number could also be a real
  // coordinate. For the sizes above, 0 can stand for a missing value, since hasSize() wants both
  // above 0.
  placement.left = parseInteger(file_.readString(kPlacementSection, "Left", ""));
  placement.top = parseInteger(file_.readString(kPlacementSection, "Top", ""));
  return placement;
}

void PlacementSettings::setPlacement(WindowShow show,
                                     const std::optional<WindowBounds>& bounds) {
  file_.writeString(kPlacementSection, "State",
                    show == WindowShow::kMinimized   ? "minimized"
                    : show == WindowShow::kMaximized ? "maximized"
                                                     : "normal");
  // Without bounds the four keys below keep their earlier values, so the last stored place
  // survives.
  if (!bounds) return;
  file_.writeInteger(kPlacementSection, "Left", bounds->left);
  file_.writeInteger(kPlacementSection, "Top", bounds->top);
  file_.writeInteger(kPlacementSection, "Width", bounds->width);
  file_.writeInteger(kPlacementSection, "Height", bounds->height);
}

std::int32_t PlaybackSettings::speedPercent() const {
  const std::int32_t speed =
      file_.readInteger(kLogViewSection, "PlaybackSpeed", kDefaultPlaybackSpeed);
  return offered(kPlaybackSpeeds, speed) ? speed : kDefaultPlaybackSpeed;
}

std::int64_t PlaybackSettings::longestWaitMs() const {
  // Widened to 64 bits before multiplying: 3000000 in the file makes 3000000000 ms, too large for
  // 32 bits. 30 becomes 30000 and is accepted; 3 becomes 3000, which is not offered, and gives the
  // default.
  const std::int64_t ms =
      std::int64_t{file_.readInteger(kLogViewSection, "PlaybackLongestWait",
                                     kDefaultLongestWaitMs / 1000)} *
      1000;
  return offered(kLongestWaitsMs, ms) ? ms : kDefaultLongestWaitMs;
}

void PlaybackSettings::setSpeedPercent(std::int32_t percent) {
  file_.writeInteger(kLogViewSection, "PlaybackSpeed", percent);
}

void PlaybackSettings::setLongestWaitMs(std::int64_t ms) {
  file_.writeInteger(kLogViewSection, "PlaybackLongestWait",
                     static_cast<std::int32_t>(ms / 1000));
}

TimesFrom TimingSettings::timesFrom() const {
  const std::string from = file_.readString(kLogViewSection, "TimesFrom", "marks");
  if (from == "stamps") return TimesFrom::kStamps;
  if (from == "none") return TimesFrom::kNone;
  return TimesFrom::kMarks;
}

void TimingSettings::setTimesFrom(TimesFrom from) {
  const char* name = from == TimesFrom::kStamps ? "stamps"
                     : from == TimesFrom::kNone ? "none"
                                                : "marks";
  file_.writeString(kLogViewSection, "TimesFrom", name);
}

std::optional<bool> TimelineSettings::shown() const {
  // Compared as text, so "01" or "true" counts as no choice, like a missing key.
  const std::string value = file_.readString(kLogViewSection, "Timeline", "");
  if (value == "1") return true;
  if (value == "0") return false;
  return std::nullopt;
}

void TimelineSettings::setShown(bool shown) {
  file_.writeString(kLogViewSection, "Timeline", shown ? "1" : "0");
}

std::vector<std::string> SearchHistorySettings::texts() const {
  std::vector<std::string> texts;
  for (std::size_t n = 0; n < kCount; ++n) {
    std::string text = file_.readString(kHistorySection, historyKey(n), "");
    // Empty slots leave no gap: with Text1 = a, Text2 empty and Text3 = b the result is a, b.
    if (!text.empty()) texts.push_back(std::move(text));
  }
  return texts;
}

// Goes through all seven keys on each call: with two texts, Text3 to Text7 are emptied, so entries
// of a longer earlier list do not come back.
void SearchHistorySettings::setTexts(const std::vector<std::string>& texts) {
  // Quoted, so that blanks at either end stay part of the text.
  for (std::size_t n = 0; n < kCount; ++n)
    file_.writeString(kHistorySection, historyKey(n),
                      n < texts.size() ? '"' + texts[n] + '"' : std::string());
}

std::vector<std::string> RecentFilesSettings::files() const {
  std::vector<std::string> files;
  for (std::size_t n = 0; n < kCount; ++n) {
    std::string path = file_.readString(kRecentSection, recentKey(n), "");
    // The search must come before the move, which gives up the path's contents. Paths compare byte
    // by byte, so two spellings of one file both stay.
    if (!path.empty() && std::find(files.begin(), files.end(), path) == files.end())
      files.push_back(std::move(path));
  }
  return files;
}

void RecentFilesSettings::setFiles(const std::vector<std::string>& files) {
  for (std::size_t n = 0; n < kCount; ++n)
    file_.writeString(kRecentSection, recentKey(n), n < files.size() ? files[n] : "");
}

std::string FolderSearchSettings::folder() const {
  return file_.readString(kFolderSearchSection, "Folder", "");
}

void FolderSearchSettings::setFolder(const std::string& folder) {
  file_.writeString(kFolderSearchSection, "Folder", folder);
}

}  // namespace kesh
