// Times from the time stamps in a log's lines, for a log that has no RMA
// marks but whose lines (or prompts) carry the time of day they came in.
//
// A stamp is read in a line's clean text (marks and colour codes removed,
// as the search sees it), so a code inside a stamp's digits does not hide
// it. Two places are known:
//  - at the start of a line: "05:12:05p | ", "11:08:34.718p | ",
//    "[10:49:13] ", "[2026-06-05 10:49:13]", "26-07-23 22:40:15 :: ";
//  - anywhere in it, in parentheses, as prompts carry them:
//    "(15:10:13:50)", "(14:25:33:688462)", "(10:49:13)".
// Which one a log uses is told from a sample of its first lines; every line
// is then read in that form only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "document/log_lines.h"
#include "document/terminal_codes.h"

namespace kesh {

// How a log's stamps are written.
struct StampForm {
  enum class Place : std::uint8_t { kNone, kLineStart, kInLine };
  // The order of a date's fields; two-digit years are of this century.
  enum class Date : std::uint8_t { kNone, kYmd, kDmy, kMdy };

  Place place = Place::kNone;
  Date date = Date::kNone;
  bool bracketed = false;   // at the start of a line, within [ ]
  bool twelveHour = false;  // with a, p, am or pm after the time
  // The widest fraction of a second seen in the sample. A fraction counts
  // in units of its width: writers that print the milliseconds without
  // leading zeros give ".15" for 15 ms among ".187" and ".202", and one
  // that prints hundredths gives two digits throughout.
  int fractionDigits = 0;

  explicit operator bool() const { return place != Place::kNone; }
  friend bool operator==(const StampForm&, const StampForm&) = default;
};

// What one stamp says.
struct StampReading {
  std::int64_t msOfDay = 0;  // 0 to a day's ms, am/pm counted
  std::optional<std::int64_t> day;  // days since 1970-01-01, when dated
};

// The stamp a line's clean text carries in form, if any.
std::optional<StampReading> readStamp(std::string_view clean, const StampForm& form);

// How many lines detectStampForm looks at.
inline constexpr std::size_t kStampSampleLines = 1000;

// Tells the form from the clean texts of sample lines, given one at a time.
// A stamp at the start counts when it begins more than half of the lines
// with any text; a stamp in parentheses when one line in ten carries it
// (prompts among the lines they prompt for). The first is preferred.
class StampDetector {
 public:
  void add(std::string_view clean);
  StampForm form() const;
  std::size_t lines() const { return lines_; }

 private:
  // Stamps at the start by their shape: bracketed (1), twelve-hour (2),
  // dated (4).
  static constexpr int kShapes = 8;
  std::size_t shapes_[kShapes] = {};
  std::size_t lines_ = 0;      // with any text
  std::size_t inLine_ = 0;     // carrying a stamp in parentheses
  int leadFraction_[kShapes] = {};
  int inLineFraction_ = 0;
  bool fourDigitYear_ = false;
  bool firstOver12_ = false;   // a date whose first field is no month
  bool secondOver12_ = false;  // one whose second field is no month
};

// The form of the first lines (up to kStampSampleLines) of lines, read in
// dialect; none when no form is carried by enough of them.
StampForm detectStampForm(const LogLineList& lines, Dialect dialect,
                          std::size_t sampleLines = kStampSampleLines);

// Turns each line, in order, into its time: ms from the first stamp of the
// log. A line without a stamp takes the time of the line before (0 before
// the first stamp). An undated stamp is read as the nearer of its day and
// the next: one that steps back by more than 12 hours from the latest is a
// day later (midnight passed). One behind the latest keeps the time where
// it was (a line written late), so that the times never go back and the
// last is the latest stamp's. A dated stamp counts its date.
//
// Fed a line at a time, it suits a log read a piece at a time.
class StampClock {
 public:
  StampClock() = default;
  StampClock(StampForm form, Dialect dialect) : form_(form), dialect_(dialect) {}

  // The time of the next line, as stored (marks and codes still in).
  std::int64_t add(std::string_view line);
  // The same for a line's clean text.
  std::int64_t addClean(std::string_view clean);
  // The same for a line whose stamp is already read.
  std::int64_t add(const StampReading& reading);

  const StampForm& form() const { return form_; }
  // Whether a stamp has been read yet.
  bool started() const { return started_; }
  // The time of day of the first stamp, in ms after midnight.
  std::int64_t startOfDayMs() const { return startOfDayMs_; }
  // The time of the last line added: that of the last stamp.
  std::int64_t timeMs() const { return timeMs_; }

 private:
  std::string_view cleanOf(std::string_view line);

  StampForm form_;
  Dialect dialect_ = Dialect::kKesh;
  bool started_ = false;
  std::int64_t startOfDayMs_ = 0;
  std::int64_t timeMs_ = 0;
  // The latest stamp: dated, from its date; else from the first stamp's
  // day, with every midnight passed since.
  std::int64_t lastMs_ = 0;
  std::string withoutMarks_;
  std::string clean_;
};

// What the stamps of a whole log give.
struct StampTimes {
  bool found = false;         // a line carries a stamp
  std::int64_t startOfDayMs = 0;
  std::int64_t totalMs = 0;   // from the first stamp to the last
};

// Writes the time each line's stamp gives into the time part of its word,
// lines [first, count) read on from clock (a clock of the form for the
// whole log); the words' state and style bits stay. Returns what the clock
// holds then. beforeLast, when given, gets the clock as it stood before the
// last line (for a last line that following may complete).
StampTimes writeStampTimes(LogLineList& lines, std::size_t first, StampClock& clock,
                           StampClock* beforeLast = nullptr);

// The same for the whole log in form.
StampTimes writeStampTimes(LogLineList& lines, const StampForm& form, Dialect dialect);

}  // namespace kesh
