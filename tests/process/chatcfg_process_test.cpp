// chatcfg run as a sysop runs it: on a pseudo-terminal, in the BBS directory, typing the
// chatter's command and Enter.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

struct ChatcfgRun {
  int exitCode = -1;
  std::string screen;  // every byte the program drew
};

// Starts chatcfg in `dir` on a new pseudo-terminal, types `keys` once it has drawn its bar, and
// waits (at most ten seconds) for it to end.
ChatcfgRun runChatcfg(const fs::path& dir, const std::string& keys) {
  ChatcfgRun run;
  int master = -1;
  winsize size{25, 80, 0, 0};
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    setenv("TERM", "xterm", 1);
    execl(CHATCFG_BINARY, "chatcfg", static_cast<char*>(nullptr));
    _exit(127);
  }
  bool typed = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 50) > 0) {
      char buffer[4096];
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) run.screen.append(buffer, static_cast<size_t>(n));
    }
    if (!typed && run.screen.find("\xE2\x96\x91\xE2\x96\x91\xE2\x96\x91") != std::string::npos) {
      ssize_t ignored = write(master, keys.data(), keys.size());
      (void)ignored;
      typed = true;
    }
    if (waitpid(pid, &status, WNOHANG) == pid) {
      run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      // What it wrote last may still wait in the terminal: read it to the end.
      char rest[4096];
      ssize_t got;
      pollfd last{master, POLLIN, 0};
      while (poll(&last, 1, 100) > 0 && (got = read(master, rest, sizeof rest)) > 0)
        run.screen.append(rest, static_cast<size_t>(got));
      break;
    }
  }
  if (run.exitCode == -1) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  close(master);
  return run;
}

class ChatcfgProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zyn-chatcfg-XXXXXX";
    dir = mkdtemp(pattern);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  std::string config() {
    std::ifstream in(dir / "CONFIG.RA", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir;
};

TEST_F(ChatcfgProcess, TypingACommandStoresIt) {
  std::string record(6331, '\x11');
  record[6260] = 0;
  std::ofstream(dir / "CONFIG.RA", std::ios::binary) << record << "TAIL";
  ChatcfgRun run = runChatcfg(dir, "mchat.sh *N\r");
  EXPECT_EQ(run.exitCode, 0);
  std::string after = config();
  ASSERT_EQ(after.size(), record.size() + 4);
  EXPECT_EQ(after.substr(6260, 12), "\x0Bmchat.sh *N");
  EXPECT_EQ(after.substr(0, 6260), record.substr(0, 6260));
  EXPECT_EQ(after.substr(6331), "TAIL");
  EXPECT_NE(run.screen.find("Tnx for using ZYN-TOOLS you FOOLS! :)"), std::string::npos);
}

// What the terminal shows once chatcfg has given it back: the bytes after the last switch back
// from the alternate screen.
std::string afterExit(const std::string& screen) {
  const size_t back = screen.rfind("\x1b[?1049l");
  return back == std::string::npos ? std::string() : screen.substr(back);
}

// The closing lines, the cause included, stay on the terminal after the program has ended.
TEST_F(ChatcfgProcess, ConfigThatCannotBeUsedIsReportedWithItsCauseAndNothingIsCreated) {
  ChatcfgRun run = runChatcfg(dir, "");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_FALSE(fs::exists(dir / "CONFIG.RA"));
  EXPECT_NE(afterExit(run.screen).find("CONFIG.RA: missing"), std::string::npos) << run.screen;

  std::ofstream(dir / "CONFIG.RA", std::ios::binary) << std::string(100, 'x');
  run = runChatcfg(dir, "");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(afterExit(run.screen).find("CONFIG.RA: too short (100 of 6331 bytes)"), std::string::npos)
      << run.screen;
  EXPECT_EQ(fs::file_size(dir / "CONFIG.RA"), 100u);

  // A CONFIG.RA nobody may write: read, edited, and the refusal told with the system's reason.
  std::ofstream(dir / "CONFIG.RA", std::ios::binary | std::ios::trunc) << std::string(6331, '\0');
  fs::permissions(dir / "CONFIG.RA", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  run = runChatcfg(dir, "x\r");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(afterExit(run.screen).find("CONFIG.RA could not be written"), std::string::npos) << run.screen;
  EXPECT_NE(afterExit(run.screen).find("CONFIG.RA not written: Permission denied"), std::string::npos) << run.screen;
  EXPECT_EQ(config(), std::string(6331, '\0'));
}

// Run by root on a CONFIG.RA that belongs to the BBS's user (here nobody) and has a second
// name: the file keeps its owner, group and mode, and stays one file under both names.
TEST_F(ChatcfgProcess, RootKeepsTheBbsUsersConfigItsOwnAndOneFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to give CONFIG.RA to nobody";
  std::string record(6331, '\x22');
  record[6260] = 0;
  std::ofstream(dir / "CONFIG.RA", std::ios::binary) << record;
  const fs::path file = dir / "CONFIG.RA";
  ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  // The BBS user reads it through runuser, a program that is not ours.
  const std::string readAsNobody = "runuser -u nobody -- cat " + file.string() + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(readAsNobody.c_str()), 0);
  ChatcfgRun run = runChatcfg(dir, "zchat\r");
  EXPECT_EQ(run.exitCode, 0);
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(config().substr(6260, 6), "\x05zchat");
  EXPECT_EQ(std::system(readAsNobody.c_str()), 0);

  ASSERT_EQ(link(file.c_str(), (dir / "CONFIG.BAK").c_str()), 0);
  run = runChatcfg(dir, "\b\b\b\b\bother\r");
  EXPECT_EQ(run.exitCode, 0);
  struct stat a {}, b {};
  ASSERT_EQ(stat(file.c_str(), &a), 0);
  ASSERT_EQ(stat((dir / "CONFIG.BAK").c_str(), &b), 0);
  EXPECT_EQ(a.st_ino, b.st_ino);
  EXPECT_EQ(config().substr(6260, 6), "\x05other");
}

}  // namespace
