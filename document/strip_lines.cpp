#include "document/strip_lines.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "document/escape_codes.h"
#include "document/parallel.h"
#include "document/shown_text.h"

namespace kesh {

namespace {

// Removes the terminal codes of a line and keeps its marks: the codes are
// read in the text without marks, and each mark goes back in front of the
// first byte kept after it (or at the end).
void stripTermKeepingMarks(std::string_view line, std::string& out, std::string& scratch) {
  if (line.find("\x1bp:") == std::string_view::npos) {
    termStripTo(line, out);
    return;
  }
  // The marks and where they stood in the text without them.
  std::vector<std::pair<std::size_t, std::string_view>> marks;
  scratch.clear();
  std::size_t i = 0;
  while (i < line.size()) {
    const std::size_t q = line.find("\x1bp:", i);
    if (q == std::string_view::npos) {
      scratch.append(line.substr(i));
      break;
    }
    scratch.append(line.substr(i, q - i));
    const std::size_t cut = rmaCutAt(line, q);
    marks.emplace_back(scratch.size(), line.substr(q, cut));
    i = q + cut;
  }
  // The kept text, with for each byte of scratch whether it stays.
  struct Sink {
    std::string_view base;
    std::vector<std::pair<std::size_t, std::size_t>> runs;  // kept [from, to)
    void text(std::string_view t) {
      const auto from = static_cast<std::size_t>(t.data() - base.data());
      runs.emplace_back(from, from + t.size());
    }
    void sgr(std::string_view) {}
    void forward(std::int64_t) {}
  } sink{scratch, {}};
  readTermLine(scratch, sink);
  std::size_t m = 0;
  for (const auto& [from, to] : sink.runs) {
    for (std::size_t k = from; k < to; ++k) {
      while (m < marks.size() && marks[m].first <= k) out.append(marks[m++].second);
      out.push_back(scratch[k]);
    }
  }
  while (m < marks.size()) out.append(marks[m++].second);
}

void stripInto(std::string_view line, StripKind kind, Dialect dialect, std::string& out,
               std::string& scratch) {
  out.clear();
  switch (kind) {
    case StripKind::kRma:
      stripRmaTo(line, out);
      break;
    case StripKind::kAnsi:
      if (dialect == Dialect::kKesh) {
        stripAnsiTo(line, out);
      } else {
        // The terminal reading reads codes only once the marks are gone;
        // the marks stay where they were.
        stripTermKeepingMarks(line, out, scratch);
      }
      break;
    case StripKind::kCodes:
      scratch.clear();
      stripRmaTo(line, scratch);
      stripAnsiTo(scratch, out, dialect);
      break;
  }
}

}  // namespace

void stripLinesInPlace(LogLineList& lines, StripKind kind, Dialect dialect) {
  const std::size_t count = lines.count();
  if (count == 0) return;
  char* bytes = lines.mutableBytes();
  const std::uint64_t total = lines.start(count);

  // Pieces of about equal bytes, cut at line starts.
  const std::size_t pieces = piecesFor(static_cast<std::size_t>(total));
  std::vector<std::size_t> cuts(pieces + 1, count);
  cuts[0] = 0;
  for (std::size_t p = 1; p < pieces; ++p) {
    const std::uint64_t at = total / pieces * p;
    cuts[p] = lines.firstStartingFrom(cuts[p - 1], count, at);
  }

  // Each piece is compacted within its own bytes: stripping only removes,
  // so what is written never overtakes what is still to be read. A piece's
  // new starts are its own until the pieces close up.
  std::vector<std::uint64_t> pieceEnd(pieces);
  std::vector<PackedStarts> newStarts(pieces);
  runPieces(pieces, [&](std::size_t p) {
    if (cuts[p] == cuts[p + 1]) return;
    std::string out, scratch;
    PackedStarts own;
    own.reserve(cuts[p + 1] - cuts[p]);
    std::uint64_t write = lines.start(cuts[p]);
    for (std::size_t i = cuts[p]; i < cuts[p + 1]; ++i) {
      const std::uint64_t begin = lines.start(i);
      const std::uint64_t end = lines.start(i + 1) - 2;  // before CR LF
      const std::string_view line(bytes + begin, static_cast<std::size_t>(end - begin));
      own.push_back(write);
      if (line.find(kEsc) == std::string_view::npos) {
        if (write != begin) std::memmove(bytes + write, line.data(), line.size());
        write += line.size();
      } else {
        stripInto(line, kind, dialect, out, scratch);
        std::memmove(bytes + write, out.data(), out.size());
        write += out.size();
      }
      bytes[write++] = '\r';
      bytes[write++] = '\n';
    }
    pieceEnd[p] = write;
    newStarts[p] = std::move(own);
  });

  // Then the pieces close up behind one another.
  PackedStarts starts;
  starts.reserve(count + 1);
  std::uint64_t end = 0;
  for (std::size_t p = 0; p < pieces; ++p) {
    if (cuts[p] == cuts[p + 1]) continue;
    const std::uint64_t from = lines.start(cuts[p]);
    const std::uint64_t size = pieceEnd[p] - from;
    if (from != end) std::memmove(bytes + end, bytes + from, static_cast<std::size_t>(size));
    // The piece moves back by from - end.
    starts.appendConsuming(newStarts[p], end - from);
    end += size;
  }
  starts.push_back(end);
  lines.replaceStarts(std::move(starts));
  lines.resizeBytes(static_cast<std::size_t>(end));
}

}  // namespace kesh
