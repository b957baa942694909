#include "document/strip_lines.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "document/escape_codes.h"
#include "document/parallel.h"

namespace kesh {

namespace {

void stripInto(std::string_view line, StripKind kind, std::string& out,
               std::string& scratch) {
  out.clear();
  switch (kind) {
    case StripKind::kRma:
      stripRmaTo(line, out);
      break;
    case StripKind::kAnsi:
      stripAnsiTo(line, out);
      break;
    case StripKind::kCodes:
      scratch.clear();
      stripRmaTo(line, scratch);
      stripAnsiTo(scratch, out);
      break;
  }
}

}  // namespace

void stripLinesInPlace(LogLineList& lines, StripKind kind) {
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
        stripInto(line, kind, out, scratch);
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
