// Passing by, in a log's raw bytes, the lines that cannot show what is
// searched for: the literal every match holds, or the rarest byte of each
// alternative. The searches that read a file straight (without loading it)
// look closer only where a prefilter stops, and a screen tells whether a
// file is worth searching at all.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "search/candidate_scan.h"
#include "search/literal_filter.h"
#include "search/search_engine.h"

namespace kesh {

using Prefilter = std::variant<LiteralFilter, ByteSet>;

// The prefilter for plain text ('|'-separated alternatives, as Find takes
// them) in the scope's code page, case and mode; none where no prefilter
// covers it. counts: how often each byte turns up in the text searched.
std::optional<Prefilter> textPrefilter(std::string_view text, const SearchScope& scope,
                                       const ByteCounts& counts);

// The prefilter for a regular expression: the literal every match holds;
// none when there is no such literal.
std::optional<Prefilter> expressionPrefilter(std::string_view expression,
                                             const SearchScope& scope,
                                             const ByteCounts& counts);

// The offset of the first stop in bytes[from, to), or to.
std::size_t nextStop(const Prefilter& filter, std::string_view bytes, std::size_t from,
                     std::size_t to);

enum class Screen {
  kMayHold,   // the prefilter stops somewhere: a search must look
  kHoldsNot,  // no line of the file can show the text
  kUnknown,   // no prefilter covers the text, or the file did not read whole
};

// How much of a file screenFile reads at a time.
inline constexpr std::size_t kScreenReadBytes = std::size_t{128} << 10;

// Runs the prefilter of plain text over the first size bytes of the file fd
// is open on, readBytes at a time (a line longer grows the buffer), in the
// scope's code page, case and mode; the reading of the codes does not
// matter (the prefilter passes by only what shows the text in neither).
// cancel, when given and set, ends it between reads with kUnknown.
Screen screenFile(int fd, std::uint64_t size, std::string_view text, const SearchScope& scope,
                  std::size_t readBytes = kScreenReadBytes,
                  const std::atomic<bool>* cancel = nullptr);

}  // namespace kesh
