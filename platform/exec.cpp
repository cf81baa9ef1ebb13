#include "platform/exec.h"

#include <cstdlib>
#include <string_view>

#include "platform/files.h"

namespace platform {
namespace {

ProgramRunner* installedRunner = nullptr;

// Interpreters that take "-c" and a command line.
constexpr std::string_view kPosixShells[] = {"sh", "bash", "dash", "ash", "ksh", "mksh", "pdksh", "zsh", "yash", "posh"};

std::string_view baseName(std::string_view path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

ProgramRunner* programRunner() { return installedRunner; }
void setProgramRunner(ProgramRunner* runner) { installedRunner = runner; }

std::string commandInterpreter() {
  const char* value = std::getenv("COMSPEC");
  return value ? std::string(value) : std::string("/bin/sh");
}

bool isPosixShell(const std::string& hostProgram) {
  std::string_view name = baseName(hostProgram);
  for (std::string_view shell : kPosixShells)
    if (name == shell) return true;
  return false;
}

std::vector<std::string> programArguments(const std::string& hostProgram, const std::string& tail) {
  std::vector<std::string> arguments{hostProgram};
  if (isPosixShell(hostProgram) && tail.size() >= 3 && tail[0] == '/' && (tail[1] == 'C' || tail[1] == 'c') &&
      tail[2] == ' ') {
    arguments.push_back("-c");
    arguments.push_back(tail.substr(3));
    return arguments;
  }
  size_t i = 0;
  while (i < tail.size()) {
    while (i < tail.size() && (tail[i] == ' ' || tail[i] == '\t')) ++i;
    size_t start = i;
    while (i < tail.size() && tail[i] != ' ' && tail[i] != '\t') ++i;
    if (i > start) arguments.push_back(tail.substr(start, i - start));
  }
  return arguments;
}

HostCommand hostCommand(const std::string& dosProgram, const std::string& tail) {
  HostCommand command;
  command.path = hostPath(dosProgram, &command.dosError);
  if (command.dosError != 0) {
    command.problem = "path not found";
    return command;
  }
  command.argv = programArguments(command.path, tail);
  return command;
}

}  // namespace platform
