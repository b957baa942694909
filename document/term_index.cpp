#include "document/term_index.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "document/escape_codes.h"
#include "document/parallel.h"

namespace kesh {

namespace {

constexpr std::string_view kMarkIntro{"\x1bp:", 3};

// What reading a line tells the index.
struct LineSink {
  SgrEffect* effect;
  std::size_t kept = 0;
  std::int64_t blanks = 0;
  void text(std::string_view t) { kept += t.size(); }
  void sgr(std::string_view params) { applySgr(params, *effect); }
  void forward(std::int64_t n) { blanks += n; }
};

// The line without its marks: the line itself, or past the one mark most
// marked lines begin with (removing it joins nothing), or else a copy in
// scratch.
std::string_view withoutMarks(std::string_view line, std::string& scratch) {
  std::size_t from = 0;
  if (line.starts_with(kMarkIntro)) from = rmaCutAt(line, 0);
  if (line.find(kMarkIntro, from) == std::string_view::npos) return line.substr(from);
  scratch.clear();
  stripRmaTo(line, scratch);
  return scratch;
}

// Reads one line into effect; returns the bytes its codes take (marks
// aside) and its shown length in bytes.
std::pair<std::size_t, std::size_t> readLine(std::string_view line, SgrEffect& effect,
                                             std::string& scratch) {
  const std::string_view text = withoutMarks(line, scratch);
  LineSink sink{&effect};
  readTermLine(text, sink);
  return {text.size() - sink.kept, sink.kept + static_cast<std::size_t>(sink.blanks)};
}

struct EffectHash {
  std::size_t operator()(const SgrEffect& e) const {
    return (std::size_t{e.values.fg} * 0x9E3779B97F4A7C15ull) ^
           (std::size_t{e.values.bg} << 13) ^ (std::size_t{e.values.attrs} << 3) ^
           (std::size_t{e.attrMask} << 40) ^ (e.resets ? 1u : 0u) ^
           (e.setsFg ? 2u : 0u) ^ (e.setsBg ? 4u : 0u);
  }
};

// One piece's reading: the distinct effects its lines start with, counted
// from the piece's own start.
struct Piece {
  std::size_t from = 0;
  std::size_t to = 0;
  std::vector<SgrEffect> effects;
  SgrEffect end;
  std::size_t ansiBytes = 0;
  std::size_t widest = 0;
};

}  // namespace

SgrEffect lineEffect(std::string_view line) {
  SgrEffect effect;
  std::string scratch;
  readLine(line, effect, scratch);
  return effect;
}

std::size_t termCodeBytes(std::string_view line) {
  SgrEffect effect;
  std::string scratch;
  return readLine(line, effect, scratch).first;
}

void indexTermStyles(LogLineList& lines, std::size_t first, TermStyle start,
                     TermStyleTable& styles, LineIndexStats& stats) {
  const std::size_t count = lines.count();
  if (first >= count) return;
  std::uint64_t* words = lines.words();
  const std::size_t span = count - first;
  const std::string_view all = lines.bytes();
  const std::size_t pieceCount = std::max<std::size_t>(
      1, std::min(span, piecesFor(static_cast<std::size_t>(
                            all.size() * span / std::max<std::size_t>(1, count)))));
  std::vector<Piece> pieces(pieceCount);
  runPieces(pieceCount, [&](std::size_t p) {
    Piece& piece = pieces[p];
    piece.from = first + span * p / pieceCount;
    piece.to = first + span * (p + 1) / pieceCount;
    std::unordered_map<SgrEffect, std::uint32_t, EffectHash> ids;
    SgrEffect effect;
    // Most lines start in the effect the line before started in: its number
    // is looked up only when it changed.
    SgrEffect numbered;
    std::uint32_t number = 0;
    piece.effects.push_back(numbered);
    ids.emplace(numbered, number);
    std::string scratch;
    for (std::size_t i = piece.from; i < piece.to; ++i) {
      // The local number of the effect so far goes in the word's style bits
      // until the piece's start is known.
      if (!(effect == numbered)) {
        const auto [it, added] =
            ids.try_emplace(effect, static_cast<std::uint32_t>(piece.effects.size()));
        if (added) piece.effects.push_back(effect);
        numbered = effect;
        number = it->second;
      }
      words[i] = line_word::withStyleId(words[i], number);
      const std::string_view line = lines.line(i);
      if (line.find(kEsc) == std::string_view::npos) {
        piece.widest = std::max(piece.widest, line.size());
        continue;
      }
      const auto [codes, shown] = readLine(line, effect, scratch);
      piece.ansiBytes += codes;
      piece.widest = std::max(piece.widest, shown);
    }
    piece.end = effect;
  });

  // Each piece starts in the style the pieces before it leave; its local
  // effects then name styles.
  std::vector<std::vector<std::uint32_t>> global(pieceCount);
  TermStyle at = start;
  std::size_t ansiBytes = 0;
  std::size_t widest = static_cast<std::size_t>(std::max(0, stats.maxCleanWidth));
  for (std::size_t p = 0; p < pieceCount; ++p) {
    Piece& piece = pieces[p];
    global[p].reserve(piece.effects.size());
    for (const SgrEffect& effect : piece.effects)
      global[p].push_back(styles.idOf(effect.applyTo(at)));
    at = piece.end.applyTo(at);
    ansiBytes += piece.ansiBytes;
    widest = std::max(widest, piece.widest);
  }
  runPieces(pieceCount, [&](std::size_t p) {
    const std::vector<std::uint32_t>& ids = global[p];
    for (std::size_t i = pieces[p].from; i < pieces[p].to; ++i) {
      const std::uint32_t local = line_word::styleIdOf(words[i]);
      words[i] = line_word::withStyleId(
          words[i], local < ids.size() ? ids[local] : line_word::kUnknownStyle);
    }
  });
  stats.ansiBytes += static_cast<std::int64_t>(ansiBytes);
  stats.maxCleanWidth = static_cast<std::int32_t>(
      std::min<std::size_t>(widest, static_cast<std::size_t>(INT32_MAX)));
}

TermStyle termLineStyle(const LogLineList& lines, const TermStyleTable& styles,
                        std::size_t index) {
  if (index >= lines.count()) return {};
  const std::uint32_t id = line_word::styleIdOf(lines.word(index));
  if (id != line_word::kUnknownStyle) return styles.style(id);
  std::size_t known = index;
  while (known > 0 && line_word::styleIdOf(lines.word(known)) == line_word::kUnknownStyle)
    --known;
  TermStyle style = line_word::styleIdOf(lines.word(known)) == line_word::kUnknownStyle
                        ? TermStyle{}
                        : styles.style(line_word::styleIdOf(lines.word(known)));
  for (std::size_t i = known; i < index; ++i)
    style = lineEffect(lines.line(i)).applyTo(style);
  return style;
}

}  // namespace kesh
