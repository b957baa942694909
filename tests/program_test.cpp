// The built program as a desktop starts it: its command line, icon and exit.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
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
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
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
#include "app/termination_signals.h"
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

// Every signal that asks a program to end (a desktop or terminal session
// ending, kill, Ctrl+C, Ctrl+\\) closes the window the ordinary way, also
// while the box of a log that did not open is up; SIGXFSZ does not end it.
TEST(Program, EndsTheOrdinaryWayOnEverySignalThatAsksItTo) {
  struct Case {
    const char* why;
    QString log;
    int signal;
  };
  const QString example = QStringLiteral(KESH_SOURCE_DIR "/examples/arena-fight.log");
  const std::vector<Case> cases = {
      {"SIGTERM", example, SIGTERM},
      {"SIGINT", example, SIGINT},
      {"SIGHUP", example, SIGHUP},
      {"SIGQUIT", example, SIGQUIT},
      {"SIGTERM while the start-up's \"Cannot open\" box is up",
       QStringLiteral("/nonexistent/kesh.log"), SIGTERM},
  };
  std::vector<std::unique_ptr<QProcess>> programs;
  for (const Case& c : cases) {
    auto& program = programs.emplace_back(std::make_unique<QProcess>());
    program->start(QStringLiteral(KESHLOG_PROGRAM), {"-platform", "offscreen", c.log});
    ASSERT_TRUE(program->waitForStarted(5000)) << c.why;
  }
  QTest::qWait(2000);  // let them open the log (or show the box) and paint
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].why);
    ASSERT_EQ(programs[i]->state(), QProcess::Running);
    const auto pid = static_cast<pid_t>(programs[i]->processId());
    ::kill(pid, SIGXFSZ);
    ::kill(pid, cases[i].signal);
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].why);
    QProcess& program = *programs[i];
    const bool ended = program.waitForFinished(10000);
    if (!ended) {
      program.kill();
      program.waitForFinished();
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
  }
}

// A signal that comes while a save or an edit runs on a worker closes the
// window once the work is done: the save is whole, and the edited log is
// offered for saving as at any close.
TEST(Program, ASignalDuringASaveOrAnEditClosesTheWindowOnceTheWorkIsDone) {
  for (const bool save : {true, false}) {
    SCOPED_TRACE(save ? "a save" : "an edit");
    const TempLog log(timedLog(3000));
    Window w(log.path());
    w.window.setLongWorkBytes(1);
    closeOnTerminationSignals(&w.window);
    w.window.verticalScrollBar->setValue(100);
    if (save) {
      w.window.runCommand(w.window.deleteAboveAction);
      ASSERT_TRUE(waitForWork(w.window));
    }
    bool closedMeanwhile = true;
    w.window.setWorkStartedHook([&] {
      ::raise(save ? SIGHUP : SIGTERM);
      QTest::qWait(100);  // the close it asks for comes meanwhile
      closedMeanwhile = !w.window.isVisible();
    });
    w.dialogs.threeWay = Answer::kNo;
    w.window.runCommand(save ? w.window.saveAction : w.window.deleteBelowAction);
    EXPECT_FALSE(closedMeanwhile);
    ASSERT_TRUE(waitFor([&] { return !w.window.isVisible(); }));
    if (save) {
      EXPECT_EQ(fileText(log.path()), w.window.document().logLines().bytes());
      EXPECT_EQ(w.dialogs.questions, 0);
    } else {
      EXPECT_LT(w.window.document().lineCount(), 3000u);
      EXPECT_EQ(w.dialogs.questions, 1);  // Save changes? No
    }
  }
}

// A write beyond the file size limit (ulimit -f) fails and is told; it
// does not end the program.
TEST(Program, ASaveBeyondTheFileSizeLimitIsReported) {
  const TempLog log(timedLog(3000));
  Window w(log.path());
  closeOnTerminationSignals(&w.window);
  w.window.verticalScrollBar->setValue(10);
  w.window.runCommand(w.window.deleteAboveAction);
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit small = before;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  w.window.runCommand(w.window.saveAction);
  ::setrlimit(RLIMIT_FSIZE, &before);
  EXPECT_EQ(w.dialogs.errors, 1);
  EXPECT_TRUE(w.dialogs.lastError.contains(QString::fromLocal8Bit(std::strerror(EFBIG))))
      << w.dialogs.lastError.toStdString();
  EXPECT_TRUE(w.window.document().modified());
}

// A command that runs out of memory says so in words, not by the name of
// the exception.
TEST(Program, RunningOutOfMemoryInACommandSaysSo) {
  const TempLog log(timedLog(20000));
  Window w(log.path());
  w.window.verticalScrollBar->setValue(100);
  pod_memory::setFailAbove(4096);
  w.window.runCommand(w.window.deleteAboveAction);
  pod_memory::setFailAbove(0);
  EXPECT_EQ(w.dialogs.errors, 1);
  EXPECT_EQ(w.dialogs.lastError,
            QStringLiteral("Not enough memory to run \"Delete up\""));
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
