// External programs: metacharacters, the launch, and the session around it.
#include "menu/external.h"

#include <string>

#include "menu/menu.h"
#include "menu/swap.h"
#include "platform/console.h"
#include "platform/exec.h"
#include "platform/files.h"
#include "session/session.h"
#include "text/toolbox.h"

namespace {

constexpr int kMaxProgramPath = 128;

enum class Value { FirstName, LastName, UserRecord, MinutesLeft, AreaText, Baud, Comspec, Node, Port, Nothing };

// Group 1 needs the host files; group 2 does not. Values from callers are quoted when the line
// goes through the command interpreter.
struct Metacharacter {
  char code;
  int group;
  Value value;
  bool fromCaller;
};
constexpr Metacharacter kMetacharacters[] = {
    {'F', 1, Value::FirstName, true},   {'L', 1, Value::LastName, true},  {'R', 1, Value::UserRecord, false},
    {'T', 1, Value::MinutesLeft, false}, {'0', 1, Value::AreaText, true},  {'B', 2, Value::Baud, false},
    {'C', 2, Value::Comspec, false},    {'N', 2, Value::Node, false},     {'P', 2, Value::Port, false},
    {'A', 2, Value::Nothing, false},    {'D', 2, Value::Nothing, false},  {'G', 2, Value::Nothing, false},
    {'H', 2, Value::Nothing, false},    {'M', 2, Value::Nothing, false},  {'O', 2, Value::Nothing, false},
    {'S', 2, Value::Nothing, false},    {'U', 2, Value::Nothing, false},  {'!', 2, Value::Nothing, false},
    {'#', 2, Value::Nothing, false},    {'1', 2, Value::Nothing, false},
};

const Metacharacter* metacharacter(char c) {
  char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  for (const Metacharacter& m : kMetacharacters)
    if (m.code == upper) return &m;
  return nullptr;
}

Str valueOf(Value value) {
  switch (value) {
    case Value::FirstName: return host.userFirstName;
    case Value::LastName: return host.userLastName;
    case Value::UserRecord: return host.exitInfo ? NumberToText(host.exitInfo->userRecord()) : Str("0");
    case Value::MinutesLeft: return host.exitInfo ? NumberToText(minutesLeft()) : Str("0");
    case Value::AreaText: return host.fileAreaText2;
    case Value::Baud: return NumberToText(session.baudRate);
    case Value::Comspec: return Str(platform::commandInterpreter());
    case Value::Node: return NumberToText(session.nodeNumber);
    case Value::Port: return NumberToText(session.comPort);
    case Value::Nothing: return Str();
  }
  return Str();
}

// One pass from left to right; an inserted value is passed over, so no value is expanded again
// and no value can make the expansion run on.
Str expand(const Str& text, bool quoteCallerValues) {
  if (text.find("*") == 0) return text;
  bool groupOne = host.hostFilesLoaded;
  Str result;
  for (int i = 1; i <= text.length(); ++i) {
    if (text.at(i) == '*' && i < text.length()) {
      const Metacharacter* m = metacharacter(text.at(i + 1));
      if (m && (m->group == 2 || groupOne)) {
        Str value = valueOf(m->value);
        result += quoteCallerValues && m->fromCaller ? quoteForInterpreter(value) : value;
        ++i;
        continue;
      }
    }
    result += text.at(i);
  }
  return result;
}

bool harmlessForInterpreter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("_-.,:@%+/").find(c) != std::string_view::npos;
}

// Leading blanks would otherwise cut the tail at the wrong place.
Str withoutLeadingBlanks(const Str& line) {
  int first = 1;
  while (first <= line.length() && line.at(first) == ' ') ++first;
  return line.copy(first, Str::kMax);
}

Str swapDirectory() {
  std::string directory = platform::getEnv("TEMP");
  if (directory.empty()) directory = platform::getEnv("TMP");
  return Str(directory);
}

Str programWord(const Str& line) { return NthWord(line, 1).copy(1, kMaxProgramPath); }

bool runsDirectly(const Str& program) {
  Str upper = UpperCase(program);
  return upper.find(".EXE") != 0 || upper.find(".COM") != 0;
}

void activityNow() { supervision.lastActivity = sessionSeconds(); }

}  // namespace

Str expandMetacharacters(const Str& text) { return expand(text, false); }

Str expandCommandLine(const Str& text) {
  return expand(text, goesThroughInterpreter(expandMetacharacters(text)));
}

Str quoteForInterpreter(const Str& value) {
  bool harmless = true;
  for (int i = 1; i <= value.length(); ++i) harmless = harmless && harmlessForInterpreter(value.at(i));
  if (harmless) return value;  // the empty value too: it adds no word
  Str quoted = "'";
  for (int i = 1; i <= value.length(); ++i) {
    if (value.at(i) == '\'') quoted += "'\\''";
    else quoted += value.at(i);
  }
  return quoted + "'";
}

bool goesThroughInterpreter(const Str& line) {
  Str trimmed = withoutLeadingBlanks(line);
  return trimmed.empty() || !runsDirectly(programWord(trimmed));
}

int16_t launchProgram(const Str& commandLine) {
  int16_t prepared = PrepareSwap(kLaunchMethods, swapDirectory());
  if (prepared < 0) return prepared;
  Str line = withoutLeadingBlanks(commandLine);
  Str interpreter(platform::commandInterpreter());
  Str program, tail;
  if (line.empty()) {
    // The bare interpreter is the sysop's, on the sysop's terminal; never the caller's.
    if (!platform::sysopSeatAvailable()) {
      writeLogLine("ZYN-menu  : no sysop terminal, the command interpreter was not started");
      return kNoSysopSeat;
    }
    platform::setProgramSeat(platform::ProgramSeat::kSysop);
    program = interpreter;
  } else {
    program = programWord(line);
    tail = line.copy(program.length() + 2, Str::kMax);
    if (!runsDirectly(program)) {
      tail = Str("/C ") + program + " " + tail;
      program = interpreter;
    }
  }
  const int16_t result = static_cast<int16_t>(ExecSwapped(kLaunchMethods, program, tail, 0, nullptr));
  platform::setProgramSeat(platform::ProgramSeat::kCaller);
  return result;
}

void runExternalProgram(const Str& line) {
  setColours(0, 7);
  commitSessionRecord();
  std::string directory = platform::currentDirectory();
  SetTextWindow(1, 1, 80, 25);
  platform::consoleClearWindow();
  host.afterExternalProgram = true;
  launchProgram(expandCommandLine(line));
  writeActivity(lastActivityText);
  activityNow();
  if (int error = platform::changeDirectory(directory))
    platform::runtimeError(error, "runExternalProgram: back to the saved directory");
  readSessionRecord();
  activityNow();
  openSerialPort();
  clearScreen();
  activityNow();
  SetTextWindow(1, 1, 80, 24);
  activityNow();
}

// A door's output drawn on the local screen, as a door on the PC wrote to the screen itself.
static void mirrorProgramOutput(const uint8_t* bytes, int count) {
  while (count > 0) {
    const int piece = count < Str::kMax ? count : Str::kMax;
    interpretLocal(Str(std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(piece))));
    bytes += piece;
    count -= piece;
  }
}

void installExternalPrograms() {
  platform::startProgramMachine("");
  platform::setProgramOutputMirror(mirrorProgramOutput);
  sessionHooks().runExternalProgram = runExternalProgram;
  logFileNameExpander = expandMetacharacters;
}
