// Appends to a file that a reader takes away by renaming it.
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files.h"

namespace {

class SharedAppend : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zyn-append-XXXXXX";
    dir = mkdtemp(pattern);
    file = dir + "/NODE3.RA";
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Whether the process has the file open, looked for until it has (or a few seconds pass).
  static bool hasOpen(pid_t pid, const std::string& path) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (int tries = 0; tries < 20000; ++tries) {
      std::error_code ignored;
      for (const auto& entry : std::filesystem::directory_iterator(fds, ignored)) {
        if (std::filesystem::read_symlink(entry.path(), ignored) == path) return true;
      }
      sched_yield();
    }
    return false;
  }

  std::string dir, file;
};

TEST_F(SharedAppend, SeparatorOnlyBetweenContents) {
  EXPECT_EQ(platform::appendToSharedFile(file, "one\r\n", "--\r\n"), platform::kDosOk);
  EXPECT_EQ(platform::appendToSharedFile(file, "two\r\n", "--\r\n"), platform::kDosOk);
  EXPECT_EQ(read(file), "one\r\n--\r\ntwo\r\n");
  std::ofstream(dir + "/EMPTY.RA").close();
  EXPECT_EQ(platform::appendToSharedFile(dir + "/EMPTY.RA", "first", "--"), platform::kDosOk);
  EXPECT_EQ(read(dir + "/EMPTY.RA"), "first");
}

TEST_F(SharedAppend, ErrorsAreDosErrors) {
  EXPECT_EQ(platform::appendToSharedFile(dir + "/NOWHERE/NODE3.RA", "x"), platform::kDosPathNotFound);
  std::ofstream(file) << "held";
  std::filesystem::permissions(file, std::filesystem::perms::owner_read);
  if (geteuid() != 0) {
    EXPECT_EQ(platform::appendToSharedFile(file, "x"), platform::kDosAccessDenied);
  }
}

TEST_F(SharedAppend, AWriterHeldBackWhileTheFileIsTakenWritesToANewOne) {
  std::ofstream(file) << "old message\r\n";
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    char byte;
    if (::read(go[0], &byte, 1) != 1) _exit(99);
    _exit(platform::appendToSharedFile(file, "new message\r\n", "--\r\n"));
  }
  // The reader has the file and holds its lock when the writer comes; the writer must wait.
  const int reader = ::open(file.c_str(), O_RDWR);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(flock(reader, LOCK_EX), 0);
  ASSERT_EQ(::write(go[1], "!", 1), 1);
  ASSERT_TRUE(hasOpen(writer, file));
  ASSERT_EQ(::rename(file.c_str(), (dir + "/NODE3.RCV").c_str()), 0);
  ::close(reader);  // the reader is done with the file it took
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  ::close(go[0]);
  ::close(go[1]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == platform::kDosOk);
  EXPECT_EQ(read(dir + "/NODE3.RCV"), "old message\r\n");
  EXPECT_EQ(read(file), "new message\r\n");
}

TEST_F(SharedAppend, AReaderWaitsForAWriterInTheMiddleOfItsAppend) {
  std::ofstream(file) << "x";
  platform::DosFile held;
  ASSERT_EQ(platform::dosOpen(file, platform::OpenMode::ReadWrite, held), platform::kDosOk);
  EXPECT_EQ(platform::waitForSharedAppends(held), platform::kDosOk);
  // While the reader holds the lock, another open of the file cannot take it.
  const int other = ::open(file.c_str(), O_WRONLY);
  ASSERT_GE(other, 0);
  EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
  platform::dosClose(held);
  EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  ::close(other);
}

}  // namespace
