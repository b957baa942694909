// Running keshlog-cli as a script does: its output, error text and exit
// status. The test program defines KESHLOG_CLI as the tool's path.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kesh::testing {

struct CliResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs keshlog-cli with the arguments (already quoted for the shell), after
// the shell commands in before (such as a ulimit).
inline CliResult runCli(const std::string& arguments, const std::string& before = "") {
  const std::filesystem::path errFile = std::filesystem::temp_directory_path() /
                                        ("kesh-cli-err-" + std::to_string(::getpid()));
  const std::string command =
      before + "'" + KESHLOG_CLI + "' " + arguments + " 2>'" + errFile.string() + "'";
  CliResult result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[65536];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    result.out.append(buffer, got);
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream err(errFile);
  std::stringstream text;
  text << err.rdbuf();
  result.err = text.str();
  std::filesystem::remove(errFile);
  return result;
}

inline std::string quote(const std::string& path) { return "'" + path + "'"; }

}  // namespace kesh::testing
