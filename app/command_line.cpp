/*
 * Sorts the arguments into keshlog's own settings, a list for Qt and one log path, and converts
 * file-name bytes to text and back. The sorting is a single pass from left to right in which an
 * option may also consume the argument after it. The two conversions work as a pair: bytes that
 * fail the UTF-8 check are stored as lone low surrogates, a form valid UTF-8 cannot produce, and
 * the encoder looks for exactly those.
 */
#include "app/command_line.h"

#include <QFile>
#include <array>
#include <cstdint>

namespace kesh {

namespace {

// The options of QGuiApplication and QApplication.
constexpr std::array<std::string_view, 15> kQtOptionsWithValue = {"platform",
                                                                  "platformpluginpath",
                                                                  "platformtheme",
                                                                  "plugin",
                                                                  "qwindowgeometry",
                                                                  "qwindowtitle",
                                                                  "qwindowicon",
                                                                  "display",
                                                                  "geometry",
                                                                  "title",
                                                                  "name",
                                                                  "style",
                                                                  "stylesheet",
                                                                  "session",
                                                                  "qmljsdebugger"};
// These take no value, so "-sync" goes to Qt, but "-sync=1" does not match and is treated as a log
// name.
constexpr std::array<std::string_view, 5> kQtFlags = {"reverse", "widgetcount", "nograb",
                                                      "dograb", "sync"};

template <std::size_t N>
bool oneOf(std::string_view name, const std::array<std::string_view, N>& names) {
  for (std::string_view known : names)
    if (name == known) return true;
  return false;
}

// The length of the valid UTF-8 sequence at s[i], or 0.
std::size_t utf8SequenceAt(std::string_view s, std::size_t i) {
  // i must be below s.size(); the byte there is read without a check.
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return 1;
  std::size_t length = 0;
  std::uint32_t code = 0;
  std::uint32_t least = 0;
  // C0 and C1 are left out because they could only start overlong forms. A stray continuation
  // byte, 80 to BF, fails all three ranges and gives 0.
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2, code = b & 0x1Fu, least = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3, code = b & 0x0Fu, least = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4, code = b & 0x07u, least = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the string is invalid as a whole.
  if (s.size() - i < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0u) != 0x80u) return 0;
    // Each continuation byte adds six bits: D0 96 starts as 0x10 and becomes 0x10 << 6 | 0x16 =
    // 0x416.
    code = (code << 6) | (c & 0x3Fu);
  }
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  // The range checks on the first byte are not enough. E0 80 80 gives 0, below the least value for
  // three bytes, and ED B2 80 gives the surrogate 0xDC80; both are refused, so decodeFileName
  // keeps their bytes one by one.
  return code < least || surrogate || code > 0x10FFFF ? 0 : length;
}

// The one-dash spelling Qt reads.
std::string qtSpelling(std::string_view name) {
  std::string option(1, '-');
  option.append(name);
  return option;
}

}  // namespace

// Each argument from 1 to argc - 1 must be a non-null string. A branch that recognises an option
// ends in continue; whatever gets past them all is a candidate for the log.
CommandLine readCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  // Qt expects a program name in front of its options, so one is supplied when argv has none.
  line.qtArguments.emplace_back(argc > 0 && argv[0] != nullptr ? argv[0] : "keshlog");
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Only the first "--" is dropped. After it the option tests are off, so a second "--" would
    // itself name the log.
    if (options && arg == "--") {
      options = false;
      continue;
    }
    // A lone "-" is too short to be an option and names a log.
    if (options && arg.size() > 1 && arg[0] == '-') {
      if (arg == "--help" || arg == "-h" || arg == "-help") {
        line.help = true;
        continue;
      }
      if (arg == "--version") {
        line.version = true;
        continue;
      }
      if (arg == "--follow") {
        line.follow = true;
        continue;
      }
      if (arg == "--encoding" || arg.starts_with("--encoding=")) {
        std::string_view name;
        // "--encoding" has 10 characters, so a longer argument here has the '=' and its value
        // starts at 11. "--encoding=" gives an empty name and does not take the next argument.
        if (arg.size() > 10)
          name = arg.substr(11);
        else if (i + 1 < argc)
          name = argv[++i];
        line.encoding = parseCodePage(name);
        // A missing name is recorded as "(none)", since an empty badEncoding would look like no
        // error.
        if (!line.encoding) line.badEncoding = name.empty() ? "(none)" : name;
        continue;
      }
      if (arg == "--dialect" || arg.starts_with("--dialect=")) {
        std::string_view name;
        if (arg.size() > 9)
          name = arg.substr(10);
        else if (i + 1 < argc)
          name = argv[++i];
        // The names keshlog-cli takes: "terminal" is the menu's word only.
        line.dialect.reset();
        // Both results are cleared first, so the last --dialect decides: "auto" after an unknown
        // name removes that error and leaves the dialect unset.
        line.badDialect.clear();
        if (name != "auto") {
          line.dialect = name == "terminal" ? std::nullopt : parseDialect(name);
          if (!line.dialect) line.badDialect = name.empty() ? "(none)" : name;
        }
        continue;
      }
      // One or two dashes are removed and the part before '=' is looked up. "--style=fusion" is
      // found as "style" and passed on as "-style=fusion".
      std::string_view name = arg.substr(arg.starts_with("--") ? 2 : 1);
      const std::size_t equals = name.find('=');
      const std::string_view bare = name.substr(0, equals);
      if (oneOf(bare, kQtOptionsWithValue)) {
        line.platformGiven = line.platformGiven || bare == "platform";
        // The value follows, unless given after '='.
        line.qtArguments.push_back(qtSpelling(name));
        // The next argument is taken whatever it looks like: in "-title --help" the second word is
        // the title, not a request for help. At the end of argv the option goes to Qt without a
        // value.
        if (equals == std::string_view::npos && i + 1 < argc)
          line.qtArguments.emplace_back(argv[++i]);
        continue;
      }
      if (equals == std::string_view::npos && oneOf(bare, kQtFlags)) {
        line.qtArguments.push_back(qtSpelling(name));
        continue;
      }
    }
    // A log; the first one counts, the others are ignored.
    if (line.log.empty() && !arg.empty()) line.log = arg;
  }
  return line;
}

std::string usageText() {
  // Keep this in step with the options tested in readCommandLine. "-h" and "-help" work too but
  // are not listed.
  return "Usage: keshlog [OPTION]... [--] [LOG]\n"
         "Shows a MUD session log in its colours: read, search, replay, trim and\n"
         "save it as an HTML page.\n"
         "\n"
         "  --help              show this help and exit\n"
         "  --version           show the version and exit\n"
         "  --encoding NAME     read the log in this code page instead of the one\n"
         "                      detected: windows-1251, koi8-r, cp866,\n"
         "                      windows-1252 or utf-8\n"
         "  --dialect auto|kesh|ansi\n"
         "                      how the log's colour codes are read: as the Kesh\n"
         "                      client writes them, as standard terminal output,\n"
         "                      or (auto, the default) kesh for a log with timing\n"
         "                      marks or a \"Start logging:\" header, else ansi\n"
         "  --follow            show the end of LOG and follow what is appended\n"
         "                      to it (View > Follow)\n"
         "  -platform NAME      and the other Qt options (-style, -reverse, ...)\n"
         "  --                  end of options: a LOG named like an option follows\n"
         "\n"
         "Settings are kept in kesh.ini. keshlog-cli works on logs without a display.\n";
}

// Valid bytes are gathered into runs and decoded together; an invalid byte ends the run. The bytes
// 41 CF 42 become "A", U+DCCF, "B".
QString decodeFileName(std::string_view bytes) {
  QString name;
  std::size_t run = 0;  // start of the valid UTF-8 not yet decoded
  auto flush = [&](std::size_t end) {
    name += QString::fromUtf8(bytes.data() + run, static_cast<qsizetype>(end - run));
  };
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t length = utf8SequenceAt(bytes, i);
    if (length > 0) {
      i += length;
      continue;
    }
    flush(i);
    // An invalid byte is at least 0x80, so the result lies in U+DC80 to U+DCFF, the range
    // encodeFileName tests for.
    name += QChar(static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(bytes[i])));
    // Only one byte is skipped, so a valid sequence right after a bad byte is still recognised.
    run = ++i;
  }
  flush(bytes.size());
  return name;
}

std::string encodeFileName(const QString& name) {
  std::string bytes;
  qsizetype run = 0;  // start of the text not yet encoded
  auto flush = [&](qsizetype end) { bytes += name.mid(run, end - run).toStdString(); };
  for (qsizetype i = 0; i < name.size(); ++i) {
    const char16_t unit = name.at(i).unicode();
    // Pairs must be stepped over whole. U+1F480 is stored as D83D DC80, and its second half would
    // otherwise be taken for an escaped byte 80.
    if (QChar::isHighSurrogate(unit) && i + 1 < name.size() &&
        name.at(i + 1).isLowSurrogate()) {
      ++i;  // a pair: a character beyond the BMP
      continue;
    }
    if (unit >= 0xDC80 && unit <= 0xDCFF) {
      flush(i);
      bytes += static_cast<char>(unit - 0xDC00);
      run = i + 1;
    }
  }
  flush(name.size());
  return bytes;
}

QString displayFileName(std::string_view bytes) {
  return QFile::decodeName(
      QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

QString displayFileName(const QString& name) {
  // Going back to bytes first turns escapes such as U+DCCF into the byte CF again, so the locale's
  // decoder sees the real name.
  return displayFileName(encodeFileName(name));
}

}  // namespace kesh
