// The line index: every line's attribute word and the log's statistics.
//
// A line's word holds the colour state and the time at its start, which
// depend on every line above it. The index is still built in pieces, on all
// cores: each piece reads its own lines as if it began the log, and a short
// pass afterwards hands each piece the state and time that the pieces before
// it end with.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "document/escape_codes.h"
#include "document/log_lines.h"
#include "document/terminal_codes.h"

namespace kesh {

struct LineIndexStats {
  std::int32_t maxCleanWidth = 0;  // widest line outside raw mode (shownText)
  std::int32_t maxRawWidth = 0;    // longest line as stored
  std::int64_t totalTimeMs = 0;    // sum of the delays counted
  std::int64_t totalBytes = 0;     // every line with its CR LF
  std::int64_t rmaBytes = 0;       // bytes of RMA marks
  std::int64_t ansiBytes = 0;      // bytes stripAnsi removes from the lines as stored

  friend bool operator==(const LineIndexStats&, const LineIndexStats&) = default;
};

// What the index needs of one line on its own.
struct LineFacts {
  std::uint32_t delayMs = 0;    // rmaDelay of the line's first mark, or 0
  bool setsState = false;       // the line holds ESC '['
  ColorState state;             // as its last ESC '[' gives it
  std::size_t cleanLength = 0;  // columns it takes outside raw mode
  std::size_t rmaBytes = 0;
  std::size_t ansiBytes = 0;
};

// The ESC bytes of one line, as offsets from its start. A line with more than
// kMax of them is read by the general path.
struct EscapeList {
  static constexpr std::size_t kMax = 64;
  // Room for a few more: a list may be filled four at a time.
  std::uint32_t at[kMax + 4];
  std::size_t count = 0;
  bool overflow = false;
};

// The set bits of a mask. The build may not assume the processor's own
// instruction, and the library's call for it costs more than this.
inline std::size_t bitsIn(std::uint64_t mask) {
  mask -= (mask >> 1) & 0x5555555555555555ull;
  mask = (mask & 0x3333333333333333ull) + ((mask >> 2) & 0x3333333333333333ull);
  mask = (mask + (mask >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<std::size_t>((mask * 0x0101010101010101ull) >> 56);
}

// Adds the ESC bytes a mask of 64 bytes holds, whose first is at offset
// from the line's start; overflow once there are more than kMax.
inline void addEscapes(EscapeList& escapes, std::uint32_t offset, std::uint64_t mask) {
  if (mask == 0) return;
  const std::size_t count = bitsIn(mask);
  if (escapes.count + count > EscapeList::kMax) {
    escapes.overflow = true;
    return;
  }
  // Four at a time, whatever the count: fewer branches to guess. The top
  // bit keeps the places past the last one defined; they are not counted.
  std::uint32_t* out = escapes.at + escapes.count;
  constexpr std::uint64_t kTop = std::uint64_t{1} << 63;
  for (std::size_t done = 0; done < count; done += 4, out += 4) {
    out[0] = offset + static_cast<std::uint32_t>(__builtin_ctzll(mask | kTop));
    mask &= mask - 1;
    out[1] = offset + static_cast<std::uint32_t>(__builtin_ctzll(mask | kTop));
    mask &= mask - 1;
    out[2] = offset + static_cast<std::uint32_t>(__builtin_ctzll(mask | kTop));
    mask &= mask - 1;
    out[3] = offset + static_cast<std::uint32_t>(__builtin_ctzll(mask | kTop));
    mask &= mask - 1;
  }
  escapes.count += count;
}

// The delay the index reads from a line's first mark: mark starts with it
// and holds at most its first twelve bytes, up to the line's end.
std::uint32_t lineMarkDelay(std::string_view mark);

// Reads one line. scratch is working space, reused from line to line.
LineFacts scanLine(std::string_view line, std::string& scratch);

// The same, for a line whose ESC bytes the caller has already found; a
// caller that needs no colour state says so (wantState false: setsState
// stays false).
LineFacts scanLine(std::string_view line, const EscapeList& escapes, std::string& scratch,
                   bool wantState = true);

// In the terminal reading a piece numbers the distinct effects its lines
// start with, counted from the piece's own start; once the style the piece
// starts in is known, each number names a style (finishTermStyles).
struct TermPieceIndex {
  std::vector<SgrEffect> effects{SgrEffect{}};
  std::unordered_map<SgrEffect, std::uint32_t, SgrEffectHash> ids{{SgrEffect{}, 0}};
  SgrEffect effect;  // of the piece's lines so far
  SgrEffect known;   // the effect whose number is id
  std::uint32_t id = 0;
  bool changed = false;  // a line with codes was read since id was told

  // The number of the effect so far. Most lines leave it as it was.
  std::uint32_t currentId() {
    if (changed && !(effect == known)) {
      const auto [it, added] =
          ids.try_emplace(effect, static_cast<std::uint32_t>(effects.size()));
      if (added) effects.push_back(effect);
      known = effect;
      id = it->second;
    }
    changed = false;
    return id;
  }
};

// The terminal reading of one line: its delay and marks as scanLine gives
// them, the bytes its codes take and its shown length; its SGR sequences
// go into effect.
LineFacts scanTermLine(std::string_view line, SgrEffect& effect, std::string& scratch);

// The index of a run of consecutive lines, as far as it can be computed
// without the lines before the run.
class IndexPiece {
 public:
  // Reads the lines in the terminal reading: the words hold the number of
  // an effect (see TermPieceIndex) in place of a colour state.
  void setTerminal() { terminal_ = true; }
  bool terminal() const { return terminal_; }
  // Reads a line as the piece's reading does.
  LineFacts scan(std::string_view line, std::string& scratch) {
    if (!terminal_) return scanLine(line, scratch);
    const LineFacts facts = scanTermLine(line, term_.effect, scratch);
    term_.changed = term_.changed || facts.ansiBytes > 0;
    return facts;
  }

  // The word of the next line as far as this piece knows it: the piece's own
  // time so far and, once one of its lines has set it, its colour state.
  std::uint64_t pendingWord();

  // Adds a line. The first line of the log keeps its delay apart: whether it
  // counts depends on the header, which is read later.
  void add(std::string_view line, const LineFacts& facts, bool firstOfLog);

  // The running time of the piece's lines.
  std::uint64_t timeMs() const { return timeMs_; }
  // The piece's words were joined behind the pieces before it with their
  // times moved on by shiftMs already (see joinShifts); finishLineIndex adds
  // only the rest.
  void setJoinShift(std::uint64_t shiftMs) { joinShiftMs_ = shiftMs; }

  std::size_t lines() const { return lines_; }

 private:
  friend class LineIndexRun;
  friend LineIndexStats finishLineIndex(IndexPiece*, std::size_t, PackedWords&,
                                        std::int64_t);
  friend void finishTermStyles(IndexPiece*, std::size_t, PackedWords&,
                               TermStyleTable&);
  bool terminal_ = false;
  TermPieceIndex term_;
  LineIndexStats stats_;
  std::uint64_t timeMs_ = 0;
  std::uint32_t firstLineDelayMs_ = 0;
  bool setsState_ = false;
  ColorState endState_;
  std::size_t statelessWords_ = 0;  // leading words with no state of their own
  std::size_t lines_ = 0;
  std::uint64_t joinShiftMs_ = 0;
};

// How far to move the times of each piece's words as they are joined behind
// the pieces before: by the running time of those pieces, so that a group
// of lines two pieces share holds times close together and stays packed
// (see packed_lines.h); none while the log's whole time would come near the
// top of the word's field. Each piece is told its shift.
std::vector<std::uint64_t> joinShifts(IndexPiece* const* pieces, std::size_t count);

// Completes the words of consecutive pieces, whose lines' words lie one
// after another from words[0], and returns the statistics. A log with a
// header time (startTimeMs > 0) does not count the first line's mark: the
// header already says when that line arrived.
LineIndexStats finishLineIndex(IndexPiece* pieces, std::size_t pieceCount,
                               PackedWords& words, std::int64_t startTimeMs);

// Completes the words of pieces read in the terminal reading (after
// finishLineIndex): each piece starts in the style the pieces before it
// leave, and the numbers of its effects become numbers of styles in the
// table.
void finishTermStyles(IndexPiece* pieces, std::size_t pieceCount, PackedWords& words,
                      TermStyleTable& styles);

// Counts one line, read by scanLine, into the statistics (all but the
// running time, which depends on the header).
inline void addLineStats(LineIndexStats& stats, std::string_view line,
                         const LineFacts& facts) {
  constexpr std::size_t kMax = 0x7FFFFFFF;
  stats.maxRawWidth =
      std::max(stats.maxRawWidth, static_cast<std::int32_t>(std::min(line.size(), kMax)));
  stats.maxCleanWidth = std::max(stats.maxCleanWidth,
                                 static_cast<std::int32_t>(std::min(facts.cleanLength, kMax)));
  stats.totalBytes += static_cast<std::int64_t>(line.size()) + 2;
  stats.rmaBytes += static_cast<std::int64_t>(facts.rmaBytes);
  stats.ansiBytes += static_cast<std::int64_t>(facts.ansiBytes);
}

// The line index of a log read a piece at a time, lines in order: what the
// pieces before leave (the colour state or style, the running time, the
// statistics) is carried into the next, so that each piece's words and the
// figures at the end are those the index of the whole log gives.
class LineIndexRun {
 public:
  // dialect: the reading of the codes the lines are indexed in.
  explicit LineIndexRun(Dialect dialect) : terminal_(dialect == Dialect::kAnsi) {}

  // Indexes the next lines of the log: sets their words as computeLineIndex
  // (and, in the terminal reading, finishTermStyles) would for the whole
  // log, but in the terminal reading a word holds the number of an effect
  // that styleOf reads. The header time comes from the log's first line.
  void add(LogLineList& lines);

  // The style line index of the lines last added starts in (terminal
  // reading).
  TermStyle styleOf(const LogLineList& lines, std::size_t index) const;

  // The header's time: 0 for a log without one (or none read yet).
  std::int64_t startTimeMs() const { return startTimeMs_; }
  // The statistics of the lines added so far (widths in bytes: a multi-byte
  // page counts them in characters, maxCharWidths).
  const LineIndexStats& stats() const { return stats_; }
  std::size_t lineCount() const { return lineCount_; }

 private:
  bool terminal_;
  std::size_t lineCount_ = 0;
  std::int64_t startTimeMs_ = 0;
  std::uint64_t timeMs_ = 0;
  ColorState state_{0, 7};
  TermStyle style_;  // the style the next lines start in
  // The parts the lines last added were read in: where each starts, the
  // style it starts in and the effects its words number.
  std::vector<std::size_t> partStarts_;
  std::vector<TermStyle> partStyles_;
  std::vector<std::vector<SgrEffect>> partEffects_;
  LineIndexStats stats_;
};

// Computes the attribute word of every line and returns the statistics.
LineIndexStats computeLineIndex(LogLineList& lines, std::int64_t startTimeMs);

}  // namespace kesh
