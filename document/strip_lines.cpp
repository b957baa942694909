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
  std::uint64_t* starts = lines.mutableStarts();
  const std::uint64_t total = starts[count];

  // Pieces of about equal bytes, cut at line starts.
  const std::size_t pieces = piecesFor(static_cast<std::size_t>(total));
  std::vector<std::size_t> cuts(pieces + 1, count);
  cuts[0] = 0;
  for (std::size_t p = 1; p < pieces; ++p) {
    const std::uint64_t at = total / pieces * p;
    cuts[p] = static_cast<std::size_t>(
        std::lower_bound(starts + cuts[p - 1], starts + count, at) - starts);
  }

  // Each piece is compacted within its own bytes: stripping only removes,
  // so what is written never overtakes what is still to be read.
  // A piece's last line ends where the next piece begins; that start is read
  // here, before the next piece rewrites it.
  std::vector<std::uint64_t> pieceEnd(pieces);
  std::vector<std::uint64_t> pieceStop(pieces);
  for (std::size_t p = 0; p < pieces; ++p) pieceStop[p] = starts[cuts[p + 1]];
  runPieces(pieces, [&](std::size_t p) {
    if (cuts[p] == cuts[p + 1]) return;
    std::string out, scratch;
    std::uint64_t write = starts[cuts[p]];
    for (std::size_t i = cuts[p]; i < cuts[p + 1]; ++i) {
      const std::uint64_t begin = starts[i];
      const std::uint64_t next = i + 1 == cuts[p + 1] ? pieceStop[p] : starts[i + 1];
      const std::uint64_t end = next - 2;  // before CR LF
      const std::string_view line(bytes + begin, static_cast<std::size_t>(end - begin));
      starts[i] = write;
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
  });

  // Then the pieces close up behind one another.
  std::uint64_t end = pieceEnd[0];
  for (std::size_t p = 1; p < pieces; ++p) {
    if (cuts[p] == cuts[p + 1]) continue;
    const std::uint64_t from = starts[cuts[p]];
    const std::uint64_t size = pieceEnd[p] - from;
    std::memmove(bytes + end, bytes + from, static_cast<std::size_t>(size));
    for (std::size_t i = cuts[p]; i < cuts[p + 1]; ++i) starts[i] -= from - end;
    end += size;
  }
  starts[count] = end;
  lines.resizeBytes(static_cast<std::size_t>(end));
}

}  // namespace kesh
