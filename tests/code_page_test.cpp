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
#include "search/line_marker.h"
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
  EXPECT_EQ(readLogLines(dir.write("log", bytes), lines, why), LoadStatus::kLoaded)
      << why;
  return lines;
}

// The generated Windows-1251 log in another code page.
std::string generated(CodePage page) {
  return fromUtf8(toUtf8(readFile(kGenerated), CodePage::kWindows1251), page);
}

// A few lines of a Chinese MUD, simplified for GBK and traditional for Big5,
// in the page.
std::string chinese(CodePage page) {
  const std::string simplified =
      "\xe4\xbd\xa0\xe7\x9c\x8b\xe5\x88\xb0\xe4\xb8\x80\xe4\xb8\xaa\xe8\x80\x81"
      "\xe5\x92\x8c\xe5\xb0\x9a\xe7\xab\x99\xe5\x9c\xa8\xe5\xb1\xb1\xe9\x97\xa8"
      "\xe5\x89\x8d\xe3\x80\x82\r\n"  // 你看到一个老和尚站在山门前。
      "\xe8\x80\x81\xe5\x92\x8c\xe5\xb0\x9a\xe8\xaf\xb4\xe9\x81\x93\xef\xbc\x9a"
      "\xe6\x96\xbd\xe4\xb8\xbb\xe8\xaf\xb7\xe8\xbf\x9b\xe3\x80\x82\r\n"  // 老和尚说道：施主请进。
      "\x1b[1;32m\xe4\xbd\xa0\xe5\x90\x91\xe5\x8c\x97\xe8\xb5\xb0\xe5\x8e\xbb"
      "\xe3\x80\x82\x1b[0m\r\n";  // 你向北走去。
  const std::string traditional =
      "\xe4\xbd\xa0\xe7\x9c\x8b\xe5\x88\xb0\xe4\xb8\x80\xe5\x80\x8b\xe8\x80\x81"
      "\xe5\x92\x8c\xe5\xb0\x9a\xe7\xab\x99\xe5\x9c\xa8\xe5\xb1\xb1\xe9\x96\x80"
      "\xe5\x89\x8d\xe3\x80\x82\r\n"  // 你看到一個老和尚站在山門前。
      "\xe8\x80\x81\xe5\x92\x8c\xe5\xb0\x9a\xe8\xaa\xaa\xe9\x81\x93\xef\xbc\x9a"
      "\xe6\x96\xbd\xe4\xb8\xbb\xe8\xab\x8b\xe9\x80\xb2\xe3\x80\x82\r\n"  // 老和尚說道：施主請進。
      "\x1b[1;32m\xe4\xbd\xa0\xe5\x90\x91\xe5\x8c\x97\xe8\xb5\xb0\xe5\x8e\xbb"
      "\xe3\x80\x82\x1b[0m\r\n";  // 你向北走去。
  std::string text;
  for (int i = 0; i < 20; ++i)
    text += "<\xe7\x94\x9f\xe5\x91\xbd:100/100> " +  // <生命:100/100>
            (page == CodePage::kBig5 ? traditional : simplified);
  return fromUtf8(text, page);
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
      {"aetolia tiny", readFile(kReal + "ire_aetolia_256color_tiny.md"), english},
      {"imperian", readFile(kReal + "ire_imperian_3colours_bg_blink_reverse.md"),
       english},
      {"plex drama", readFile(kReal + "ire_lusternia_plex_drama_bg_1p6MB.md"), english},
      {"nodeka", readFile(kReal + "nodeka_splash_bg40.txt"), english},
      {"gbk fixture", readFile(kReal + "pkuxkx_map_gbk_bg.txt"), {P::kGb18030}},
      {"utf-8 fixture",
       readFile(kReal + "pkuxkx_assistant_raw_timestamped_utf8_256.log"),
       {P::kUtf8}},
      // Mostly capitals, which read as common small letters in KOI8-R.
      {"short 1251 capitals",
       "Bob shouts '\xcf\xce\xcc\xce\xc3\xc8\xd2\xc5!'\r\nYou flee.\r\n"
       "Bob says '\xcf\xf0\xe8\xe2\xe5\xf2'\r\n",
       {P::kWindows1251}},
      {"short 1251 capitals after latin",
       "Caf \xcf\xd0\xc8\xc2\xc5\xd2\r\n",
       {P::kWindows1251}},
      {"generated gbk", chinese(P::kGb18030), {P::kGb18030}},
      {"generated big5", chinese(P::kBig5), {P::kBig5}},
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

TEST(CodePage, ConvertsTheChinesePagesToUtf8AndBack) {
  struct Case {
    CodePage page;
    std::string bytes;
    std::string utf8;
  };
  const std::string hello =
      "\xe4\xbd\xa0\xe5\xa5\xbd\xef\xbc\x8c\xe4\xb8\x96\xe7\x95\x8c";  // 你好，世界
  const std::vector<Case> cases = {
      {CodePage::kGb18030, "a\xc4\xe3\xba\xc3\xa3\xac\xca\xc0\xbd\xe7!",
       "a" + hello + "!"},
      {CodePage::kBig5, "a\xa7\x41\xa6\x6e\xa1\x41\xa5\x40\xac\xc9!", "a" + hello + "!"},
      // Four-byte codes: À in the plane of most characters, 😀 above it.
      {CodePage::kGb18030, "\x81\x30\x86\x38\xa2\xe3\x94\x39\xfc\x36",
       "\xc3\x80\xe2\x82\xac\xf0\x9f\x98\x80"},  // À€😀
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(codePageLabel(c.page));
    EXPECT_EQ(toUtf8(c.bytes, c.page), c.utf8);
    EXPECT_EQ(fromUtf8(c.utf8, c.page), c.bytes);
  }
  // A lead byte without its trail, or with one that makes no character, is
  // a replacement character of its own and leaves the ASCII after it alone.
  EXPECT_EQ(toUtf8("\xc4 \xff\xc4", CodePage::kGb18030),
            "\xef\xbf\xbd \xef\xbf\xbd\xef\xbf\xbd");
  EXPECT_EQ(toUtf8("\xa1\x30x", CodePage::kBig5),
            "\xef\xbf\xbd"
            "0x");
  // What the page has no character for is a question mark.
  EXPECT_EQ(fromUtf8("\xd7\x90\xe4\xbd\xa0", CodePage::kBig5), "?\xa7\x41");  // א你
  // Columns are cells: a Chinese character takes two, and one that does not
  // fit whole in the columns asked for stays out.
  EXPECT_EQ(countColumns("a\xc4\xe3\x94\x39\xfc\x36\xc4", CodePage::kGb18030), 6u);
  EXPECT_EQ(bytesOfColumns("a\xc4\xe3\xba\xc3", 2, CodePage::kGb18030), 1u);
  EXPECT_EQ(bytesOfColumns("a\xc4\xe3\xba\xc3", 3, CodePage::kGb18030), 3u);
  EXPECT_EQ(countColumns("\xa7\x41\xa6\x6e", CodePage::kBig5), 4u);
  for (const char* name : {"GBK", "gb18030", "gb2312", "cp936", "Big5", "cp950"})
    EXPECT_TRUE(parseCodePage(name).has_value()) << name;
}

TEST(CodePage, ColumnsInUtf8AreCells) {
  const std::string text = "\xd0\xb6z\xe2\x82\xac\xff\xf0\x9f\x98\x80!";  // ж z € bad 😀 !
  EXPECT_EQ(countColumns(text, CodePage::kUtf8), 7u);  // the emoji is wide
  EXPECT_EQ(countColumns(text, CodePage::kKoi8R), text.size());
  EXPECT_EQ(bytesOfColumns(text, 3, CodePage::kUtf8), 6u);
  EXPECT_EQ(bytesOfColumns(text, 99, CodePage::kUtf8), text.size());
  for (const char* name : {"KOI8-R", "utf8", "cp866", "Latin1", "windows-1251"})
    EXPECT_TRUE(parseCodePage(name).has_value()) << name;
  EXPECT_FALSE(parseCodePage("ebcdic").has_value());
}

// In GBK and Big5 a character of two bytes takes two cells, box drawing
// too, as in the terminals those logs were written for; in UTF-8 the same
// line drawing takes one.
TEST(CodePage, ColumnsInTheChinesePagesFollowTheirTerminals) {
  const std::string gbk = "\xa9\xb0\xa9\xa4\xb1\xb1\xbe\xa9\xa9\xb4x";  // ┏━北京┓x
  EXPECT_EQ(countColumns(gbk, CodePage::kGb18030), 11u);
  EXPECT_EQ(bytesOfColumns(gbk, 5, CodePage::kGb18030), 4u);
  EXPECT_EQ(countColumns("\xe2\x94\x8f\xe2\x94\x81\xe5\x8c\x97", CodePage::kUtf8), 4u);
  EXPECT_EQ(countColumns("\xa2\x64\xa5\x5f", CodePage::kBig5), 4u);  // ─北 in Big5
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

// A Chinese word typed in UTF-8 is found in a GBK or Big5 log, plain and as
// a regular expression, its columns counted in cells.
TEST(CodePageSearch, FindsAChineseWordInGbkAndBig5) {
  const std::string word = "\xe5\x92\x8c\xe5\xb0\x9a";  // 和尚
  for (const CodePage page : {CodePage::kGb18030, CodePage::kBig5}) {
    SCOPED_TRACE(codePageLabel(page));
    const LogLineList lines = linesOf(chinese(page));
    for (const bool regex : {false, true}) {
      SCOPED_TRACE(regex ? "regex" : "plain");
      SearchScope scope;
      scope.shownLines = static_cast<std::int32_t>(lines.count());
      scope.codePage = page;
      scope.ignoreCase = true;
      const std::string pattern = fromUtf8(word, page);
      const auto hit =
          regex ? findRegExpr(lines, scope, pattern) : findText(lines, scope, pattern);
      ASSERT_TRUE(hit.has_value());
      // <生命:100/100> 你看到一个老和尚: 和 is the 20th character, at
      // cell 28, each Chinese one taking two.
      EXPECT_EQ(*hit, (SearchHit{1, 28, 32}));
    }
  }
}

// In GBK and Big5 a byte below 0x80 may end a character, and the end of
// one character with the start of the next may read as a third: neither is
// a hit, for the search or the marks of a line, and a pattern's second
// bytes are never syntax.
TEST(CodePageSearch, AChineseHitIsMadeOfWholeCharacters) {
  struct Case {
    CodePage page;
    std::string line;
    std::string pattern;  // in the page
    std::vector<SearchHit> hits;
  };
  const std::vector<Case> cases = {
      // 你A in Big5: A7 41 41; only the second A is one.
      {CodePage::kBig5, "\xa7\x41\x41", "a", {{1, 3, 4}}},
      {CodePage::kBig5, "\xa7\x41", "A", {}},
      // 和 (A9 4D) ignoring case is not 姓 (A9 6D); 許 (B3 5C) holds a
      // backslash and 尚 (A9 7C) a bar, which are neither syntax nor a split.
      {CodePage::kBig5, "\xa9\x6d", "\xa9\x4d", {}},
      {CodePage::kBig5, "x\xb3\x5c\xa9\x7c", "\xb3\x5c\xa9\x7c", {{1, 2, 6}}},
      // 中文 in GBK: D6 D0 CE C4, where D0 CE would be 形; then 形 itself.
      {CodePage::kGb18030, "\xd6\xd0\xce\xc4", "\xd0\xce", {}},
      {CodePage::kGb18030, "\xd6\xd0\xce\xc4 \xd0\xce", "\xd0\xce", {{1, 6, 8}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(codePageLabel(c.page)) + " " + toUtf8(c.line, c.page));
    const LogLineList lines = linesOf(c.line + "\r\n");
    SearchScope scope;
    scope.shownLines = 1;
    scope.codePage = c.page;
    scope.ignoreCase = true;
    for (const SearchKind kind : {SearchKind::kText, SearchKind::kRegExpr}) {
      SCOPED_TRACE(kind == SearchKind::kText ? "plain" : "regex");
      const auto hit = kind == SearchKind::kText ? findText(lines, scope, c.pattern)
                                                 : findRegExpr(lines, scope, c.pattern);
      EXPECT_EQ(hit, c.hits.empty() ? std::nullopt : std::optional(c.hits[0]));
      EXPECT_EQ(LineMarker(scope, c.pattern, kind).hitsIn(lines, 1), c.hits);
    }
  }
}

// A '.' of an expression is a whole character in GBK and Big5, never a
// byte of one.
TEST(CodePageSearch, ADotIsAWholeChineseCharacter) {
  struct Case {
    CodePage page;
    std::string line;     // 北京x in the page
    std::string pattern;  // in the page
    std::optional<SearchHit> hit;
  };
  const std::vector<Case> cases = {
      {CodePage::kGb18030, "\xb1\xb1\xbe\xa9x", "\xb1\xb1.", SearchHit{1, 1, 5}},
      {CodePage::kGb18030, "\xb1\xb1\xbe\xa9x", "^..x$", SearchHit{1, 1, 6}},
      {CodePage::kGb18030, "\xb1\xb1\xbe\xa9x", "^.{4}", std::nullopt},
      {CodePage::kGb18030, "\x81\x30\x81\x30y", "^.y", SearchHit{1, 1, 3}},
      {CodePage::kBig5, "\xa5\x5f\xa8\xca" "x", "\xa5\x5f.", SearchHit{1, 1, 5}},
      {CodePage::kBig5, "\xa5\x5f\xa8\xca" "x", "^..x", SearchHit{1, 1, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(codePageLabel(c.page)) + " " + c.pattern);
    const LogLineList lines = linesOf(c.line + "\r\n");
    SearchScope scope;
    scope.shownLines = 1;
    scope.codePage = c.page;
    EXPECT_EQ(findRegExpr(lines, scope, c.pattern), c.hit);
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
