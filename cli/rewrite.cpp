// keshlog-cli html and strip: the log written again, as a page or without
// its codes, never over a file that changed since it was read.
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/common.h"
#include "document/file_write.h"
#include "document/strip_lines.h"
#include "export/html_export.h"

namespace kesh_cli {

namespace {

// Whether out is the file in, read when it had the given stamp, and no
// longer as it was then: a program appended to it or replaced it.
bool changedSinceRead(const std::string& in, const std::string& out,
                      const std::optional<kesh::FileStamp>& stamp) {
  const std::optional<kesh::FileStamp> now = kesh::readFileStamp(out);
  if (!stamp || !now) return false;
  const std::optional<kesh::FileStamp> inNow = kesh::readFileStamp(in);
  const bool same = now->sameFile(*stamp) || (inNow && now->sameFile(*inNow));
  return same && *now != *stamp;
}

}  // namespace

int rewrite(std::string_view command, int argc, char** argv) {
  std::vector<std::string_view> operands;
  std::optional<kesh::StripKind> kind;
  bool force = false;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--force") {
      force = true;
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
  const std::optional<kesh::FileStamp> stamp = kesh::readFileStamp(in);
  kesh::LogLineList lines;
  if (!loadLines(lines, in)) return kCannotOpen;
  const kesh::CodePage page = pageOf(lines.bytes());
  std::string_view stripped;
  if (command == "strip") {
    kesh::stripLinesInPlace(lines, *kind);
    stripped = lines.bytes();
  }
  kesh::WriteMode mode = kesh::WriteMode::kReplace;
  if (changedSinceRead(in, out, stamp)) {
    if (!force) {
      std::fprintf(stderr,
                   "keshlog-cli: %s changed since it was read; not written (--force "
                   "writes it anyway)\n",
                   out.c_str());
      return kRewriteFailed;
    }
    mode = kesh::WriteMode::kInPlace;
  }
  std::string why;
  // The page is made while it is written, a few megabytes at a time.
  const bool written =
      command == "html"
          ? kesh::writeFileAtomically(
                out,
                [&lines, page](const kesh::PieceSink& put) {
                  return kesh::streamHtmlPage(lines, put, kesh::kHtmlRoundBytes, page);
                },
                &why, mode)
          : kesh::writeFileAtomically(out, std::span(&stripped, 1), &why, mode);
  if (!written) {
    std::fprintf(stderr, "keshlog-cli: cannot write %s: %s\n", out.c_str(), why.c_str());
    return kRewriteFailed;
  }
  return 0;
}

}  // namespace kesh_cli
