/*
 * Tests how DOS paths map onto host directories named by ZYN_DRIVE_ variables, and the DOS-style
 * file calls built on that mapping. It covers case-insensitive lookup, 8.3 masks, attributes kept
 * as permissions and leading dots, opens and reads with DOS error codes, appends, renames and
 * whole-file rewrites. The FilesTest fixture clears every drive variable, builds a temporary drive
 * C holding a BBS directory and a hidden file, and makes BBS the current directory. It restores
 * the old directory and removes the tree afterwards. The Trust::Foreign tests check that names
 * where others can write open only as regular files, with each refusal reported once through the
 * notice handler.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/process.h"

namespace platform {
namespace {

// A drive C: in a temporary directory, the process inside it; everything undone afterwards.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/zynfilesXXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    root_ = templ;
    char buffer[4096];
    ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
    oldCwd_ = buffer;
    // Both cases of each letter are cleared (c + 32 is the ASCII lower case), since either form
    // names a drive.
    for (char c = 'A'; c <= 'Z'; ++c) {
      unsetenv((std::string("ZYN_DRIVE_") + c).c_str());
      unsetenv((std::string("ZYN_DRIVE_") + static_cast<char>(c + 32)).c_str());
    }
    setenv("ZYN_DRIVE_C", root_.c_str(), 1);
    mkdir((root_ + "/BBS").c_str(), 0755);
    mkdir((root_ + "/BBS/Menus").c_str(), 0755);
    put("BBS/Menus/Main.MNU", "main");
    // The leading dot is how a hidden file is kept on the host; its DOS name is SWAP.TMP.
    put("BBS/.Swap.TMP", "swap");
    ASSERT_EQ(chdir((root_ + "/BBS").c_str()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(oldCwd_.c_str()), 0);
    // "chmod -R u+w" runs first so files and directories a test made read-only can still be
    // removed.
    std::string command = "chmod -R u+w " + root_ + " && rm -rf " + root_;
    ASSERT_EQ(std::system(command.c_str()), 0);
    unsetenv("ZYN_DRIVE_C");
  }
  void put(const std::string& relative, const std::string& text) {
    // Binary mode writes CR LF and every other byte exactly as given.
    std::ofstream(root_ + "/" + relative, std::ios::binary) << text;
  }
  std::string get(const std::string& relative) {
    std::ifstream in(root_ + "/" + relative, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::vector<std::string> listing(const std::string& relative) {
    std::vector<std::string> names;
    // Asking for hidden files and directories makes the listing show everything in the directory.
    for (const FoundFile& f : findFiles("C:\\" + relative + "\\*.*", kAttrHidden | kAttrDirectory))
      names.push_back(f.name);
    return names;
  }
  std::string root_, oldCwd_;
};

TEST_F(FilesTest, MapsDosPathsToHostPaths) {
  struct Case {
    const char* dos;
    const char* host;  // "$" stands for the drive's directory
    int error;
  } cases[] = {
      {"C:\\BBS\\MENUS\\MAIN.MNU", "$/BBS/Menus/Main.MNU", 0},
      {"c:\\bbs\\menus\\main.mnu", "$/BBS/Menus/Main.MNU", 0},
      {"C:\\BBS\\\\MENUS\\NEW.MNU", "$/BBS/Menus/NEW.MNU", 0},  // the last part need not exist
      {"C:\\NOPE\\X.TXT", "$/NOPE/X.TXT", 0},
      {"\\BBS\\MENUS", "$/BBS/Menus", 0},  // rooted at the current drive
      {"MENUS\\MAIN.MNU", "Menus/Main.MNU", 0},
      {"C:MENUS", "Menus", 0},  // C: is the current drive
      {"C:\\BBS\\SWAP.TMP", "$/BBS/.Swap.TMP", 0},  // a hidden file is found by its DOS name
      {"$/bbs/menus/main.mnu", "$/BBS/Menus/Main.MNU", 0},  // a POSIX path, spelled loosely
      {"D:\\X", "", kDosInvalidDrive},
  };
  for (const Case& c : cases) {
    std::string dos = c.dos, expected = c.host;
    // A "$" at the start of either column is replaced with the temporary root before comparing.
    if (dos[0] == '$') dos = root_ + dos.substr(1);
    if (!expected.empty() && expected[0] == '$') expected = root_ + expected.substr(1);
    // error starts at -1 so a hostPath that never sets it fails the check.
    int error = -1;
    // Parts that exist take the host's spelling, and a missing last part keeps the spelling given.
    // A relative DOS path maps to a relative host path.
    EXPECT_EQ(hostPath(dos, &error), expected) << c.dos;
    EXPECT_EQ(error, c.error) << c.dos;
  }
}

TEST_F(FilesTest, BackslashRootIsPosixRootOutsideMappedDrives) {
  ASSERT_EQ(chdir("/"), 0);
  // With the current directory outside every mapped drive, a rooted path goes to the host's root,
  // and the current directory is reported as a POSIX path.
  EXPECT_EQ(hostPath("\\tmp"), "/tmp");
  EXPECT_EQ(currentDirectory(), "/");
  ASSERT_EQ(changeDirectory("C:\\bbs\\menus"), 0);
  // Inside the drive, the current directory is given as a DOS path with the host's spelling of
  // each part.
  EXPECT_EQ(currentDirectory(), "C:\\BBS\\Menus");
  EXPECT_EQ(changeDirectory("C:\\MISSING"), kDosPathNotFound);
}

TEST_F(FilesTest, LowerCaseDriveVariableAndDriveLetter) {
  unsetenv("ZYN_DRIVE_C");
  setenv("ZYN_DRIVE_c", root_.c_str(), 1);
  // The lower-case variable and drive letter work too; ZYN_DRIVE_C is set again at the end for
  // TearDown to unset.
  EXPECT_EQ(hostPath("c:\\BBS"), root_ + "/BBS");
  unsetenv("ZYN_DRIVE_c");
  setenv("ZYN_DRIVE_C", root_.c_str(), 1);
}

TEST(MaskTest, EightDotThreeMatchingWithoutRegardToCase) {
  struct Case {
    const char* mask;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.ANS", "welcome.ans", true},   {"*.ANS", "WELCOME.ASC", false},
      {"NODE?.RA", "node1.ra", true},   {"NODE?.RA", "NODE12.RA", false},
      {"NODE?.RA", "NODE.RA", true},    // "?" matches the end of the name, as on DOS
      {"*.*", "README", true},          {"*", "README", true},
      {"*", "A.TXT", false},            {"A*.T?T", "abc.txt", true},
      {"????????.???", "x.y", true},    {"FILE.", "FILE", true},
      {"*.A", "X.AB", false},           {"USERDOES.*", ".userdoes.3", true},  // hidden
      {"LOGO*.ANS", "logo10.ans", true}, {"LOGO.ANS", "LOGO.ANSI", false},
  };
  // "*" alone matches no extension, so A.TXT fails. A leading dot is skipped, so hidden files
  // match by their DOS name.
  for (const Case& c : cases) EXPECT_EQ(maskMatches(c.mask, c.name), c.matches) << c.mask << " " << c.name;
}

TEST_F(FilesTest, FindFilesFiltersByAttributes) {
  put("BBS/A.ANS", "a");
  put("BBS/b.ans", "bb");
  put("BBS/C.ASC", "c");
  put("BBS/.H.ANS", "h");
  mkdir((root_ + "/BBS/D.ANS").c_str(), 0755);
  auto names = [](const std::vector<FoundFile>& found) {
    std::string s;
    for (const FoundFile& f : found) s += f.name + " ";
    return s;
  };
  // With no attributes requested, the hidden .H.ANS and the directory D.ANS are left out, and
  // b.ans keeps its host spelling.
  EXPECT_EQ(names(findFiles("*.ANS")), "A.ANS b.ans ");
  EXPECT_EQ(names(findFiles("C:\\BBS\\*.ANS", kAttrHidden)), ".H.ANS A.ANS b.ans ");
  EXPECT_EQ(names(findFiles("c:\\bbs\\*.ans", kAttrDirectory)), "A.ANS D.ANS b.ans ");
  EXPECT_TRUE(findFiles("C:\\NOWHERE\\*.*").empty());
  // A missing directory and an unmapped drive both give an empty result.
  EXPECT_TRUE(findFiles("Q:\\*.*").empty());
  std::vector<FoundFile> found = findFiles("C:\\BBS\\B.ANS");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].size, 2);
  // A plain writable file reports only the archive attribute.
  EXPECT_EQ(found[0].attributes, kAttrArchive);
}

TEST_F(FilesTest, ReadOnlyMeansNoWritePermission) {
  put("BBS/RO.DAT", "keep");
  // Read-only is kept as missing write permission on the host. Every writing call below is refused
  // with kDosAccessDenied, while reading still works.
  ASSERT_EQ(setAttributes("C:\\BBS\\RO.DAT", kAttrReadOnly), 0);
  uint8_t attributes = 0;
  ASSERT_EQ(getAttributes("C:\\BBS\\ro.dat", attributes), 0);
  EXPECT_EQ(attributes, kAttrReadOnly | kAttrArchive);
  DosFile file;
  EXPECT_EQ(dosOpen("RO.DAT", OpenMode::ReadWrite, file), kDosAccessDenied);
  EXPECT_EQ(dosCreate("RO.DAT", file), kDosAccessDenied);
  EXPECT_EQ(rewriteWholeFile("RO.DAT", "new"), kDosAccessDenied);
  EXPECT_EQ(appendToFile("RO.DAT", "more", false), kDosAccessDenied);
  EXPECT_EQ(deleteFile("RO.DAT"), kDosAccessDenied);
  EXPECT_EQ(get("BBS/RO.DAT"), "keep");
  ASSERT_EQ(dosOpen("RO.DAT", OpenMode::Read, file), 0);
  dosClose(file);
  // forceDelete removes the file despite its read-only attribute, and does nothing for a missing
  // file or an unmapped drive.
  forceDelete("ro.dat");
  EXPECT_FALSE(fileExists("RO.DAT"));
  forceDelete("ro.dat");  // missing: nothing happens
  forceDelete("Z:\\X");
}

TEST_F(FilesTest, HiddenFilesGetADotName) {
  DosFile file;
  // The third argument asks for a hidden file, which is stored with a leading dot and found
  // afterwards by its DOS name.
  ASSERT_EQ(dosCreate("C:\\BBS\\SWAP.$$$", file, true), 0);
  ASSERT_EQ(dosWrite(file, "abc", 3), 0);
  dosClose(file);
  EXPECT_EQ(get("BBS/.SWAP.$$$"), "abc");
  uint8_t attributes = 0;
  ASSERT_EQ(getAttributes("SWAP.$$$", attributes), 0);
  EXPECT_TRUE(attributes & kAttrHidden);
  std::string text;
  EXPECT_EQ(readWholeFile("swap.$$$", text), 0);
  EXPECT_EQ(text, "abc");
}

TEST_F(FilesTest, ReadWriteSeekAndDosErrors) {
  DosFile file;
  ASSERT_EQ(dosCreate("C:\\BBS\\REC.DAT", file), 0);
  ASSERT_EQ(dosWrite(file, "0123456789", 10), 0);
  dosClose(file);
  ASSERT_EQ(dosOpen("c:\\bbs\\rec.dat", OpenMode::ReadWrite, file), 0);
  long size = 0;
  EXPECT_EQ(dosFileSize(file, size), 0);
  EXPECT_EQ(size, 10);
  char buffer[8];
  size_t got = 0;
  EXPECT_EQ(dosSeek(file, 6), 0);
  // Reading 8 bytes from offset 6 of a 10-byte file gets 4 and reports kDosReadPastEnd; got tells
  // how many bytes arrived.
  EXPECT_EQ(dosRead(file, buffer, 8, &got), kDosReadPastEnd);
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  dosClose(file);
  // After dosClose every call on the handle gives kDosFileNotOpen, including a second close.
  EXPECT_EQ(dosRead(file, buffer, 1), kDosFileNotOpen);
  EXPECT_EQ(dosWrite(file, buffer, 1), kDosFileNotOpen);
  EXPECT_EQ(dosClose(file), kDosFileNotOpen);

  EXPECT_EQ(dosOpen("C:\\BBS\\NONE.DAT", OpenMode::Read, file), kDosFileNotFound);
  // A missing file gives kDosFileNotFound, a missing directory on the way kDosPathNotFound.
  EXPECT_EQ(dosOpen("C:\\NODIR\\NONE.DAT", OpenMode::Read, file), kDosPathNotFound);
  EXPECT_EQ(dosOpen("C:\\BBS\\MENUS", OpenMode::Read, file), kDosAccessDenied);  // a directory
  EXPECT_EQ(dosOpen("X:\\A", OpenMode::Read, file), kDosInvalidDrive);
  // The failed opens above leave the handle closed.
  EXPECT_FALSE(file.isOpen());
  EXPECT_EQ(deleteFile("C:\\BBS\\NONE.DAT"), kDosFileNotFound);
}

TEST_F(FilesTest, AppendRenameDelete) {
  // The last argument says whether to create a missing file; without it, appending to a missing
  // file fails.
  EXPECT_EQ(appendToFile("LOG.TXT", "a\r\n", false), kDosFileNotFound);
  EXPECT_EQ(appendToFile("LOG.TXT", "a\r\n", true), 0);
  // The lower-case name finds the file created by the append above.
  EXPECT_EQ(appendToFile("log.txt", "b\r\n", false), 0);
  EXPECT_EQ(get("BBS/LOG.TXT"), "a\r\nb\r\n");
  put("BBS/OTHER.TXT", "o");
  EXPECT_EQ(renameFile("LOG.TXT", "OTHER.TXT"), kDosAccessDenied);  // never over an existing file
  EXPECT_EQ(renameFile("LOG.TXT", "NEW.TXT"), 0);
  EXPECT_EQ(get("BBS/NEW.TXT"), "a\r\nb\r\n");
  // LOG.TXT was renamed away, so it is no longer found.
  EXPECT_EQ(renameFile("LOG.TXT", "X.TXT"), kDosFileNotFound);
  EXPECT_EQ(deleteFile("new.txt"), 0);
  EXPECT_FALSE(fileExists("NEW.TXT"));
  EXPECT_FALSE(fileExists("MENUS"));  // a directory is not a file
}

TEST_F(FilesTest, RewriteReplacesWholeFileAndKeepsNoTemporary) {
  put("BBS/EXITINFO.BBS", "old contents");
  chmod((root_ + "/BBS/EXITINFO.BBS").c_str(), 0640);
  // The rewrite keeps the existing file's mode, 0640, and writes under the host's spelling of the
  // name.
  ASSERT_EQ(rewriteWholeFile("C:\\BBS\\exitinfo.bbs", "new"), 0);
  EXPECT_EQ(get("BBS/EXITINFO.BBS"), "new");
  struct stat st {};
  ASSERT_EQ(stat((root_ + "/BBS/EXITINFO.BBS").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ASSERT_EQ(rewriteWholeFile("C:\\BBS\\FRESH.CFG", "x"), 0);
  // The listing holds exactly the expected names, so no temporary file was left behind.
  EXPECT_EQ(listing("BBS"), (std::vector<std::string>{".Swap.TMP", "EXITINFO.BBS", "FRESH.CFG", "Menus"}));
  // The directory must already exist; a rewrite never creates one.
  EXPECT_EQ(rewriteWholeFile("C:\\NODIR\\A.CFG", "x"), kDosPathNotFound);
}

TEST_F(FilesTest, RewriteThatFailsMidwayLeavesTheOldFile) {
  put("BBS/EXITINFO.BBS", "old contents");
  // A file size limit makes the write of the temporary file fail part way.
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  // SIGXFSZ is ignored so exceeding the limit makes write fail instead of killing the test
  // process.
  signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // A 4-byte limit lets the temporary file take at most 4 of the 100 bytes.
  small.rlim_cur = 4;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  int result = rewriteWholeFile("C:\\BBS\\EXITINFO.BBS", std::string(100, 'n'));
  // The limit and the signal are put back before any check runs.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(result, kDosWriteFailure);
  // The old contents survive, and the listing shows the partial temporary file is gone.
  EXPECT_EQ(get("BBS/EXITINFO.BBS"), "old contents");
  EXPECT_EQ(listing("BBS"), (std::vector<std::string>{".Swap.TMP", "EXITINFO.BBS", "Menus"}));
}

// Collects the text of each file notice for the tests to inspect.
std::vector<std::string> notices;
void takeNotice(const std::string& text) { notices.push_back(text); }

// Where other users can write, a name is only ever a regular file of its own: a symlink, a FIFO
// or a directory under it counts as missing (and a FIFO never holds the open up), each is
// reported once however often it is opened, and the directories on the way may be symlinks.
TEST_F(FilesTest, ForeignNamesAreOnlyRegularFiles) {
  notices.clear();
  setFileNoticeHandler(takeNotice);
  const std::string nodes = root_ + "/Nodes";
  mkdir(nodes.c_str(), 0755);
  put("Nodes/GOOD.1", "good");
  put("SECRET", "secret");
  // LINK.1 points at a file outside Nodes and DANGLING.1 at nothing. Linked, made below, is a
  // symlink to the Nodes directory itself, which is allowed on the way.
  ASSERT_EQ(symlink((root_ + "/SECRET").c_str(), (nodes + "/LINK.1").c_str()), 0);
  ASSERT_EQ(symlink((root_ + "/NOTHING").c_str(), (nodes + "/DANGLING.1").c_str()), 0);
  ASSERT_EQ(mkfifo((nodes + "/FIFO.1").c_str(), 0666), 0);
  ASSERT_EQ(mkdir((nodes + "/DIR.1").c_str(), 0755), 0);
  ASSERT_EQ(symlink(nodes.c_str(), (root_ + "/Linked").c_str()), 0);
  struct Case {
    const char* path;
    int error;
  };
  const Case cases[] = {
      {"C:\\Nodes\\GOOD.1", kDosOk},           {"C:\\Linked\\good.1", kDosOk},
      {"C:\\Nodes\\LINK.1", kDosFileNotFound}, {"C:\\Nodes\\DANGLING.1", kDosFileNotFound},
      {"C:\\Nodes\\FIFO.1", kDosFileNotFound}, {"C:\\Nodes\\DIR.1", kDosFileNotFound},
  };
  // A device (root may make one: /dev/zero's numbers) is refused as well, and never read.
  const bool device = geteuid() == 0 && mknod((nodes + "/DEV.1").c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0;
  // Two rounds of three modes open each bad name six times, so exactly four notices shows each was
  // reported only once.
  for (int round = 0; round < 2; ++round) {
    if (device) {
      DosFile file;
      EXPECT_EQ(dosOpen("C:\\Nodes\\DEV.1", OpenMode::Read, file, Trust::Foreign), kDosFileNotFound);
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(c.path);
      for (OpenMode mode : {OpenMode::Read, OpenMode::ReadWrite, OpenMode::Write}) {
        DosFile file;
        EXPECT_EQ(dosOpen(c.path, mode, file, Trust::Foreign), c.error);
        if (file.isOpen()) dosClose(file);
      }
    }
  }
  if (device) {
    ASSERT_FALSE(notices.empty());
    EXPECT_NE(notices[0].find("DEV.1 refused: a device"), std::string::npos) << notices[0];
    // A device notice, when root could make the device, comes first; it is removed so the
    // remaining indexes are the same either way.
    notices.erase(notices.begin());
  }
  ASSERT_EQ(notices.size(), 4u);
  // notices[1] belongs to DANGLING.1; only its presence is counted, not its text.
  EXPECT_NE(notices[0].find("LINK.1 refused: a symbolic link"), std::string::npos) << notices[0];
  EXPECT_NE(notices[2].find("FIFO.1 refused: a FIFO"), std::string::npos) << notices[2];
  EXPECT_NE(notices[3].find("DIR.1 refused: a directory"), std::string::npos) << notices[3];

  // Created, emptied and appended to only as files of their own: the target stays as it was.
  DosFile file;
  EXPECT_EQ(dosCreate("C:\\Nodes\\LINK.1", file, false, Trust::Foreign), kDosFileNotFound);
  EXPECT_EQ(dosCreate("C:\\Nodes\\DANGLING.1", file, false, Trust::Foreign), kDosFileNotFound);
  EXPECT_EQ(dosCreate("C:\\Nodes\\FIFO.1", file, false, Trust::Foreign), kDosFileNotFound);
  EXPECT_EQ(appendToSharedFile("C:\\Nodes\\LINK.1", "typed"), kDosFileNotFound);
  EXPECT_EQ(appendToSharedFile("C:\\Nodes\\FIFO.1", "typed"), kDosFileNotFound);
  // SECRET is unchanged and NOTHING was not created, so the refused creates and appends did not
  // write through the links.
  EXPECT_EQ(get("SECRET"), "secret");
  EXPECT_FALSE(std::ifstream(root_ + "/NOTHING").good());
  ASSERT_EQ(dosCreate("C:\\Nodes\\GOOD.1", file, false, Trust::Foreign), kDosOk);
  EXPECT_EQ(dosWrite(file, "new", 3), kDosOk);
  dosClose(file);
  EXPECT_EQ(get("Nodes/GOOD.1"), "new");
  // A name that does not exist yet may still be created where others can write.
  ASSERT_EQ(dosCreate("C:\\Nodes\\FRESH.1", file, false, Trust::Foreign), kDosOk);
  dosClose(file);
  // The program's own files still follow a link where the sysop put one.
  std::string followed;
  // readWholeFile uses the default trust and so follows the link; it adds no notice, as the count
  // shows.
  EXPECT_EQ(readWholeFile("C:\\Nodes\\LINK.1", followed), kDosOk);
  EXPECT_EQ(followed, "secret");
  EXPECT_EQ(notices.size(), 4u);
  setFileNoticeHandler(nullptr);
}

TEST_F(FilesTest, SharedAppendsStopAtTheSizeLimit) {
  bool full = true;
  // The limit is 10 bytes, and full reports whether the limit stopped an append. "12345|6789" is
  // exactly 10 bytes, with the separator only between entries. One more byte plus its separator
  // would pass 10, so it is refused and full is set.
  EXPECT_EQ(appendToSharedFile("C:\\BBS\\NODE2.RA", "12345", "|", 10, &full), kDosOk);
  EXPECT_FALSE(full);
  EXPECT_EQ(appendToSharedFile("C:\\BBS\\NODE2.RA", "6789", "|", 10, &full), kDosOk);
  EXPECT_FALSE(full);
  EXPECT_EQ(appendToSharedFile("C:\\BBS\\NODE2.RA", "x", "|", 10, &full), kDosWriteFailure);
  EXPECT_TRUE(full);
  EXPECT_EQ(get("BBS/NODE2.RA"), "12345|6789");
}

TEST_F(FilesTest, RewriteKeepsAHardLinkedFileOneFile) {
  put("BBS/CONFIG.RA", "old");
  // A second hard link outside BBS shows whether the rewrite replaced the file or wrote into it.
  ASSERT_EQ(link((root_ + "/BBS/CONFIG.RA").c_str(), (root_ + "/CONFIG.LNK").c_str()), 0);
  ASSERT_EQ(rewriteWholeFile("C:\\BBS\\CONFIG.RA", "new and longer"), kDosOk);
  EXPECT_EQ(get("CONFIG.LNK"), "new and longer");
  ASSERT_EQ(rewriteWholeFile("C:\\BBS\\CONFIG.RA", "cut"), kDosOk);
  EXPECT_EQ(get("CONFIG.LNK"), "cut");
  struct stat a {}, b {};
  ASSERT_EQ(stat((root_ + "/BBS/CONFIG.RA").c_str(), &a), 0);
  ASSERT_EQ(stat((root_ + "/CONFIG.LNK").c_str(), &b), 0);
  // Same inode and two links mean the rewrite wrote into the existing file, both growing and
  // shrinking it, instead of putting a new file in its place.
  EXPECT_EQ(a.st_ino, b.st_ino);
  EXPECT_EQ(a.st_nlink, 2u);
}

// Run by root, the new file takes the old one's owner, group and mode.
TEST_F(FilesTest, RewriteKeepsOwnerGroupAndMode) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  put("BBS/EXITINFO.BBS", "old");
  const std::string path = root_ + "/BBS/EXITINFO.BBS";
  // The owner, the group and the mode including its special bits (07777) must all survive the
  // rewrite.
  ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(path.c_str(), 0604), 0);
  ASSERT_EQ(rewriteWholeFile("C:\\BBS\\EXITINFO.BBS", "new"), kDosOk);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  EXPECT_EQ(get("BBS/EXITINFO.BBS"), "new");
}

// A directory that takes no new file (here: one the writer, user nobody when the test runs as
// root, may not write) while the file itself is writable: the file is written where it is, and
// a file the writer may not write at all is not written and said so.
TEST_F(FilesTest, RewriteFallsBackToWritingInPlace) {
  put("BBS/EXITINFO.BBS", "old contents");
  put("BBS/CONFIG.RA", "config");
  const std::string dir = root_ + "/BBS";
  // The root stays writable for teardown. BBS becomes read-only (0555), so no new file can be made
  // there. EXITINFO.BBS is writable by everyone and CONFIG.RA by no one.
  ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
  ASSERT_EQ(chmod((dir + "/EXITINFO.BBS").c_str(), 0666), 0);
  ASSERT_EQ(chmod((dir + "/CONFIG.RA").c_str(), 0444), 0);
  ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
  // The writes run in a child so dropping to another user leaves the test process unchanged; each
  // failed step exits with its own code, 90 to 93.
  const pid_t child = fork();
  if (child == 0) {
    notices.clear();
    setFileNoticeHandler(takeNotice);
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(90);
    if (rewriteWholeFile("C:\\BBS\\EXITINFO.BBS", "new") != kDosOk) _exit(91);
    if (rewriteWholeFile("C:\\BBS\\CONFIG.RA", "changed") != kDosAccessDenied) _exit(92);
    if (notices.size() != 1 || notices[0].find("CONFIG.RA not written: Permission denied") == std::string::npos)
      _exit(93);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Write permission on BBS is given back before any check, so TearDown can remove the tree.
  chmod(dir.c_str(), 0755);
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
  EXPECT_EQ(get("BBS/EXITINFO.BBS"), "new");
  EXPECT_EQ(get("BBS/CONFIG.RA"), "config");
}

TEST_F(FilesTest, DriveFreeBytes) {
  // Drive numbers 3 and 0 report free space; 4 has no mapping and 99 is out of range, and both
  // give -1.
  EXPECT_GT(driveFreeBytes(3), 0);
  EXPECT_GT(driveFreeBytes(0), 0);
  EXPECT_EQ(driveFreeBytes(4), -1);
  EXPECT_EQ(driveFreeBytes(99), -1);
}

struct Reported {
  int code;
  std::string place;
};

TEST(RuntimeErrorTest, ReportGoesThroughTheHandler) {
  // The handler throws, so runtimeError leaves by the exception; FAIL catches a handler that
  // returns.
  setRuntimeErrorHandler([](int code, const char* place) { throw Reported{code, place}; });
  try {
    runtimeError(101, "WriteLogLine");
    FAIL() << "runtimeError returned";
  } catch (const Reported& r) {
    EXPECT_EQ(r.code, 101);
    EXPECT_EQ(r.place, "WriteLogLine");
  }
  // With the handler cleared, runtimeError prints the message and exits with the code, as the
  // death test below checks.
  setRuntimeErrorHandler(nullptr);
}

TEST(RuntimeErrorDeathTest, PrintsAndExitsWithTheCode) {
  // The threadsafe style re-runs the test binary for the death test rather than only forking the
  // current process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(runtimeError(5, "ReadMenu"), ::testing::ExitedWithCode(5), "Runtime error 5 at ReadMenu");
}

}  // namespace
}  // namespace platform
