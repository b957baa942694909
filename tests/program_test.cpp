// The built program as a desktop starts it: its command line, icon and exit.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/colors_dialog.h"
#include "app/command_line.h"
#include "app/find_dialog.h"
#include "app/main_window.h"
#include "app/program_icon.h"
#include "app/status_line.h"
#include "document/clock_format.h"
#include "document/pod_array.h"
#include "settings/ini_file.h"
#include "support/read_only_folder.h"
#include "support/window_fixture.h"
#include "view/console_view.h"

namespace kesh {
namespace {

namespace fs = std::filesystem;
using namespace window_test;

// The built program starts on a real log and quits when asked to.
TEST(Program, StartsOnARealLogAndQuits) {
  QProcess program;
  program.setProgram(QStringLiteral(KESHLOG_PROGRAM));
  program.setArguments({"-platform", "offscreen",
                        KESH_SOURCE_DIR "/examples/arena-fight.log",
                        "ignored-second-argument"});
  program.start();
  ASSERT_TRUE(program.waitForStarted(5000));
  QTest::qWait(1500);  // let it open the log and paint
  ASSERT_EQ(program.state(), QProcess::Running)
      << program.readAllStandardError().toStdString();
  ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
  ASSERT_TRUE(program.waitForFinished(10000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
}

// Runs the built program with a clean environment plus env; returns its
// exit code, or -1 when it did not end normally (a crash, an abort).
struct ProgramRun {
  int exitCode = -1;
  std::string out, err;
};
ProgramRun runProgram(const QStringList& arguments, const QStringList& env) {
  QProcess program;
  QProcessEnvironment environment;
  environment.insert("PATH", qEnvironmentVariable("PATH"));
  environment.insert("HOME", qEnvironmentVariable("HOME"));
  for (const QString& pair : env)
    environment.insert(pair.section('=', 0, 0), pair.section('=', 1));
  program.setProcessEnvironment(environment);
  program.start(QStringLiteral(KESHLOG_PROGRAM), arguments);
  ProgramRun run;
  if (!program.waitForFinished(10000)) {
    program.kill();
    program.waitForFinished();
    return run;
  }
  if (program.exitStatus() == QProcess::NormalExit) run.exitCode = program.exitCode();
  run.out = program.readAllStandardOutput().toStdString();
  run.err = program.readAllStandardError().toStdString();
  return run;
}

TEST(Program, HelpVersionAndADisplayThatDoesNotAnswer) {
  struct Case {
    const char* why;
    QStringList arguments, env;
    int exitCode;
    std::string out, errStart;
  };
  const std::vector<Case> cases = {
      {"help without a display", {"--help"}, {}, 0, "Usage: keshlog", ""},
      {"version without a display", {"--version"}, {}, 0, "KeshLog v1.0a\n", ""},
      {"a display nobody serves",
       {"some.log"},
       {"DISPLAY=:97"},
       1,
       "",
       "keshlog: cannot open the display \":97\""},
      {"no display at all", {"some.log"}, {}, 1, "", "keshlog: no display"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const ProgramRun run = runProgram(c.arguments, c.env);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(run.out.substr(0, c.out.size()), c.out);
    EXPECT_EQ(run.err.substr(0, c.errStart.size()), c.errStart);
    // One line, not a trace of Qt's.
    EXPECT_LE(std::count(run.err.begin(), run.err.end(), '\n'), 1);
  }
}

TEST(Program, CommandLineGivesQtItsOptionsAndTheRestToTheLog) {
  struct Case {
    std::vector<const char*> argv;
    std::vector<std::string> qt;
    std::string log;
  };
  const std::vector<Case> cases = {
      {{"keshlog", "-platform", "offscreen", "a.log", "b.log"},
       {"keshlog", "-platform", "offscreen"},
       "a.log"},
      {{"keshlog", "--style=fusion", "-reverse", "a.log"},
       {"keshlog", "-style=fusion", "-reverse"},
       "a.log"},
      {{"keshlog", "--", "-reverse"}, {"keshlog"}, "-reverse"},
      {{"keshlog", "-my.log"}, {"keshlog"}, "-my.log"},  // no Qt option
      {{"keshlog", "\xcf\xf0\xe8.log"}, {"keshlog"}, "\xcf\xf0\xe8.log"},
  };
  for (const Case& c : cases) {
    const CommandLine line =
        readCommandLine(static_cast<int>(c.argv.size()), c.argv.data());
    EXPECT_EQ(line.qtArguments, c.qt) << c.log;
    EXPECT_EQ(line.log, c.log);
    EXPECT_FALSE(line.help || line.version);
  }
}

TEST(Program, ItsIconIsDrawnFromTheCompiledInPicture) {
  const QImage icon = programIcon().pixmap(32, 32).toImage();
  ASSERT_FALSE(icon.isNull());
  EXPECT_EQ(icon.pixelColor(16, 16).alpha(), 255);  // the console square
  EXPECT_EQ(icon.pixelColor(0, 0).alpha(), 0);      // its rounded corner
}

}  // namespace
}  // namespace kesh
