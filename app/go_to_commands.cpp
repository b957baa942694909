/*
 * Turns a typed line number or time of day into the line to bring to the top of the pane. Both
 * commands take the same path: they ask through the dialogs, do nothing when no answer comes,
 * check the text, then call either scrollTo with a line counted from 1 or note with the reason.
 * The document and the view are read afresh at each call, so no result is kept between calls.
 */
#include "app/go_to_commands.h"

#include <QRegularExpression>
#include <algorithm>
#include <cstdint>
#include <optional>

#include "app/log_session.h"
#include "app/user_dialogs.h"
#include "document/clock_format.h"

namespace kesh {

namespace {

constexpr std::int64_t kDayMs = std::int64_t{24} * 3600 * 1000;

// "hh:mm" or "hh:mm:ss" as ms since midnight.
std::optional<std::int64_t> parseTimeOfDay(const QString& text) {
  static const QRegularExpression form(
      QStringLiteral("^\\s*(\\d{1,2}):(\\d{2})(?::(\\d{2}))?\\s*$"));
  const QRegularExpressionMatch match = form.match(text);
  if (!match.hasMatch()) return std::nullopt;
  const int hours = match.captured(1).toInt();
  const int minutes = match.captured(2).toInt();
  const int seconds = match.captured(3).isEmpty() ? 0 : match.captured(3).toInt();
  // The pattern only counts digits, so 24:00 and 12:75 are turned away here; 9:05 passes and gives
  // (9 * 3600 + 5 * 60) * 1000 = 32,700,000 ms.
  if (hours > 23 || minutes > 59 || seconds > 59) return std::nullopt;
  return (std::int64_t{hours} * 3600 + minutes * 60 + seconds) * 1000;
}

}  // namespace

// The dialogs, session and view are kept as references and must outlive this object.
GoToCommands::GoToCommands(QWidget* window, UserDialogs& dialogs, LogSession& session,
                           const ViewState& view, Actions actions)
    : window_(window),
      dialogs_(dialogs),
      session_(session),
      view_(view),
      actions_(std::move(actions)) {}

void GoToCommands::goToLine() {
  const std::optional<QString> answer =
      dialogs_.askText(window_, QStringLiteral("Go to line"),
                       QStringLiteral("Line (1 to %1):").arg(view_.shownLines),
                       QString::number(view_.topLine));
  if (!answer) return;
  bool number = false;
  const qlonglong line = answer->trimmed().toLongLong(&number);
  // number is also false for a value too large for 64 bits, so that gets the note instead of going
  // to the last line.
  if (!number || line < 1) {
    actions_.note(QStringLiteral("No such line: ") + answer->trimmed());
    return;
  }
  // Past the end: the last line.
  const auto target =
      static_cast<std::int32_t>(std::min<qlonglong>(line, std::max(1, view_.shownLines)));
  actions_.scrollTo(target);
}

void GoToCommands::goToTime() {
  const std::optional<QString> answer =
      dialogs_.askText(window_, QStringLiteral("Go to time"),
                       QStringLiteral("Time of day (hh:mm or hh:mm:ss):"), QString());
  if (!answer) return;
  const std::optional<std::int64_t> wanted = parseTimeOfDay(*answer);
  if (!wanted) {
    actions_.note(QStringLiteral("Not a time of day: ") + answer->trimmed());
    return;
  }
  // The lines' times only grow, so the first line at or after it is found
  // by halving.
  const LogDocument& log = session_.document();
  std::int64_t offset = *wanted - log.startTimeMs();
  // A time before the log's start falls on the next day: with a start of 23:00 (82,800,000 ms),
  // 01:30 (5,400,000 ms) gives -77,400,000 and then 9,000,000, two and a half hours into the log.
  if (offset < 0) offset += kDayMs;
  std::int64_t low = 0;
  std::int64_t high = view_.shownLines;
  // Lines below low are earlier than offset, those from high on are not. Of several lines with the
  // same time the first is found; with no lines shown the loop is skipped and the note follows.
  while (low < high) {
    const std::int64_t middle = low + (high - low) / 2;
    if (log.lineTime(middle) < offset)
      low = middle + 1;
    else
      high = middle;
  }
  if (low >= view_.shownLines) {
    actions_.note(QStringLiteral("No line at or after ") +
                  QString::fromStdString(formatClock(*wanted / 1000)));
    return;
  }
  // low counts from 0, scrollTo from 1.
  actions_.scrollTo(static_cast<std::int32_t>(low + 1));
}

}  // namespace kesh
