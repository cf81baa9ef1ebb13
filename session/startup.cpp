// Start-up, the door's command line, the multitasker, and the single exit path.
#include <iterator>

#include "platform/console.h"
#include "platform/idle.h"
#include "platform/line.h"
#include "platform/probe.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "session/session.h"
#include "toolbox/toolbox.h"

SessionState session;

namespace {

const char* const kMultitaskerNames[] = {"DOS", "Windows", "OS/2", "Desqview", "Topview", "Windows95", "Linux"};

// What each option of the command line does; every argument is tested against every row.
enum class OptionEffect { Baud, Port, Node, Slice, Usage, Local };
struct Option {
  const char* text;
  OptionEffect effect;
};
constexpr Option kOptions[] = {
    {"/B", OptionEffect::Baud},       {"/P", OptionEffect::Port},       {"/N", OptionEffect::Node},
    {"-B", OptionEffect::Baud},       {"-P", OptionEffect::Port},       {"-N", OptionEffect::Node},
    {"/WSLICE", OptionEffect::Slice}, {"-WSLICE", OptionEffect::Slice}, {"/H", OptionEffect::Usage},
    {"-H", OptionEffect::Usage},      {"/?", OptionEffect::Usage},      {"-?", OptionEffect::Usage},
    {"-L", OptionEffect::Local},      {"/L", OptionEffect::Local},      {"--HELP", OptionEffect::Usage},
};

void callUsage() {
  hook::usage();
  exitProgram(0);  // a usage hook never returns; without one the program still ends
}

// The option's value: the argument as typed with every occurrence of the option text removed.
// A value that is not a number leaves the option's earlier value alone (the shell's own
// "/NORUN" begins with "/N" and must not change the node number).
template <typename T>
void takeValue(const Str& argument, const char* option, T& field) {
  int32_t value = 0;
  if (TextToNumberChecked(ReplaceCode(argument, option, ""), value)) field = static_cast<T>(value);
}

}  // namespace

const char* multitaskerName(uint16_t value) {
  return value < std::size(kMultitaskerNames) ? kMultitaskerNames[value] : "???";
}

void writeLocalLine(const Str& text) {
  platform::consoleWrite(text.view());
  platform::consoleWrite("\r\n");
}

void initSessionCore() {
  session = SessionState{};
  host.hostFilesLoaded = false;
  forgetUnwrittenRecord();
  terminal = TerminalState{};
  supervision = SupervisionState{};
  resetAnsiInterpreter();
  resetStatusBanner();
  detectMultitasker();
}

void resetSessionLayer() {
  forgetUnwrittenRecord();
  delete host.config;
  delete host.exitInfo;
  host = HostFiles{};
  session = SessionState{};
  terminal = TerminalState{};
  supervision = SupervisionState{};
  activity = ActivityState{};
  resetAnsiInterpreter();
  resetStatusBanner();
  sessionHooks() = SessionHooks{};
}

void detectMultitasker() {
  session.multitasker = kDos;
  session.multitaskerVersion[0] = session.multitaskerVersion[1] = 0;
  platform::MultitaskerProbe& probe = platform::probe();
  uint8_t major = 0, minor = 0;
  if (probe.isLinux(major, minor)) {
    session.multitasker = kLinux;
    session.multitaskerVersion[0] = minor;
    session.multitaskerVersion[1] = major;
    return;
  }
  platform::ProbeRegisters r = probe.int21({0x3001, 0, 0, 0});
  if ((r.ax & 0xFF) == 20) {
    session.multitasker = kOs2;
    session.multitaskerVersion[0] = static_cast<uint8_t>(r.ax >> 8);
    session.multitaskerVersion[1] = static_cast<uint8_t>((r.ax & 0xFF) / 10);
  } else if (r = probe.int2f({0x160A, 0, 0, 0}); r.ax == 0) {
    session.multitasker = kWindows;
    session.multitaskerVersion[0] = static_cast<uint8_t>(r.bx & 0xFF);
    session.multitaskerVersion[1] = static_cast<uint8_t>(r.bx >> 8);
  } else if (r = probe.int15({0x1022, 0, 0, 0}); r.bx != 0) {
    session.multitasker = kDesqview;
  } else if (r = probe.int21({0x2B01, 0, 0x4445, 0x5351}); (r.ax & 0xFF) != 0xFF) {
    session.multitasker = kTopview;
  }
  if (session.multitasker == kDos) {
    r = probe.int21({0x3000, 0, 0, 0});
    session.multitaskerVersion[0] = static_cast<uint8_t>(r.ax & 0xFF);
    session.multitaskerVersion[1] = static_cast<uint8_t>(r.ax >> 8);
    if (session.multitaskerVersion[0] > 10) session.multitasker = kOs2;
  }
  if (session.multitasker == kWindows && session.multitaskerVersion[1] >= 4) session.multitasker = kWindows95;
}

// Whatever multitasker the detection named, the machine is given back by blocking for one
// quantum or until input arrives: a waiting loop never spins.
// A hang-up or end signal ends the session from whichever wait it arrives in, not only at the
// next supervision point (a screen of the sysop's alone has none); the check also writes the
// screen dump a SIGUSR1 asked for.
void releaseTimeSlice() {
  platform::idle().waitQuantum();
  if (supervision.endingFromWait || !platform::carrierLostBySignal()) return;
  struct Ending {
    Ending() { supervision.endingFromWait = true; }
    ~Ending() { supervision.endingFromWait = false; }
  } once;  // the exit path may wait too
  checkCarrier();
}

void parseCommandLine(int argc, const char* const* argv) {
  session.baudRate = -1;
  session.comPort = -1;
  session.nodeNumber = 0;
  session.localMode = false;
  for (int i = 0; i < argc; ++i) {
    Str argument(argv[i] ? argv[i] : "");
    Str upper = UpperCase(argument);
    for (const Option& option : kOptions) {
      if (upper.find(option.text) != 1) continue;
      switch (option.effect) {
        case OptionEffect::Baud: takeValue(argument, option.text, session.baudRate); break;
        case OptionEffect::Port: takeValue(argument, option.text, session.comPort); break;
        case OptionEffect::Node: takeValue(argument, option.text, session.nodeNumber); break;
        case OptionEffect::Slice: session.sliceUnderWindows95 = true; break;
        case OptionEffect::Usage: callUsage(); break;
        case OptionEffect::Local: session.baudRate = 0; session.comPort = 0; break;
      }
    }
  }
  if (session.baudRate == -1) callUsage();
  if (session.comPort == -1) callUsage();
  if (session.baudRate == 0 || session.comPort == 0) session.localMode = true;
  startSupervisionClocks();
  openSerialPort();
  checkCarrier();
  SetTextWindow(1, 1, 80, 24);
}

void openSerialPort() {
  if (session.localMode) return;
  if (fossilInit(session.comPort)) return;
  platform::consoleSetAttribute(0x0F);  // white on black, as every fatal report
  const std::string cause = platform::describeLineFault(session.comPort);
  writeLocalLine("\xFE Error initing fossil");
  platform::reportAtExit("\xFE Error initing fossil");
  platform::reportAtExit(cause);
  waitInterruptible(150);
  if (host.hostFilesLoaded) closeHostFiles();
  exitProgram(0);
}

void exitProgram(int code) {
  // Keys the sysop typed ahead (and the Alt-H a local hang-up leaves for the host) go to the
  // next program on the sysop terminal where the system allows it.
  int dropped = platform::sysopTerminalActive() ? platform::handOverPendingKeys() : 0;
  if (dropped > 0 && host.hostFilesLoaded)
    writeLogLine(Str("ZYN-DOOR :  ") + NumberToText(dropped) + " key(s) left at exit were dropped");
  if (host.hostFilesLoaded && host.config) {
    ForceDelete(activityFilePath(session.nodeNumber));
  }
  if (host.hostFilesLoaded) closeHostFiles();
  WriteAtColour(1, 25, 7, 0, Str(std::string(80, ' ')));
  platform::processExit(code);
}
