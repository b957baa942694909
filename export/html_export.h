// A log as an HTML page: what Save as writes when the HTML file type is
// chosen. The page shows the log as preformatted text, colours what players
// say, tell and yell, paints the damage words red and leaves out the lines
// that report failed attacks.
//
// Strings are 8-bit byte strings, as the log holds them. The functions keep
// no state between calls and may run on any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "document/code_page.h"
#include "document/log_lines.h"
#include "document/terminal_codes.h"
#include "document/work_progress.h"

namespace kesh {

// The web address at the end of the page's comment line.
inline constexpr std::string_view kMakerWebAddress = "https://keshlog.example.org/";

// A colour value 0x00BBGGRR as the six upper-case hexadecimal digits of an
// HTML colour, red first: 0x0000FF gives "FF0000". Bits above the blue byte
// are ignored.
std::string colorToHtml(std::int32_t color);

// Converts one line of the log (without its line break): the codes are
// stripped and a cursor-forward becomes blanks (shownText, in the reading
// of the codes given), '<' and '>'
// written as character references, speech or a damage
// word coloured. Appends the result and CR LF to out and returns true; for a
// line the page leaves out, appends nothing and returns false.
bool appendHtmlLine(std::string_view line, std::string& out,
                    Dialect dialect = Dialect::kKesh);

// Replaces every line of lines by its converted text and removes the lines
// the page leaves out; the others keep their order. The attribute words of
// the result are zero.
void convertToHtml(LogLineList& lines);

// The page for lines, exactly as the file holds it: the comment line, the
// opening line, every converted line and the closing line, each followed by
// CR LF. The opening line names the code page as the page's charset. The
// text comes in consecutive pieces (one per core for a big log) to be
// written one after another.
std::vector<std::string> htmlPage(const LogLineList& lines,
                                  CodePage page = CodePage::kWindows1251,
                                  Dialect dialect = Dialect::kKesh);

// The same page, made roundBytes of the log at a time (cut in one piece per
// core) and handed to put piece by piece, in order, so that a page of any
// size takes little memory beside the log. Stops and returns false as soon
// as put returns false.
inline constexpr std::size_t kHtmlRoundBytes = std::size_t{32} << 20;
bool streamHtmlPage(const LogLineList& lines,
                    const std::function<bool(std::string_view piece)>& put,
                    std::size_t roundBytes = kHtmlRoundBytes,
                    CodePage page = CodePage::kWindows1251,
                    WorkProgress* progress = nullptr,
                    Dialect dialect = Dialect::kKesh);

// The same page in parts, for a log read a piece at a time: the head (the
// comment line and the opening line), the converted lines of each piece in
// turn, and the closing line with its CR LF.
std::string htmlPageHead(CodePage page);
bool streamHtmlLines(const LogLineList& lines,
                     const std::function<bool(std::string_view piece)>& put,
                     std::size_t roundBytes = kHtmlRoundBytes,
                     WorkProgress* progress = nullptr, Dialect dialect = Dialect::kKesh);
std::string htmlPageTail();

}  // namespace kesh
