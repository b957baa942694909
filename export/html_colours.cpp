#include "export/html_colours.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "document/code_page.h"
#include "document/escape_codes.h"
#include "document/log_document.h"
#include "document/term_index.h"
#include "document/parallel.h"
#include "document/terminal_codes.h"
#include "export/html_export.h"
#include "view/line_walk.h"

namespace kesh {

namespace {

void appendUtf8Char(char32_t c, std::string& out) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// A character of the page's text: as the pane draws it, in UTF-8, with the
// characters HTML gives a meaning written as references.
void appendPageChar(char32_t c, std::string& out) {
  c = shownCharOf(c);
  if (c == '<')
    out += "&lt;";
  else if (c == '>')
    out += "&gt;";
  else if (c == '&')
    out += "&amp;";
  else
    appendUtf8Char(c, out);
}

// The page's text of bytes in a code page. A single-byte page goes through
// a table of what each byte becomes; runs of bytes that stay as they are
// (printable ASCII but for the three above) are copied whole.
class PageText {
 public:
  explicit PageText(CodePage page) : page_(page), multiByte_(isMultiByte(page)) {
    const std::array<char16_t, 256>& codes = codePageTable(page);
    for (std::size_t b = 0; b < 256; ++b) {
      if (multiByte_ && b >= 0x80) continue;  // part of a character, decoded
      std::string text;
      appendPageChar(codes[b], text);
      Coded& coded = table_[b];
      coded.size = static_cast<std::uint8_t>(text.size());
      std::memcpy(coded.bytes, text.data(), text.size());
      same_[b] = text.size() == 1 && static_cast<unsigned char>(text[0]) == b;
    }
  }

  void append(std::string_view bytes, std::string& out) const {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* end = p + bytes.size();
    while (p < end) {
      const unsigned char* q = p;
      while (q < end && same_[*q]) ++q;
      out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(q - p));
      if (q == end) return;
      if (multiByte_ && *q >= 0x80) {
        std::size_t length = 1;
        appendPageChar(nextChar(q, end, page_, length), out);
        p = q + std::max<std::size_t>(length, 1);
      } else {
        out.append(table_[*q].bytes, table_[*q].size);
        p = q + 1;
      }
    }
  }

 private:
  struct Coded {
    char bytes[7] = {};
    std::uint8_t size = 0;
  };
  CodePage page_;
  bool multiByte_;
  std::array<Coded, 256> table_{};
  std::array<bool, 256> same_{};
};

struct LookHash {
  std::size_t operator()(const CellLook& look) const {
    const std::uint64_t flags = (look.bgIsDefault ? 1u : 0u) | (look.underline ? 2u : 0u) |
                                (look.italic ? 4u : 0u) | (look.strike ? 8u : 0u);
    return static_cast<std::size_t>(
        (std::uint64_t{look.fg} * 0x9E3779B97F4A7C15ull) ^
        ((std::uint64_t{look.bg} << 24 | flags) * 0xC2B2AE3D27D4EB4Full));
  }
};

// Looks in the order of their first use; a look's class is its place + 1.
class LookSet {
 public:
  void add(const CellLook& look) {
    if (classes_.try_emplace(look, static_cast<int>(looks_.size()) + 1).second)
      looks_.push_back(look);
  }
  void addAll(const LookSet& other) {
    for (const CellLook& look : other.looks_) add(look);
  }
  // 0 for a look not in the set.
  int classOf(const CellLook& look) const {
    const auto it = classes_.find(look);
    return it == classes_.end() ? 0 : it->second;
  }
  const std::vector<CellLook>& looks() const { return looks_; }

 private:
  std::vector<CellLook> looks_;
  std::unordered_map<CellLook, int, LookHash> classes_;
};

constexpr std::size_t kMaxBlanks = static_cast<std::size_t>(kMaxTermForward);
const std::string& blanks() {
  static const std::string spaces(kMaxBlanks, ' ');
  return spaces;
}

// Reads lines into runs of text, each in the look the pane draws it in:
// run(look, bytes) for each, in order. Lines are read from start on; each
// starts in the state the pane starts its row in.
class RunReader {
 public:
  RunReader(const ColourLines& log, const Palette& palette, std::size_t start)
      : lines_(log.lines), palette_(palette), terminal_(log.dialect == Dialect::kAnsi) {
    window_.right = INT_MAX;
    window_.page = log.page;
    // A terminal line goes on in the style the one before it ended in.
    if (terminal_) style_ = log.styleOf(start);
  }

  template <typename Run>
  void readLine(std::size_t i, Run& run) {
    if (terminal_)
      readTermStyled(lines_.line(i), run);
    else
      readKesh(i, run);
  }

 private:
  template <typename Run>
  void readTermStyled(std::string_view line, Run& run) {
    if (std::memchr(line.data(), kEsc, line.size()) != nullptr)
      line = textWithoutMarks(line, withoutMarks_);
    struct Sink {
      RunReader& reader;
      Run& run;
      void text(std::string_view bytes) { run(reader.look(), bytes); }
      void sgr(std::string_view params) {
        reader.sgrCache_.apply(params, reader.style_);
        reader.lookKnown_ = false;
      }
      void forward(std::int64_t count) {
        run(reader.look(),
            std::string_view(blanks()).substr(
                0, static_cast<std::size_t>(std::min<std::int64_t>(count, kMaxBlanks))));
      }
    } sink{*this, run};
    readTermLine(line, sink);
  }

  const CellLook& look() {
    if (!lookKnown_) {
      look_ = lookOf(style_, palette_);
      lookKnown_ = true;
    }
    return look_;
  }

  // As the pane draws the row: from the line's own colour state, whatever
  // the row above ended in.
  template <typename Run>
  void readKesh(std::size_t i, Run& run) {
    struct Sink : ChunkSink {
      Sink(Run& r, ColorValue background) : run(r) { look.bg = background; }
      int drawChunk(std::string_view bytes, ColorValue pen, int) override {
        look.fg = pen;
        run(look, bytes);
        // No width: the window's right edge is never reached, however long
        // the line.
        return 0;
      }
      Run& run;
      CellLook look;
    } sink(run, palette_.entries[0]);
    const ColorState state = line_word::stateOf(lines_.word(i));
    SgrReader sgr;
    sgr.sgrLastBold = state.bold;
    walkLine(lines_.line(i), false, window_, palette_.colorOf(state), palette_, sgr, sink,
             scratch_);
  }

  const LogLineList& lines_;
  const Palette& palette_;
  const bool terminal_;
  LineWindow window_;
  TermStyle style_;
  CellLook look_;
  bool lookKnown_ = false;
  std::string withoutMarks_;
  std::string scratch_;
  SgrCache sgrCache_;
};

// The look of text outside any colour: the page's own.
CellLook defaultLook(const Palette& palette) { return lookOf(TermStyle{}, palette); }

// Cuts lines [first, last) into up to pieces runs of about equal bytes:
// piece p is [bounds[p], bounds[p + 1]).
std::vector<std::size_t> boundsOf(const LogLineList& lines, std::size_t first,
                                  std::size_t last, std::size_t pieces) {
  const std::uint64_t step = (lines.start(last) - lines.start(first)) / pieces;
  std::vector<std::size_t> bounds(pieces + 1, last);
  bounds[0] = first;
  for (std::size_t p = 1; p < pieces; ++p)
    bounds[p] = std::max(bounds[p - 1],
                         static_cast<std::size_t>(
                             lines.firstStartingFrom(first, last, lines.start(first) + step * p)));
  return bounds;
}

// The first pass: the looks in use, numbered by their first use in the log.
// False when called off.
bool collectLooks(const ColourLines& log, const Palette& palette, LookSet& looks,
                  WorkProgress* progress) {
  const LogLineList& lines = log.lines;
  const std::size_t count = lines.count();
  if (count == 0) return true;
  const std::size_t pieces = piecesFor(lines.bytes().size());
  const std::vector<std::size_t> bounds = boundsOf(lines, 0, count, pieces);
  std::vector<LookSet> found(pieces);
  const CellLook plain = defaultLook(palette);
  runPieces(pieces, [&](std::size_t piece) {
    RunReader reader(log, palette, bounds[piece]);
    LookSet& set = found[piece];
    CellLook last = plain;
    auto note = [&](const CellLook& look, std::string_view bytes) {
      if (bytes.empty() || look == last) return;
      last = look;
      if (look != plain) set.add(look);
    };
    constexpr std::size_t kLinesBetweenLooks = 4096;
    std::size_t told = bounds[piece];
    for (std::size_t i = bounds[piece]; i < bounds[piece + 1]; ++i) {
      reader.readLine(i, note);
      if (i + 1 - told >= kLinesBetweenLooks || i + 1 == bounds[piece + 1]) {
        addProgress(progress,
                    static_cast<std::int64_t>(lines.start(i + 1) - lines.start(told)));
        told = i + 1;
        if (cancelled(progress)) return;
      }
    }
  });
  if (cancelled(progress)) return false;
  for (const LookSet& set : found) looks.addAll(set);
  return true;
}

// Writes the runs of a line as spans of their classes; text in the page's
// own look needs none.
class SpanWriter {
 public:
  SpanWriter(const LookSet& looks, const PageText& text, const CellLook& plain,
             std::string& out)
      : looks_(looks), text_(text), lastLook_(plain), out_(out) {}

  void operator()(const CellLook& look, std::string_view bytes) {
    if (bytes.empty()) return;
    if (!(look == lastLook_)) {
      lastLook_ = look;
      lastClass_ = looks_.classOf(look);
    }
    if (lastClass_ != open_) {
      if (open_ != 0) out_ += "</span>";
      if (lastClass_ != 0) {
        out_ += "<span class=\"c";
        out_ += std::to_string(lastClass_);
        out_ += "\">";
      }
      open_ = lastClass_;
    }
    text_.append(bytes, out_);
  }

  void endLine() {
    if (open_ != 0) out_ += "</span>";
    open_ = 0;
    out_ += '\n';
  }

 private:
  const LookSet& looks_;
  const PageText& text_;
  CellLook lastLook_;
  int lastClass_ = 0;
  int open_ = 0;
  std::string& out_;
};

void appendCssColour(ColorValue colour, std::string& out) {
  out += '#';
  out += colorToHtml(static_cast<std::int32_t>(colour));
}

// Everything up to the first line: the head with a class for each look.
std::string pageHead(const Palette& palette, const LookSet& looks,
                     std::string_view title) {
  std::string head =
      "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>";
  PageText(CodePage::kUtf8).append(title, head);
  head += "</title>\n<style>\nbody { margin: 0; background-color: ";
  appendCssColour(palette.entries[0], head);
  head += "; color: ";
  appendCssColour(palette.entries[7], head);
  head += "; }\npre { margin: 0; padding: 4px; font-family: monospace; }\n";
  int number = 0;
  for (const CellLook& look : looks.looks()) {
    head += ".c";
    head += std::to_string(++number);
    head += " { color: ";
    appendCssColour(look.fg, head);
    head += ';';
    if (!look.bgIsDefault) {
      head += " background-color: ";
      appendCssColour(look.bg, head);
      head += ';';
    }
    if (look.underline || look.strike) {
      head += " text-decoration:";
      if (look.underline) head += " underline";
      if (look.strike) head += " line-through";
      head += ";";
    }
    if (look.italic) head += " font-style: italic;";
    head += " }\n";
  }
  // The line break after <pre> is not part of its text.
  head += "</style>\n</head>\n<body>\n<pre>\n";
  return head;
}

// The lines of the page, handed to put: the second pass.
bool streamColourLines(const ColourLines& log, const LookSet& looks, const Palette& palette,
                       const std::function<bool(std::string_view piece)>& put,
                       WorkProgress* progress, std::size_t roundBytes) {
  const LogLineList& lines = log.lines;
  const PageText text(log.page);
  const CellLook plain = defaultLook(palette);
  roundBytes = std::max<std::size_t>(roundBytes, 1);
  const std::size_t count = lines.count();
  // The buffers are kept from round to round.
  std::vector<std::string> out(piecesFor(roundBytes));
  for (std::size_t first = 0; first < count;) {
    const auto last = static_cast<std::size_t>(
        lines.firstStartingAfter(first + 1, count, lines.start(first) + roundBytes));
    const std::size_t pieces =
        std::min(out.size(), piecesFor(lines.start(last) - lines.start(first)));
    const std::vector<std::size_t> bounds = boundsOf(lines, first, last, pieces);
    runPieces(pieces, [&](std::size_t piece) {
      std::string& page = out[piece];
      page.clear();
      RunReader reader(log, palette, bounds[piece]);
      SpanWriter writer(looks, text, plain, page);
      for (std::size_t i = bounds[piece]; i < bounds[piece + 1]; ++i) {
        reader.readLine(i, writer);
        writer.endLine();
      }
    });
    for (std::size_t piece = 0; piece < pieces; ++piece)
      if (!out[piece].empty() && !put(out[piece])) return false;
    addProgress(progress, static_cast<std::int64_t>(lines.start(last) - lines.start(first)));
    first = last;
  }
  return true;
}

constexpr std::string_view kPageEnd = "</pre>\n</body>\n</html>\n";

// The document's lines as the page reads them.
ColourLines linesOf(const LogDocument& document) {
  return {document.logLines(), document.codePage(), document.dialect(),
          [&document](std::size_t i) {
            return document.lineStyle(static_cast<std::int64_t>(i));
          }};
}

}  // namespace

struct ColourPageParts::Looks {
  LookSet set;
};

ColourPageParts::ColourPageParts(const Palette& palette)
    : palette_(palette), looks_(std::make_unique<Looks>()) {}

ColourPageParts::~ColourPageParts() = default;

void ColourPageParts::collect(const ColourLines& lines) {
  collectLooks(lines, palette_, looks_->set, nullptr);
}

std::string ColourPageParts::head(std::string_view title) const {
  return pageHead(palette_, looks_->set, title);
}

bool ColourPageParts::write(const ColourLines& lines,
                            const std::function<bool(std::string_view piece)>& put) const {
  return streamColourLines(lines, looks_->set, palette_, put, nullptr,
                           kColourPageRoundBytes);
}

std::string_view ColourPageParts::tail() { return kPageEnd; }

bool streamColourPage(const LogDocument& document, const Palette& palette,
                      std::string_view title,
                      const std::function<bool(std::string_view piece)>& put,
                      WorkProgress* progress, std::size_t roundBytes) {
  const ColourLines log = linesOf(document);
  LookSet looks;
  if (!collectLooks(log, palette, looks, progress)) return false;
  if (!put(pageHead(palette, looks, title))) return false;
  if (!streamColourLines(log, looks, palette, put, progress, roundBytes)) return false;
  return put(kPageEnd);
}

std::string colourPage(const LogDocument& document, const Palette& palette,
                       std::string_view title) {
  std::string page;
  streamColourPage(document, palette, title, [&page](std::string_view piece) {
    page += piece;
    return true;
  });
  return page;
}

}  // namespace kesh
