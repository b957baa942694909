// keshlog-cli: the log core without a window, for scripts, tests and
// benchmarks. Each command has a file of its own; this one picks it.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "cli/common.h"
#include "cli/tail.h"
#include "document/log_document.h"

using namespace kesh_cli;

namespace {

// The version, as the window's caption gives it ("KeshLog v1.0a").
constexpr std::string_view kVersion =
    kesh::kProgramTitle.substr(kesh::kProgramTitle.rfind(" v") + 2);

// --encoding NAME applies to every command and may come before the command
// or after it; it is taken out of args before the command reads them (up to
// a "--" that ends the options). Returns the exit code of a mistake.
std::optional<int> takeEncoding(std::vector<char*>& args) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--") break;
    if (arg != "--encoding" && !arg.starts_with("--encoding=")) continue;
    std::string_view name = arg.size() > 10 ? arg.substr(11) : std::string_view();
    std::size_t taken = 1;
    if (arg.size() == 10) {
      if (i + 1 == args.size()) return usage("--encoding needs a name");
      name = args[i + 1];
      taken = 2;
    }
    gEncoding = kesh::parseCodePage(name);
    if (!gEncoding) {
      const std::string problem = "unknown encoding '" + std::string(name) +
                                  "'; known: " + std::string(kesh::codePageNames());
      return usage(problem.c_str());
    }
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
               args.begin() + static_cast<std::ptrdiff_t>(i + taken));
    --i;
  }
  return std::nullopt;
}

// --dialect auto|kesh|ansi, taken out of args as --encoding is.
std::optional<int> takeDialect(std::vector<char*>& args) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--") break;
    if (arg != "--dialect" && !arg.starts_with("--dialect=")) continue;
    std::string_view name = arg.size() > 9 ? arg.substr(10) : std::string_view();
    std::size_t taken = 1;
    if (arg.size() == 9) {
      if (i + 1 == args.size()) return usage("--dialect needs auto, kesh or ansi");
      name = args[i + 1];
      taken = 2;
    }
    if (name == "auto") {
      gDialect.reset();
    } else {
      gDialect = kesh::parseDialect(name);
      if (!gDialect || name == "terminal") {
        const std::string problem =
            "unknown dialect '" + std::string(name) + "'; known: auto, kesh, ansi";
        return usage(problem.c_str());
      }
    }
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
               args.begin() + static_cast<std::ptrdiff_t>(i + taken));
    --i;
  }
  return std::nullopt;
}

// Picks the command and runs it.
int run(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  if (const auto mistake = takeEncoding(args)) return *mistake;
  if (const auto mistake = takeDialect(args)) return *mistake;
  if (args.size() == 2 && std::strcmp(args[1], "--help") == 0) {
    writeOutput(usageText());  // the reason a write fails is kept
    return outputWritten() ? 0 : kCannotWrite;
  }
  if (args.size() == 2 && std::strcmp(args[1], "--version") == 0) {
    std::printf("keshlog-cli %.*s\n", static_cast<int>(kVersion.size()), kVersion.data());
    return outputWritten() ? 0 : kCannotWrite;
  }
  if (args.size() < 2) return usage("a command and a file are needed");
  const std::string_view command = args[1];
  const int count = static_cast<int>(args.size()) - 2;
  char** rest = args.data() + 2;
  if (command == "info") return info(count, rest);
  if (command == "index") return index(count, rest);
  if (command == "play") return play(count, rest);
  if (command == "find") return find(count, rest);
  if (command == "html" || command == "strip") return rewrite(command, count, rest);
  if (command == "tail") return tail(count, rest, gEncoding);
  const std::string problem = "unknown command '" + std::string(command) + "'";
  return usage(problem.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // A write beyond the file size limit (ulimit -f) fails with EFBIG and is
  // reported as any other failed write, instead of the process being killed
  // without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    // Loading says which file did not fit (see load()); this is for what
    // runs out of memory afterwards.
    std::fputs("keshlog-cli: Not enough memory\n", stderr);
    return kOutOfMemory;
  }
}
