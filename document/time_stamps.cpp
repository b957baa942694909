#include "document/time_stamps.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "document/escape_codes.h"
#include "document/shown_text.h"

namespace kesh {

namespace {

constexpr std::int64_t kDayMs = std::int64_t{24} * 60 * 60 * 1000;
constexpr std::int64_t kHalfDayMs = kDayMs / 2;
constexpr int kMaxFraction = 9;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Reads a run of 1 to most digits at s[i]; the count read goes into width.
std::optional<std::int64_t> digits(std::string_view s, std::size_t& i, int most,
                                   int* width = nullptr) {
  std::int64_t value = 0;
  int count = 0;
  while (i < s.size() && isDigit(s[i]) && count < most) {
    value = value * 10 + (s[i] - '0');
    ++i;
    ++count;
  }
  if (count == 0 || (i < s.size() && isDigit(s[i]))) return std::nullopt;
  if (width != nullptr) *width = count;
  return value;
}

// Exactly two digits.
std::optional<std::int64_t> twoDigits(std::string_view s, std::size_t& i) {
  int width = 0;
  const auto value = digits(s, i, 2, &width);
  if (!value || width != 2) return std::nullopt;
  return value;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// A date's three fields as written, before their order is known.
struct RawDate {
  std::int64_t first = 0, second = 0, third = 0;
  int firstWidth = 0, thirdWidth = 0;
};

// "2026-06-05", "26-07-23", "05/06/2026" followed by a blank or a 'T'.
std::optional<RawDate> readRawDate(std::string_view s, std::size_t& i) {
  std::size_t at = i;
  RawDate date;
  const auto first = digits(s, at, 4, &date.firstWidth);
  if (!first || (date.firstWidth != 2 && date.firstWidth != 4) || at >= s.size()) return {};
  const char separator = s[at];
  if (separator != '-' && separator != '/' && separator != '.') return {};
  ++at;
  const auto second = twoDigits(s, at);
  if (!second || at >= s.size() || s[at] != separator) return {};
  ++at;
  const auto third = digits(s, at, 4, &date.thirdWidth);
  if (!third || (date.thirdWidth != 2 && date.thirdWidth != 4)) return {};
  // The year is the first field or the last, never both.
  if (date.firstWidth == 4 && date.thirdWidth == 4) return {};
  if (at >= s.size() || (s[at] != ' ' && s[at] != 'T')) return {};
  ++at;
  date.first = *first;
  date.second = *second;
  date.third = *third;
  i = at;
  return date;
}

std::optional<std::int64_t> dayOf(const RawDate& raw, StampForm::Date order) {
  std::int64_t y = 0, m = 0, d = 0;
  if (raw.firstWidth == 4) {
    y = raw.first;
    m = raw.second;
    d = raw.third;
  } else if (order == StampForm::Date::kMdy) {
    m = raw.first;
    d = raw.second;
    y = raw.third;
  } else {
    d = raw.first;
    m = raw.second;
    y = raw.third;
  }
  if (y < 100) y += 2000;
  if (m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
  return daysFromCivil(y, m, d);
}

// A time "h:mm:ss" with its fraction (after '.', ',' or, in parentheses,
// ':') and, at the start of a line, its am/pm.
struct RawTime {
  std::int64_t hours = 0, minutes = 0, seconds = 0;
  std::int64_t fraction = 0;
  int fractionWidth = 0;
  char half = 0;  // 'a' or 'p' when marked
};

std::optional<RawTime> readRawTime(std::string_view s, std::size_t& i, bool inParens) {
  std::size_t at = i;
  RawTime time;
  const auto hours = digits(s, at, 2);
  if (!hours || at >= s.size() || s[at] != ':') return {};
  ++at;
  const auto minutes = twoDigits(s, at);
  if (!minutes || at >= s.size() || s[at] != ':') return {};
  ++at;
  const auto seconds = twoDigits(s, at);
  if (!seconds) return {};
  if (*hours > 23 || *minutes > 59 || *seconds > 60) return {};
  time.hours = *hours;
  time.minutes = *minutes;
  time.seconds = *seconds;
  const bool fractionMark =
      at + 1 < s.size() && isDigit(s[at + 1]) &&
      (inParens ? s[at] == ':' : (s[at] == '.' || s[at] == ','));
  if (fractionMark) {
    ++at;
    const auto fraction = digits(s, at, kMaxFraction, &time.fractionWidth);
    if (!fraction) return {};
    time.fraction = *fraction;
  }
  if (!inParens) {
    // "05:12:05p", "10:49:13 PM": a half of the day, then no more letters.
    // After a blank only "am" or "pm" is one ("10:49:13 a man" is not).
    std::size_t half = at;
    const bool blank = half < s.size() && s[half] == ' ';
    if (blank) ++half;
    if (half < s.size() && (s[half] == 'a' || s[half] == 'p' || s[half] == 'A' ||
                            s[half] == 'P')) {
      std::size_t end = half + 1;
      if (end < s.size() && (s[end] == 'm' || s[end] == 'M')) ++end;
      if ((!blank || end == half + 2) && (end >= s.size() || !isLetter(s[end]))) {
        time.half = static_cast<char>(s[half] | 0x20);
        at = end;
      }
    }
    if (time.half != 0 && (time.hours < 1 || time.hours > 12)) return {};
  }
  i = at;
  return time;
}

std::int64_t fractionMs(std::int64_t fraction, int width, int formWidth) {
  int unit = std::max(width, formWidth);
  // The value counts in units of 10^-unit s.
  std::int64_t scale = 1;
  for (int k = 0; k < unit; ++k) scale *= 10;
  return fraction * 1000 / scale;
}

std::int64_t msOfDay(const RawTime& time, int formFractionDigits) {
  std::int64_t hours = time.hours;
  if (time.half == 'a' && hours == 12) hours = 0;
  if (time.half == 'p' && hours != 12) hours += 12;
  const std::int64_t ms =
      ((hours * 60 + time.minutes) * 60 + std::min<std::int64_t>(time.seconds, 59)) * 1000 +
      fractionMs(time.fraction, time.fractionWidth, formFractionDigits);
  return std::min(ms, kDayMs - 1);
}

// A stamp at the start of a line, as written.
struct LeadingStamp {
  bool bracketed = false;
  std::optional<RawDate> date;
  RawTime time;
  std::size_t end = 0;  // where the text after it starts
};

std::optional<LeadingStamp> readLeading(std::string_view s) {
  LeadingStamp stamp;
  std::size_t i = 0;
  if (i < s.size() && s[i] == '[') {
    stamp.bracketed = true;
    ++i;
  }
  if (i < s.size() && isDigit(s[i])) stamp.date = readRawDate(s, i);
  const auto time = readRawTime(s, i, false);
  if (!time) return std::nullopt;
  stamp.time = *time;
  if (stamp.bracketed) {
    if (i >= s.size() || s[i] != ']') return std::nullopt;
    ++i;
  }
  // What follows is no part of a longer word or number.
  if (i < s.size() && (isDigit(s[i]) || isLetter(s[i]))) return std::nullopt;
  stamp.end = i;
  return stamp;
}

// The last "(h:mm:ss)" or "(h:mm:ss:f)" in s.
std::optional<RawTime> readInLine(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    const std::size_t open = s.rfind('(', end - 1);
    if (open == std::string_view::npos) return std::nullopt;
    std::size_t i = open + 1;
    if (const auto time = readRawTime(s, i, true); time && i < s.size() && s[i] == ')')
      return time;
    end = open;
  }
  return std::nullopt;
}

int shapeIndex(bool bracketed, bool twelveHour, bool dated) {
  return (bracketed ? 1 : 0) | (twelveHour ? 2 : 0) | (dated ? 4 : 0);
}

}  // namespace

namespace {

// readStamp, telling where a stamp at the start ends.
std::optional<StampReading> readStampEnd(std::string_view clean, const StampForm& form,
                                         std::size_t& end) {
  switch (form.place) {
    case StampForm::Place::kNone:
      return std::nullopt;
    case StampForm::Place::kInLine: {
      const auto time = readInLine(clean);
      if (!time) return std::nullopt;
      return StampReading{msOfDay(*time, form.fractionDigits), std::nullopt};
    }
    case StampForm::Place::kLineStart:
      break;
  }
  const auto stamp = readLeading(clean);
  if (!stamp || stamp->bracketed != form.bracketed ||
      (stamp->time.half != 0) != form.twelveHour ||
      stamp->date.has_value() != (form.date != StampForm::Date::kNone))
    return std::nullopt;
  StampReading reading{msOfDay(stamp->time, form.fractionDigits), std::nullopt};
  if (stamp->date) {
    reading.day = dayOf(*stamp->date, form.date);
    if (!reading.day) return std::nullopt;
  }
  end = stamp->end;
  return reading;
}

}  // namespace

std::optional<StampReading> readStamp(std::string_view clean, const StampForm& form) {
  std::size_t end = 0;
  return readStampEnd(clean, form, end);
}

void StampDetector::add(std::string_view clean) {
  if (clean.find_first_not_of(" \t") == std::string_view::npos) return;
  ++lines_;
  if (const auto stamp = readLeading(clean)) {
    const int index =
        shapeIndex(stamp->bracketed, stamp->time.half != 0, stamp->date.has_value());
    ++shapes_[index];
    leadFraction_[index] = std::max(leadFraction_[index], stamp->time.fractionWidth);
    if (stamp->date) {
      if (stamp->date->firstWidth == 4) {
        fourDigitYear_ = true;
      } else {
        firstOver12_ = firstOver12_ || stamp->date->first > 12;
        secondOver12_ = secondOver12_ || stamp->date->second > 12;
      }
    }
  }
  if (const auto time = readInLine(clean)) {
    ++inLine_;
    inLineFraction_ = std::max(inLineFraction_, time->fractionWidth);
  }
}

StampForm StampDetector::form() const {
  StampForm form;
  if (lines_ == 0) return form;
  int best = 0;
  for (int k = 1; k < kShapes; ++k)
    if (shapes_[k] > shapes_[best]) best = k;
  if (shapes_[best] * 2 > lines_) {
    form.place = StampForm::Place::kLineStart;
    form.bracketed = (best & 1) != 0;
    form.twelveHour = (best & 2) != 0;
    if ((best & 4) != 0) {
      // A day-first date is the usual one; a second field above 12 says
      // the month comes first.
      form.date = fourDigitYear_                  ? StampForm::Date::kYmd
                  : secondOver12_ && !firstOver12_ ? StampForm::Date::kMdy
                                                   : StampForm::Date::kDmy;
    }
    form.fractionDigits = leadFraction_[best];
    return form;
  }
  if (inLine_ >= 2 && inLine_ * 10 >= lines_) {
    form.place = StampForm::Place::kInLine;
    form.fractionDigits = inLineFraction_;
  }
  return form;
}

namespace {

// The clean text of a stored line; scratch strings are reused.
std::string_view cleanLine(std::string_view line, Dialect dialect, std::string& withoutMarks,
                           std::string& clean) {
  if (std::memchr(line.data(), kEsc, line.size()) == nullptr) return line;
  withoutMarks.clear();
  stripRmaTo(line, withoutMarks);
  clean.clear();
  stripAnsiTo(withoutMarks, clean, dialect);
  return clean;
}

}  // namespace

StampForm detectStampForm(const LogLineList& lines, Dialect dialect, std::size_t sampleLines) {
  StampDetector detector;
  std::string withoutMarks;
  std::string clean;
  const std::size_t count = std::min(lines.count(), sampleLines);
  for (std::size_t i = 0; i < count; ++i)
    detector.add(cleanLine(lines.line(i), dialect, withoutMarks, clean));
  return detector.form();
}

std::string_view StampClock::cleanOf(std::string_view line) {
  return cleanLine(line, dialect_, withoutMarks_, clean_);
}

std::int64_t StampClock::add(std::string_view line) {
  if (!form_) return timeMs_;
  if (form_.place == StampForm::Place::kLineStart) {
    // Most lines need no cleaning: a stamp whole before the first code (and
    // before the text after it) is read as it stands. One the first code
    // may cut is read in the clean text.
    constexpr std::size_t kLead = 64;
    const std::string_view lead = line.substr(0, kLead);
    const void* code = std::memchr(lead.data(), kEsc, lead.size());
    const std::size_t before =
        code == nullptr ? lead.size()
                        : static_cast<std::size_t>(static_cast<const char*>(code) - lead.data());
    std::size_t end = 0;
    if (const auto reading = readStampEnd(lead.substr(0, before), form_, end);
        reading && (end < before || code == nullptr))
      return add(*reading);
    if (code == nullptr) return timeMs_;
  } else if (std::memchr(line.data(), '(', line.size()) == nullptr) {
    return timeMs_;  // no parenthesis, no stamp
  }
  return addClean(cleanOf(line));
}

std::int64_t StampClock::addClean(std::string_view clean) {
  const auto reading = readStamp(clean, form_);
  if (!reading) return timeMs_;
  return add(*reading);
}

std::int64_t StampClock::add(const StampReading& reading) {
  const std::int64_t stamp = reading.day ? *reading.day * kDayMs + reading.msOfDay
                                          : reading.msOfDay;
  if (!started_) {
    started_ = true;
    startOfDayMs_ = reading.msOfDay;
    lastMs_ = stamp;
    timeMs_ = 0;
    return timeMs_;
  }
  // Undated stamps are compared as times of day: the latest one stands
  // for its day counted on from the first.
  std::int64_t step = reading.day ? stamp - lastMs_ : stamp - lastMs_ % kDayMs;
  // Without a date the nearer reading wins: a step back of more than 12
  // hours is midnight passed, one forward by more is a line written late
  // from before it.
  if (!reading.day && step < -kHalfDayMs) step += kDayMs;
  if (!reading.day && step > kHalfDayMs) step -= kDayMs;
  // A stamp behind the latest (a line written late, a clock put back)
  // leaves the time where it was.
  if (step > 0) {
    lastMs_ += step;
    timeMs_ += step;
  }
  return timeMs_;
}

StampTimes writeStampTimes(LogLineList& lines, std::size_t first, StampClock& clock,
                           StampClock* beforeLast) {
  const std::size_t count = lines.count();
  PackedWords& words = lines.packedWords();
  auto timed = [&](std::uint64_t word, std::size_t i) {
    if (beforeLast != nullptr && i + 1 == count) *beforeLast = clock;
    const auto ms = static_cast<std::uint64_t>(clock.add(lines.line(i)));
    return (word & line_word::kStateMask) | line_word::timeField(ms);
  };
  if (first == 0) {
    // Built anew, so that each group of words is packed around its own
    // times.
    PackedWords fresh;
    fresh.reserve(count);
    for (std::size_t i = 0; i < count; ++i) fresh.push_back(timed(words[i], i));
    words = std::move(fresh);
  } else if (first < count) {
    PodArray<std::uint64_t> tail;
    tail.reserve(count - first);
    for (std::size_t i = first; i < count; ++i) tail.push_back(timed(words[i], i));
    words.truncate(first);
    for (std::size_t i = 0; i < tail.size(); ++i) words.push_back(tail[i]);
  }
  return {clock.started(), clock.startOfDayMs(), clock.timeMs()};
}

StampTimes writeStampTimes(LogLineList& lines, const StampForm& form, Dialect dialect) {
  StampClock clock(form, dialect);
  return writeStampTimes(lines, 0, clock);
}

}  // namespace kesh
