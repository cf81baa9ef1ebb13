/*
 * Tests TotalFreeSpace and ForceDelete on drive letters mapped through ZYN_DRIVE_ environment
 * variables to a fresh temporary directory. SetUp clears every mapping, so each test starts with
 * no drive at all and maps only the ones it needs. TearDown gives write permission back across the
 * tree before removing it, so read-only entries cannot stop rm -rf.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "toolbox/toolbox.h"

namespace {

// Drives C: and D: unmapped until a test maps them to a temporary directory.
class ToolboxDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/zyndiskXXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    root_ = templ;
    for (char c = 'A'; c <= 'Z'; ++c) {
      unsetenv((std::string("ZYN_DRIVE_") + c).c_str());
      // c + 32 gives the lower-case letter, so mappings named in either case are cleared.
      unsetenv((std::string("ZYN_DRIVE_") + static_cast<char>(c + 32)).c_str());
    }
  }
  void TearDown() override {
    unsetenv("ZYN_DRIVE_C");
    unsetenv("ZYN_DRIVE_D");
    std::string command = "chmod -R u+w " + root_ + " && rm -rf " + root_;
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  long long freeHere() const {
    struct statvfs vfs {};
    EXPECT_EQ(statvfs(root_.c_str(), &vfs), 0);
    // The product is taken in 64 bits so that a large volume does not overflow before the test
    // clamps it.
    return static_cast<long long>(vfs.f_bavail) * static_cast<long long>(vfs.f_frsize);
  }
  std::string root_;
};

TEST_F(ToolboxDisk, TotalFreeSpaceAddsMappedDrivesAndStopsAtTheLargestValue) {
  EXPECT_EQ(TotalFreeSpace(), 0);  // no drive exists
  setenv("ZYN_DRIVE_C", root_.c_str(), 1);
  EXPECT_EQ(TotalFreeSpace(), std::min<long long>(freeHere(), INT32_MAX));
  setenv("ZYN_DRIVE_D", root_.c_str(), 1);
  int32_t both = TotalFreeSpace();
  EXPECT_GT(both, 0);  // never wraps to a negative figure
  // Both drives map to the same directory, so its free space counts twice before the clamp at
  // INT32_MAX.
  EXPECT_EQ(both, std::min<long long>(2 * freeHere(), INT32_MAX));
}

TEST_F(ToolboxDisk, ForceDeleteRemovesReadOnlyFilesAndIgnoresErrors) {
  setenv("ZYN_DRIVE_C", root_.c_str(), 1);
  const std::string file = root_ + "/LOCKED.TXT";
  std::ofstream(file) << "x";
  ASSERT_EQ(chmod(file.c_str(), 0444), 0);
  // The lower-case, backslash path still finds LOCKED.TXT, and the 0444 mode does not stop the
  // delete.
  ForceDelete("C:\\locked.txt");
  EXPECT_NE(access(file.c_str(), F_OK), 0);
  ForceDelete("C:\\missing.txt");  // nothing to delete: no error, nothing happens
  ForceDelete("Q:\\unmapped.txt");
  ForceDelete("");
}

}  // namespace
