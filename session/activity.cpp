// The host's log file and the nodes' activity files.
#include <string>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "session/hooks.h"
#include "session/session.h"
#include "toolbox/toolbox.h"

ActivityState activity;

namespace {

// Errors of the open that come before the write: the log is missing, locked or unreachable.
bool cannotOpen(int error) {
  switch (error) {
    case platform::kDosFileNotFound:
    case platform::kDosPathNotFound:
    case platform::kDosTooManyOpenFiles:
    case platform::kDosAccessDenied:
    case platform::kDosInvalidDrive:
      return true;
    default:
      return false;
  }
}

std::string logLine(const Str& text) {
  platform::DosDate date = platform::clock().date();
  int32_t hour = 0, minute = 0, second = 0, hundredths = 0;
  GetTimeOfDay(hour, minute, second, hundredths);
  int month = date.month >= 1 && date.month <= 12 ? date.month : 1;
  std::string line = "> ";
  line += TwoDigits(static_cast<uint16_t>(date.day)).view();
  line += '-';
  line += MonthAbbreviations[month - 1];
  line += ' ';
  line += TwoDigits(static_cast<uint16_t>(hour)).view();
  line += ':';
  line += TwoDigits(static_cast<uint16_t>(minute)).view();
  line += ':';
  line += TwoDigits(static_cast<uint16_t>(second)).view();
  line += " RA";
  line += TwoDigits(static_cast<uint16_t>(session.nodeNumber)).view();
  line += ' ';
  line += text.view();  // the whole text: the line is not one counted string
  line += "\r\n";
  return line;
}

}  // namespace

void writeLogLine(const Str& text) {
  if (!host.hostFilesLoaded || !host.config) return;
  Str name = host.config->logFileName();
  if (name.empty()) return;
  name = hook::expandLogFileName(name);

  // One append per line, so lines of the host and of other nodes interleave whole.
  std::string line = logLine(text);
  int error = platform::appendToFile(name.view(), line, false);
  if (error == platform::kDosOk || cannotOpen(error)) return;  // the host's to create; locked: no line
  platform::runtimeError(error, "writeLogLine: writing the log file");
}

Str activityFilePath(int node) {
  const Str directory = host.config ? host.config->nodeDirectory() : Str();
  return NormaliseDirectory(directory) + "USERDOES." + NumberToText(node);
}

void writeActivity(const Str& text) {
  if (host.config) {
    platform::DosFile file;
    // The node directory is shared: nothing planted under this node's name is written through.
    if (platform::dosCreate(activityFilePath(session.nodeNumber).view(), file, false, platform::Trust::Foreign) == platform::kDosOk) {
      std::string line = text.str() + "\r\n";
      platform::dosWrite(file, line.data(), line.size());
      platform::dosClose(file);
    }
  }
  activity.lastText = text;
}
