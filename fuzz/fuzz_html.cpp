// One log line through the HTML conversion, against a step-by-step reading
// of its rules: the codes stripped, '<' and '>' escaped, a speech or damage
// tag inserted, the failed attacks dropped.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "document/html_export.h"
#include "fuzz/fuzz_support.h"
#include "support/naive_reference.h"

using namespace kesh;

namespace {

std::string ReplaceAll(std::string text, std::string_view what, std::string_view with) {
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

std::string Escaped(std::string text) {
  return ReplaceAll(ReplaceAll(std::move(text), "<", "&#60;"), ">", "&#62;");
}

bool Has(const std::string& text, std::string_view what) {
  return text.find(what) != std::string::npos;
}

std::optional<std::string> NaiveHtmlLine(std::string_view line) {
  std::string t = Escaped(naive::NaiveStripCodes(line));
  struct Rule {
    const char* a;
    const char* b;
    const char* tag;
  };
  static constexpr Rule kSpeech[] = {{"says '", "You say '", "FFFF00"},
                                     {"tells the group '", "You tell the group '", "FF00FF"},
                                     {"tells you '", "You tell", "008000"},
                                     {"yells '", "You yell '", "00FFFF"}};
  bool speech = false;
  for (const Rule& rule : kSpeech) {
    if (!Has(t, rule.a) && !Has(t, rule.b)) continue;
    const std::size_t quote = t.find('\'');
    const std::size_t tagAt = quote == std::string::npos ? 0 : quote + 1;
    const std::string tag = std::string("<FONT COLOR=\"#") + rule.tag + "\">";
    t.insert(tagAt, tag);
    // "</FONT>" goes before the last character, but never into the tag
    // itself (a line that ends at its apostrophe) nor into a character
    // reference that escaping made of the last character.
    const std::size_t tagEnd = tagAt + tag.size();
    std::size_t closeAt = t.size() - 1;
    if (tagEnd == t.size())
      closeAt = tagEnd;
    else if (t.size() - tagEnd >= 5 && (t.ends_with("&#60;") || t.ends_with("&#62;")))
      closeAt = t.size() - 5;
    t.insert(closeAt, "</FONT>");
    speech = true;
    break;
  }
  static constexpr const char* kDamage[] = {"misses",
                                            "scratches",
                                            "grazes",
                                            "hits",
                                            "injures",
                                            "wounds",
                                            "mauls",
                                            "decimates",
                                            "devastates",
                                            "maims",
                                            "MUTILATES",
                                            "DISEMBOWELS",
                                            "DISMEMBERS",
                                            "MASSACRES",
                                            "MANGLES",
                                            "*** DEMOLISHES ***",
                                            "*** DEVASTATES *** ",
                                            "=== OBLITERATES ===",
                                            ">>> ANNIHILATES <<<",
                                            "<<< ERADICATES >>>",
                                            "### DOES UNSPEAKABLE THINGS ###"};
  if (!speech && (Has(t, "Your") || Has(t, "'s"))) {
    for (const char* word : kDamage) {
      const std::string escaped = Escaped(word);
      const std::size_t at = t.find(escaped);
      if (at == std::string::npos) continue;
      t.insert(at + escaped.size(), "</FONT>");
      t.insert(at, "<FONT COLOR=\"#FF0000\">");
      break;
    }
  }
  const bool your = naive::NaiveFindFromNoCase(t, "your", 1) != 0;
  const bool apostropheS = naive::NaiveFindFromNoCase(t, "'s", 1) != 0;
  const bool dropped =
      Has(t, "misses") ||
      (your && (Has(t, "dodges") || Has(t, "parries") || Has(t, "hand blocks") ||
                Has(t, "shield blocks"))) ||
      (apostropheS && (Has(t, "dodge") || Has(t, "parry") || Has(t, "hand block") ||
                       Has(t, "shield block")));
  if (dropped) return std::nullopt;
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  std::string out = "before";
  const bool kept = AppendHtmlLine(line, out);
  const std::optional<std::string> expected = NaiveHtmlLine(line);
  fuzz::Check(kept == expected.has_value(), "kept or dropped");
  fuzz::Check(out == "before" + (expected ? *expected + "\r\n" : std::string()),
              "converted text");
  return 0;
}
