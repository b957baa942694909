#include "document/line_index.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "document/log_document.h"
#include "document/shown_text.h"
#include "document/term_index.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "document/parallel.h"

namespace kesh {

namespace {

constexpr std::string_view kRmaIntro{"\x1bp:", 3};
// The index reads a mark's delay from its first 12 bytes, so a delay of
// more than 8 digits has no 'm' in view and counts as 0.
constexpr std::size_t kDelayWindow = 12;

void findEscapes(std::string_view line, EscapeList& escapes) {
  const char* text = line.data();
  const std::size_t size = line.size();
  if (size > UINT32_MAX) {
    escapes.overflow = true;  // offsets would not fit: the general path
    return;
  }
  // Adds the ESC bytes of a block; false once there are too many.
  auto addBlock = [&](std::size_t at, std::uint64_t mask) {
    if (mask == 0) return true;
    if (escapes.count + bitsIn(mask) >
        EscapeList::kMax) {
      escapes.overflow = true;
      return false;
    }
    for (; mask != 0; mask &= mask - 1)
      escapes.at[escapes.count++] = static_cast<std::uint32_t>(
          at + static_cast<std::size_t>(__builtin_ctzll(mask)));
    return true;
  };
  std::size_t x = 0;
#if defined(__SSE2__)
  const __m128i esc = _mm_set1_epi8(kEsc);
  auto escapesIn = [&](std::size_t at) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
    return static_cast<std::uint64_t>(
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, esc))));
  };
  for (; x + 64 <= size; x += 64)
    if (!addBlock(x, escapesIn(x) | escapesIn(x + 16) << 16 | escapesIn(x + 32) << 32 |
                         escapesIn(x + 48) << 48))
      return;
  for (; x + 16 <= size; x += 16)
    if (!addBlock(x, escapesIn(x))) return;
  if (x < size && size >= 16) {
    // The last bytes: one more block that ends with the line, without the
    // bytes already looked at.
    const std::size_t at = size - 16;
    addBlock(at, escapesIn(at) & (0xFFFFu << (x - at)));
    return;
  }
#endif
  for (; x < size; ++x)
    if (text[x] == kEsc && !addBlock(x, 1)) return;
}

inline bool isMarkAt(std::string_view line, std::size_t q) {
  return q + 2 < line.size() && line[q + 1] == 'p' && line[q + 2] == ':';
}

inline bool isAnsiAt(std::string_view line, std::size_t q) {
  return q + 1 < line.size() && line[q + 1] == '[';
}

std::size_t shownBlanksOf(std::string_view withoutMarks) {
  return static_cast<std::size_t>(shownBlanks(withoutMarks));
}

// The general path, for lines with many ESC bytes: the helpers as they stand.
LineFacts scanLineSlowly(std::string_view line, std::string& scratch) {
  LineFacts facts;
  const std::size_t mark = line.find(kRmaIntro);
  if (mark != std::string_view::npos)
    facts.delayMs = static_cast<std::uint32_t>(rmaDelay(line.substr(mark, kDelayWindow)));
  const std::size_t ansi = lastPos(std::string_view("\x1b[", 2), line);
  if (ansi != 0) {
    facts.setsState = true;
    facts.state = parseLineState(line.substr(ansi + 1, countSeqParams(line, ansi + 2)));
  }
  facts.ansiBytes = ansiRemovedBytes(line);
  if (mark == std::string_view::npos) {
    facts.cleanLength = line.size() - facts.ansiBytes + shownBlanksOf(line);
  } else {
    scratch.clear();
    facts.rmaBytes = stripRmaTo(line, scratch);
    facts.cleanLength =
        scratch.size() - ansiRemovedBytes(scratch) + shownBlanksOf(scratch);
  }
  return facts;
}

void addFacts(LineIndexStats& stats, std::string_view line, const LineFacts& facts) {
  addLineStats(stats, line, facts);
}

// Cuts [0, count) into pieces of about equal bytes; returns pieces + 1 cuts.
std::vector<std::size_t> cutLines(const LogLineList& lines, std::size_t pieces) {
  const std::size_t count = lines.count();
  std::vector<std::size_t> cuts{0};
  for (std::size_t p = 1; p < pieces; ++p) {
    const std::uint64_t target = lines.bytes().size() / pieces * p;
    cuts.push_back(std::max(cuts.back(), lines.firstStartingFrom(0, count, target)));
  }
  cuts.push_back(count);
  return cuts;
}

}  // namespace

std::uint32_t lineMarkDelay(std::string_view mark) {
  // The usual mark, at most eight digits and then 'm', read here; the rest
  // as rmaDelay reads it.
  std::size_t i = 3;
  std::uint32_t value = 0;
  while (i < mark.size() && mark[i] >= '0' && mark[i] <= '9')
    value = value * 10 + static_cast<std::uint32_t>(mark[i++] - '0');
  return i > 3 && i < mark.size() && mark[i] == 'm'
             ? value
             : static_cast<std::uint32_t>(rmaDelay(mark));
}

LineFacts scanLine(std::string_view line, std::string& scratch) {
  EscapeList escapes;
  findEscapes(line, escapes);
  return scanLine(line, escapes, scratch);
}

LineFacts scanLine(std::string_view line, const EscapeList& escapes, std::string& scratch,
                   bool wantState) {
  LineFacts facts;
  if (escapes.count == 0) {
    facts.cleanLength = line.size();
    return facts;
  }
  if (escapes.overflow) return scanLineSlowly(line, scratch);

  // One walk over the ESC bytes: the marks and their cuts, the last ESC '[',
  // and the sequences stripAnsi removes (its search resumes where a removed
  // sequence began, which then holds the byte after it). The shown text
  // strips the marks first; that leaves the rest of the line as it is, and
  // the sequences the same, unless a mark touches another code: an ESC
  // inside a mark's cut, a mark inside a sequence's, or an ESC just before a
  // mark (taking the mark out could join the two). Marks kept apart from the
  // other codes are simply cut out.
  std::size_t firstMark = std::string_view::npos;
  std::size_t marks = 0;
  std::size_t lastAnsi = std::string_view::npos;
  std::size_t resume = 0;
  std::size_t blanks = 0;   // what the removed cursor-forward sequences draw
  std::size_t markEnd = 0;  // where the last mark's cut ends
  bool apart = true;
  for (std::size_t e = 0; e < escapes.count; ++e) {
    const std::size_t q = escapes.at[e];
    if (q < markEnd) apart = false;
    if (isMarkAt(line, q)) {
      if (marks++ == 0) firstMark = q;
      if (q < resume || (e > 0 && escapes.at[e - 1] + 3 > q)) apart = false;
      const std::size_t cut = rmaCutAt(line, q);
      facts.rmaBytes += cut;
      markEnd = q + cut;
    } else if (isAnsiAt(line, q)) {
      lastAnsi = q;
      if (q >= resume) {
        const std::size_t cut = ansiCutAt(line, q);
        facts.ansiBytes += cut;
        if (cut >= 3 && line[q + cut - 1] == 'C')
          blanks += static_cast<std::size_t>(cursorForwardBlanks(line, q, cut));
        resume = q + cut;
      }
    }
  }
  if (firstMark != std::string_view::npos)
    facts.delayMs = lineMarkDelay(line.substr(firstMark, kDelayWindow));
  if (wantState && lastAnsi != std::string_view::npos) {
    // The final character is not looked at: a line that ends in a
    // cursor-forward sequence sets the state from its count.
    facts.setsState = true;
    facts.state = parseLineState(
        line.substr(lastAnsi + 2, paramBytes(line, lastAnsi + 2, line.size())));
  }
  if (apart) {
    facts.cleanLength = line.size() - facts.rmaBytes - facts.ansiBytes + blanks;
    return facts;
  }
  scratch.clear();
  facts.rmaBytes = stripRmaTo(line, scratch);
  facts.cleanLength = scratch.size() - ansiRemovedBytes(scratch) + shownBlanksOf(scratch);
  return facts;
}

std::uint64_t IndexPiece::pendingWord() {
  if (terminal_) return line_word::withStyleId(line_word::timeField(timeMs_), term_.currentId());
  return (setsState_ ? line_word::stateBits(endState_) : 0u) |
         line_word::timeField(timeMs_);
}

void IndexPiece::add(std::string_view line, const LineFacts& facts, bool firstOfLog) {
  if (firstOfLog)
    firstLineDelayMs_ = facts.delayMs;
  else
    timeMs_ += facts.delayMs;
  if (facts.setsState) {
    // The word of this line was already handed out without a state; the
    // words after it carry the piece's own.
    if (!setsState_) statelessWords_ = lines_ + 1;
    setsState_ = true;
    endState_ = facts.state;
  }
  ++lines_;
  addFacts(stats_, line, facts);
}

namespace {

// The statistics of the pieces so far, and of the next one (all but the
// running time).
void addPieceStats(LineIndexStats& stats, const LineIndexStats& piece) {
  stats.maxCleanWidth = std::max(stats.maxCleanWidth, piece.maxCleanWidth);
  stats.maxRawWidth = std::max(stats.maxRawWidth, piece.maxRawWidth);
  stats.totalBytes += piece.totalBytes;
  stats.rmaBytes += piece.rmaBytes;
  stats.ansiBytes += piece.ansiBytes;
}

}  // namespace

std::vector<std::uint64_t> joinShifts(IndexPiece* const* pieces, std::size_t count) {
  std::vector<std::uint64_t> shifts(count, 0);
  std::uint64_t total = 0;
  for (std::size_t p = 0; p < count; ++p) total += pieces[p]->timeMs();
  // The first line's delay, at most 32 bits, comes on top of them all.
  if (total >= (line_word::kTimeMask >> 2)) return shifts;
  std::uint64_t before = 0;
  for (std::size_t p = 0; p < count; ++p) {
    shifts[p] = before;
    pieces[p]->setJoinShift(before);
    before += pieces[p]->timeMs();
  }
  return shifts;
}

LineIndexStats finishLineIndex(IndexPiece* pieces, std::size_t pieceCount,
                               PackedWords& words, std::int64_t startTimeMs) {
  LineIndexStats stats;
  if (pieceCount == 0 || pieces[0].lines_ == 0) return stats;
  // The first line's delay counts unless a header time says when it came.
  const std::uint64_t firstDelay = startTimeMs > 0 ? 0u : pieces[0].firstLineDelayMs_;

  struct Entry {
    std::size_t offset;
    std::uint64_t timeIn;
    ColorState stateIn;
  };
  std::vector<Entry> entries(pieceCount);
  std::size_t offset = 0;
  std::uint64_t time = firstDelay;
  ColorState state{0, 7};
  for (std::size_t p = 0; p < pieceCount; ++p) {
    const IndexPiece& piece = pieces[p];
    entries[p] = {offset, time, state};
    offset += piece.lines_;
    time += piece.timeMs_;
    if (piece.setsState_) state = piece.endState_;
    addPieceStats(stats, piece.stats_);
  }
  stats.totalTimeMs = static_cast<std::int64_t>(time);

  auto statelessOf = [&](std::size_t p) {
    const IndexPiece& piece = pieces[p];
    return piece.setsState_ ? std::min(piece.statelessWords_, piece.lines_) : piece.lines_;
  };
  // In the terminal reading the words already hold their effects' numbers.
  auto stateInOf = [&](std::size_t p) -> std::uint64_t {
    return pieces[p].terminal_ ? 0u : line_word::stateBits(entries[p].stateIn);
  };
  std::vector<char> slow(pieceCount, 0);
  runPieces(pieceCount, [&](std::size_t p) {
    const IndexPiece& piece = pieces[p];
    const std::size_t first = entries[p].offset;
    const std::uint64_t timeIn = entries[p].timeIn;
    // No time of the piece reaches the top of the field: a plain add, which
    // moves the bases of the groups the piece holds whole.
    if (timeIn + piece.timeMs_ >= line_word::kTimeMask ||
        !words.tryAddTime(first, first + piece.lines_, timeIn - piece.joinShiftMs_)) {
      slow[p] = 1;
      return;
    }
    const auto stateIn = static_cast<std::uint16_t>(stateInOf(p) >> PackedWords::kTopShift);
    words.addTopBits(first, first + statelessOf(p), stateIn);
  });
  // Times near the top of the field, or that no longer fit their group,
  // one at a time.
  for (std::size_t p = 0; p < pieceCount; ++p) {
    if (slow[p] == 0) continue;
    const std::size_t first = entries[p].offset;
    const std::size_t stateless = statelessOf(p);
    const bool terminal = pieces[p].terminal_;
    const std::uint64_t stateIn = stateInOf(p);
    for (std::size_t k = 0; k < pieces[p].lines_; ++k) {
      const std::uint64_t word = words[first + k];
      const std::uint64_t stateBits =
          k < stateless && !terminal ? stateIn : word & line_word::kStateMask;
      words.set(first + k,
                stateBits | line_word::timeField(
                                static_cast<std::uint64_t>(line_word::timeOf(word)) +
                                entries[p].timeIn - pieces[p].joinShiftMs_));
    }
  }
  // Whatever its own mark says, and in the default colours.
  words.set(0, pieces[0].terminal_ ? 0u : line_word::kFirstLine);
  return stats;
}

void LineIndexRun::add(LogLineList& lines) {
  const std::size_t count = lines.count();
  if (count == 0) return;
  const bool first = lineCount_ == 0;
  if (first) startTimeMs_ = headerTimeMs(lines.line(0));
  // The lines are read in parts, one per core, as computeLineIndex reads a
  // whole log; a part of a megabyte is worth its thread.
  constexpr std::size_t kPartBytes = std::size_t{1} << 20;
  const std::size_t parts = std::min(piecesFor(SIZE_MAX),
                                     std::max<std::size_t>(1, lines.bytes().size() / kPartBytes));
  const std::vector<std::size_t> cuts = cutLines(lines, parts);
  std::vector<IndexPiece> pieces(parts);
  // Each part's words are its own until they are complete; the packed words
  // are written from one thread.
  std::vector<std::vector<std::uint64_t>> partWords(parts);
  runPieces(parts, [&](std::size_t p) {
    std::string scratch;
    IndexPiece piece;
    if (terminal_) piece.setTerminal();
    std::vector<std::uint64_t> own;
    own.reserve(cuts[p + 1] - cuts[p]);
    for (std::size_t i = cuts[p]; i < cuts[p + 1]; ++i) {
      const std::string_view line = lines.line(i);
      own.push_back(piece.pendingWord());
      piece.add(line, piece.scan(line, scratch), first && i == 0);
    }
    pieces[p] = std::move(piece);
    partWords[p] = std::move(own);
  });

  // Each part goes on from what the lines before it leave, as finishLineIndex
  // completes the parts of a whole log.
  struct Entry {
    std::uint64_t timeIn;
    ColorState stateIn;
  };
  std::vector<Entry> entries(parts);
  std::uint64_t time = first ? (startTimeMs_ > 0 ? 0u : pieces[0].firstLineDelayMs_) : timeMs_;
  partStarts_.assign(cuts.begin(), cuts.end() - 1);
  partStyles_.clear();
  partEffects_.clear();
  for (std::size_t p = 0; p < parts; ++p) {
    IndexPiece& piece = pieces[p];
    entries[p] = {time, state_};
    time += piece.timeMs_;
    if (piece.setsState_) state_ = piece.endState_;
    addPieceStats(stats_, piece.stats_);
    if (terminal_) {
      partStyles_.push_back(style_);
      style_ = piece.term_.effect.applyTo(style_);
      partEffects_.push_back(std::move(piece.term_.effects));
    }
  }
  timeMs_ = time;
  stats_.totalTimeMs = static_cast<std::int64_t>(timeMs_);

  runPieces(parts, [&](std::size_t p) {
    const IndexPiece& piece = pieces[p];
    std::uint64_t* own = partWords[p].data();
    const std::size_t stateless =
        piece.setsState_ ? std::min(piece.statelessWords_, piece.lines_) : piece.lines_;
    const std::uint64_t stateIn = terminal_ ? 0u : line_word::stateBits(entries[p].stateIn);
    const std::uint64_t timeIn = entries[p].timeIn;
    if (timeIn + piece.timeMs_ < line_word::kTimeMask) {
      for (std::size_t k = 0; k < stateless; ++k) own[k] += stateIn + timeIn;
      if (timeIn != 0)
        for (std::size_t k = stateless; k < piece.lines_; ++k) own[k] += timeIn;
      return;
    }
    for (std::size_t k = 0; k < piece.lines_; ++k) {
      const std::uint64_t stateBits =
          k < stateless && !terminal_ ? stateIn : own[k] & line_word::kStateMask;
      own[k] = stateBits | line_word::timeField(
                               static_cast<std::uint64_t>(line_word::timeOf(own[k])) + timeIn);
    }
  });
  if (first) partWords[0][0] = terminal_ ? 0u : line_word::kFirstLine;
  for (std::size_t p = 0; p < parts; ++p)
    for (std::size_t k = 0; k < partWords[p].size(); ++k)
      lines.setWord(cuts[p] + k, partWords[p][k]);
  lineCount_ += count;
}

TermStyle LineIndexRun::styleOf(const LogLineList& lines, std::size_t index) const {
  const auto part = static_cast<std::size_t>(
      std::upper_bound(partStarts_.begin(), partStarts_.end(), index) - partStarts_.begin() -
      1);
  const std::vector<SgrEffect>& effects = partEffects_[part];
  // A word whose number did not fit is read on from the nearest line
  // before it that holds one; the part's first line always does.
  std::size_t known = index;
  while (known > partStarts_[part] && line_word::styleIdOf(lines.word(known)) >= effects.size())
    --known;
  const std::uint32_t id = line_word::styleIdOf(lines.word(known));
  TermStyle style =
      id < effects.size() ? effects[id].applyTo(partStyles_[part]) : partStyles_[part];
  for (std::size_t i = known; i < index; ++i)
    style = lineEffect(lines.line(i)).applyTo(style);
  return style;
}

LineIndexStats computeLineIndex(LogLineList& lines, std::int64_t startTimeMs) {
  if (lines.count() == 0) return {};
  const std::vector<std::size_t> cuts = cutLines(lines, piecesFor(lines.bytes().size()));
  const std::size_t pieceCount = cuts.size() - 1;
  std::vector<IndexPiece> pieces(pieceCount);
  // Each piece's words are its own until the pieces are joined: their times
  // count from the piece's start.
  std::vector<PackedWords> own(pieceCount);
  runPieces(pieceCount, [&](std::size_t p) {
    std::string scratch;
    IndexPiece piece;  // on the thread's stack, apart from the others
    PackedWords words;
    words.reserve(cuts[p + 1] - cuts[p]);
    for (std::size_t i = cuts[p]; i < cuts[p + 1]; ++i) {
      const std::string_view line = lines.line(i);
      words.push_back(piece.pendingWord());
      piece.add(line, scanLine(line, scratch), i == 0);
    }
    pieces[p] = piece;
    own[p] = std::move(words);
  });
  PackedWords& words = lines.packedWords();
  std::vector<IndexPiece*> order(pieceCount);
  for (std::size_t p = 0; p < pieceCount; ++p) order[p] = &pieces[p];
  const std::vector<std::uint64_t> shifts = joinShifts(order.data(), pieceCount);
  words = std::move(own[0]);
  for (std::size_t p = 1; p < pieceCount; ++p) words.appendConsuming(own[p], shifts[p]);
  return finishLineIndex(pieces.data(), pieceCount, words, startTimeMs);
}

}  // namespace kesh
