#include "settings/ini_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "document/code_page.h"
#include "document/escape_codes.h"
#include "document/file_write.h"

namespace kesh {

namespace {

constexpr std::string_view kBlanks = " \t\v\f\r";
// Some editors put one before the first line; it is kept, and not read as
// part of the first line.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

std::string_view trim(std::string_view s) {
  const std::size_t first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// A name as compared: ASCII letters in lower case.
std::string folded(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = asciiLower(c);
  return folded;
}

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}

// One line of the file as byte offsets into its text.
struct Line {
  std::size_t begin;  // first byte
  std::size_t end;    // one past the last byte before the line break
  std::size_t next;   // first byte after the line break
  bool hasBreak() const { return next != end; }
};

std::vector<Line> splitLines(std::string_view text) {
  std::vector<Line> lines;
  std::size_t pos = text.starts_with(kUtf8Bom) ? kUtf8Bom.size() : 0;
  while (pos < text.size()) {
    const std::size_t lf = text.find('\n', pos);
    if (lf == std::string_view::npos) {
      lines.push_back({pos, text.size(), text.size()});
      break;
    }
    const std::size_t end = lf > pos && text[lf - 1] == '\r' ? lf - 1 : lf;
    lines.push_back({pos, end, lf + 1});
    pos = lf + 1;
  }
  return lines;
}

enum class LineKind { kBlank, kComment, kSection, kKey, kOther };

struct ParsedLine {
  LineKind kind = LineKind::kOther;
  std::string_view name = {};   // section or key name, trimmed
  std::string_view value = {};  // a key's value, trimmed
  std::size_t valueStart = 0;   // where the value starts within the line
};

ParsedLine parseLine(std::string_view content) {
  const std::string_view t = trim(content);
  if (t.empty()) return {LineKind::kBlank};
  if (t.front() == ';') return {LineKind::kComment};
  if (t.front() == '[') {
    // A '[' line without ']' starts no section and is read like any other.
    const std::size_t close = t.rfind(']');
    if (close != std::string_view::npos) {
      return {LineKind::kSection, trim(t.substr(1, close - 1))};
    }
  }
  const std::size_t eq = content.find('=');
  if (eq == std::string_view::npos) return {LineKind::kOther};
  std::size_t valueStart = content.find_first_not_of(kBlanks, eq + 1);
  if (valueStart == std::string_view::npos) valueStart = content.size();
  return {LineKind::kKey, trim(content.substr(0, eq)), trim(content.substr(valueStart)),
          valueStart};
}

// Calls f(section, key, value) for every key of text that reads: the first
// of its name in the first section of a name. One pass, nothing kept.
template <typename F>
void forEachKey(std::string_view text, F f) {
  std::unordered_map<std::string, bool> seenSections;
  bool counts = false;
  std::string_view section;
  std::size_t pos = text.starts_with(kUtf8Bom) ? kUtf8Bom.size() : 0;
  while (pos < text.size()) {
    std::size_t lf = text.find('\n', pos);
    if (lf == std::string_view::npos) lf = text.size();
    const std::size_t end = lf > pos && text[lf - 1] == '\r' ? lf - 1 : lf;
    const ParsedLine line = parseLine(text.substr(pos, end - pos));
    if (line.kind == LineKind::kSection) {
      section = line.name;
      counts = seenSections.emplace(folded(section), true).second;
    } else if (line.kind == LineKind::kKey && counts) {
      f(section, line.name, line.value);
    }
    pos = lf + 1;
  }
}

// The parsed lines of a file's text.
class IniText {
 public:
  explicit IniText(std::string_view text) : text_(text), lines_(splitLines(text)) {
    parsed_.reserve(lines_.size());
    for (const Line& line : lines_) {
      parsed_.push_back(parseLine(text_.substr(line.begin, line.end - line.begin)));
    }
  }

  std::optional<std::string_view> value(std::string_view section,
                                        std::string_view key) const {
    const std::optional<std::size_t> at = findKey(section, key);
    if (!at) return std::nullopt;
    return parsed_[*at].value;
  }

  // The whole text with key's value in section set to value.
  std::string withValue(std::string_view section, std::string_view key,
                        std::string_view value) const {
    std::string out;
    out.reserve(text_.size() + section.size() + key.size() + value.size() + 8);
    const std::string_view eol = newLineBreak();
    if (const std::optional<std::size_t> at = findKey(section, key)) {
      // The name, the '=' and the blanks after it stay as the file has them.
      const Line& line = lines_[*at];
      out.append(text_.substr(0, line.begin + parsed_[*at].valueStart));
      out.append(value);
      out.append(text_.substr(line.end));
      return out;
    }
    const auto addEntry = [&] { out.append(key).append("=").append(value).append(eol); };
    if (const std::optional<std::size_t> header = findSection(section)) {
      // After the section's last entry: blank lines and comments that follow
      // it usually belong to the next section and stay in front of it.
      std::size_t after = *header;
      const std::size_t end = sectionEnd(*header);
      for (std::size_t i = *header + 1; i < end; ++i) {
        const LineKind kind = parsed_[i].kind;
        if (kind != LineKind::kBlank && kind != LineKind::kComment) after = i;
      }
      const Line& line = lines_[after];
      out.append(text_.substr(0, line.next));
      if (!line.hasBreak()) out.append(eol);
      addEntry();
      out.append(text_.substr(line.next));
      return out;
    }
    // A new section goes at the end, a blank line apart from what is there.
    out.append(text_);
    if (!lines_.empty()) {
      if (!lines_.back().hasBreak()) out.append(eol);
      if (parsed_.back().kind != LineKind::kBlank) out.append(eol);
    }
    out.append("[").append(section).append("]").append(eol);
    addEntry();
    return out;
  }

 private:
  // The header line of the first section of that name.
  std::optional<std::size_t> findSection(std::string_view section) const {
    for (std::size_t i = 0; i < parsed_.size(); ++i) {
      if (parsed_[i].kind == LineKind::kSection && sameName(parsed_[i].name, section)) {
        return i;
      }
    }
    return std::nullopt;
  }

  // One past the last line of the section whose header is at header.
  std::size_t sectionEnd(std::size_t header) const {
    std::size_t i = header + 1;
    while (i < parsed_.size() && parsed_[i].kind != LineKind::kSection) ++i;
    return i;
  }

  std::optional<std::size_t> findKey(std::string_view section,
                                     std::string_view key) const {
    const std::optional<std::size_t> header = findSection(section);
    if (!header) return std::nullopt;
    const std::size_t end = sectionEnd(*header);
    for (std::size_t i = *header + 1; i < end; ++i) {
      if (parsed_[i].kind == LineKind::kKey && sameName(parsed_[i].name, key)) return i;
    }
    return std::nullopt;
  }

  // The line break for lines we add: the one most of the file's lines end
  // with, CR LF only when it is the majority; LF in a new file.
  std::string_view newLineBreak() const {
    std::size_t crlf = 0;
    std::size_t lf = 0;
    for (const Line& line : lines_) {
      if (line.next - line.end == 2) {
        ++crlf;
      } else if (line.hasBreak()) {
        ++lf;
      }
    }
    return crlf > lf ? "\r\n" : "\n";
  }

  std::string_view text_;
  std::vector<Line> lines_;
  std::vector<ParsedLine> parsed_;
};

// A file in Unicode: UTF-16 after its byte order mark, as the Windows
// profile functions keep a file that is Unicode already. Its text is read
// and changed in UTF-8 and written back in UTF-16, every character as it
// was: a lone surrogate is carried through in the three bytes UTF-8 would
// give it, and a last odd byte is kept as it is.
enum class TextForm { kBytes, kUtf16Le, kUtf16Be };

struct FileText {
  TextForm form = TextForm::kBytes;
  std::string text;     // the bytes, or the UTF-16 in UTF-8
  std::string oddByte;  // UTF-16 only: a byte after the last whole unit
};

constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";

void appendUtf8Of(char32_t c, std::string& out) {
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

FileText decodeFile(std::string raw) {
  FileText file;
  const bool little = raw.starts_with(kUtf16LeBom);
  if (!little && !raw.starts_with(kUtf16BeBom)) {
    file.text = std::move(raw);
    return file;
  }
  file.form = little ? TextForm::kUtf16Le : TextForm::kUtf16Be;
  const auto unitAt = [&](std::size_t i) -> char32_t {
    const auto first = static_cast<char32_t>(static_cast<unsigned char>(raw[i]));
    const auto second = static_cast<char32_t>(static_cast<unsigned char>(raw[i + 1]));
    return little ? first | second << 8 : first << 8 | second;
  };
  file.text.reserve(raw.size());
  std::size_t i = 2;
  for (; i + 1 < raw.size(); i += 2) {
    char32_t c = unitAt(i);
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < raw.size()) {
      const char32_t low = unitAt(i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    appendUtf8Of(c, file.text);
  }
  if (i < raw.size()) file.oddByte = raw.substr(i);
  return file;
}

// The file's bytes again, with text in its form.
std::string encodeFile(const FileText& file, std::string_view text) {
  if (file.form == TextForm::kBytes) return std::string(text);
  const bool little = file.form == TextForm::kUtf16Le;
  std::string out(little ? kUtf16LeBom : kUtf16BeBom);
  out.reserve(2 + text.size() * 2);
  const auto addUnit = [&](char32_t unit) {
    const auto high = static_cast<char>(unit >> 8);
    const auto low = static_cast<char>(unit & 0xFF);
    out += little ? low : high;
    out += little ? high : low;
  };
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    // Every byte here is UTF-8, or a lone surrogate the file held.
    std::size_t length = 1;
    char32_t c = *p;
    if (*p >= 0xC0) {
      length = *p >= 0xF0 ? 4 : *p >= 0xE0 ? 3 : 2;
      length = std::min<std::size_t>(length, static_cast<std::size_t>(end - p));
      c = *p & (0x3F >> (length - 1));
      for (std::size_t k = 1; k < length; ++k) c = c << 6 | (p[k] & 0x3F);
    }
    if (c >= 0x10000) {
      addUnit(0xD800 + ((c - 0x10000) >> 10));
      addUnit(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      addUnit(c);
    }
    p += length;
  }
  return out + file.oddByte;
}

// A name or value as a file in Unicode takes it: UTF-8 as it is; other
// bytes are Windows-1251, the client's own code page, as the Windows
// profile functions would take them.
std::string inFileForm(TextForm form, std::string_view given) {
  if (form == TextForm::kBytes) return std::string(given);
  const auto* p = reinterpret_cast<const unsigned char*>(given.data());
  const auto* end = p + given.size();
  for (const auto* q = p; q < end;) {
    const std::size_t length = utf8Length(q, end);
    if (length == 1 && *q >= 0x80) {
      std::string utf8;
      appendUtf8FromCp1251(given, utf8);
      return utf8;
    }
    q += length;
  }
  return std::string(given);
}

enum class FileState { kRead, kMissing, kUnreadable };

// What tells one state of the file from another.
struct Stamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t mtimeNs = 0;
  std::int64_t ctimeNs = 0;
  bool operator==(const Stamp&) const = default;
};

Stamp stampOf(const struct stat& info) {
  return {info.st_dev, info.st_ino, info.st_size,
          std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec,
          std::int64_t{info.st_ctim.tv_sec} * 1'000'000'000 + info.st_ctim.tv_nsec};
}

// Reads the file whole. A path that names no regular file is not even
// opened: a FIFO would wait for a writer and a device might never end.
FileState readWholeFile(const std::string& path, std::string& text,
                        Stamp* stamp = nullptr) {
  text.clear();
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    return errno == ENOENT || errno == ENOTDIR ? FileState::kMissing
                                               : FileState::kUnreadable;
  if (!S_ISREG(info.st_mode)) return FileState::kUnreadable;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return errno == ENOENT || errno == ENOTDIR ? FileState::kMissing
                                               : FileState::kUnreadable;
  }
  // Replaced by something else since the look above: not read either.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return FileState::kUnreadable;
  }
  if (stamp != nullptr) *stamp = stampOf(info);
  text.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return FileState::kUnreadable;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return FileState::kRead;
}

// Makes the folder that path lies in, with the folders above it, when it does
// not exist; private to the user, as the XDG rules ask. Failures are left to
// the write that follows, which reports them.
void makeFolderFor(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return;
  const std::string folder = path.substr(0, slash);
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) return;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    pos = folder.find('/', pos + 1);
    ::mkdir(folder.substr(0, pos).c_str(), 0700);
  }
}

// The value as the profile functions hand it over: one pair of matching
// quotes around it is dropped.
std::string_view unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

std::string homeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return home;
  }
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  return {};
}

// Where a key is found: its section's and its own folded names.
std::string lookupName(std::string_view section, std::string_view key) {
  std::string name = std::to_string(section.size());
  name += ':';
  name += folded(section);
  name += folded(key);
  return name;
}

}  // namespace

std::string settingsFilePath() {
  std::string base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else {
    base = homeFolder();
    // Without any home folder, the file is looked up by its bare name.
    if (base.empty()) return "kesh.ini";
    if (base.back() != '/') base += '/';
    base += ".config";
  }
  if (base.back() != '/') base += '/';
  return base + "kesh/kesh.ini";
}

struct IniFile::Snapshot {
  std::optional<Stamp> stamp;  // none when the file could not be read
  std::unordered_map<std::string, std::string> values;  // by lookupName

  std::optional<std::string> value(std::string_view section, std::string_view key) const {
    const auto found = values.find(lookupName(section, key));
    if (found == values.end()) return std::nullopt;
    return found->second;
  }
};

std::shared_ptr<const IniFile::Snapshot> IniFile::current() const {
  struct stat info {};
  const bool exists = ::stat(path_.c_str(), &info) == 0;
  if (snapshot_ && exists && snapshot_->stamp && *snapshot_->stamp == stampOf(info))
    return snapshot_;
  auto snapshot = std::make_shared<Snapshot>();
  std::string text;
  Stamp stamp;
  if (readWholeFile(path_, text, &stamp) == FileState::kRead) {
    snapshot->stamp = stamp;
    text = decodeFile(std::move(text)).text;
    forEachKey(text, [&](std::string_view section, std::string_view key,
                         std::string_view value) {
      snapshot->values.emplace(lookupName(section, key), unquote(value));
    });
  }
  snapshot_ = snapshot;
  return snapshot;
}

std::string IniFile::readString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
  std::optional<std::string> value = current()->value(section, key);
  return value ? std::move(*value) : std::string(defaultValue);
}

std::int32_t IniFile::readInteger(std::string_view section, std::string_view key,
                                  std::int32_t defaultValue) const {
  const std::optional<std::string> value = current()->value(section, key);
  if (!value) return defaultValue;
  return parseInteger(*value).value_or(defaultValue);
}

void IniFile::writeString(std::string_view section, std::string_view key,
                          std::string_view value) {
  const auto failed = [this] { return SettingsError("Unable to write to " + path_); };
  std::string text;
  const FileState state = readWholeFile(path_, text);
  // What cannot be read cannot be kept: writing only our key would lose it.
  if (state == FileState::kUnreadable) throw failed();
  const FileText file = decodeFile(text);
  const std::string updated =
      encodeFile(file, IniText(file.text).withValue(inFileForm(file.form, section),
                                                    inFileForm(file.form, key),
                                                    inFileForm(file.form, value)));
  if (state == FileState::kRead && updated == text) return;
  makeFolderFor(path_);
  const std::string_view parts[] = {updated};
  snapshot_.reset();  // read again at the next look-up
  // The client writes the file the same way, a whole new file at a time:
  // no program keeps it open to write into it.
  WriteOptions options;
  options.lookForWriters = false;
  if (!writeFileAtomically(path_, parts, nullptr, options)) throw failed();
}

void IniFile::writeInteger(std::string_view section, std::string_view key,
                           std::int32_t value) {
  writeString(section, key, std::to_string(value));
}

}  // namespace kesh
