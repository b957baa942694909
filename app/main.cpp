// keshlog: the viewer's window. The first argument that is no option names
// a log to open; see usageText.
#include <dlfcn.h>
#include <unistd.h>

#include <QApplication>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/main_window.h"
#include "app/program_icon.h"
#include "app/termination_signals.h"
#include "document/log_document.h"

namespace {

// The platform Qt will start: -platform, else QT_QPA_PLATFORM (the first
// of a fallback list), else the X server or Wayland the session has.
std::string chosenPlatform(const kesh::CommandLine& line) {
  for (std::size_t i = 1; i + 1 < line.qtArguments.size(); ++i)
    if (line.qtArguments[i] == "-platform") return line.qtArguments[i + 1];
  if (const char* value = std::getenv("QT_QPA_PLATFORM"); value != nullptr && *value) {
    const std::string list = value;
    return list.substr(0, list.find(';'));
  }
  for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY"})
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0')
      return std::strcmp(name, "DISPLAY") == 0 ? "xcb" : "wayland";
  return {};
}

// Whether the X server Qt's xcb platform would use answers. Qt aborts the
// program when it does not, so this is asked first, through the same
// library the platform plugin loads; without that library Qt decides.
bool xServerAnswers(const char* display) {
  void* xcb = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  if (xcb == nullptr) return true;
  using Connect = void* (*)(const char*, int*);
  using HasError = int (*)(void*);
  using Disconnect = void (*)(void*);
  const auto connect = reinterpret_cast<Connect>(::dlsym(xcb, "xcb_connect"));
  const auto hasError =
      reinterpret_cast<HasError>(::dlsym(xcb, "xcb_connection_has_error"));
  const auto disconnect = reinterpret_cast<Disconnect>(::dlsym(xcb, "xcb_disconnect"));
  bool answers = true;
  if (connect != nullptr && hasError != nullptr && disconnect != nullptr) {
    void* connection = connect(display, nullptr);
    answers = connection != nullptr && hasError(connection) == 0;
    if (connection != nullptr) disconnect(connection);
  }
  ::dlclose(xcb);
  return answers;
}

// The log's path made absolute in bytes: Qt makes a relative name absolute
// through its text, which keeps no byte that is not UTF-8.
std::string absoluteLogPath(const std::string& log) {
  if (log.empty() || log.front() == '/') return log;
  std::vector<char> folder(4096);
  while (::getcwd(folder.data(), folder.size()) == nullptr) {
    if (errno != ERANGE) return log;
    folder.resize(folder.size() * 2);
  }
  std::string path = folder.data();
  if (path.empty() || path.back() != '/') path += '/';
  return path + log;
}

}  // namespace

int main(int argc, char** argv) {
  const kesh::CommandLine line = kesh::readCommandLine(argc, argv);
  if (line.help) {
    std::fputs(kesh::usageText().c_str(), stdout);
    return 0;
  }
  if (line.version) {
    std::printf("%.*s\n", static_cast<int>(kesh::kProgramTitle.size()),
                kesh::kProgramTitle.data());
    return 0;
  }
  if (!line.badEncoding.empty()) {
    std::fprintf(stderr, "keshlog: unknown encoding '%s'; known: %.*s\n",
                 line.badEncoding.c_str(), static_cast<int>(kesh::codePageNames().size()),
                 kesh::codePageNames().data());
    return 2;
  }
  if (!line.badDialect.empty()) {
    std::fprintf(stderr, "keshlog: unknown dialect '%s'; known: auto, kesh, ansi\n",
                 line.badDialect.c_str());
    return 2;
  }
  const std::string platform = chosenPlatform(line);
  if (platform.empty()) {
    std::fprintf(stderr,
                 "keshlog: no display to open the window on; run it under a desktop, "
                 "with xvfb-run, or use keshlog-cli for a summary of the log\n");
    return 1;
  }
  if (platform == "xcb") {
    const char* display = std::getenv("DISPLAY");
    if (!xServerAnswers(display)) {
      std::fprintf(stderr,
                   "keshlog: cannot open the display \"%s\": no X server answers there\n",
                   display != nullptr ? display : "");
      return 1;
    }
  }
  // Qt sees only its own options: a log named like one stays a file name.
  std::vector<std::string> qtArguments = line.qtArguments;
  std::vector<char*> qtArgv;
  for (std::string& argument : qtArguments) qtArgv.push_back(argument.data());
  qtArgv.push_back(nullptr);
  int qtArgc = static_cast<int>(qtArguments.size());
  QApplication app(qtArgc, qtArgv.data());
  QApplication::setWindowIcon(kesh::programIcon());
  kesh::MainWindow window(kesh::decodeFileName(absoluteLogPath(line.log)),
                          QApplication::applicationDirPath());
  window.forceCodePage(line.encoding);
  window.forceDialect(line.dialect);
  window.setFollowOnOpen(line.follow);
  kesh::closeOnTerminationSignals(&window);
  window.show();
  return QApplication::exec();
}
