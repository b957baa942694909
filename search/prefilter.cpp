#include "search/prefilter.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "search/regex_literal.h"
#include "search/text_matcher.h"

namespace kesh {

namespace {

bool isBreak(char c) { return c == '\r' || c == '\n'; }

// A screen's prefilter and what it was made for.
struct Made {
  std::optional<Prefilter> filter;
  std::string text;
  bool ignoreCase = false;
  bool rawMode = false;
  CodePage page = CodePage::kWindows1251;
};

}  // namespace

std::optional<Prefilter> textPrefilter(std::string_view text, const SearchScope& scope,
                                       const ByteCounts& counts) {
  const std::vector<Alternative> parts = splitAlternatives(text, scope);
  // A line holds no line break: an alternative with one finds nothing, as
  // the reader of pieces tells.
  if (parts.empty() || std::any_of(parts.begin(), parts.end(), [](const auto& part) {
        return part.text.find_first_of("\r\n") != std::string_view::npos;
      }))
    return std::nullopt;
  if (parts.size() == 1 && !parts[0].caseless)
    return Prefilter(
        std::in_place_type<LiteralFilter>, std::string(parts[0].text),
        scope.ignoreCase ? LiteralFold::kBit0x20 : LiteralFold::kExact,
        scope.rawMode, counts);
  ByteSet rare;
  if (parts[0].caseless) {
    std::vector<const BytePositions*> words;
    for (const Alternative& part : parts)
      words.push_back(&part.caseless->positions());
    rare = rareBytes(words, counts);
  } else {
    std::vector<std::string_view> words;
    for (const Alternative& part : parts) words.push_back(part.text);
    rare = rareBytes(words, counts, scope.ignoreCase);
  }
  // Past eight bytes the scan goes a byte at a time.
  if (rare.size() == 0 || rare.size() > 8) return std::nullopt;
  return Prefilter(std::in_place_type<ByteSet>, rare);
}

std::optional<Prefilter> expressionPrefilter(std::string_view expression,
                                             const SearchScope& scope,
                                             const ByteCounts& counts) {
  const std::string literal = requiredLiteral(expression, scope.ignoreCase,
                                              scope.codePage == CodePage::kUtf8);
  if (literal.empty()) return std::nullopt;
  return Prefilter(std::in_place_type<LiteralFilter>, literal,
                   scope.ignoreCase ? LiteralFold::kAsciiLetters : LiteralFold::kExact,
                   scope.rawMode, counts);
}

std::size_t nextStop(const Prefilter& filter, std::string_view bytes, std::size_t from,
                     std::size_t to) {
  if (const auto* literal = std::get_if<LiteralFilter>(&filter))
    return literal->next(bytes, from, to);
  return std::get<ByteSet>(filter).next(bytes.data(), from, to);
}

// The file is read through a small buffer rather than mapped: the prefilter
// reads bytes the copy has just brought close, and no page of the file is
// mapped and unmapped. The buffer holds whole lines, the line the read
// ended in carried over to the next; a line longer than the buffer makes it
// grow. The prefilter looks at bytes alone, so a CR LF pair may fall on both
// sides.
Screen screenFile(int fd, std::uint64_t size, std::string_view text, const SearchScope& scope,
                  std::size_t readBytes, const std::atomic<bool>* cancel) {
  thread_local std::vector<char> buffer;
  readBytes = std::max<std::size_t>(readBytes, 1);
  if (buffer.size() != readBytes + 1) buffer.assign(readBytes + 1, '\0');
  const Prefilter* filter = nullptr;
  std::uint64_t offset = 0;  // of the file, read so far
  std::size_t held = 0;      // bytes in the buffer, the line carried over first
  while (offset < size) {
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) return Screen::kUnknown;
    if (held == buffer.size() - 1) buffer.resize(2 * buffer.size() - 1);
    const std::size_t room = static_cast<std::size_t>(
        std::min<std::uint64_t>(buffer.size() - 1 - held, size - offset));
    std::size_t got = 0;
    while (got < room) {
      const ssize_t n = ::pread(fd, buffer.data() + held + got, room - got,
                                static_cast<off_t>(offset + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return Screen::kUnknown;  // cut short: the caller reads it
      got += static_cast<std::size_t>(n);
    }
    offset += got;
    held += got;
    // Up to the last line break, or all at the end. The vector loop reads a
    // byte past what it looks at: one more is kept there.
    std::size_t whole = held;
    if (offset < size) {
      while (whole > 0 && !isBreak(buffer[whole - 1])) --whole;
      if (whole == 0) continue;  // one line fills the buffer: read on
    }
    buffer[held] = '\0';
    const std::string_view bytes(buffer.data(), held + 1);
    if (filter == nullptr) {
      // The prefilter of the last screen on this thread serves again for the
      // same text: which of its bytes it looks for first goes by the counts
      // of the log it was made for, which only the speed depends on.
      thread_local Made made;
      if (!made.filter || made.text != text || made.ignoreCase != scope.ignoreCase ||
          made.rawMode != scope.rawMode || made.page != scope.codePage) {
        made.filter = textPrefilter(text, scope, sampleByteCounts(bytes.substr(0, whole)));
        made.text = text;
        made.ignoreCase = scope.ignoreCase;
        made.rawMode = scope.rawMode;
        made.page = scope.codePage;
      }
      if (!made.filter) return Screen::kUnknown;
      filter = &*made.filter;
    }
    if (nextStop(*filter, bytes, 0, whole) < whole) return Screen::kMayHold;
    std::memmove(buffer.data(), buffer.data() + whole, held - whole);
    held -= whole;
  }
  return Screen::kHoldsNot;
}

}  // namespace kesh
