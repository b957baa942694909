// The settings file kesh.ini, which the viewer shares with the MUD client.
// It is read and written the way the client's own INI routines do it: one
// key at a time, from and to the file on disk, so whatever the client keeps
// there (comments, blank lines, keys and sections we do not know, their
// order and line breaks) is left as it was. What was read is kept while the
// file on disk stays the same (its inode, length and times), so the keys
// read at start cost one read of the file, however large it is.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace kesh {

// $XDG_CONFIG_HOME/kesh/kesh.ini; $HOME/.config/kesh/kesh.ini when that
// variable is unset, empty or not an absolute path.
std::string settingsFilePath();

// A settings write that failed; what() is the message for the user.
class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The file format:
// - A line whose first non-blank byte is '[' and which holds a ']' starts a
//   section; its name lies between the '[' and the last ']', without blanks
//   around it. Lines before the first section belong to none.
// - A line whose first non-blank byte is ';' is a comment.
// - Any other line with a '=' is a key: the name before the first '=', the
//   value after it, both without the blanks around them. A value may be
//   wrapped in a pair of matching quotes (' or "), which reading drops. No
//   comment is stripped after a value.
// - Lines without '=' are kept but never read.
// - Section and key names compare without regard to ASCII case. Of sections
//   of the same name, only the first counts, and so does the first of a
//   key's lines within it; both for reading and writing.
// - A line ends with LF or CR LF; the last one may have no ending.
// - A file that starts with the byte order mark of UTF-16 (FF FE, or FE FF)
//   is Unicode, as the Windows profile functions keep one that is Unicode
//   already: it is read in UTF-16, and written back in it with every other
//   character as it was. Its values read in UTF-8; a name or value to write
//   that is no UTF-8 is taken as Windows-1251. A UTF-8 byte order mark is
//   kept, and the text after it read as bytes.
class IniFile {
 public:
  explicit IniFile(std::string path) : path_(std::move(path)) {}

  const std::string& path() const { return path_; }

  // The value of key in section, or defaultValue when the file, the section
  // or the key is missing or cannot be read. An empty value reads as empty.
  // A path that names no regular file (a FIFO, a device) is not opened: it
  // gives the defaults, and a write to it fails.
  std::string readString(std::string_view section, std::string_view key,
                         std::string_view defaultValue) const;
  // The value read with parseInteger, or defaultValue when it does not read.
  std::int32_t readInteger(std::string_view section, std::string_view key,
                           std::int32_t defaultValue) const;

  // Re-reads the file as it is now and writes it back with the key's value
  // replaced, or the key added after the last entry of its section, or the
  // section added at the end of the file. The file is replaced as a whole
  // through a temporary file, so a failure leaves it as it was; its folder
  // is made first when missing. Throws SettingsError when the file cannot
  // be read or written. A write that would change no byte writes nothing.
  // Names and values are written as given and must hold no line break.
  // The file is read once per write.
  void writeString(std::string_view section, std::string_view key,
                   std::string_view value);
  // The value in decimal.
  void writeInteger(std::string_view section, std::string_view key, std::int32_t value);

 private:
  struct Snapshot;  // the keys of the file as last read
  std::shared_ptr<const Snapshot> current() const;

  std::string path_;
  mutable std::shared_ptr<const Snapshot> snapshot_;
};

}  // namespace kesh
