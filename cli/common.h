// What the commands of keshlog-cli share: exit codes, the --encoding and
// --dialect options, loading a log and reporting on standard error.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

#include "document/code_page.h"
#include "document/log_document.h"
#include "document/log_lines.h"
#include "document/terminal_codes.h"

namespace kesh_cli {

constexpr int kUsageError = 2;
constexpr int kCannotOpen = 2;
constexpr int kCannotWrite = 2;        // the output could not be written, by any command
constexpr int kRewriteFailed = 2;      // html and strip: OUT could not be written
constexpr int kOutOfMemory = 2;        // the log or the work on it did not fit
constexpr int kInterruptedBase = 128;  // + the signal's number, as a shell reports it

// --encoding, taken out of the arguments before a command reads them.
extern std::optional<kesh::CodePage> gEncoding;

// The code page of a log: the one forced, else the one its bytes suggest.
kesh::CodePage pageOf(std::string_view bytes);
// The same for a log of size bytes read where detection needs it.
kesh::CodePage pageOf(std::uint64_t size, const kesh::TextReader& read);

// --dialect kesh|ansi, taken out like --encoding; none for auto.
extern std::optional<kesh::Dialect> gDialect;

// The reading of a log's codes: the one forced, else the one its bytes
// suggest.
kesh::Dialect dialectOf(std::string_view bytes);
kesh::Dialect dialectOf(std::uint64_t size, const kesh::TextReader& read);

// Writes bytes to standard output. A failure is kept, with its reason, for
// outputWritten to report.
void writeOutput(std::string_view bytes);

// Whether everything written to standard output reached it: a full disk, a
// closed descriptor or a reader gone all count. Reports a failure, with the
// reason of the first write that failed.
bool outputWritten();

// Reports the problem (when there is one) and the usage; returns the exit code.
int usage(const char* problem);
// The whole usage text, as --help prints it.
const char* usageText();

// Runs read, which loads path or says why not; when it fails, or runs out of
// memory, says on standard error why path does not open.
bool loaded(const std::string& path,
            const std::function<kesh::LoadStatus(std::string&)>& read);
// Loads the log, or says on standard error why it does not open (a log that
// does not fit in memory included, wherever the loading ran out).
bool load(kesh::LogDocument& doc, const std::string& path);
// The lines alone, for the commands that need no line index.
// fileBytes, when given, is told how much of the file was read.
bool loadLines(kesh::LogLineList& lines, const std::string& path,
               std::int64_t* fileBytes = nullptr);

// A number as the options take it: digits (and for the speed a fraction or an
// exponent) with nothing before or after, so that "-1", " 2" and "3x" fail.
template <typename T>
std::optional<T> parseNumber(std::string_view text) {
  if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
  T value{};
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end) return std::nullopt;
  if constexpr (std::is_floating_point_v<T>) {
    if (!std::isfinite(value)) return std::nullopt;
  }
  return value;
}

// The commands; argc and argv hold what follows the command's name.
int info(int argc, char** argv);
int index(int argc, char** argv);
int play(int argc, char** argv);
int find(int argc, char** argv);
// html and strip: command says which of the two.
int rewrite(std::string_view command, int argc, char** argv);

}  // namespace kesh_cli
