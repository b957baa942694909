// keshlog-cli html and strip: the log written again, as a page (the fight
// page, or with --colours the page in its colours) or without its codes,
// never over a file that changed since it was read.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/common.h"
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
  // The page in colours needs each line's starting colours: the document
  // with its index.
  kesh::LogDocument doc;
  kesh::LogLineList lines;
  std::int64_t readBytes = 0;
  if (colours) {
    if (!load(doc, in)) return kCannotOpen;
    // What was read is not told: a file that changed while it was read
    // counts as changed since.
    readBytes = stamp ? stamp->size : 0;
  } else if (!loadLines(lines, in, &readBytes)) {
    return kCannotOpen;
  }
  const std::optional<kesh::FileStamp> after = kesh::readFileStamp(in);
  // Appended while it was read: what was read is in the lines, what came
  // after it is appended since.
  if (stamp && after && after->sameFile(*stamp) && after->size >= readBytes &&
      readBytes >= stamp->size) {
    if (after->size == readBytes)
      stamp = after;
    else
      stamp->size = readBytes;
  }
  const kesh::CodePage page = pageOf(lines.bytes());
  std::string_view stripped;
  if (command == "strip") {
    kesh::stripLinesInPlace(lines, *kind, dialectOf(lines.bytes()));
    stripped = lines.bytes();
  }
  kesh::WriteOptions options;
  switch (targetOf(in, out, stamp)) {
    case Target::kOther:
      break;
    case Target::kReplaced:
      std::fprintf(stderr,
                   "keshlog-cli: %s was replaced by another file since it was read; not "
                   "written\n",
                   out.c_str());
      return kRewriteFailed;
    case Target::kChanged:
      if (!force) {
        std::fprintf(stderr,
                     "keshlog-cli: %s changed since it was read; not written (--force "
                     "writes it anyway)\n",
                     out.c_str());
        return kRewriteFailed;
      }
      [[fallthrough]];
    case Target::kSame:
      // A new version of the file read: what a client appends to it
      // meanwhile is kept after the new content.
      options.readStamp = stamp;
      break;
  }
  std::string why;
  // The page is made while it is written, a few megabytes at a time.
  const std::string title = in.substr(in.find_last_of('/') + 1);
  const bool written =
      colours ? kesh::writeFileAtomically(
                    out,
                    [&doc, &title](const kesh::PieceSink& put) {
                      return kesh::streamColourPage(doc, kesh::Palette{}, title, put);
                    },
                    &why, options)
      : command == "html"
          ? kesh::writeFileAtomically(
                out,
                [&lines, page](const kesh::PieceSink& put) {
                  return kesh::streamHtmlPage(lines, put, kesh::kHtmlRoundBytes, page,
                                              nullptr, dialectOf(lines.bytes()));
                },
                &why, options)
          : kesh::writeFileAtomically(out, std::span(&stripped, 1), &why, options);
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
