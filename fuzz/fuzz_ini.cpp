// A write of one key into any settings file: every other line stays as it
// was, and the key reads back as written.
//
// Input: the section name's length, the key's length, the value's length,
// the three (letters, digits and blanks are kept of the names), then the
// file.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "settings/ini_file.h"

using namespace kesh;

namespace {

std::string name(std::string_view raw) {
  std::string name;
  for (const char c : raw)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
      name += c;
  return name.empty() ? std::string("k") : name;
}

// The file's lines without their endings (nor any CR).
std::vector<std::string> lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    // Compared without their CRs: a last line that ends in a lone CR gets
    // its LF when a line is added after it, and then that CR is its ending.
    std::string line;
    for (const char c : text.substr(from, end - from))
      if (c != '\r') line += c;
    lines.push_back(line);
    from = end + 1;
  }
  return lines;
}

// The same for a file in UTF-16 (after its byte order mark): lines of
// 16-bit units; a last odd byte belongs to no line.
std::vector<std::u16string> unitLines(std::string_view bytes, bool little) {
  std::vector<std::u16string> lines(1);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const unsigned first = static_cast<unsigned char>(bytes[i]);
    const unsigned second =
        i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0u;
    const auto unit =
        static_cast<char16_t>(little ? first | second << 8u : first << 8u | second);
    if (unit == u'\n') {
      lines.emplace_back();
    } else if (unit != u'\r') {
      lines.back() += unit;
    }
  }
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

namespace {
void checkLines(const std::string& before, const std::string& after);
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data) + 3, size - 3);
  const auto take = [&rest](std::size_t n) {
    const std::string_view part = rest.substr(0, std::min(n, rest.size()));
    rest.remove_prefix(part.size());
    return part;
  };
  const std::string section = name(take(data[0] % 16));
  const std::string key = name(take(data[1] % 16));
  std::string value;
  for (const char c : take(data[2] % 32))
    if (c != '\r' && c != '\n' && c != '\0') value += c;
  const std::string before(rest);

  const std::string path = fuzz::writeScratch(before);
  IniFile ini(path);
  ini.writeString(section, key, value);
  const std::string after = readAll(path);

  // Every old line is still there, in order; at most a key line, and a
  // section header with a blank line before it, differ or were added.
  // A byte order mark stays in front and belongs to no line.
  const bool little = before.starts_with("\xFF\xFE");
  if (little || before.starts_with("\xFE\xFF")) {
    fuzz::check(after.substr(0, 2) == before.substr(0, 2), "the byte order mark stays");
    fuzz::check(before.size() % 2 == 0 ||
                    (after.size() % 2 == 1 && after.back() == before.back()),
                "a last odd byte stays last");
    // A second mark read as text is the mark of the text within: it stays,
    // and belongs to no line either.
    const std::string mark = before.substr(0, 2);
    const bool twice = before.substr(2, 2) == mark;
    fuzz::check(!twice || after.substr(2, 2) == mark, "the second mark stays");
    const auto old = unitLines(std::string_view(before).substr(twice ? 4 : 2), little);
    const auto now = unitLines(std::string_view(after).substr(twice ? 4 : 2), little);
    fuzz::check(now.size() >= old.size() && now.size() <= old.size() + 3, "lines added");
    std::size_t i = 0;
    std::size_t changed = 0;
    for (std::size_t j = 0; i < old.size() && j < now.size(); ++j) {
      if (old[i] == now[j]) {
        ++i;
      } else if (now.size() == old.size()) {
        ++changed;
        ++i;
      }
    }
    fuzz::check(i == old.size() && changed <= 1, "every old line kept, in order");
    // Text goes in and out of a UTF-16 file as UTF-8: an ASCII value reads
    // back as it is.
    bool ascii = true;
    for (const char c : value) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (!ascii) return 0;
  } else {
    checkLines(before, after);
  }

  // What a value reads back as: without the blanks around it, and without
  // one pair of quotes around it.
  std::string expected = value;
  const auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
  };
  while (!expected.empty() && blank(expected.front())) expected.erase(0, 1);
  while (!expected.empty() && blank(expected.back())) expected.pop_back();
  if (expected.size() >= 2 && (expected.front() == '"' || expected.front() == '\'') &&
      expected.back() == expected.front())
    expected = expected.substr(1, expected.size() - 2);
  fuzz::check(ini.readString(section, key, "\x01") == expected, "the key reads back");
  return 0;
}

namespace {

void checkLines(const std::string& before, const std::string& after) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  const bool bom = before.starts_with(kBom);
  fuzz::check(!bom || after.starts_with(kBom), "the byte order mark stays");
  const std::vector<std::string> old =
      lines(std::string_view(before).substr(bom ? 3 : 0));
  const std::vector<std::string> now = lines(std::string_view(after).substr(bom ? 3 : 0));
  fuzz::check(now.size() >= old.size() && now.size() <= old.size() + 3, "lines added");
  if (now.size() == old.size()) {
    std::size_t changed = 0;
    for (std::size_t i = 0; i < old.size(); ++i) changed += old[i] != now[i] ? 1 : 0;
    fuzz::check(changed <= 1, "only the key's line changed");
  } else {
    std::size_t i = 0;
    for (std::size_t j = 0; i < old.size() && j < now.size(); ++j)
      if (old[i] == now[j]) ++i;
    fuzz::check(i == old.size(), "every old line kept, in order");
  }
}

}  // namespace
