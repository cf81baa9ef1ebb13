// The real zyn-menu ending before its first menu: each report also reaches standard error with
// the true cause, the exit code stays 0, and on a terminal the report stays readable after the
// program has given the terminal back.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/menu_process.h"

namespace {

namespace fs = std::filesystem;
using process_support::DemoBoard;

struct Ended {
  int code = -1;
  std::string output;  // standard error, or everything the terminal received
};

// zyn-menu headless, standard error read through a pipe until it ends (ten seconds at most).
Ended runCapturingStderr(const DemoBoard& b, const std::vector<std::string>& args, const std::vector<std::string>& env) {
  Ended ended;
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return ended;
  const pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(pipeFds[1], 2);
    close(pipeFds[0]);
    process_support::execMenu(b.node, b.board, args, env);
  }
  close(pipeFds[1]);
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) ended.output.append(buffer, static_cast<size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ended.code = process_support::exitCode(status);
  return ended;
}

// zyn-menu on a pseudo-terminal (the sysop's console); what the terminal shows after the last
// switch back from the alternate screen.
Ended runOnTerminal(const DemoBoard& b, const std::vector<std::string>& args) {
  Ended ended;
  int master = -1;
  const pid_t pid = process_support::launchMenuOnPty(b.node, b.board, args, {}, master);
  if (pid < 0) return ended;
  std::string all;
  const auto deadline = process_support::Clock::now() + std::chrono::seconds(10);
  int status = 0;
  bool exited = false;
  while (process_support::Clock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 50) > 0) {
      char buffer[4096];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) all.append(buffer, static_cast<size_t>(n));
      if (n <= 0 && exited) break;
    } else if (exited) {
      break;
    }
    if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = true;
  }
  if (!exited) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  close(master);
  ended.code = exited ? process_support::exitCode(status) : -1;
  const size_t back = all.rfind("\x1b[?1049l");
  ended.output = back == std::string::npos ? std::string() : all.substr(back);
  return ended;
}

const std::vector<std::string> kLocal = {"-L", "/N1"};
const std::string kExitInfoReport = "\xE2\x96\xA0 Error EXITINFO.BBS not found, ARE U STUPID ?!";
const std::string kConfigReport = "\xE2\x96\xA0 ZYN-DOOR : Error CONFIG.RA not found halting!";

struct StartCase {
  const char* what;
  std::function<void(const DemoBoard&)> spoil;
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::vector<std::string> reported;
};

TEST(StartReports, EachHaltTellsStandardErrorWhy) {
  const std::vector<StartCase> cases = {
      {"EXITINFO.BBS missing", [](const DemoBoard& b) { fs::remove(b.node / "EXITINFO.BBS"); }, kLocal, {},
       {kExitInfoReport, "EXITINFO.BBS: missing"}},
      {"EXITINFO.BBS short", [](const DemoBoard& b) { fs::resize_file(b.node / "EXITINFO.BBS", 10); }, kLocal, {},
       {kExitInfoReport, "EXITINFO.BBS: too short (10 of 2363 bytes)"}},
      {"EXITINFO.BBS a directory",
       [](const DemoBoard& b) {
         fs::remove(b.node / "EXITINFO.BBS");
         fs::create_directory(b.node / "EXITINFO.BBS");
       },
       kLocal, {}, {kExitInfoReport, "EXITINFO.BBS: a directory, not a file"}},
      {"CONFIG.RA missing", [](const DemoBoard& b) { fs::remove(b.board / "CONFIG.RA"); }, kLocal, {},
       {kConfigReport, "CONFIG.RA: missing"}},
      {"a bad line setting", [](const DemoBoard&) {}, {"/B38400", "/P1", "/N1"}, {"ZYN_COM1=listen:nowhere"},
       {"\xE2\x96\xA0 Error initing fossil", "ZYN_COM1=listen:nowhere: not a line"}},
      {"no speed: the usage screen", [](const DemoBoard&) {}, {"/P1"}, {}, {"usage: zyn-menu /B<speed> /P<port>"}},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.what);
    DemoBoard b("zyn-reports");
    ASSERT_TRUE(b.ok);
    c.spoil(b);
    const Ended ended = runCapturingStderr(b, c.args, c.env);
    EXPECT_EQ(ended.code, 0);
    for (const std::string& text : c.reported) EXPECT_NE(ended.output.find(text), std::string::npos) << ended.output;
  }
}

TEST(StartReports, OnATerminalTheReportStaysAfterTheExit) {
  DemoBoard b("zyn-reports");
  ASSERT_TRUE(b.ok);
  fs::resize_file(b.node / "EXITINFO.BBS", 10);
  const Ended ended = runOnTerminal(b, kLocal);
  EXPECT_EQ(ended.code, 0);
  EXPECT_NE(ended.output.find(kExitInfoReport), std::string::npos) << ended.output;
  EXPECT_NE(ended.output.find("too short (10 of 2363 bytes)"), std::string::npos) << ended.output;
}

// The characters of a screen dump, row after row.
std::string dumpText(const fs::path& dump) {
  const std::string cells = process_support::fileText(dump);
  std::string text;
  for (size_t i = 0; i + 1 < cells.size() && i < 4000; i += 2) text += cells[i];
  return text;
}

bool catchesSigusr1(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGUSR1 - 1)) & 1;
  return false;
}

// The door run as the BBS's user (nobody, through setpriv) in a working directory it may not
// create files in, while EXITINFO.BBS itself is writable: the record is written back in place,
// and stays the host's file.
TEST(WriteBack, ADirectoryThatTakesNoNewFileGetsTheRecordWrittenInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the door as nobody";
  DemoBoard b("zyn-writeback");
  ASSERT_TRUE(b.ok);
  const fs::path exitInfo = b.node / "EXITINFO.BBS";
  const fs::path dumpDirectory = b.root / "dumps";
  fs::create_directory(dumpDirectory);
  ASSERT_EQ(chown(dumpDirectory.c_str(), 65534, 65534), 0);
  fs::permissions(b.root, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(b.node, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(exitInfo, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
  const std::string before = process_support::fileText(exitInfo);
  struct stat old {};
  ASSERT_EQ(stat(exitInfo.c_str(), &old), 0);
  const fs::path dump = dumpDirectory / "screen.dump";

  const pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd) dup2(null, fd);
    if (chdir(b.node.c_str()) != 0) _exit(97);
    setenv("RA", b.board.c_str(), 1);
    setenv("ZYN_SCREEN_DUMP", dump.c_str(), 1);
    execl("/usr/bin/setpriv", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", ZYN_MENU_BINARY, "-L",
          "/N1", static_cast<char*>(nullptr));
    _exit(98);
  }
  ASSERT_GT(pid, 0);
  // The menu is up once the dump, asked for again and again, shows it; SIGUSR1 is sent only once
  // the door catches it (before that it would end the process).
  const bool up = process_support::eventually([&] {
    if (!catchesSigusr1(pid)) return false;
    kill(pid, SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return dumpText(dump).find("The file harbour") != std::string::npos;
  });
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(up);
  EXPECT_EQ(process_support::exitCode(status), 0);
  const std::string after = process_support::fileText(exitInfo);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_NE(after, before);  // the time left and the commit stamp were written
  struct stat now {};
  ASSERT_EQ(stat(exitInfo.c_str(), &now), 0);
  EXPECT_EQ(now.st_ino, old.st_ino);
  EXPECT_EQ(now.st_uid, 0u);
}

}  // namespace
