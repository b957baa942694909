// keshlog-cli reads a log a piece at a time: whatever the size of the
// pieces, every command prints and writes what the document loaded whole
// gives (its figures, its index, the pages and stripped logs the window
// saves), in both readings of the codes, whatever the line breaks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "document/clock_format.h"
#include "document/log_document.h"
#include "document/log_reader.h"
#include "document/strip_lines.h"
#include "export/html_colours.h"
#include "export/html_export.h"
#include "support/run_cli.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using Result = kesh::testing::CliResult;
using kesh::testing::quote;
using kesh::testing::runCli;

constexpr std::size_t kWhole = std::size_t{1} << 30;

Result inPieces(const std::string& arguments, std::size_t pieceBytes) {
  return runCli(arguments, "KESHLOG_CLI_CHUNK_BYTES=" + std::to_string(pieceBytes) + " ");
}

std::string readBack(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A session log as a client writes it: timing marks, colours, a cursor-
// forward, Cyrillic in Windows-1251, now and then an empty line.
std::string sessionLog(unsigned seed, std::size_t lines, bool header, bool marks,
                       const std::string& lineBreak) {
  std::mt19937 random(seed);
  const std::vector<std::string> texts = {
      "The goblin hits you.", "You \x1b[1;31mMAUL\x1b[0m the goblin.",
      "\x1b[32mBob says 'hi'\x1b[0m", "\x1b[1;33m\xcf\xf0\xe8\xe2\xe5\xf2\x1b[3C!",
      "", "\x1b[38;5;196mred\x1b[48;2;1;2;3m on blue", "<orc> & \x1b[4munder\x1b[24m",
      "\x1b[0;36m\xe3\xee\xe1\xeb\xe8\xed \xe1\xfc\xb8\xf2"};
  std::string log = header ? "Start logging: 14.12.2026 23:59" + lineBreak : "";
  for (std::size_t i = 0; i < lines; ++i) {
    if (marks && random() % 3 != 0) log += "\x1bp:" + std::to_string(random() % 900) + "m";
    log += texts[random() % texts.size()] + lineBreak;
  }
  return log;
}

// What the document loaded whole gives for a command: its output, or for
// html and strip the file written.
std::string expectedOf(const std::string& path, const std::string& command,
                       const std::string& options) {
  kesh::LogDocument doc;
  // index gives the marks' times; info the times the window takes.
  if (command != "info") doc.setTiming(kesh::Timing::kMarksOnly);
  if (options.find("--encoding utf-8") != std::string::npos)
    doc.forceCodePage(kesh::CodePage::kUtf8);
  if (options.find("--encoding gbk") != std::string::npos)
    doc.forceCodePage(kesh::CodePage::kGb18030);
  if (options.find("--dialect ansi") != std::string::npos)
    doc.forceDialect(kesh::Dialect::kAnsi);
  if (options.find("--dialect kesh") != std::string::npos)
    doc.forceDialect(kesh::Dialect::kKesh);
  EXPECT_EQ(doc.loadLog(path), kesh::LoadStatus::kLoaded);
  std::ostringstream out;
  if (command == "info") {
    out << "file: " << path << "\n"
        << "lines: " << doc.lineCount() << "\n"
        << "bytes: " << doc.totalBytes() << "\n"
        << "rma_bytes: " << doc.rmaBytes() << "\n"
        << "ansi_bytes: " << doc.ansiBytes() << "\n"
        << "max_raw_width: " << doc.maxRawWidth() << "\n"
        << "max_clean_width: " << doc.maxCleanWidth() << "\n"
        << "encoding: " << kesh::codePageCharset(doc.codePage()) << "\n"
        << "dialect: " << kesh::dialectName(doc.dialect()) << "\n"
        << "timing: " << kesh::timeSourceName(doc.timeSource()) << "\n"
        << "start_time_ms: " << doc.startTimeMs() << "\n"
        << "total_time_ms: " << doc.totalTimeMs() << "\n"
        << "length: " << kesh::formatLength(doc.totalTimeMs() / 1000) << "\n";
  } else if (command == "index") {
    for (std::size_t i = 0; i < doc.lineCount(); ++i) {
      const auto at = static_cast<std::int64_t>(i);
      out << i + 1 << ' ' << doc.lineTime(at) << ' ';
      if (doc.dialect() == kesh::Dialect::kAnsi) {
        const std::string sgr = kesh::sgrOf(doc.lineStyle(at));
        out << sgr.substr(2, sgr.size() - 3) << '\n';
      } else {
        out << doc.lineAttr(at).bold << ' ' << doc.lineAttr(at).color << '\n';
      }
    }
  } else if (command == "html") {
    for (const std::string& part :
         kesh::htmlPage(doc.logLines(), doc.codePage(), doc.dialect()))
      out << part;
  } else if (command == "html --colours") {
    out << kesh::colourPage(doc, kesh::Palette{}, fs::path(path).filename().string());
  } else {
    kesh::LogLineList lines;
    std::string whyNot;
    EXPECT_EQ(kesh::readLogLines(path, lines, whyNot), kesh::LoadStatus::kLoaded);
    const kesh::StripKind kind = command == "strip --rma"    ? kesh::StripKind::kRma
                                 : command == "strip --ansi" ? kesh::StripKind::kAnsi
                                                             : kesh::StripKind::kCodes;
    kesh::stripLinesInPlace(lines, kind, doc.dialect());
    out << lines.bytes();
  }
  return out.str();
}

const std::vector<std::string> kCommands = {
    "info", "index", "html", "html --colours", "strip --rma", "strip --ansi",
    "strip --codes"};

// Runs command on path in pieces of each size and compares with what the
// document gives; tail, which the document does not print, is compared with
// its run on the whole log.
void expectPiecesGiveTheWhole(const std::string& path, const std::string& options,
                              const std::vector<std::size_t>& pieceSizes,
                              const fs::path& scratch) {
  const std::string out = (scratch / "out.file").string();
  for (const std::string& command : kCommands) {
    const std::string expected = expectedOf(path, command, options);
    const bool writes = command.starts_with("html") || command.starts_with("strip");
    for (const std::size_t pieceBytes : pieceSizes) {
      SCOPED_TRACE(options + command + " " + path + " in pieces of " +
                   std::to_string(pieceBytes));
      fs::remove(out);
      std::string arguments = options + command + " " + quote(path);
      if (writes) arguments.append(1, ' ').append(quote(out));
      const Result result = inPieces(arguments, pieceBytes);
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(writes ? readBack(out) : result.out, expected);
    }
  }
  for (const std::string tail : {"tail", "tail -n 0", "tail -n 1000000"}) {
    const Result whole = inPieces(options + tail + " " + quote(path), kWhole);
    EXPECT_EQ(whole.status, 0);
    for (const std::size_t pieceBytes : pieceSizes) {
      SCOPED_TRACE(options + tail + " " + path + " in pieces of " +
                   std::to_string(pieceBytes));
      EXPECT_EQ(inPieces(options + tail + " " + quote(path), pieceBytes).out, whole.out);
    }
  }
}

TEST(KeshlogCliPieces, EveryCommandGivesWhatTheWholeDocumentGives) {
  const kesh::testing::TempDir dir;
  struct Log {
    std::string name;
    std::string bytes;
  };
  const std::vector<Log> logs = {
      {"kesh_crlf.log", sessionLog(1, 60, true, true, "\r\n")},
      {"kesh_lf.log", sessionLog(2, 60, true, true, "\n")},
      {"marks_no_header.log", sessionLog(3, 60, false, true, "\r\n")},
      {"terminal_lf.log", sessionLog(4, 60, false, false, "\n")},
      {"terminal_crlf.log", sessionLog(5, 60, false, false, "\r\n")},
  };
  for (const Log& log : logs) {
    const std::string path = dir.write(log.name, log.bytes);
    for (const std::string options : {"", "--dialect ansi ", "--dialect kesh "})
      expectPiecesGiveTheWhole(path, options, {1, 3, 7, 1000, kWhole}, dir.path());
  }
}

// Larger logs, where detection samples slices from the middle and pieces
// hold many lines, and the whole log in one piece is indexed in parts on
// every core (a part a megabyte).
TEST(KeshlogCliPieces, BigLogsGiveWhatTheWholeDocumentGives) {
  const kesh::testing::TempDir dir;
  for (const std::string lineBreak : {"\r\n", "\n"}) {
    for (const bool marks : {true, false}) {
      const std::string path = dir.write(
          "big.log", sessionLog(marks ? 7 : 8, 80000, marks, marks, lineBreak));
      expectPiecesGiveTheWhole(path, "", {4096, 100000, kWhole}, dir.path());
    }
  }
}

// The awkward inputs: pieces of 1, 2 and 3 bytes put every byte of them at
// a piece's end.
TEST(KeshlogCliPieces, AwkwardInputs) {
  const kesh::testing::TempDir dir;
  struct Case {
    std::string name;
    std::string bytes;
    std::string options;
  };
  // "гоблин" in UTF-8 and 北京 in GBK: characters of two bytes.
  const std::string utf8 = "\xd0\xb3\xd0\xbe\xd0\xb1\xd0\xbb\xd0\xb8\xd0\xbd";
  const std::string gbk = "\xb1\xb1\xbe\xa9";
  std::string manyCodes;
  for (int i = 0; i < 70; ++i) manyCodes += "\x1b[1;3" + std::to_string(i % 8) + "m#\x1b[2C";
  const std::vector<Case> cases = {
      {"empty", "", ""},
      {"only line breaks", "\n\n\r\n\r\r\n\n\r", ""},
      {"cr then lf across a piece", "ab\r\ncd\r\nef\r\n", ""},
      {"cr at the very end", "ab\r", ""},
      {"last line without a break", "\x1bp:10m\x1b[1;32mone\r\n\x1bp:20mtwo", ""},
      {"every break", "a\r\nb\rc\n\rd\n\ne\r\rf", ""},
      {"utf-8", utf8 + "\r\n\x1b[31m" + utf8 + "\x1b[0m" + utf8 + "\n" + utf8,
       "--encoding utf-8 "},
      {"gbk", gbk + " x\r\n\x1b[1;31mxx" + gbk + "\r\n" + gbk + "\n" + gbk, "--encoding gbk "},
      {"header only", "Start logging: 14.12.2026 23:59", ""},
      {"byte zero", std::string("a\0b\r\n\0\r\n", 8), ""},
      {"more codes than a line's list holds", manyCodes + "\r\n\x1bp:7m" + manyCodes, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write("awkward.log", c.bytes);
    expectPiecesGiveTheWhole(path, c.options, {1, 2, 3, kWhole}, dir.path());
  }
}

// 256 KiB of lone LF lines: a piece is bounded in lines as well as bytes.
TEST(KeshlogCliPieces, EmptyLines) {
  const kesh::testing::TempDir dir;
  const std::string path = dir.write("empty_lines.log", std::string(256 * 1024, '\n'));
  expectPiecesGiveTheWhole(path, "", {64 * 1024, kWhole}, dir.path());
}

// In a log whose lines end in a lone LF the loader's text (every line
// followed by CR LF) is longer than the file: detection samples the text,
// not the file, or a mark seen in one sample and not in the other would
// change the reading of the codes.
TEST(KeshlogCliPieces, TheReadingIsToldFromTheTextAsLoaded) {
  const kesh::testing::TempDir dir;
  std::vector<std::string> lines(16000, "a line of the log with some words in it");
  const auto logWith = [&lines](std::size_t mark) {
    std::string log;
    for (std::size_t i = 0; i < lines.size(); ++i)
      log += (i == mark ? "\x1bp:5m" : "") + lines[i] + "\n";
    return log;
  };
  const auto loaded = [](const std::string& log) {
    std::string text;
    for (const char c : log) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return text;
  };
  // A line whose mark one sample sees and the other does not.
  std::size_t found = lines.size();
  for (std::size_t mark = 7000; mark < 9000 && found == lines.size(); ++mark) {
    const std::string log = logWith(mark);
    if (kesh::detectDialect(log) != kesh::detectDialect(loaded(log))) found = mark;
  }
  ASSERT_LT(found, lines.size());
  const std::string path = dir.write("lf.log", logWith(found));
  kesh::LogDocument doc;
  ASSERT_EQ(doc.loadLog(path), kesh::LoadStatus::kLoaded);
  const Result info = runCli("info " + quote(path));
  EXPECT_NE(info.out.find(std::string("\ndialect: ") +
                          std::string(kesh::dialectName(doc.dialect())) + "\n"),
            std::string::npos)
      << info.out;
  expectPiecesGiveTheWhole(path, "", {50000, kWhole}, dir.path());
}

// The real logs beside the repository: every kind of code, line break and
// code page, in pieces of a thousand bytes and whole.
TEST(KeshlogCliPieces, RealLogsGiveWhatTheWholeDocumentGives) {
  const fs::path real = KESH_SOURCE_DIR "/../shared/fixtures/real";
  if (!fs::exists(real)) GTEST_SKIP() << "no real fixtures beside the repository";
  const kesh::testing::TempDir dir;
  for (const auto& entry : fs::directory_iterator(real))
    expectPiecesGiveTheWhole(entry.path().string(), "", {1000, kWhole}, dir.path());
}

}  // namespace
