// keshlog-cli html and strip: the log written again, as a page (the fight
// page, or with --colours the page in its colours) or without its codes,
// never over a file that changed since it was read.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/common.h"
#include "cli/log_pieces.h"
#include "document/file_write.h"
#include "document/strip_lines.h"
#include "export/html_colours.h"
#include "export/html_export.h"

namespace kesh_cli {

namespace {

// What out is, seen from the file in as it was read (stamp).
enum class Target {
  kOther,     // another file, or none yet
  kSame,      // the file read, as it was then
  kChanged,   // the file read, changed since (a client appended to it)
  kReplaced,  // what in's name leads to now, another file than the one read
};

Target targetOf(const std::string& in, const std::string& out,
                const std::optional<kesh::FileStamp>& stamp) {
  const std::optional<kesh::FileStamp> now = kesh::readFileStamp(out);
  if (!stamp || !now) return Target::kOther;
  if (now->sameFile(*stamp)) return *now == *stamp ? Target::kSame : Target::kChanged;
  const std::optional<kesh::FileStamp> inNow = kesh::readFileStamp(in);
  return inNow && now->sameFile(*inNow) ? Target::kReplaced : Target::kOther;
}

}  // namespace

int rewrite(std::string_view command, int argc, char** argv) {
  std::vector<std::string_view> operands;
  std::optional<kesh::StripKind> kind;
  bool force = false;
  bool colours = false;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--force") {
      force = true;
    } else if (command == "html" && arg == "--colours") {
      colours = true;
    } else if (command == "strip" &&
               (arg == "--rma" || arg == "--ansi" || arg == "--codes")) {
      if (kind) return usage("strip takes one of --rma, --ansi and --codes");
      kind = arg == "--rma"    ? kesh::StripKind::kRma
             : arg == "--ansi" ? kesh::StripKind::kAnsi
                               : kesh::StripKind::kCodes;
    } else if (arg.size() > 2 && arg.substr(0, 2) == "--") {
      const std::string problem = "unknown option '" + std::string(arg) + "'";
      return usage(problem.c_str());
    } else {
      operands.push_back(arg);
    }
  }
  if (command == "strip" && !kind) return usage("strip needs --rma, --ansi or --codes");
  if (operands.size() != 2)
    return usage(operands.size() < 2 ? "an input and an output file are needed"
                                     : "too many arguments");
  const std::string in(operands[0]);
  const std::string out(operands[1]);

  // Stamped before reading, so that what is appended meanwhile counts.
  std::optional<kesh::FileStamp> stamp = kesh::readFileStamp(in);
  // The log is read a piece at a time while the output is written, up to
  // the size it has once open.
  std::optional<LogFile> file;
  LogReading reading;
  // The page in colours needs each line's starting colours: a first pass
  // indexes the log and finds the looks in use.
  kesh::ColourPageParts colourPage{kesh::Palette{}};
  const auto indexed = [&reading](kesh::LineIndexRun& run, kesh::LogLineList& lines) {
    run.add(lines);
    return kesh::ColourLines{lines, reading.page, reading.dialect,
                             [&run, &lines](std::size_t i) { return run.styleOf(lines, i); }};
  };
  try {
    file.emplace(in);
    // strip writes no code page, and only its codes' reading strips codes.
    reading = command == "strip" ? readingOf(*file, false, *kind != kesh::StripKind::kRma)
                                 : readingOf(*file);
    if (colours) {
      kesh::LineIndexRun run(reading.dialect);
      forEachChunk(*file, [&](Chunk& chunk) {
        colourPage.collect(indexed(run, chunk.lines));
        return true;
      });
    }
  } catch (...) {
    reportReadError(in);
    return kCannotOpen;
  }
  const auto readBytes = static_cast<std::int64_t>(file->size());
  const std::optional<kesh::FileStamp> after = kesh::readFileStamp(in);
  // Appended while it was opened: what is read is what it had then, what
  // came after it is appended since.
  if (stamp && after && after->sameFile(*stamp) && after->size >= readBytes &&
      readBytes >= stamp->size) {
    if (after->size == readBytes)
      stamp = after;
    else
      stamp->size = readBytes;
  }
  kesh::WriteOptions options;
  const auto changed = [&out] {
    std::fprintf(stderr,
                 "keshlog-cli: %s changed since it was read; not written (--force "
                 "writes it anyway)\n",
                 out.c_str());
    return kRewriteFailed;
  };
  const Target target = targetOf(in, out, stamp);
  switch (target) {
    case Target::kOther:
      break;
    case Target::kReplaced:
      std::fprintf(stderr,
                   "keshlog-cli: %s was replaced by another file since it was read; not "
                   "written\n",
                   out.c_str());
      return kRewriteFailed;
    case Target::kChanged:
      if (!force) return changed();
      [[fallthrough]];
    case Target::kSame:
      // A new version of the file read: what a client appends to it
      // meanwhile is kept after the new content.
      options.readStamp = stamp;
      break;
  }
  std::string why;
  // The output is made while it is written, a piece of the log at a time.
  const std::string title = in.substr(in.find_last_of('/') + 1);
  std::optional<ReadFailure> readFailure;
  // The log is read while the new version of it is made: one that changes
  // meanwhile (a client still logging into it) is left as it is, unless
  // forced, as one that changed before.
  bool changedWhileRead = false;
  const auto produce = [&](const kesh::PieceSink& put) {
    bool whole = true;
    try {
      kesh::LineIndexRun run(reading.dialect);
      if (colours)
        whole = put(colourPage.head(title));
      else if (command == "html")
        whole = put(kesh::htmlPageHead(reading.page));
      if (!whole) return false;
      forEachChunk(*file, [&](Chunk& chunk) {
        if (colours)
          whole = colourPage.write(indexed(run, chunk.lines), put);
        else if (command == "html")
          whole = kesh::streamHtmlLines(chunk.lines, put, kesh::kHtmlRoundBytes, nullptr,
                                        reading.dialect);
        else {
          kesh::stripLinesInPlace(chunk.lines, *kind, reading.dialect);
          whole = put(chunk.lines.bytes());
        }
        return whole;
      });
    } catch (const ReadFailure& failure) {
      readFailure = failure;
      return false;
    }
    if (!whole) return false;
    if (target == Target::kSame && !force && kesh::readFileStamp(in) != stamp) {
      changedWhileRead = true;
      return false;
    }
    if (colours) return put(kesh::ColourPageParts::tail());
    if (command == "html") return put(kesh::htmlPageTail());
    return true;
  };
  const bool written = kesh::writeFileAtomically(out, produce, &why, options);
  if (readFailure) {
    reportReadFailure(in, *readFailure);
    return kRewriteFailed;
  }
  if (changedWhileRead) return changed();
  if (!written) {
    if (why == std::strerror(ENOMEM)) {
      std::fprintf(stderr, "keshlog-cli: Not enough memory\n");
      return kRewriteFailed;
    }
    if (why == kesh::kReplacedFile) why = "it was " + why;
    std::fprintf(stderr, "keshlog-cli: cannot write %s: %s\n", out.c_str(), why.c_str());
    return kRewriteFailed;
  }
  return 0;
}

}  // namespace kesh_cli
