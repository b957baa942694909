// Code pages: detection, conversion, and the same search in each of them.
#include "document/code_page.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "document/log_reader.h"
#include "document/shown_text.h"
#include "search/search_engine.h"
#include "support/temp_dir.h"

namespace kesh {
namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::string kGenerated = KESH_TEST_DATA "/generated-cp1251.log";
const std::string kReal = KESH_SOURCE_DIR "/../shared/fixtures/real/";

LogLineList linesOf(const std::string& bytes) {
  const testing::TempDir dir;
  LogLineList lines;
  std::string why;
  EXPECT_TRUE(readLogLines(dir.write("log", bytes), lines, why)) << why;
  return lines;
}

// The generated Windows-1251 log in another code page.
std::string generated(CodePage page) {
  return fromUtf8(toUtf8(readFile(kGenerated), CodePage::kWindows1251), page);
}

TEST(CodePage, DetectsTheRealLogsAndConversionsOfAGeneratedOne) {
  using P = CodePage;
  struct Case {
    std::string name;
    std::string bytes;
    std::set<CodePage> fine;
  };
  const std::set<CodePage> english = {P::kWindows1251, P::kWindows1252};
  const std::vector<Case> cases = {
      {"koi8r fixture",
       readFile(kReal + "bylins_perslog_svetodar_koi8r.log"),
       {P::kKoi8R}},
      {"diku aug4", readFile(kReal + "diku_arctic_aug4_98_broken_esc.txt"), english},
      {"diku aug8", readFile(kReal + "diku_arctic_aug8_98.txt"), english},
      {"diku dec09", readFile(kReal + "diku_arctic_dec09_98_cursor.txt"), english},
      {"achaea", readFile(kReal + "ire_achaea_trendor_vs_lilin.md"), english},
      {"aetolia", readFile(kReal + "ire_aetolia_khezar_vs_xiuhcoatl.md"), english},
      {"lusternia", readFile(kReal + "ire_lusternia_13_second_club_timestamped.md"),
       english},
      {"generated 1251", generated(P::kWindows1251), {P::kWindows1251}},
      {"generated koi8-r", generated(P::kKoi8R), {P::kKoi8R}},
      {"generated cp866", generated(P::kCp866), {P::kCp866}},
      {"generated utf-8", generated(P::kUtf8), {P::kUtf8}},
      {"latin-1",
       "Caf\xe9 cr\xe8me, na\xefve gar\xe7on. The goblin hits you.\r\n",
       {P::kWindows1252}},
      {"ascii", "The goblin hits you.\r\n", english},
      {"empty", "", english},
  };
  // The real logs come from the shared fixtures beside the repository; a
  // checkout without them still checks the rest.
  const bool haveReal = std::filesystem::exists(kReal);
  if (!haveReal)
    std::printf("no real fixtures in %s: those rows are skipped\n", kReal.c_str());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!haveReal && c.bytes.empty() && c.name != "empty") continue;
    ASSERT_TRUE(c.name == "empty" || !c.bytes.empty());
    EXPECT_TRUE(c.fine.contains(detectCodePage(c.bytes)))
        << codePageLabel(detectCodePage(c.bytes));
  }
}

TEST(CodePage, ADetectedUtf8LogForgivesAStrayByteAndACutCharacter) {
  std::string text = generated(CodePage::kUtf8);
  const std::size_t half = text.size() / 2;
  text = text.substr(0, half) + '\xff' + text.substr(half);
  text.pop_back();
  text += "\xd0";  // the last character cut off
  EXPECT_EQ(detectCodePage(text), CodePage::kUtf8);
}

TEST(CodePage, ConvertsEachPageToUtf8AndBack) {
  const std::string utf8 = "\xd0\x81\xd0\xb6 \xd0\xaf\xd1\x8f \xd1\x91";  // Ёж Яя ё
  struct Case {
    CodePage page;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {CodePage::kWindows1251, "\xa8\xe6 \xdf\xff \xb8"},
      {CodePage::kKoi8R, "\xb3\xd6 \xf1\xd1 \xa3"},
      {CodePage::kCp866, "\xf0\xa6 \x9f\xef \xf1"},
      {CodePage::kUtf8, utf8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(codePageLabel(c.page));
    EXPECT_EQ(toUtf8(c.bytes, c.page), utf8);
    EXPECT_EQ(fromUtf8(utf8, c.page), c.bytes);
  }
  EXPECT_EQ(fromUtf8("caf\xc3\xa9 \xd0\xb6", CodePage::kWindows1252), "caf\xe9 ?");
  // Bad UTF-8 shows a replacement character per byte, and never passes on.
  EXPECT_EQ(toUtf8("a\xd0 \xff", CodePage::kUtf8), "a\xef\xbf\xbd \xef\xbf\xbd");
  EXPECT_EQ(fromUtf8("a\xff", CodePage::kUtf8), "a?");
}

TEST(CodePage, ColumnsInUtf8AreCharacters) {
  const std::string text = "\xd0\xb6z\xe2\x82\xac\xff\xf0\x9f\x98\x80!";  // ж z € bad 😀 !
  EXPECT_EQ(countColumns(text, CodePage::kUtf8), 6u);
  EXPECT_EQ(countColumns(text, CodePage::kKoi8R), text.size());
  EXPECT_EQ(bytesOfColumns(text, 3, CodePage::kUtf8), 6u);
  EXPECT_EQ(bytesOfColumns(text, 99, CodePage::kUtf8), text.size());
  for (const char* name : {"KOI8-R", "utf8", "cp866", "Latin1", "windows-1251"})
    EXPECT_TRUE(parseCodePage(name).has_value()) << name;
  EXPECT_FALSE(parseCodePage("ebcdic").has_value());
}

// One log with a Cyrillic word in colour, in each Cyrillic code page: the
// same word in other cases finds the same hits, line and columns.
TEST(CodePageSearch, FindsTheSameCyrillicWordInEveryCyrillicPage) {
  const std::string utf8Log =
      "Start logging: 14.12.2026 14:37:50\r\n"
      "\xd0\x92\xd1\x8b \xd0\xb2\xd0\xb8\xd0\xb4\xd0\xb8\xd1\x82\xd0\xb5 "
      "\x1b[1;31m\xd0\xa0\xd1\x8b\xd0\xb6\xd0\xb5\xd0\xb3\xd0\xbe \xd0\x81\xd0\xb6\xd0"
      "\xb8\xd0\xba\xd0\xb0\x1b[0m.\r\n"  // Вы видите [Рыжего Ёжика].
      "\xd1\x80\xd1\x8b\xd0\xb6\xd0\xb5\xd0\xb3\xd0\xbe \xd1\x91\xd0\xb6\xd0\xb8\xd0\xba"
      "\xd0\xb0 \xd0\xbd\xd0\xb5\xd1\x82\r\n";  // рыжего ёжика нет
  const std::string word =
      "\xd1\x80\xd0\xab\xd0\x96\xd0\x95\xd0\x93\xd0\x9e "
      "\xd0\x81\xd0\x96\xd0\x98\xd0\x9a\xd0\x90";  // рЫЖЕГО ЁЖИКА
  const std::vector<SearchHit> expected = {{2, 11, 23}, {3, 1, 13}};
  for (const CodePage page :
       {CodePage::kWindows1251, CodePage::kKoi8R, CodePage::kCp866, CodePage::kUtf8}) {
    SCOPED_TRACE(codePageLabel(page));
    const LogLineList lines = linesOf(fromUtf8(utf8Log, page));
    const std::string pattern = fromUtf8(word, page);
    for (const bool regex : {false, true}) {
      SCOPED_TRACE(regex ? "regex" : "plain");
      std::vector<SearchHit> hits;
      SearchScope scope;
      scope.shownLines = static_cast<std::int32_t>(lines.count());
      scope.codePage = page;
      while (const auto hit = regex ? findRegExpr(lines, scope, pattern)
                                    : findText(lines, scope, pattern)) {
        hits.push_back(*hit);
        scope.startLine = hit->line + 1;
      }
      // Windows-1251 folds by bit 0x20, which leaves Ё and ё apart.
      if (page == CodePage::kWindows1251 && !regex)
        EXPECT_EQ(hits, std::vector<SearchHit>{expected[0]});
      else
        EXPECT_EQ(hits, expected);
    }
  }
}

TEST(CodePageSearch, FindsCyrillicCaselessInABigUtf8LogBySkipping) {
  // Big enough for the rare-byte skip and the parallel pieces.
  std::string log;
  while (log.size() < (std::size_t{4} << 20)) log += generated(CodePage::kUtf8);
  log +=
      "\xd0\xa9\xd0\xa3\xd0\x9a\xd0\x90 \xd1\x83\xd0\xbf\xd0\xbb\xd1\x8b\xd0\xbb\xd0"
      "\xb0\r\n";  // ЩУКА уплыла
  const LogLineList lines = linesOf(log);
  SearchScope scope;
  scope.shownLines = static_cast<std::int32_t>(lines.count());
  scope.codePage = CodePage::kUtf8;
  const auto hit = findText(lines, scope, "\xd1\x89\xd1\x83\xd0\xba\xd0\xb0");  // щука
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(*hit, (SearchHit{scope.shownLines, 1, 5}));
}

TEST(CodePageShownText, WidthsAndShownColumnsCountUtf8Characters) {
  // "ж" ESC[5C "ёж" ESC[0m "x": 1 + 5 blanks + 2 + 1 characters.
  const std::string line = "\xd0\xb6\x1b[5C\xd1\x91\xd0\xb6\x1b[0mx";
  const LogLineList lines = linesOf(line + "\r\n\xd1\x91\xd1\x91\xd1\x91\r\n");
  EXPECT_EQ(maxCharWidths(lines), (std::pair<std::int32_t, std::int32_t>{9, 12}));
  EXPECT_EQ(shownColumn(line, 2, CodePage::kUtf8), 7);  // ё, after the blanks
  EXPECT_EQ(shownColumn(line, 4, CodePage::kUtf8), 9);  // x
}

}  // namespace
}  // namespace kesh
