// A log as a page in the colours the pane shows it in: what Save as writes
// with the file type "HTML page in colours" and keshlog-cli html --colours.
//
// Every line goes in as the pane shows it outside raw mode: its text
// without codes, a cursor-forward as blanks, control bytes as the pane's
// symbols, in the colours of the log's reading of its codes (the Kesh
// client's or the terminal's) and the palette given. The page is UTF-8
// whatever the log's code page; each distinct look in use (text colour,
// background, underline, italic, strike) is one CSS class, named in the
// page's head.
//
// The page is made while it is handed over, a few megabytes of the log at a
// time, in two passes over the lines: the first finds the looks in use, the
// second writes the text.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "document/code_page.h"
#include "document/log_lines.h"
#include "document/palette.h"
#include "document/terminal_codes.h"
#include "document/work_progress.h"

namespace kesh {

class LogDocument;

// The character the pane draws for c (screenCharOf).
inline char32_t shownCharOf(char32_t c) { return screenCharOf(c); }

// Hands the page of document's lines, drawn with palette, to put piece by
// piece, in order; title names the page (the log's file name, say; its
// bytes are read as UTF-8). Stops and returns false as soon as put returns
// false. progress is told of the log's bytes twice, once in each pass.
inline constexpr std::size_t kColourPageRoundBytes = std::size_t{4} << 20;
bool streamColourPage(const LogDocument& document, const Palette& palette,
                      std::string_view title,
                      const std::function<bool(std::string_view piece)>& put,
                      WorkProgress* progress = nullptr,
                      std::size_t roundBytes = kColourPageRoundBytes);

// Lines whose words the line index has set, as the page reads them: in the
// Kesh reading each line's colour state is in its word; in the terminal
// reading styleOf tells the style line i starts in.
struct ColourLines {
  const LogLineList& lines;
  CodePage page;
  Dialect dialect;
  std::function<TermStyle(std::size_t)> styleOf;
};

// The same page for a log read a piece at a time, in two passes over it:
// collect each piece in turn, then put the head, write each piece in turn
// and put the tail. The page is the one streamColourPage makes of the
// whole log.
class ColourPageParts {
 public:
  explicit ColourPageParts(const Palette& palette);
  ~ColourPageParts();
  void collect(const ColourLines& lines);
  std::string head(std::string_view title) const;
  bool write(const ColourLines& lines,
             const std::function<bool(std::string_view piece)>& put) const;
  static std::string_view tail();

 private:
  struct Looks;
  Palette palette_;
  std::unique_ptr<Looks> looks_;
};

// The whole page in one string, for small logs and tests.
std::string colourPage(const LogDocument& document, const Palette& palette,
                       std::string_view title = {});

}  // namespace kesh
