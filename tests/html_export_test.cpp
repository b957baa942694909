// The HTML page of a log: single lines against the results they should give,
// many generated lines against a literal reading of the conversion rules,
// and whole pages, cut into pieces or not.
#include "export/html_export.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "document/log_lines.h"
#include "document/parallel.h"
#include "support/lines_as_loaded.h"
#include "support/naive_reference.h"

// Spliced into literals: ESC "[1m" is the three bytes ESC '[' '1' 'm'.
#define ESC "\x1b"

namespace kesh {
namespace {

using naive::inQuotes;

// The opening tags the conversion puts in: yellow for says, magenta for group tells, green for
// other tells, cyan for yells and red for the damage word. The expected lines below are put
// together from these, so a changed tag needs changing only here.
const std::string kYellow = "<FONT COLOR=\"#FFFF00\">";
const std::string kMagenta = "<FONT COLOR=\"#FF00FF\">";
const std::string kGreen = "<FONT COLOR=\"#008000\">";
const std::string kCyan = "<FONT COLOR=\"#00FFFF\">";
const std::string kRed = "<FONT COLOR=\"#FF0000\">";
const std::string kEnd = "</FONT>";

// Every page starts with exactly these bytes, even one for an empty log. The charset named here is
// the one for Windows-1251; the code page test below swaps in the others.
const std::string kPageHead =
    "<!-- This log was converted by Kesh log viewer https://keshlog.example.org/ "
    "-->\r\n"
    "<HTML><HEAD><META charset=\"windows-1251\"></HEAD><BODY BGCOLOR=\"Black\" "
    "TEXT=\"Silver\" font=\"Fixedsys\"><PRE>\r\n";
const std::string kPageTail = "</PRE></BODY></HTML>\r\n";

// The conversion of one line as the rules state it (support/naive_reference).
std::optional<std::string> referenceLine(std::string_view line) {
  return naive::naiveHtmlLine(line);
}

// Runs the conversion on one line and returns the result without its line end, or nullopt if the
// line is dropped. An empty string is a kept blank line and must not be confused with nullopt.
std::optional<std::string> converted(std::string_view line) {
  // The output starts non-empty, to show that the function appends and leaves what is already
  // there alone.
  std::string out = "before";
  if (!appendHtmlLine(line, out)) {
    // EXPECT rather than ASSERT, since a fatal assertion can only be used in a function that
    // returns void.
    EXPECT_EQ(out, "before") << "a dropped line appends nothing";
    return std::nullopt;
  }
  EXPECT_TRUE(out.starts_with("before") && out.ends_with("\r\n"));
  // Cuts off the 6 bytes of "before" in front and the 2 of the line end behind, 8 in all. For an
  // empty line the output is exactly 8 bytes long, which leaves an empty string.
  return out.substr(6, out.size() - 8);
}

// Where a page is cut into pieces is not fixed by these tests; only the bytes of all pieces in
// order are, so they are joined before comparing.
std::string joined(const std::vector<std::string>& pieces) {
  std::string all;
  for (const std::string& piece : pieces) all += piece;
  return all;
}

TEST(ColorToHtml, WritesRedGreenBlue) {
  // The number holds red in its lowest byte and blue in its highest, so the bytes come out in
  // reverse: 0x123456 gives 56, 34, 12. The last row shows that each byte keeps its leading zero,
  // 0x0C becoming "0C".
  const std::pair<std::int32_t, const char*> rows[] = {
      {0x00FFFF, "FFFF00"}, {0xFF00FF, "FF00FF"}, {0x008000, "008000"},
      {0xFFFF00, "00FFFF"}, {0x0000FF, "FF0000"}, {0x123456, "563412"},
      {0x0A0B0C, "0C0B0A"}};
  for (const auto& [color, html] : rows) EXPECT_EQ(colorToHtml(color), html) << color;
}

// One line and what it must become, without the line end, which converted() has checked and
// removed.
struct LineCase {
  const char* why;
  std::string line;
  std::optional<std::string> html;  // nullopt: left out
};

TEST(AppendHtmlLine, ConvertsSingleLines) {
  // The rules meet in a fixed order, which many rows depend on. Codes are stripped first, so a
  // trigger may only appear then. Speech wins over damage, and a line takes the colour of one or
  // the other. The tag goes after the first apostrophe of the line, even one inside a name. The
  // end tag goes before the last character: "You tell" has no apostrophe, so its tag opens at the
  // front and closes before the final "l". Whether the line is dropped is judged on the coloured
  // text.
  const std::vector<LineCase> cases = {
      // Speech: the tag after the first apostrophe, the end tag before the
      // last character.
      {"say", "Bob says 'hello'", "Bob says '" + kYellow + "hello" + kEnd + "'"},
      {"own say", "You say 'hi'", "You say '" + kYellow + "hi" + kEnd + "'"},
      {"group tell, coloured from the apostrophe in the name",
       "Zar'kul tells the group 'See you.'",
       "Zar'" + kMagenta + "kul tells the group 'See you." + kEnd + "'"},
      {"own group tell is not a tell", "You tell the group 'go'",
       "You tell the group '" + kMagenta + "go" + kEnd + "'"},
      {"tell", "Bob tells you 'psst'", "Bob tells you '" + kGreen + "psst" + kEnd + "'"},
      {"own tell", "You tell Bob 'hi'", "You tell Bob '" + kGreen + "hi" + kEnd + "'"},
      {"tell without an apostrophe starts at the front", "You tell",
       kGreen + "You tel" + kEnd + "l"},
      {"yell", "Eowyn yells 'Run!'", "Eowyn yells '" + kCyan + "Run!" + kEnd + "'"},
      {"say wins over a tell further left", "Bob tells you 'Ann says 'hi''",
       "Bob tells you '" + kYellow + "Ann says 'hi'" + kEnd + "'"},
      {"triggers are case-sensitive", "Bob SAYS 'hi'", "Bob SAYS 'hi'"},
      {"speech is not searched for damage", "Bob says 'Your hit hits'",
       "Bob says '" + kYellow + "Your hit hits" + kEnd + "'"},
      {"a line that ends at its first apostrophe closes after the tag", "Bob says '",
       "Bob says '" + kYellow + kEnd},
      {"a last character written as a reference stays whole", "Bob says 'look <here>",
       "Bob says '" + kYellow + "look &#60;here" + kEnd + "&#62;"},
      {"the speech tag cuts \"'s\" apart, so the line stays",
       "Ann's friend says 'I dodge'",
       "Ann'" + kYellow + "s friend says 'I dodge" + kEnd + "'"},

      // Damage: the first word in table order, only with "Your" or "'s".
      {"own hit", "Your slash hits the orc.",
       "Your slash " + kRed + "hits" + kEnd + " the orc."},
      {"neither Your nor 's", "The orc hits you.", "The orc hits you."},
      {"Your is case-sensitive here", "YOUR slash hits the orc.",
       "YOUR slash hits the orc."},
      {"possessive", "The orc's bite wounds you.",
       "The orc's bite " + kRed + "wounds" + kEnd + " you."},
      {"the lower index wins though further right", "Your slash wounds and hits him.",
       "Your slash wounds and " + kRed + "hits" + kEnd + " him."},
      {"only the first place", "Your blow hits and hits.",
       "Your blow " + kRed + "hits" + kEnd + " and hits."},
      {"DEVASTATES needs its blank, devastates its case", "Your slash *** DEVASTATES ***",
       "Your slash *** DEVASTATES ***"},
      {"DEVASTATES with its blank", "Your slash *** DEVASTATES *** him.",
       "Your slash " + kRed + "*** DEVASTATES *** " + kEnd + "him."},
      {"an escaped word", "Your bite >>> ANNIHILATES <<< the orc.",
       "Your bite " + kRed + "&#62;&#62;&#62; ANNIHILATES &#60;&#60;&#60;" + kEnd +
           " the orc."},
      {"another escaped word", "Your bite <<< ERADICATES >>> it",
       "Your bite " + kRed + "&#60;&#60;&#60; ERADICATES &#62;&#62;&#62;" + kEnd + " it"},
      {"the longest word", "The lich's ### DOES UNSPEAKABLE THINGS ### to you.",
       "The lich's " + kRed + "### DOES UNSPEAKABLE THINGS ###" + kEnd + " to you."},

      // Lines left out.
      {"a miss", "The orc misses you.", std::nullopt},
      {"a miss in speech", "Bob says 'He misses you'", std::nullopt},
      {"own miss, coloured first", "Your slash misses the orc.", std::nullopt},
      {"dodges with your", "The orc dodges your attack.", std::nullopt},
      {"your in any case", "The orc dodges YOUR attack.", std::nullopt},
      {"dodge with 's", "You dodge the orc's attack.", std::nullopt},
      {"dodge alone", "You dodge.", "You dodge."},
      {"Dodges is case-sensitive", "The orc Dodges your attack.",
       "The orc Dodges your attack."},
      {"parries with your", "The orc parries your thrust.", std::nullopt},
      {"parry with 's", "You parry the orc's blow.", std::nullopt},
      {"parries alone", "Bob parries.", "Bob parries."},
      {"shield blocks", "A rat's shield blocks your crush.", std::nullopt},
      {"hand block", "You hand block Bob's kick.", std::nullopt},

      // The text before the rules apply.
      {"only < and > are escaped", "<849hp 187m> & &amp; \"q\"",
       "&#60;849hp 187m&#62; & &amp; \"q\""},
      {"codes and marks go first",
       ESC "p:120m" ESC "[1;31mYour bite " ESC "[0mhits" ESC "[0m.",
       "Your bite " + kRed + "hits" + kEnd + "."},
      {"a trigger that stripping joins", "Bob sa" ESC "[0mys 'x'",
       "Bob says '" + kYellow + "x" + kEnd + "'"},
      {"a cursor-forward shows as blanks, as in the pane",
       "Eowyn" ESC "[15C49" ESC "[5Cthe ogre",
       "Eowyn" + std::string(15, ' ') + "49" + std::string(5, ' ') + "the ogre"},
      {"a count that does not read moves nothing", "a" ESC "[Cb" ESC "[1;2Cc", "abc"},
      {"a huge count stops at 1024 blanks", "a" ESC "[99999999Cb",
       "a" + std::string(1024, ' ') + "b"},
      {"a gap completes a trigger", "Bob says" ESC "[1C'hi'",
       "Bob says '" + kYellow + "hi" + kEnd + "'"},
      {"empty", "", ""},
  };
  for (const LineCase& c : cases) {
    // The row's reason and the quoted line go with each failure, since many rows differ by only a
    // word or a letter's case.
    SCOPED_TRACE(std::string(c.why) + ": " + inQuotes(c.line));
    // Both sides are optional, so a line dropped by mistake fails here, as does one kept by
    // mistake, even if it is empty.
    EXPECT_EQ(converted(c.line), c.html);
    // The reference must agree, or the generated comparison below proves
    // nothing.
    EXPECT_EQ(referenceLine(c.line), c.html);
  }
}

// Lines made of the pieces the rules look for, joined at random, so that
// every rule meets every other and lines cross the 16-byte blocks of the
// scans at every offset.
std::string generatedLine(std::mt19937& random) {
  // Besides whole triggers there are near misses and fragments. Joined without a blank they can
  // form a trigger across a seam: "hit" before "shield blocks" reads "hits", and "parr" before
  // "your" reads "parry". The byte 0x07 differs from the apostrophe only in the bit 0x20, so a
  // search that folds case by setting that bit would take it for one. Unfinished codes and
  // ready-made references test the stripping and escaping, and the 39-byte filler pushes what
  // follows into later blocks. The blank is listed three times to make it more frequent.
  static const char* const kParts[] = {"says '",
                                       "You say '",
                                       "tells the group '",
                                       "You tell the group '",
                                       "tells you '",
                                       "You tell",
                                       "yells '",
                                       "You yell '",
                                       "'",
                                       "'s",
                                       "Your",
                                       "your",
                                       "YOUR",
                                       "You",
                                       "Y",
                                       "misses",
                                       "mis",
                                       "dodge",
                                       "dodges",
                                       "parry",
                                       "parries",
                                       "parr",
                                       "hand block",
                                       "shield blocks",
                                       "d block",
                                       "hits",
                                       "wounds",
                                       "scratches",
                                       "grazes",
                                       "injures",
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
                                       "*** DEVASTATES ***",
                                       "*** DEVASTATES *** ",
                                       "=== OBLITERATES ===",
                                       ">>> ANNIHILATES <<<",
                                       "<<< ERADICATES >>>",
                                       "### DOES UNSPEAKABLE THINGS ###",
                                       "<",
                                       ">",
                                       "&",
                                       "&#62;",
                                       "&#60;",
                                       ESC "[1;31m",
                                       ESC "[0m",
                                       ESC "[3C",
                                       ESC "[1C",
                                       ESC "p:120m",
                                       ESC "[",
                                       ESC "p:",
                                       ESC,
                                       "\x07s",
                                       "yOuR",
                                       " ",
                                       " ",
                                       " ",
                                       "the orc",
                                       "a",
                                       "x",
                                       "hit",
                                       "ss",
                                       "\xe3\xee\xe1\xeb\xe8\xed",
                                       "Lorem ipsum dolor sit amet, consectetur"};
  std::string line;
  // From 0 to 13 parts; with none, the line is empty, which must convert as well.
  const int parts = static_cast<int>(random() % 14);
  for (int p = 0; p < parts; ++p) {
    line += kParts[random() % std::size(kParts)];
    // A blank follows about one part in three, so most parts touch and can form words across the
    // seam.
    if (random() % 3 == 0) line += ' ';
  }
  return line;
}

TEST(AppendHtmlLine, AgreesWithTheRulesOnGeneratedLines) {
  // A fixed seed gives the same lines on every run, so a failure can be repeated. The generator's
  // numbers are laid down by the standard, and generatedLine takes remainders of them instead of
  // using a distribution, whose results differ between libraries.
  std::mt19937 random(7);
  for (int n = 0; n < 40000; ++n) {
    const std::string line = generatedLine(random);
    // Stops at the first line that differs; one broken rule could otherwise report thousands. The
    // line is quoted so that its control bytes can be read and it can be added to the table above.
    ASSERT_EQ(converted(line), referenceLine(line)) << inQuotes(line);
  }
}

TEST(ConvertToHtml, ReplacesLinesAndDropsTheFailedAttacks) {
  // Five lines go in and three stay: the miss, and the dodge with its possessive, are dropped, so
  // the lines after them move up.
  LogLineList lines = linesAsLoaded({"Bob says 'hi'", "The orc misses you.", "plain",
                                     "You dodge the orc's attack.", "last <b>"});
  convertToHtml(lines);
  const std::vector<std::string> expected = {"Bob says '" + kYellow + "hi" + kEnd + "'",
                                             "plain", "last &#60;b&#62;"};
  ASSERT_EQ(lines.count(), expected.size());
  std::string bytes;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(lines.line(i), expected[i]);
    EXPECT_EQ(lines.word(i), 0u);
    // Builds the text the list must hold afterwards: the kept lines one after another, each with
    // its line end, and no gap where a dropped line was.
    bytes += expected[i] + "\r\n";
  }
  EXPECT_EQ(lines.bytes(), bytes);

  // A list whose only line is dropped must end up empty, without a stray line end.
  LogLineList gone = linesAsLoaded({"The orc misses you."});
  convertToHtml(gone);
  EXPECT_EQ(gone.count(), 0u);
  EXPECT_EQ(gone.bytes(), "");
}

TEST(HtmlPage, WritesTheWholePage) {
  const std::vector<std::string> page = htmlPage(
      linesAsLoaded({"Your slash hits the orc.", "The orc misses you.", "a < b"}));
  EXPECT_EQ(joined(page), kPageHead + "Your slash " + kRed + "hits" + kEnd +
                              " the orc.\r\n"
                              "a &#60; b\r\n" +
                              kPageTail);
  // An empty log still gives a whole page, the head followed directly by the tail.
  EXPECT_EQ(joined(htmlPage(LogLineList())), kPageHead + kPageTail);
}

TEST(HtmlPage, NamesTheLogsCodePageAsItsCharsetAndKeepsTheBytes) {
  // These four bytes are not valid UTF-8, yet they must reach the page unchanged under every code
  // page below. Only the charset's name differs; the text is not converted.
  const LogLineList lines = linesAsLoaded({"\xd6\xd5\xcb\xc1"});  // "щука" in KOI8-R
  const std::vector<std::pair<CodePage, std::string>> cases = {
      {CodePage::kWindows1251, "windows-1251"},
      {CodePage::kKoi8R, "koi8-r"},
      {CodePage::kCp866, "ibm866"},
      {CodePage::kWindows1252, "windows-1252"},
      {CodePage::kUtf8, "utf-8"}};
  for (const auto& [page, charset] : cases) {
    const std::string head = kPageHead;
    // Swaps the charset's name in the standard head. The 12 is the length of "windows-1251", so
    // the copy goes on just behind it; for Windows-1251 itself the result is the head as it was.
    const std::string expected = head.substr(0, head.find("windows-1251")) + charset +
                                 head.substr(head.find("windows-1251") + 12) +
                                 "\xd6\xd5\xcb\xc1\r\n" + kPageTail;
    EXPECT_EQ(joined(htmlPage(lines, page)), expected) << charset;
  }
}

TEST(HtmlPage, PiecesOfABigLogJoinToTheLineByLinePage) {
  std::mt19937 random(11);
  std::vector<std::string> text;
  std::size_t bytes = 0;
  // Goes on until there are 10 MiB, enough for the page to be made in several pieces. The 2 added
  // for each line is its line end, so empty lines count too and the loop ends for certain.
  while (bytes < (std::size_t{10} << 20)) {
    text.push_back(generatedLine(random));
    bytes += text.back().size() + 2;
  }
  LogLineList lines = linesAsLoaded(text);

  std::string expected = kPageHead;
  std::string kept;
  std::size_t keptCount = 0;
  // The expected page comes from the one-line conversion, which the tests above hold against the
  // reference. What is left to prove here is that cutting the log up and joining the results
  // loses, doubles or reorders nothing.
  for (const std::string& line : text) {
    // A dropped line appends nothing, so the text can be gathered in a single string and only the
    // count has to skip it.
    if (!appendHtmlLine(line, kept)) continue;
    ++keptCount;
  }
  expected += kept + kPageTail;

  const std::vector<std::string> page = htmlPage(lines);
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both pages, megabytes each, when
  // they differ.
  EXPECT_TRUE(joined(page) == expected) << "the pieces differ from the line-by-line page";
  // Made a round at a time, in rounds of many lines or of one, the page is
  // the same; a sink that fails stops it.
  for (const std::size_t round : {std::size_t{3} << 20, std::size_t{1}}) {
    SCOPED_TRACE(round);
    std::string streamed;
    std::size_t calls = 0;
    EXPECT_TRUE(streamHtmlPage(
        lines,
        [&](std::string_view piece) {
          streamed += piece;
          ++calls;
          return true;
        },
        round));
    EXPECT_TRUE(streamed == expected) << "the streamed page differs";
    // More than four calls show that the sink was handed the page in parts and not as one string.
    // The exact number is left open, since it depends on how the rounds are cut.
    EXPECT_GT(calls, 4u);
  }
  std::size_t calls = 0;
  // The sink accepts two pieces and refuses the third. The function must then return false and not
  // call it again, so the count stays at 3.
  EXPECT_FALSE(streamHtmlPage(
      lines, [&](std::string_view) { return ++calls < 3; }, std::size_t{1} << 20));
  EXPECT_EQ(calls, 3u);

  // This comes last because it changes the list in place; the page functions above need the lines
  // as they were loaded. The result must be the same text as the page's body, without head and
  // tail.
  convertToHtml(lines);
  EXPECT_EQ(lines.count(), keptCount);
  EXPECT_TRUE(lines.bytes() == kept) << "the converted list differs";
}

}  // namespace
}  // namespace kesh
