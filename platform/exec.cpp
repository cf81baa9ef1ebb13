#include "platform/exec.h"

#include <cstdlib>
#include <string_view>

#include "platform/dosmemory.h"
#include "platform/files.h"

namespace platform {
namespace {

ProgramRunner* installedRunner = nullptr;

// Interpreters that take "-c" and a command line.
constexpr std::string_view kPosixShells[] = {"sh", "bash", "dash", "ash", "ksh", "mksh", "pdksh", "zsh", "yash", "posh"};

// A word holding any of these is the sysop's shell code, not a program's name: the shell reads it.
constexpr std::string_view kShellSyntax = "'\"$`;|&<>(){}*?[]=~#!";

// Words a POSIX shell runs itself, ahead of any file, as COMMAND.COM ran its internal commands
// ahead of the programs in the current directory.
constexpr std::string_view kShellWords[] = {
    ".",      "[",     "alias",   "bg",     "break",  "case",   "cd",   "command", "continue", "do",
    "done",   "echo",  "elif",    "else",   "esac",   "eval",   "exec", "exit",    "export",   "false",
    "fc",     "fg",    "fi",      "for",    "getopts", "hash",  "if",   "jobs",    "kill",     "local",
    "printf", "pwd",   "read",    "readonly", "return", "set",  "shift", "test",   "then",     "times",
    "trap",   "true",  "type",    "ulimit", "umask",  "unalias", "unset", "until", "wait",     "while",
};

struct StartProblem {
  int dosError;
  const char* text;
};
constexpr StartProblem kStartProblems[] = {
    {kDosFileNotFound, "not found"},
    {kDosPathNotFound, "path not found"},
    {kDosAccessDenied, "not executable"},
    {kDosErrNotEnoughMemory, "not enough memory"},
    {kDosErrBadFormat, "not a program this host runs"},
    {kDosInvalidDrive, "drive not mapped"},
};

std::string_view baseName(std::string_view path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool namesDirectory(std::string_view name) {
  return name.find_first_of("/\\") != std::string_view::npos || (name.size() >= 2 && name[1] == ':');
}

// A host path the shell and execv take as a path, never as a name to search for.
std::string asPath(std::string path) { return path.find('/') == std::string::npos ? "./" + path : path; }

struct Found {
  int dosError = kDosFileNotFound;
  std::string path;
  bool spelledAsInPath = false;  // found in a PATH directory under exactly the name given
};

// A program named in DOS form, found as DOS found it: a name with a drive or a directory through
// the file layer; a bare name in the current directory first, then in each PATH directory; names
// of any case.
Found findProgram(std::string_view name) {
  Found found;
  if (name.empty()) return found;
  if (namesDirectory(name)) {
    found.path = hostPath(name, &found.dosError);
    if (found.dosError == kDosOk && !fileExists(found.path)) found.dosError = programFileStatus(found.path);
    if (found.dosError == kDosOk) found.path = asPath(found.path);
    return found;
  }
  std::string here = hostPath(name);
  if (fileExists(here)) return Found{kDosOk, asPath(here), false};
  std::string path = getEnv("PATH");
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string directory = path.substr(start, end - start);
    start = end + 1;
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    if (directory.empty() || directory[0] != '/') continue;  // the current directory came first
    std::string exact = directory + "/" + std::string(name);
    std::string candidate = hostPath(exact);
    if (fileExists(candidate)) return Found{kDosOk, candidate, candidate == exact};
  }
  return found;
}

std::string shellQuoted(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  return quoted + "'";
}

// The command text an interpreter gets after "/C": its first word, when it names a program file
// as DOS would find it, becomes that file's host path. The shell's own words, a word found
// nowhere (perhaps a function, or the shell's 127), and a word found in PATH under the very
// name given (the shell finds it there itself) stay for the shell.
std::string withProgramFound(const std::string& command) {
  size_t first = command.find_first_not_of(" \t");
  if (first == std::string::npos) return command;
  size_t end = command.find_first_of(" \t", first);
  if (end == std::string::npos) end = command.size();
  std::string_view word = std::string_view(command).substr(first, end - first);
  if (word.find_first_of(kShellSyntax) != std::string_view::npos) return command;
  for (std::string_view shellWord : kShellWords)
    if (word == shellWord) return command;
  Found found = findProgram(word);
  if (found.dosError != kDosOk || found.spelledAsInPath) return command;
  return command.substr(0, first) + shellQuoted(found.path) + command.substr(end);
}

bool slashC(const std::string& tail) {
  return tail.size() >= 3 && tail[0] == '/' && (tail[1] == 'C' || tail[1] == 'c') && tail[2] == ' ';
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
  if (isPosixShell(hostProgram) && slashC(tail)) {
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

const char* startProblemText(int dosError) {
  for (const StartProblem& p : kStartProblems)
    if (p.dosError == dosError) return p.text;
  return "cannot be started";
}

HostCommand hostCommand(const std::string& dosProgram, const std::string& tail) {
  HostCommand command;
  Found program = findProgram(dosProgram);
  command.dosError = program.dosError;
  if (command.dosError == kDosOk) command.dosError = programFileStatus(program.path);
  if (command.dosError != kDosOk) {
    command.problem = startProblemText(command.dosError);
    return command;
  }
  command.path = program.path;
  bool shellCommand = isPosixShell(command.path) && slashC(tail);
  command.argv = programArguments(command.path, shellCommand ? "/C " + withProgramFound(tail.substr(3)) : tail);
  return command;
}

}  // namespace platform
