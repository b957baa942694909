/*
 * Gives the commands of the program their shared plumbing: choosing how a log is read, loading it,
 * and reporting on standard error. The two optionals at the top hold the forced code page and
 * dialect; the pageOf and dialectOf overloads consult them at each call, and load copies them into
 * the document, so they must be set before a command starts on a log. Output goes through
 * writeOutput, which remembers why the first write failed, and outputWritten has to come after the
 * last write, because buffered bytes may fail only when flushed. Both loaders go through loaded,
 * which turns a status or an exhausted memory into one message and a bool.
 */
#include "cli/common.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "document/log_reader.h"

namespace kesh_cli {

// Empty means no code page was forced, and detection decides.
std::optional<kesh::CodePage> gEncoding;
std::optional<kesh::Dialect> gDialect;

namespace {

// The reason the first write to standard output failed; 0 while none has.
int gOutputError = 0;

// The adjacent literals join into one string, so each line needs its own \n. The text is printed
// with fputs, not as a format, so a percent sign in it stands for itself. Exit codes are spelled
// out here as digits: a change to the constants in the header has to be made here too.
constexpr const char* kUsage =
    "usage: keshlog-cli [--encoding NAME] [--dialect D] COMMAND [OPTIONS] FILE\n"
    "\n"
    "Reads a MUD session log and prints what the viewer knows of it.\n"
    "\n"
    "commands:\n"
    "  info [--timing marks|stamps|none] FILE\n"
    "               the log's size, widths, code page, reading of its codes,\n"
    "               where its times come from (its marks, or the time stamps\n"
    "               of a log without marks; --timing: that source only, or\n"
    "               none), its start time and running time\n"
    "  index FILE   one line per log line: N TIME BOLD COLOUR\n"
    "               (line number, start time in ms from the log's start,\n"
    "               colour state at the line's start); read as terminal\n"
    "               output: N TIME SGR, the parameters that set the style\n"
    "  play [--speed F] [--max-wait MS] [--from N] [--timing T] FILE\n"
    "               replays the log at the pace of its timing marks (or, in\n"
    "               a log without them, of the time stamps its lines carry),\n"
    "               colours and all, with the marks removed; Ctrl+C stops it; on a\n"
    "               terminal Space pauses, + and - change the speed, Right\n"
    "               skips the wait, q stops\n"
    "               --speed F     F times as fast (default 1; 0: no waits)\n"
    "               --max-wait MS wait at most MS milliseconds per mark\n"
    "               --from N      start at line N (default 1)\n"
    "               --timing T    the times from marks, stamps or none\n"
    "  find [--regex] [--case] [--raw] [--fight] [--from N] [--backward] [--all]\n"
    "       PATTERN FILE\n"
    "               the window's Find: prints each hit as LINE:START:END, a tab\n"
    "               and the line as searched, in UTF-8; exits 0 when something\n"
    "               was found, 1 when nothing was, 2 on a bad or runaway\n"
    "               expression\n"
    "               --regex    PATTERN is a regular expression, matched against\n"
    "                          each line alone\n"
    "               --case     match case (ignored by default)\n"
    "               --raw      search the lines with their codes, as raw view\n"
    "                          does\n"
    "               --fight    the fight words of Search fight (no PATTERN)\n"
    "               --from N   start at line N (default 1; backwards the last)\n"
    "               --backward search from line N up towards line 1\n"
    "               --all      every hit, one a line, in the search's order\n"
    "  find [OPTIONS] PATTERN PATH...\n"
    "               every log given and every file under the folders given,\n"
    "               each in its own code page, on every core: FILE:LINE:START:END,\n"
    "               the time of day where the log has times, a tab and the line\n"
    "               --glob G   only files under a folder whose names match G\n"
    "               --binary   files that do not read as text too\n"
    "               --count    FILE:N for each log with hits (-c)\n"
    "               --files-with-matches\n"
    "                          the names of the logs with hits (-l)\n"
    "               -m N       at most N hits a log (--max-count)\n"
    "               a file that cannot be read is named and the search goes on\n"
    "               (exit 2)\n"
    "  html [--colours] [--force] IN OUT\n"
    "               writes the HTML page of the log IN to OUT, as the window's\n"
    "               Save as does with the HTML file type\n"
    "               --colours  the page in the log's colours instead, as the\n"
    "                          pane shows it (\"HTML page in colours\")\n"
    "  strip --rma|--ansi|--codes [--force] IN OUT\n"
    "               writes IN to OUT without its timing marks, its colour\n"
    "               sequences or both, every line followed by CR LF\n"
    "               (OUT may be IN: the old file is replaced only once the\n"
    "               new one is whole)\n"
    "               --force  when OUT is IN and IN changed since it was read\n"
    "                        (a client still logging into it), write anyway,\n"
    "                        into the file itself, losing what was added;\n"
    "                        without it such a file is left as it is (exit 2)\n"
    "  tail [-n N] [-f] FILE\n"
    "               the last N lines (default 10) with their colours and\n"
    "               without timing marks; -f goes on printing the lines\n"
    "               appended to FILE until Ctrl+C (exit 130)\n"
    "\n"
    "options:\n"
    "  --encoding NAME  (any command, before or after it) read the log in\n"
    "               this code page instead of the one detected: windows-1251,\n"
    "               koi8-r, cp866, windows-1252, utf-8, gbk, gb18030 or\n"
    "               big5; find's PATTERN, typed in UTF-8, is converted to it\n"
    "  --dialect auto|kesh|ansi  (any command, before or after it) how the\n"
    "               log's codes are read: as the Kesh client writes them, as\n"
    "               standard terminal output, or (auto, the default) kesh for\n"
    "               a log with timing marks or a \"Start logging:\" header and\n"
    "               ansi for any other\n"
    "  --help       show this help and exit\n"
    "  --version    show the version and exit\n";

}  // namespace

const char* usageText() { return kUsage; }

// The test asks whether a page was forced, not what its value is, so a page whose enumerator is
// zero would still win. When one is forced, the bytes are not looked at.
kesh::CodePage pageOf(std::string_view bytes) {
  return gEncoding ? *gEncoding : kesh::detectCodePage(bytes);
}

// With a forced page, read is never called, so nothing is fetched from the log for the sake of
// detection.
kesh::CodePage pageOf(std::uint64_t size, const kesh::TextReader& read) {
  return gEncoding ? *gEncoding : kesh::detectCodePage(size, read);
}

kesh::Dialect dialectOf(std::string_view bytes) {
  return gDialect ? *gDialect : kesh::detectDialect(bytes);
}

kesh::Dialect dialectOf(std::uint64_t size, const kesh::TextReader& read) {
  return gDialect ? *gDialect : kesh::detectDialect(size, read);
}

// Returning normally does not mean the bytes have arrived: they may still sit in the stdout
// buffer. Nothing is reported here, and a caller learns of a failure only from outputWritten.
void writeOutput(std::string_view bytes) {
  if (bytes.empty()) return;
  // A successful call need not reset errno, so a value left by earlier work would otherwise be
  // taken for the reason of this write.
  errno = 0;
  // A flush inside fwrite may fail while fwrite still takes every byte into
  // the buffer: the stream's error flag tells, and errno still holds why.
  const bool failed =
      std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() ||
      std::ferror(stdout) != 0;
  // The stream's error flag stays set, so every later call counts as failed too. Keeping only the
  // first nonzero reason means that ENOSPC from one write is not replaced by whatever a later one
  // leaves in errno.
  if (failed && gOutputError == 0 && errno != 0) gOutputError = errno;
}

// Flushes first, since a short output may meet its first real write here. Both tests are needed:
// after an earlier failure the flush can succeed on an empty buffer, and only ferror still tells.
// The reason is picked in order: the one writeOutput kept, then the errno of this flush, then EIO,
// so that strerror never gets 0.
bool outputWritten() {
  errno = 0;
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return true;
  // Once the stream has failed, the flush at the end may have nothing left
  // to write and no reason to give: the first failure's reason is the one.
  const int error = gOutputError != 0 ? gOutputError : errno != 0 ? errno : EIO;
  std::fprintf(stderr, "keshlog-cli: cannot write the output: %s\n",
               std::strerror(error));
  return false;
}

// A null problem prints the usage alone. It goes to standard error, so redirected output does not
// receive it.
int usage(const char* problem) {
  if (problem != nullptr) std::fprintf(stderr, "keshlog-cli: %s\n", problem);
  std::fputs(kUsage, stderr);
  return kUsageError;
}

// Read reports failure by its status and fills whyNot. When this returns false, the message has
// been printed already, and what read was filling may be incomplete, so the caller should just
// return its exit code.
bool loaded(const std::string& path,
            const std::function<kesh::LoadStatus(std::string&)>& read) {
  std::string whyNot;
  kesh::LoadStatus status = kesh::LoadStatus::kLoaded;
  try {
    // Only bad_alloc is caught, and it becomes a status like any other; a different exception
    // passes through to the caller.
    status = read(whyNot);
  } catch (const std::bad_alloc&) {
    status = kesh::LoadStatus::kNoMemory;
    whyNot = kesh::kNotEnoughMemory;
  }
  if (status == kesh::LoadStatus::kLoaded) return true;
  std::fprintf(stderr, "keshlog-cli: %s\n",
               kesh::openFailureMessage(path, status, whyNot).c_str());
  return false;
}

bool load(kesh::LogDocument& doc, const std::string& path) {
  // Both settings go in before loadLog, so that they are in place while the log is read. An empty
  // optional is passed on as well, leaving the choice to the document.
  doc.forceCodePage(gEncoding);
  doc.forceDialect(gDialect);
  return loaded(path, [&](std::string& whyNot) { return doc.loadLog(path, &whyNot); });
}

bool loadLines(kesh::LogLineList& lines, const std::string& path,
               std::int64_t* fileBytes) {
  // The forced code page and dialect are not handed over here, unlike in load; a command that
  // needs them for these lines asks pageOf and dialectOf. Capturing by reference works because
  // loaded calls read before it returns.
  return loaded(path, [&](std::string& whyNot) {
    return kesh::readLogLines(path, lines, whyNot, fileBytes);
  });
}

}  // namespace kesh_cli
