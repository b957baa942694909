/*
 * Walks one line byte by byte through a small state machine, separating its text from the effect
 * of its escape codes. naiveTermLine gathers the parameter text of a CSI sequence; at a final 'm'
 * it hands that text to applyNaiveSgr, which has splitParams cut it into numbers and then changes
 * the style in place. Colours are kept as short names, so styles compare as plain strings. The
 * style passed in carries through, so one line's result can start the next.
 */
#include "support/naive_terminal.h"

#include <vector>

namespace kesh::naive {

namespace {

bool between(unsigned char b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; }

// Every parameter as a list of numbers: the first, then those after ':'.
std::vector<std::vector<long long>> splitParams(const std::string& text) {
  // Starts with one parameter holding 0, so an empty text reads as a single 0, which resets the
  // style, and "1;" reads as 1 then 0. No inner list is ever empty, which p[0] relies on.
  std::vector<std::vector<long long>> params(1, std::vector<long long>(1, 0));
  for (const char c : text) {
    if (c == ';') {
      params.push_back(std::vector<long long>(1, 0));
    } else if (c == ':') {
      params.back().push_back(0);
    } else if (c >= '0' && c <= '9') {
      long long& n = params.back().back();
      n = n * 10 + (c - '0');
      // Held at a million so that a long run of digits cannot overflow.
      if (n > 1000000) n = 1000000;
    }
  }
  return params;
}

// A colour's name: its kind and its number. (Built by appending: GCC 12
// warns wrongly about a string literal added to a temporary string.)
std::string named(char kind, long long n) {
  std::string name(1, kind);
  name += std::to_string(n);
  return name;
}

std::string rgb(long long r, long long g, long long b) {
  // Parts above 255 are clamped, while a 256-colour number above 255 is refused by the caller:
  // 300, 0, 10 gives "r255,0,10".
  std::string name = named('r', r > 255 ? 255 : r);
  name += ',';
  name += std::to_string(g > 255 ? 255 : g);
  name += ',';
  name += std::to_string(b > 255 ? 255 : b);
  return name;
}

// Works from left to right, so "1;0;4" leaves only underline set. Unknown numbers change nothing.
void applyNaiveSgr(const std::string& text, NaiveStyle& s) {
  const std::vector<std::vector<long long>> params = splitParams(text);
  for (std::size_t k = 0; k < params.size(); ++k) {
    const std::vector<long long>& p = params[k];
    const long long v = p[0];
    if (v == 0) s = NaiveStyle{};
    else if (v == 1) s.bold = true;
    else if (v == 2) s.faint = true;
    else if (v == 3) s.italic = true;
    else if (v == 4) s.underline = true;
    else if (v == 5 || v == 6) s.blink = true;
    else if (v == 7) s.reverse = true;
    else if (v == 8) s.conceal = true;
    else if (v == 9) s.strike = true;
    else if (v == 21 || v == 22) s.bold = s.faint = false;
    else if (v == 23) s.italic = false;
    else if (v == 24) s.underline = false;
    else if (v == 25 || v == 26) s.blink = false;
    else if (v == 27) s.reverse = false;
    else if (v == 28) s.conceal = false;
    else if (v == 29) s.strike = false;
    else if (v >= 30 && v <= 37) s.fg = named('b', v - 30);
    else if (v >= 90 && v <= 97) s.fg = named('b', v - 90 + 8);
    else if (v >= 40 && v <= 47) s.bg = named('b', v - 40);
    else if (v >= 100 && v <= 107) s.bg = named('b', v - 100 + 8);
    else if (v == 39) s.fg = "";
    else if (v == 49) s.bg = "";
    else if (v == 38 || v == 48) {
      std::string colour;
      bool read = false;
      // Colons keep the whole colour inside one parameter, so k stays put and the next parameter
      // is read on its own. A form that does not fit leaves the colour as it was.
      if (p.size() > 1) {
        // 38:5:n, 38:2:r:g:b or 38:2:space:r:g:b
        if (p.size() >= 3 && p[1] == 5 && p[2] <= 255) {
          colour = named('i', p[2]);
          read = true;
        } else if (p[1] == 2 && p.size() >= 6) {
          colour = rgb(p[3], p[4], p[5]);
          read = true;
        } else if (p[1] == 2 && p.size() == 5) {
          colour = rgb(p[2], p[3], p[4]);
          read = true;
        }
      } else if (k + 1 < params.size() && params[k + 1][0] == 5) {
        // The parameters it takes are used up whether they read or not.
        k += 1;
        if (k + 1 < params.size()) {
          k += 1;
          if (params[k][0] <= 255) {
            colour = named('i', params[k][0]);
            read = true;
          }
        }
      } else if (k + 1 < params.size() && params[k + 1][0] == 2) {
        k += 1;
        if (k + 3 < params.size()) {
          colour = rgb(params[k + 1][0], params[k + 2][0], params[k + 3][0]);
          read = true;
        }
        // Too few parts use up all that is left: "38;2;1;2" has four parameters, so k goes to 3
        // and the colour stays unchanged. Otherwise the 1 would be read as bold.
        k = k + 3 < params.size() ? k + 3 : params.size() - 1;
      } else if (k + 1 < params.size()) {
        k += 1;  // the kind that does not read is taken with it
      }
      if (read) (v == 38 ? s.fg : s.bg) = colour;
    }
  }
}

}  // namespace

// Each round consumes a byte or moves to a state that will consume it, so the loop ends. A
// sequence still open at the end of the line adds no text and leaves the style alone.
NaiveTermLine naiveTermLine(std::string_view line, NaiveStyle style) {
  enum class State { kText, kEscape, kEscapeInter, kCsi, kCsiInter, kString, kStringEsc };
  NaiveTermLine out;
  out.style = style;
  State state = State::kText;
  std::string params, inter;
  std::size_t i = 0;
  while (i < line.size()) {
    const auto b = static_cast<unsigned char>(line[i]);
    switch (state) {
      case State::kText:
        if (b == 0x1B) {
          state = State::kEscape;
        } else {
          out.clean += static_cast<char>(b);
          out.shown += static_cast<char>(b);
        }
        ++i;
        break;
      case State::kEscape:
        // '[' and the string openers also lie in 0x30-0x7E, so they are tested before the range
        // that ends the sequence.
        if (b == '[') {
          params.clear();
          inter.clear();
          state = State::kCsi;
          ++i;
        } else if (b == ']' || b == 'P' || b == '_' || b == '^' || b == 'X') {
          state = State::kString;
          ++i;
        } else if (between(b, 0x20, 0x2F)) {
          state = State::kEscapeInter;
          ++i;
        } else if (between(b, 0x30, 0x7E)) {
          state = State::kText;
          ++i;
        } else {
          state = State::kText;  // this byte is read again as text
        }
        break;
      case State::kEscapeInter:
        if (between(b, 0x20, 0x2F)) {
          ++i;
        } else if (between(b, 0x30, 0x7E)) {
          state = State::kText;
          ++i;
        } else {
          state = State::kText;
        }
        break;
      case State::kCsi:
      case State::kCsiInter:
        // After an intermediate byte a parameter byte no longer fits and falls to the last branch,
        // which cuts the sequence.
        if (state == State::kCsi && between(b, 0x30, 0x3F)) {
          params += static_cast<char>(b);
          ++i;
        } else if (between(b, 0x20, 0x2F)) {
          inter += static_cast<char>(b);
          state = State::kCsiInter;
          ++i;
        } else if (between(b, 0x40, 0x7E)) {
          const bool isPrivate =
              !params.empty() && (params[0] == '<' || params[0] == '=' ||
                                  params[0] == '>' || params[0] == '?');
          if (inter.empty() && !isPrivate && b == 'm') applyNaiveSgr(params, out.style);
          if (inter.empty() && !isPrivate && b == 'C') {
            // Only the leading digits count: "5;3" gives 5 blanks, while no digits or 0 gives 1.
            long long n = 0;
            for (const char c : params) {
              if (c < '0' || c > '9') break;
              n = n * 10 + (c - '0');
              if (n > 1024) n = 1024;
            }
            out.shown.append(static_cast<std::size_t>(n == 0 ? 1 : n), ' ');
          }
          state = State::kText;
          ++i;
        } else {
          state = State::kText;  // cut: this byte is read again as text
        }
        break;
      case State::kString:
        if (b == 0x07) state = State::kText;
        else if (b == 0x1B) state = State::kStringEsc;
        ++i;
        break;
      case State::kStringEsc:
        if (b == '\\') {
          state = State::kText;
          ++i;
        } else {
          // i stays, so kString sees this byte: in ESC ESC '\' the second ESC can still begin the
          // end mark.
          state = State::kString;  // the ESC was part of the string
        }
        break;
    }
  }
  return out;
}

}  // namespace kesh::naive
