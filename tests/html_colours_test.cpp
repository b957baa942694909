// The page in colours: small terminal and Kesh logs against the page they
// must give, a real log from another client, and keshlog-cli writing the
// same bytes.
#include "export/html_colours.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "document/log_document.h"
#include "export/html_export.h"
#include "support/temp_dir.h"

#define ESC "\x1b"

namespace kesh {
namespace {

using testing::TempDir;

const std::string kReal = KESH_SOURCE_DIR "/../shared/fixtures/real/";

struct Loaded {
  LogDocument doc;
};

void load(Loaded& loaded, const std::string& path, std::optional<CodePage> page = {},
          std::optional<Dialect> dialect = {}) {
  loaded.doc.forceCodePage(page);
  loaded.doc.forceDialect(dialect);
  ASSERT_EQ(loaded.doc.loadLog(path), LoadStatus::kLoaded) << path;
}

// The page's <style> rules for the classes and the text of its <pre>.
std::string classesOf(const std::string& page) {
  const std::size_t from = page.find("\n.c1 ");
  if (from == std::string::npos) return {};
  return page.substr(from + 1, page.find("</style>") - from - 1);
}
std::string textOf(const std::string& page) {
  const std::size_t from = page.find("<pre>\n") + 6;
  return page.substr(from, page.find("</pre>") - from);
}

TEST(ColourPage, TerminalLogInItsColours) {
  const TempDir dir;
  Loaded log;
  // Windows-1251 forced: a few Cyrillic bytes tell no detector much.
  load(log,
       dir.write("term.log",
                 ESC "[44mblue" ESC "[0m <&>\r\n"
                     ESC "[1;31mbold" ESC "[0;7mrev" ESC "[0;38;5;208mamber\r\n"
                     "still amber" ESC "[0m a" ESC "[5Cb \x01" ESC "]0;title\x07\r\n"
                     "\xcf\xf0\xe8\xe2\xe5\xf2 " ESC "[4;3;9;32;48;2;1;2;3mx\r\n"),
       CodePage::kWindows1251);
  ASSERT_EQ(log.doc.dialect(), Dialect::kAnsi);
  const std::string page = colourPage(log.doc, Palette{}, "term <1>.log");
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
                               "<title>term &lt;1&gt;.log</title>\n"));
  EXPECT_NE(page.find("body { margin: 0; background-color: #000000; color: #C0C0C0; }"),
            std::string::npos);
  EXPECT_TRUE(page.ends_with("</pre>\n</body>\n</html>\n"));
  EXPECT_EQ(page.find('\x1b'), std::string::npos);
  // One class per look, in the order of first use: a background, bold as
  // the bright row, reverse, the 256-colour cube, and every decoration.
  EXPECT_EQ(classesOf(page),
            ".c1 { color: #C0C0C0; background-color: #000080; }\n"
            ".c2 { color: #FF0000; }\n"
            ".c3 { color: #000000; background-color: #C0C0C0; }\n"
            ".c4 { color: #FF8700; }\n"
            ".c5 { color: #008000; background-color: #010203; text-decoration: "
            "underline line-through; font-style: italic; }\n");
  // A style goes on into the next line; a cursor-forward is blanks; a
  // control byte is the pane's symbol; the text is UTF-8.
  EXPECT_EQ(textOf(page),
            "<span class=\"c1\">blue</span> &lt;&amp;&gt;\n"
            "<span class=\"c2\">bold</span><span class=\"c3\">rev</span>"
            "<span class=\"c4\">amber</span>\n"
            "<span class=\"c4\">still amber</span> a     b \u263A\n"
            "\u041F\u0440\u0438\u0432\u0435\u0442 <span class=\"c5\">x</span>\n");
}

TEST(ColourPage, KeshLogAsThePaneDrawsIt) {
  const TempDir dir;
  Loaded log;
  load(log, dir.write("kesh.log", ESC "p:10m" ESC "[1;32mgreen" ESC "[0;37m plain\r\n"
                                  "still " ESC "[0;31mred\r\n"
                                  "red" ESC "[3Cx" ESC "[1;37m white\r\n"
                                  "\r\n"
                                  "<white>\r\n"));
  ASSERT_EQ(log.doc.dialect(), Dialect::kKesh);
  Palette palette;
  palette.entries[0] = 0x102030;  // the page's background follows the palette
  const std::string page = colourPage(log.doc, palette);
  EXPECT_NE(page.find("background-color: #302010; color: #C0C0C0; }"), std::string::npos);
  EXPECT_EQ(classesOf(page),
            ".c1 { color: #00FF00; }\n"
            ".c2 { color: #800000; }\n"
            ".c3 { color: #FFFFFF; }\n");
  // Each row starts in its line's colour state.
  EXPECT_EQ(textOf(page),
            "<span class=\"c1\">green</span> plain\n"
            "still <span class=\"c2\">red</span>\n"
            "<span class=\"c2\">red   x</span><span class=\"c3\"> white</span>\n"
            "\n"
            "<span class=\"c3\">&lt;white&gt;</span>\n");
}

TEST(ColourPage, RealLogWithExplicitBackgrounds) {
  if (!std::filesystem::exists(kReal))
    GTEST_SKIP() << "no real fixtures beside the repository";
  Loaded log;
  load(log, kReal + "nodeka_splash_bg40.txt");
  ASSERT_EQ(log.doc.dialect(), Dialect::kAnsi);
  const std::string page = colourPage(log.doc, Palette{});
  EXPECT_EQ(page.find('\x1b'), std::string::npos);
  // ESC[1;40;32m and ESC[0;40;32m: bright and plain green on an explicit black.
  const std::string classes = classesOf(page);
  EXPECT_NE(classes.find(" { color: #00FF00; background-color: #000000; }"),
            std::string::npos)
      << classes;
  EXPECT_NE(classes.find(" { color: #008000; background-color: #000000; }"),
            std::string::npos)
      << classes;
  const std::string text = textOf(page);
  EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')),
            log.doc.lineCount());
  // Streamed in small rounds it is the same page.
  std::string pieces;
  int count = 0;
  ASSERT_TRUE(streamColourPage(
      log.doc, Palette{}, {},
      [&](std::string_view piece) {
        pieces += piece;
        ++count;
        return true;
      },
      nullptr, 64));
  EXPECT_EQ(pieces, page);
  EXPECT_GT(count, 3);
  // A refusing writer stops it.
  EXPECT_FALSE(streamColourPage(
      log.doc, Palette{}, {}, [](std::string_view) { return false; }, nullptr, 64));
}

TEST(ColourPage, ShownCharactersAreThePanes) {
  EXPECT_EQ(shownCharOf(0), U'\u2205');
  EXPECT_EQ(shownCharOf(9), U'\u25CB');
  EXPECT_EQ(shownCharOf(0x7F), U'\u2302');
  EXPECT_EQ(shownCharOf(0x85), U'\uFFFD');
  EXPECT_EQ(shownCharOf(0xAD), U'-');
  EXPECT_EQ(shownCharOf(U'\u0416'), U'\u0416');
}

TEST(FightPage, TerminalLogLeavesNoCodes) {
  // What the Kesh reading leaves of a terminal's window title and of an
  // SGR with an intermediate, the terminal reading removes.
  const std::string line = "Bob " ESC "]0;title" ESC "\\says " ESC "[1 mhi";
  std::string out;
  ASSERT_TRUE(appendHtmlLine(line, out, Dialect::kAnsi));
  EXPECT_EQ(out, "Bob says hi\r\n");
  std::string kesh;
  appendHtmlLine(line, kesh);
  EXPECT_NE(kesh, out);
}

TEST(ColourPage, CliWritesTheSamePage) {
  const TempDir dir;
  for (const char* dialect : {"kesh", "ansi"}) {
    SCOPED_TRACE(dialect);
    const std::string in = dir.write(
        "in.log", "Start logging: 14.12.2026 10:00:00\r\n" ESC "[1;33myellow" ESC
                  "[44m on blue\r\n\xe0\xe1 " ESC "p:5m" ESC "[0mplain\r\n");
    const std::string out = (dir.path() / "out.htm").string();
    const std::string command = std::string(KESHLOG_CLI) + " --dialect " + dialect +
                                " html --colours " + in + " " + out;
    ASSERT_EQ(std::system(command.c_str()), 0);
    Loaded log;
    load(log, in, std::nullopt,
         std::string_view(dialect) == "kesh" ? Dialect::kKesh : Dialect::kAnsi);
    EXPECT_EQ(testing::readFile(out), colourPage(log.doc, Palette{}, "in.log"));
  }
}

}  // namespace
}  // namespace kesh
