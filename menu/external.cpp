// External programs: metacharacters, the launch, and the session around it.
#include "menu/external.h"

#include <string>

#include "menu/menu.h"
#include "menu/swap.h"
#include "platform/console.h"
#include "platform/dosmemory.h"
#include "platform/exec.h"
#include "platform/files.h"
#include "session/session.h"
#include "toolbox/toolbox.h"

namespace {

constexpr int kMaxProgramPath = 128;
constexpr int kMaxSwapDirectory = 64;

enum class Value { FirstName, LastName, UserRecord, MinutesLeft, AreaText, Baud, Comspec, Node, Port, Nothing };

// Group 1 needs the host files; group 2 does not. A value that comes from a caller has the
// environment variable through which a command interpreter's line refers to it.
struct Metacharacter {
  char code;
  int group;
  Value value;
  const char* variable;
};
constexpr Metacharacter kMetacharacters[] = {
    {'F', 1, Value::FirstName, "ZYN_FIRST"}, {'L', 1, Value::LastName, "ZYN_LAST"},
    {'R', 1, Value::UserRecord, nullptr},    {'T', 1, Value::MinutesLeft, nullptr},
    {'0', 1, Value::AreaText, "ZYN_AREA"},   {'B', 2, Value::Baud, nullptr},
    {'C', 2, Value::Comspec, nullptr},       {'N', 2, Value::Node, nullptr},
    {'P', 2, Value::Port, nullptr},          {'A', 2, Value::Nothing, nullptr},
    {'D', 2, Value::Nothing, nullptr},       {'G', 2, Value::Nothing, nullptr},
    {'H', 2, Value::Nothing, nullptr},       {'M', 2, Value::Nothing, nullptr},
    {'O', 2, Value::Nothing, nullptr},       {'S', 2, Value::Nothing, nullptr},
    {'U', 2, Value::Nothing, nullptr},       {'!', 2, Value::Nothing, nullptr},
    {'#', 2, Value::Nothing, nullptr},       {'1', 2, Value::Nothing, nullptr},
};

// Why a start failed, for the results that say so by themselves.
struct LaunchFailure {
  int32_t result;
  const char* why;
};
constexpr LaunchFailure kLaunchFailures[] = {
    {-1, "no room to swap the shell out"},
    {-2, "swap layout check failed"},
    {kExecLayoutFailed, "swap layout check failed"},
    {kExecNotPrepared, "no swap method prepared"},
    {kExecBlockMissing, "swap failed, a memory block was missing"},
    {kExecWriteFailed, "swap failed writing the swap data"},
};

// What a POSIX shell's exit code says when it could not run the command it was given.
struct InterpreterFailure {
  uint8_t exitCode;
  const char* why;
};
constexpr InterpreterFailure kInterpreterFailures[] = {
    {126, "command cannot run, exit code 126"},
    {127, "command not found, exit code 127"},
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

// The code that starts at position i of text and is replaced now, or none.
const Metacharacter* codeAt(const Str& text, int i, bool groupOne) {
  if (i >= text.length() || text.at(i) != '*') return nullptr;
  const Metacharacter* m = metacharacter(text.at(i + 1));
  return m && (m->group == 2 || groupOne) ? m : nullptr;
}

// How a caller's value goes into the line: as its text, or, for a POSIX shell, as a reference to
// the environment variable that holds it, so that the shell never reads the value as code.
enum class CallerValues { Text, Reference };
enum class Quote { None, Single, Double };

// A reference that expands to exactly one word holding the value, written for the quotes the
// sysop's line has open where the code stands.
Str reference(const char* variable, Quote quote) {
  Str expansion = Str("${") + variable + "}";
  switch (quote) {
    case Quote::None: return Str("\"") + expansion + "\"";
    case Quote::Double: return expansion;
    case Quote::Single: return Str("'\"") + expansion + "\"'";
  }
  return expansion;
}

// Inside double quotes a backslash escapes only these; elsewhere it stays as it is.
bool escapedInDoubleQuotes(char c) { return c == '$' || c == '`' || c == '"' || c == '\\' || c == '\n'; }

// One pass from left to right; an inserted value is passed over, so no value is expanded again
// and no value can make the expansion run on. With references, the shell's quoting of the
// sysop's own text is followed (quotes of both kinds, backslash escapes) to know which form a
// reference takes.
Str expand(const Str& text, CallerValues callerValues) {
  if (text.find("*") == 0) return text;
  bool groupOne = host.hostFilesLoaded;
  bool references = callerValues == CallerValues::Reference;
  Quote quote = Quote::None;
  Str result;
  for (int i = 1; i <= text.length(); ++i) {
    char c = text.at(i);
    if (const Metacharacter* m = codeAt(text, i, groupOne)) {
      result += references && m->variable ? reference(m->variable, quote) : valueOf(m->value);
      ++i;
      continue;
    }
    if (references && c == '\\' && quote != Quote::Single && i < text.length()) {
      if (const Metacharacter* next = codeAt(text, i + 1, groupOne)) {
        // Unquoted, the shell would drop this backslash before "*"; inside double quotes it keeps
        // it, and it must not escape the reference's "$".
        if (!next->variable) result += c;
        else if (quote == Quote::Double) result += "\\\\";
        continue;
      }
      if (quote == Quote::None || escapedInDoubleQuotes(text.at(i + 1))) {
        result += c;
        result += text.at(++i);
        continue;
      }
    }
    if (references && c == '\'' && quote != Quote::Double) quote = quote == Quote::Single ? Quote::None : Quote::Single;
    if (references && c == '"' && quote != Quote::Single) quote = quote == Quote::Double ? Quote::None : Quote::Double;
    result += c;
  }
  return result;
}

// Leading blanks would otherwise cut the tail at the wrong place.
Str withoutLeadingBlanks(const Str& line) {
  int first = 1;
  while (first <= line.length() && line.at(first) == ' ') ++first;
  return line.copy(first, Str::kMax);
}

bool runsDirectly(const Str& program) {
  Str upper = UpperCase(program);
  return upper.find(".EXE") != 0 || upper.find(".COM") != 0;
}

// Asked of the interpreter as the launch will find it, so both agree on what reads the line.
bool interpreterIsPosixShell() {
  return platform::isPosixShell(platform::hostCommand(platform::commandInterpreter(), "").path);
}

// Whether the launch hands the line to a POSIX shell as its command: through the interpreter,
// or a program run directly that is itself such a shell, given "/C".
bool readByPosixShell(const Str& line) {
  Str trimmed = withoutLeadingBlanks(line);
  Str program = NthWord(trimmed, 1);
  if (trimmed.empty() || !runsDirectly(program)) return interpreterIsPosixShell();
  Str tail = UpperCase(trimmed.copy(program.length() + 2, 3));
  return tail == "/C " && platform::isPosixShell(platform::hostCommand(program.str(), "").path);
}

// The caller's values, where the references of a command interpreter's line find them.
void exportCallerValues() {
  for (const Metacharacter& m : kMetacharacters)
    if (m.variable) platform::setEnv(m.variable, valueOf(m.value).view());
}

Str swapDirectory() {
  std::string directory = platform::getEnv("TEMP");
  if (directory.empty()) directory = platform::getEnv("TMP");
  return Str(directory);
}

// Why the launch's result means that the program never ran; empty when it ran. A shell that
// ran the line reports a command it could not find or run by its exit code.
Str whyNotStarted(int32_t result, bool throughInterpreter) {
  for (const LaunchFailure& f : kLaunchFailures)
    if (f.result == result) return f.why;
  if (result < 0) return "no swap method prepared";
  uint8_t type = static_cast<uint8_t>(result >> 8), low = static_cast<uint8_t>(result & 0xFF);
  // Nothing stays resident here, so type 3 is always a failed load with the DOS error.
  if (type == kExecLoadFailed >> 8)
    return Str(throughInterpreter ? "command interpreter " : "") + platform::startProblemText(low);
  if (type == 0 && throughInterpreter)
    for (const InterpreterFailure& f : kInterpreterFailures)
      if (f.exitCode == low) return f.why;
  return Str();
}

// One log line, and the same on the sysop's status line for a while.
void reportNotStarted(const Str& program, const Str& why) {
  Str text = Str("program did not start (") + why + "): " + program;
  writeLogLine(Str("ZYN-menu  : ") + text);
  sysopNote(text);
}

void activityNow() { supervision.lastActivity = sessionSeconds(); }

}  // namespace

Str expandMetacharacters(const Str& text) { return expand(text, CallerValues::Text); }

Str expandCommandLine(const Str& text) {
  exportCallerValues();
  Str literal = expandMetacharacters(text);
  return readByPosixShell(literal) ? expand(text, CallerValues::Reference) : literal;
}

int16_t launchProgram(const Str& commandLine) {
  Str line = withoutLeadingBlanks(commandLine);
  Str interpreter(platform::commandInterpreter());
  Str program = line.empty() ? interpreter : NthWord(line, 1);
  const Str named = program;  // what the sysop knows the program as
  Str tail;
  bool throughInterpreter = false;
  // The bare interpreter is the sysop's, on the sysop's terminal; never the caller's.
  const bool forTheSysop = line.empty();
  if (forTheSysop && !platform::sysopSeatAvailable()) {
    reportNotStarted(named, "no sysop at a terminal");
    return kNoSysopSeat;
  }
  if (!line.empty()) {
    tail = line.copy(program.length() + 2, Str::kMax);
    if (!runsDirectly(program)) {
      tail = Str("/C ") + program + " " + tail;
      program = interpreter;
      throughInterpreter = true;
    }
  }
  Str directory = swapDirectory();
  if (directory.length() > kMaxSwapDirectory) {
    reportNotStarted(named, "swap directory TEMP or TMP over 64 characters");
    return -1;
  }
  // A path cut short would name another program, or none.
  if (named.length() > kMaxProgramPath || program.length() > kMaxSwapProgramPath ||
      (throughInterpreter && named.length() + 3 > kMaxSwapTail)) {
    reportNotStarted(named, "program path too long");
    return static_cast<int16_t>(kExecLoadFailed + platform::kDosErrPathNotFound);
  }
  int16_t prepared = PrepareSwap(kLaunchMethods, directory);
  if (prepared < 0) {
    reportNotStarted(named, whyNotStarted(prepared, throughInterpreter));
    return prepared;
  }
  if (forTheSysop) platform::setProgramSeat(platform::ProgramSeat::kSysop);
  uint16_t result = ExecSwapped(kLaunchMethods, program, tail.copy(1, kMaxSwapTail), 0, nullptr);
  platform::setProgramSeat(platform::ProgramSeat::kCaller);
  Str why = whyNotStarted(result, throughInterpreter);
  if (!why.empty()) reportNotStarted(named, why);
  return static_cast<int16_t>(result);
}

void runExternalProgram(const Str& line) {
  setColours(0, 7);
  commitSessionRecord();
  std::string directory = platform::currentDirectory();
  SetTextWindow(1, 1, 80, 25);
  platform::consoleClearWindow();
  host.afterExternalProgram = true;
  launchProgram(expandCommandLine(line));
  writeActivity(activity.lastText);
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
  sessionHooks().expandLogFileName = expandMetacharacters;
}
