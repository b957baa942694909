// The terminal reading's part of the line index: the style each line starts
// in, as a number in the table of distinct styles, and what the codes take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "document/line_index.h"
#include "document/log_lines.h"
#include "document/terminal_codes.h"

namespace kesh {

// What the parameter texts of SGR sequences do, remembered: a log uses a
// handful of them over and over ("0;32", "1;31"), and reading one anew
// costs more than looking it up.
class SgrCache {
 public:
  void apply(std::string_view params, TermStyle& style) {
    SgrEffect effect;
    apply(params, effect);
    style = effect.applyTo(style);
  }
  void apply(std::string_view params, SgrEffect& effect) {
    if (params.size() > kMaxParams) {
      applySgr(params, effect);
      return;
    }
    std::size_t hash = params.size();
    for (const char c : params) hash = hash * 31 + static_cast<unsigned char>(c);
    Entry& entry = entries_[hash % kEntries];
    if (entry.size != params.size() + 1 ||
        std::memcmp(entry.params, params.data(), params.size()) != 0) {
      entry.size = static_cast<std::uint8_t>(params.size() + 1);
      std::memcpy(entry.params, params.data(), params.size());
      entry.effect = SgrEffect{};
      applySgr(params, entry.effect);
    }
    effect = effect.then(entry.effect);
  }

 private:
  static constexpr std::size_t kMaxParams = 22;
  static constexpr std::size_t kEntries = 64;
  struct Entry {
    std::uint8_t size = 0;  // of params, plus one; 0 for none
    char params[kMaxParams];
    SgrEffect effect;
  };
  Entry entries_[kEntries];
};

// A line without its marks: the line itself when it has none, the rest of
// it when it has one in front only (the usual case), else scratch holding
// what stripRmaTo leaves. firstMark, when given, is told where the first
// mark starts (npos for none).
std::string_view textWithoutMarks(std::string_view line, std::string& scratch,
                                  std::size_t* firstMark = nullptr);

// The SGR effect of a whole line (marks removed first): what it does to the
// style it starts in.
SgrEffect lineEffect(std::string_view line);

// The bytes the terminal reading removes from a line, its marks aside.
std::size_t termCodeBytes(std::string_view line);

// Indexes lines [first, count) in the terminal reading: line first starts
// in style start. Sets the style bits of their words (the times stay), adds
// their styles to the table, and in stats adds to ansiBytes the bytes the
// reading removes from these lines (marks aside), and raises maxCleanWidth
// to the widest shown line in bytes. The lines before first keep their
// words. Runs on every core for a big log.
void indexTermStyles(LogLineList& lines, std::size_t first, TermStyle start,
                     TermStyleTable& styles, LineIndexStats& stats);

// The style line index starts in, read from its word; a line whose word
// holds kUnknownStyle is found by reading on from the nearest line before it
// that knows its own.
TermStyle termLineStyle(const LogLineList& lines, const TermStyleTable& styles,
                        std::size_t index);

}  // namespace kesh
