/*
 * Tests the session's log and activity writers against real files in a scratch directory.
 * writeLogLine appends one CRLF-ended line to the host's log file, only once loadRecordsInMemory
 * has run and only when that file already exists. writeActivity rewrites the node directory's
 * USERDOES file with a single line and records the text in activity.lastText. The fixture fixes
 * the config paths, node 3 and the clock before each test, so the expected lines can be written
 * out in full. A log write that fails ends the process: -1 for a locked file, a reported runtime
 * error for a full device.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "session/hooks.h"
#include "session/session.h"
#include "support/menufiles_support.h"
#include "toolbox/toolbox.h"

namespace {

class ActivityAndLog : public MenuFilesStage {
 protected:
  void SetUp() override {
    MenuFilesStage::SetUp();
    logPath = workDir + "/RA.LOG";
    nodeDir = workDir + "/nodes";
    std::filesystem::create_directory(nodeDir);
    config.setLogFileName(logPath.c_str());
    config.setNodeDirectory((nodeDir + "\\").c_str());  // as the main loop normalises it
    session.nodeNumber = 3;
    clock.setDate(1996, 1, 5);
    clock.set(14, 3, 7);
  }
  // Creates or empties the log; tests call it first because writeLogLine never creates a missing
  // log.
  void createLog(const std::string& contents = "") { std::ofstream(logPath, std::ios::binary | std::ios::trunc) << contents; }

  std::string logPath, nodeDir;
};

TEST_F(ActivityAndLog, LogLineFormat) {
  struct Case {
    int16_t node;
    int month, day, hour, minute, second;
    std::string text, line;
  };
  // Each expected line is ">", day-month, time, then "RA" and the node padded to two digits (RA03,
  // but RA123 whole), one space and the text unchanged. An empty text still gets the space, and a
  // 255-character text is kept whole.
  const Case cases[] = {
      {3, 1, 5, 14, 3, 7, "ZYN-menu  : EXEC DOOR.BAT", "> 05-Jan 14:03:07 RA03 ZYN-menu  : EXEC DOOR.BAT\r\n"},
      {7, 12, 31, 23, 59, 59, "x", "> 31-Dec 23:59:59 RA07 x\r\n"},
      {123, 7, 10, 0, 0, 0, "ZYN-DOOR :  user inactivety whatchdoc", "> 10-Jul 00:00:00 RA123 ZYN-DOOR :  user inactivety whatchdoc\r\n"},
      {0, 2, 29, 9, 5, 1, "", "> 29-Feb 09:05:01 RA00 \r\n"},
      {1, 3, 1, 1, 2, 3, std::string(255, 'L'), "> 01-Mar 01:02:03 RA01 " + std::string(255, 'L') + "\r\n"},
  };
  loadRecordsInMemory();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    createLog();
    session.nodeNumber = c.node;
    clock.setDate(1996, c.month, c.day);
    // The fourth value (99) never shows in the line, which stops at whole seconds.
    clock.set(c.hour, c.minute, c.second, 99);
    writeLogLine(c.text);
    EXPECT_EQ(fileText(logPath), c.line);
  }
}

TEST_F(ActivityAndLog, LinesAreAppendedAfterTheHostsLines) {
  createLog("+ 05-Jan 14:00:00 RA03 host line\r\n");
  loadRecordsInMemory();
  writeLogLine("ZYN-menu  : Browsing 'MAIN'");
  // Advancing by 100 moves the stamp from 14:03:07 to 14:03:08, as the second expected line shows.
  clock.advance(100);
  writeLogLine("ZYN-menu  : MENUTYPE 2 DATA :FILES");
  EXPECT_EQ(fileText(logPath),
            "+ 05-Jan 14:00:00 RA03 host line\r\n"
            "> 05-Jan 14:03:07 RA03 ZYN-menu  : Browsing 'MAIN'\r\n"
            "> 05-Jan 14:03:08 RA03 ZYN-menu  : MENUTYPE 2 DATA :FILES\r\n");
}

TEST_F(ActivityAndLog, NoLineWithoutALogFile) {
  writeLogLine("before the host files are loaded");
  EXPECT_FALSE(std::filesystem::exists(logPath));
  loadRecordsInMemory();
  writeLogLine("the host owns the log");
  EXPECT_FALSE(std::filesystem::exists(logPath));  // never created

  createLog();
  chmod(logPath.c_str(), 0444);  // read-only: locked for us
  // A read-only log counts as locked: the write ends with exit code -1 and leaves the file empty.
  EXPECT_EQ(exitCodeOf([] { writeLogLine("locked"); }), -1);
  EXPECT_EQ(fileText(logPath), "");

  chmod(logPath.c_str(), 0644);
  // With no log file named, nothing is written even though the old file still exists.
  host.config->setLogFileName("");
  writeLogLine("no log file named");
  EXPECT_EQ(fileText(logPath), "");
}

TEST_F(ActivityAndLog, LogFileNameGoesThroughTheExpander) {
  config.setLogFileName((workDir + "/NODE*N.LOG").c_str());
  loadRecordsInMemory();
  std::ofstream(workDir + "/NODE3.LOG");
  // The hook turns "NODE*N.LOG" into "NODE3.LOG" for node 3; that file is created just before,
  // because only an existing log is appended to.
  sessionHooks().expandLogFileName = [](const Str& name) { return ReplaceCode(name, "*N", NumberToText(session.nodeNumber)); };
  writeLogLine("per node");
  EXPECT_EQ(fileText(workDir + "/NODE3.LOG"), "> 05-Jan 14:03:07 RA03 per node\r\n");
}

TEST_F(ActivityAndLog, AFailedLogWriteIsARuntimeError) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  config.setLogFileName("/dev/full");
  loadRecordsInMemory();
  testing::internal::CaptureStderr();
  int code = exitCodeOf([] { writeLogLine("disk full"); });
  std::string report = testing::internal::GetCapturedStderr();
  EXPECT_GT(code, 0);
  // The number in the "Runtime error N at" report is the same as the exit code.
  EXPECT_NE(report.find("Runtime error " + std::to_string(code) + " at "), std::string::npos) << report;
}

TEST_F(ActivityAndLog, ActivityFileHoldsOneLine) {
  loadRecordsInMemory();
  const std::string path = nodeDir + "/USERDOES.3";
  writeActivity("ZYN-Menu :User browsing menu 'MAIN'");
  EXPECT_EQ(fileText(path), "ZYN-Menu :User browsing menu 'MAIN'\r\n");
  writeActivity("");
  // Each write replaces the whole file rather than appending, so the shorter text leaves no tail
  // of the longer one.
  EXPECT_EQ(fileText(path), "\r\n");  // the longer text before it is gone
  EXPECT_EQ(activity.lastText, "");
  writeActivity("ZYN-Menu Started");
  EXPECT_EQ(fileText(path), "ZYN-Menu Started\r\n");
  EXPECT_EQ(activity.lastText, "ZYN-Menu Started");
}

TEST_F(ActivityAndLog, ActivityFilePathCollapsesDoubledBackslashes) {
  loadRecordsInMemory();
  session.nodeNumber = 12;
  // Both forms, with and without the trailing backslash, give a single backslash before
  // USERDOES.12.
  for (const char* directory : {"C:\\RA\\NODES\\", "C:\\RA\\NODES"}) {
    host.config->setNodeDirectory(directory);
    EXPECT_EQ(activityFilePath(12), "C:\\RA\\NODES\\USERDOES.12");
  }
}

// No directory is created for the activity file, yet lastText still takes the new text.
TEST_F(ActivityAndLog, MissingNodeDirectoryStillChangesTheActivityText) {
  config.setNodeDirectory((workDir + "/gone\\").c_str());
  loadRecordsInMemory();
  writeActivity("Reading mail");
  EXPECT_FALSE(std::filesystem::exists(workDir + "/gone"));
  EXPECT_EQ(activity.lastText, "Reading mail");
}

}  // namespace
