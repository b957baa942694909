// keshlog's command line, read before Qt sees it: its own options, the
// options Qt takes, and the log to open. File names are bytes; they reach
// the window as text that gives the same bytes back.
#pragma once

#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/code_page.h"
#include "document/terminal_codes.h"

namespace kesh {

struct CommandLine {
  bool help = false;
  bool version = false;
  // The program name and the options Qt knows with their values, for
  // QApplication; everything else is ours.
  std::vector<std::string> qtArguments;
  bool platformGiven = false;  // -platform among them
  std::string log;             // the first other argument, as bytes
  // --encoding NAME: the code page the log is read in, instead of the one
  // detected; badEncoding holds a name that is none.
  std::optional<CodePage> encoding;
  std::string badEncoding;
  // --dialect auto|kesh|ansi: how the log's codes are read; none (auto) for
  // the reading detected. badDialect holds a name that is none.
  std::optional<Dialect> dialect;
  std::string badDialect;
  // --follow: show the log's end and follow what the client appends.
  bool follow = false;
};

// Reads argv. "--help" (or "-h"), "--version", "--follow", "--encoding
// NAME" (or "--encoding=NAME") and "--dialect NAME" (or "--dialect=NAME")
// are keshlog's own; the
// options Qt knows go to Qt, with "-name value" or "-name=value" and one or
// two dashes; "--" ends the options, so a log may be named "-reverse"; any
// other argument, whatever it starts with, names the log. Arguments after
// the log are ignored.
CommandLine readCommandLine(int argc, const char* const* argv);

// What `keshlog --help` prints.
std::string usageText();

// File-name bytes as text and back, without loss whatever the bytes: valid
// UTF-8 reads as the characters it encodes (as QFile::decodeName reads it);
// each byte of an invalid sequence (a Windows-1251 name, say) becomes the
// lone surrogate U+DC00 + byte, which encodeFileName turns back into the
// byte.
QString decodeFileName(std::string_view bytes);
std::string encodeFileName(const QString& name);

// File-name bytes (or a text that holds some, from decodeFileName) as they
// are shown to the user: decoded as the locale decodes file names, each
// byte that does not decode a replacement character. Only for showing: the
// bytes are what is opened.
QString displayFileName(std::string_view bytes);
QString displayFileName(const QString& name);

}  // namespace kesh
