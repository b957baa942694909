/*
 * Walks a log line to build its shown text, count its cursor-forward blanks, map a stripped column
 * to a shown one, or find the widest line of a log. In the Kesh reading walkShown splits the line
 * into runs of text and gaps, and its callers differ only in the two callbacks they pass. The
 * overloads taking a Dialect send that reading to the plain functions and the terminal reading to
 * the term functions or readTermLine. Marks must be gone before either walk: functions given a
 * stored line strip them first, those given withoutMarks rely on the caller.
 */
#include "document/shown_text.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "document/escape_codes.h"
#include "document/parallel.h"

namespace kesh {

namespace {}  // namespace

std::int64_t cursorForwardBlanks(std::string_view s, std::size_t q, std::size_t cut) {
  const std::size_t params = paramBytes(s, q + 2, q + kAnsiWindow);
  // The sequence must be ESC, '[', the parameters and 'C' with nothing else: for ESC[12C params is
  // 2 and cut is 5. An empty count ends here as 0.
  if (cut != params + 3 || s[q + cut - 1] != 'C' || params == 0) return 0;
  std::int64_t count = 0;
  for (const char b : s.substr(q + 2, params)) {
    if (b < '0' || b > '9') return 0;  // ';' or '?': the count does not read
    count = count * 10 + (b - '0');
  }
  // ESC[5000C gives 1024 blanks, ESC[0C none.
  return std::min(count, kMaxCursorForward);
}

namespace {

// stripAnsi's walk (see walkAnsi): calls kept(text) for each run of kept
// text and gap(blanks) for each cursor-forward, in the order of the line.
template <typename Kept, typename Gap>
void walkShown(std::string_view s, Kept kept, Gap gap) {
  std::size_t i = 0;
  while (i < s.size()) {
    const void* hit = std::memchr(s.data() + i, kEsc, s.size() - i);
    std::size_t q =
        hit == nullptr
            ? s.size()
            : static_cast<std::size_t>(static_cast<const char*>(hit) - s.data());
    // The run handed on includes the ESC itself, so in "a", ESC, "Xb" the first run is "a" with
    // the ESC and the walk resumes at "X".
    if (q + 1 < s.size() && s[q + 1] != '[') {
      // An ESC that starts no sequence is text.
      kept(s.substr(i, q + 1 - i));
      i = q + 1;
      continue;
    }
    if (q + 1 >= s.size()) q = s.size();  // a lone ESC at the end is text too
    // The run is empty when a sequence opens the line or follows another directly, so kept must
    // accept empty text.
    kept(s.substr(i, q - i));
    if (q == s.size()) return;
    const std::size_t cut = ansiCutAt(s, q);
    if (const std::int64_t blanks = cursorForwardBlanks(s, q, cut); blanks > 0)
      gap(blanks);
    // Every sequence is skipped whole, whether or not it drew blanks; cut counts from the ESC at
    // q.
    i = q + cut;
  }
}

}  // namespace

void appendShownText(std::string_view withoutMarks, std::string& out) {
  walkShown(
      withoutMarks, [&out](std::string_view text) { out.append(text); },
      [&out](std::int64_t blanks) { out.append(static_cast<std::size_t>(blanks), ' '); });
}

std::int64_t shownBlanks(std::string_view withoutMarks) {
  std::int64_t blanks = 0;
  walkShown(
      withoutMarks, [](std::string_view) {}, [&blanks](std::int64_t n) { blanks += n; });
  return blanks;
}

std::string shownText(std::string_view line) {
  std::string withoutMarks;
  withoutMarks.reserve(line.size());
  stripRmaTo(line, withoutMarks);
  std::string out;
  // Only a first guess at the size: blanks can make the shown text longer than the line, and out
  // then grows.
  out.reserve(withoutMarks.size());
  appendShownText(withoutMarks, out);
  return out;
}

// Adds up gaps until the kept text reaches the wanted column. For "ab", ESC[3C, "cd", column 2 is
// reached before the gap and stays 2, while column 3 is reached after it and becomes 6.
std::int64_t shownColumn(std::string_view line, std::int64_t strippedColumn,
                         CodePage page) {
  const std::string withoutMarks = stripRma(line);
  std::int64_t kept = 0;    // stripped bytes before the walk's place
  std::int64_t blanks = 0;  // blanks drawn before it
  bool done = false;
  walkShown(
      withoutMarks,
      [&](std::string_view text) {
        if (done) return;
        kept += static_cast<std::int64_t>(countColumns(text, page));
        // Reaching the column exactly also ends the count, since a gap right after that character
        // does not move it.
        if (kept >= strippedColumn) done = true;
      },
      [&](std::int64_t gap) {
        if (!done) blanks += gap;
      });
  return strippedColumn + blanks;
}

namespace {

// The widest line, clean and raw, in the cells of a page and the reading
// given.
std::pair<std::int32_t, std::int32_t> widestLines(const LogLineList& lines, CodePage page,
                                                  Dialect dialect) {
  const std::size_t count = lines.count();
  // No more pieces than lines, and one piece for an empty log, whose widths then come out as 0 and
  // 0.
  const std::size_t pieces =
      count == 0 ? 1 : std::min(count, piecesFor(lines.bytes().size()));
  std::vector<std::pair<std::size_t, std::size_t>> widest(pieces);
  runPieces(pieces, [&](std::size_t piece) {
    std::string withoutMarks;
    std::string shown;
    std::size_t clean = 0;
    std::size_t raw = 0;
    // The bounds meet without overlap: 10 lines in 3 pieces give 0 to 3, 3 to 6 and 6 to 10.
    for (std::size_t i = count * piece / pieces; i < count * (piece + 1) / pieces; ++i) {
      const std::string_view line = lines.line(i);
      const std::size_t chars = countColumns(line, page);
      raw = std::max(raw, chars);
      // Without ESC the line shows as it is stored; the shown text of a
      // line has no more characters than its bytes and blanks, so most
      // lines need not be stripped to see they are not the widest.
      if (line.find(kEsc) == std::string_view::npos) {
        clean = std::max(clean, chars);
        continue;
      }
      withoutMarks.clear();
      stripRmaTo(line, withoutMarks);
      // Bytes plus blanks bound the shown width from above. With clean at 30, a line of 20 bytes
      // and 5 blanks cannot win and is skipped; its raw width is already counted.
      if (static_cast<std::int64_t>(line.size()) + shownBlanks(withoutMarks, dialect) <=
          static_cast<std::int64_t>(clean))
        continue;
      shown.clear();
      appendShownText(withoutMarks, shown, dialect);
      clean = std::max(clean, countColumns(shown, page));
    }
    // Each piece writes only its own slot, so the results need no lock and are merged after
    // runPieces.
    widest[piece] = {clean, raw};
  });
  std::size_t clean = 0;
  std::size_t raw = 0;
  for (const auto& [c, r] : widest) {
    clean = std::max(clean, c);
    raw = std::max(raw, r);
  }
  // The limit is applied before the cast, so a huge width becomes INT32_MAX instead of wrapping
  // negative.
  constexpr std::size_t kMax = std::numeric_limits<std::int32_t>::max();
  return {static_cast<std::int32_t>(std::min(clean, kMax)),
          static_cast<std::int32_t>(std::min(raw, kMax))};
}

}  // namespace

std::pair<std::int32_t, std::int32_t> maxCharWidths(const LogLineList& lines,
                                                    CodePage page) {
  return widestLines(lines, page, Dialect::kKesh);
}

}  // namespace kesh

namespace kesh {

std::string cleanText(std::string_view line, Dialect dialect) {
  if (dialect == Dialect::kKesh) return stripCodes(line);
  std::string withoutMarks;
  withoutMarks.reserve(line.size());
  stripRmaTo(line, withoutMarks);
  std::string out;
  out.reserve(withoutMarks.size());
  termStripTo(withoutMarks, out);
  return out;
}

std::size_t stripAnsiTo(std::string_view withoutMarks, std::string& out, Dialect dialect) {
  // The call with two arguments picks the overload without a dialect, so this does not call
  // itself.
  return dialect == Dialect::kKesh ? stripAnsiTo(withoutMarks, out)
                                   : termStripTo(withoutMarks, out);
}

void appendShownText(std::string_view withoutMarks, std::string& out, Dialect dialect) {
  if (dialect == Dialect::kKesh)
    appendShownText(withoutMarks, out);
  else
    termShownTo(withoutMarks, out);
}

std::string shownText(std::string_view line, Dialect dialect) {
  if (dialect == Dialect::kKesh) return shownText(line);
  std::string withoutMarks;
  withoutMarks.reserve(line.size());
  stripRmaTo(line, withoutMarks);
  std::string out;
  out.reserve(withoutMarks.size());
  termShownTo(withoutMarks, out);
  return out;
}

std::int64_t shownBlanks(std::string_view withoutMarks, Dialect dialect) {
  return dialect == Dialect::kKesh ? shownBlanks(withoutMarks)
                                   : termShownBlanks(withoutMarks);
}

std::int64_t shownColumn(std::string_view line, std::int64_t strippedColumn, CodePage page,
                         Dialect dialect) {
  if (dialect == Dialect::kKesh) return shownColumn(line, strippedColumn, page);
  const std::string withoutMarks = stripRma(line);
  // Receives the terminal reader's calls and keeps the same count as the Kesh shownColumn: text
  // advances kept, and a gap adds blanks only until target is reached.
  struct Sink {
    std::int64_t target;
    CodePage page;
    std::int64_t kept = 0;
    std::int64_t blanks = 0;
    bool done = false;
    void text(std::string_view t) {
      if (done) return;
      kept += static_cast<std::int64_t>(countColumns(t, page));
      if (kept >= target) done = true;
    }
    // Colour codes take no column, so they leave both counts alone.
    void sgr(std::string_view) {}
    void forward(std::int64_t n) {
      if (!done) blanks += n;
    }
  } sink{strippedColumn, page};
  readTermLine(withoutMarks, sink);
  return strippedColumn + sink.blanks;
}

std::pair<std::int32_t, std::int32_t> maxCharWidths(const LogLineList& lines, CodePage page,
                                                    Dialect dialect) {
  return widestLines(lines, page, dialect);
}

}  // namespace kesh
