#include "search/regex_literal.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace kesh {

namespace {

bool isAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The offset just after the \E that ends a \Q quote whose text starts at i,
// or the end of p.
std::size_t afterQuote(std::string_view p, std::size_t i) {
  const std::size_t end = p.find("\\E", i);
  return end == std::string_view::npos ? p.size() : end + 2;
}

// Whether "[:" at i inside a class opens a POSIX class name, as the engine
// decides it: a ":]" comes before any ']' or "[:"; end is set after it.
bool posixClassAt(std::string_view p, std::size_t i, std::size_t& end) {
  const char terminator = p[i + 1];
  for (std::size_t k = i + 2; k < p.size(); ++k) {
    if (p[k] == '\\' && k + 1 < p.size() && (p[k + 1] == ']' || p[k + 1] == '\\')) {
      ++k;
    } else if ((p[k] == '[' && k + 1 < p.size() && p[k + 1] == terminator) ||
               p[k] == ']') {
      return false;
    } else if (p[k] == terminator && k + 1 < p.size() && p[k + 1] == ']') {
      end = k + 2;
      return true;
    }
  }
  return false;
}

// The offset after the character class that opens at i (a '['); npos when
// it does not end.
std::size_t skipClass(std::string_view p, std::size_t i) {
  std::size_t k = i + 1;
  if (k < p.size() && p[k] == '^') ++k;
  if (k < p.size() && p[k] == ']') ++k;  // a ']' first is a member
  while (k < p.size()) {
    const char c = p[k];
    if (c == '\\') {
      k = k + 1 < p.size() && p[k + 1] == 'Q' ? afterQuote(p, k + 2) : k + 2;
    } else if (c == '[' && k + 1 < p.size() &&
               (p[k + 1] == ':' || p[k + 1] == '.' || p[k + 1] == '=')) {
      std::size_t end = 0;
      k = posixClassAt(p, k, end) ? end : k + 1;
    } else if (c == ']') {
      return k + 1;
    } else {
      ++k;
    }
  }
  return std::string_view::npos;
}

// The offset after the group that opens at i (a '('), nested groups,
// classes, quotes and comments included. Where it could be read two ways it
// takes the longer one: text wrongly taken for the group's own is only lost.
// npos when it does not end.
std::size_t skipGroup(std::string_view p, std::size_t i) {
  std::size_t depth = 0;
  std::size_t k = i;
  while (k < p.size()) {
    const char c = p[k];
    if (c == '\\') {
      k = k + 1 < p.size() && p[k + 1] == 'Q' ? afterQuote(p, k + 2) : k + 2;
    } else if (c == '[') {
      k = skipClass(p, k);
    } else if (c == '(' && p.compare(k, 3, "(?#") == 0) {
      const std::size_t close = p.find(')', k);  // a comment ends at the first ')'
      if (close == std::string_view::npos) return close;
      k = close + 1;
      if (depth == 0) return k;
    } else if (c == '(') {
      ++depth;
      ++k;
    } else if (c == ')') {
      ++k;
      if (--depth == 0) return k;
    } else {
      ++k;
    }
  }
  return std::string_view::npos;
}

// The offset after an escape with a letter or digit at i (the backslash)
// and the arguments it takes: {...} after \x, \o, \p, \P and \N, and
// {...}, <...> or '...' after \g and \k (a name or number, as the engine
// has checked); else up to two hexadecimal digits after \x, a letter after
// \p and \P, digits after \g and after a digit, any one character after
// \c. Every other escape stands alone.
std::size_t skipEscape(std::string_view p, std::size_t i) {
  const char kind = p[i + 1];
  std::size_t k = i + 2;
  const auto digitsFrom = [&](std::size_t at, std::size_t most, bool hex) {
    std::size_t n = 0;
    while (at < p.size() && n < most &&
           (isDigit(p[at]) || (hex && std::string_view("abcdefABCDEF").find(p[at]) !=
                                          std::string_view::npos))) {
      ++at;
      ++n;
    }
    return at;
  };
  if (kind == 'c') return std::min(k + 1, p.size());
  const bool braces = std::string_view("xopPNgk").find(kind) != std::string_view::npos;
  const bool names = kind == 'g' || kind == 'k';
  if (k < p.size() &&
      ((braces && p[k] == '{') || (names && (p[k] == '<' || p[k] == '\'')))) {
    const char close = p[k] == '{' ? '}' : p[k] == '<' ? '>' : '\'';
    const std::size_t end = p.find(close, k + 1);
    return end == std::string_view::npos ? std::string_view::npos : end + 1;
  }
  if (kind == 'x') return digitsFrom(k, 2, true);
  if ((kind == 'p' || kind == 'P') && k < p.size()) return k + 1;
  if (kind == 'g' && k < p.size() && (p[k] == '-' || p[k] == '+'))
    return digitsFrom(k + 1, SIZE_MAX, false);
  if (kind == 'g' || isDigit(kind)) return digitsFrom(k, SIZE_MAX, false);
  return k;
}

// A brace that may be a quantifier: {n}, {n,}, {n,m}, {,m}, spaces allowed.
// The offset after it, or 0 when it is none.
std::size_t quantifierEnd(std::string_view p, std::size_t i) {
  std::size_t k = i + 1;
  bool digits = false;
  while (k < p.size() && (isDigit(p[k]) || p[k] == ',' || p[k] == ' ')) {
    digits = digits || isDigit(p[k]);
    ++k;
  }
  return digits && k < p.size() && p[k] == '}' ? k + 1 : 0;
}

class LiteralReader {
 public:
  LiteralReader(bool ignoreCase, bool utf8) : ignoreCase_(ignoreCase), utf8_(utf8) {}

  // A character that stands for itself.
  void literal(char c) {
    const auto byte = static_cast<unsigned char>(c);
    bool takes = byte >= 0x20 && byte < 0x7f;
    if (byte >= 0x80) takes = !ignoreCase_ && !utf8_;
    if (ignoreCase_ && utf8_ && (c == 'k' || c == 'K' || c == 's' || c == 'S'))
      takes = false;
    if (!takes) return other();
    run_ += c;
    lastInRun_ = true;
  }
  // Anything that matches something else than one known character.
  void other() {
    endRun();
    lastInRun_ = false;
  }
  // A quantifier takes away what it follows.
  void quantifier() {
    if (lastInRun_) run_.pop_back();
    other();
  }
  std::string best() {
    endRun();
    return best_;
  }

 private:
  void endRun() {
    if (run_.size() > best_.size()) best_ = run_;
    run_.clear();
  }

  bool ignoreCase_;
  bool utf8_;
  std::string run_;
  std::string best_;
  bool lastInRun_ = false;
};

// Whether a group opening at i ("(?" then letters, '^' or '-', then ')')
// sets options for the rest of the expression.
bool setsOptions(std::string_view p, std::size_t i) {
  std::size_t k = i + 2;
  while (k < p.size() && (isLetter(p[k]) || p[k] == '^' || p[k] == '-')) ++k;
  return k > i + 2 && k < p.size() && p[k] == ')';
}

// Whether any option group turns on the extended syntax ('x'), in which
// blanks mean nothing and '#' starts a comment: the expression reads
// otherwise then.
bool extendedAnywhere(std::string_view p) {
  for (std::size_t at = p.find("(?"); at != std::string_view::npos;
       at = p.find("(?", at + 1)) {
    for (std::size_t k = at + 2; k < p.size() && (isLetter(p[k]) || p[k] == '-'); ++k)
      if (p[k] == 'x') return true;
  }
  return false;
}

}  // namespace

std::string requiredLiteral(std::string_view p, bool ignoreCase, bool utf8) {
  // Verbs such as (*ACCEPT) end a match early and start-of-pattern settings
  // change what follows: with any of them there is nothing to rely on.
  if (p.find("(*") != std::string_view::npos || extendedAnywhere(p)) return {};
  LiteralReader reader(ignoreCase, utf8);
  std::size_t i = 0;
  while (i < p.size()) {
    const char c = p[i];
    switch (c) {
      case '\\':
        if (i + 1 >= p.size()) return {};
        if (p[i + 1] == 'Q') {
          const std::size_t close = p.find("\\E", i + 2);
          const std::size_t textEnd = close == std::string_view::npos ? p.size() : close;
          for (std::size_t k = i + 2; k < textEnd; ++k) reader.literal(p[k]);
          i = close == std::string_view::npos ? p.size() : close + 2;
        } else if (p[i + 1] == 'E') {
          i += 2;  // a stray \E is ignored
        } else if (isAlnum(p[i + 1])) {
          reader.other();
          i = skipEscape(p, i);
        } else {
          reader.literal(p[i + 1]);
          i += 2;
        }
        break;
      case '[':
        reader.other();
        i = skipClass(p, i);
        break;
      case '(':
        if (i + 1 < p.size() && p[i + 1] == '?' && setsOptions(p, i)) return {};
        reader.other();
        i = skipGroup(p, i);
        break;
      case '|':
      case ')':
        return {};
      case '?':
      case '*':
      case '+':
        reader.quantifier();
        ++i;
        break;
      case '{': {
        reader.quantifier();
        const std::size_t end = quantifierEnd(p, i);
        i = end != 0 ? end : i + 1;
        break;
      }
      case '^':
      case '$':
      case '.':
      case ']':
      case '}':
        reader.other();
        ++i;
        break;
      default:
        reader.literal(c);
        ++i;
    }
    // A part read to the end without its close: read some other way, it
    // might hide a top-level '|'.
    if (i == std::string_view::npos) return {};
  }
  return reader.best();
}

}  // namespace kesh
