// The host's files: CONFIG.RA, EXITINFO.BBS, LIMITS.RA, the area and group names and
// VORIVE.CFG are read at every load; EXITINFO.BBS is written back whenever control may pass to
// another program. Every file may be missing, short or garbled: a read either fills a whole
// record or counts as failed, and nothing read is trusted beyond its field.
#include <algorithm>
#include <memory>
#include <string>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/process.h"
#include "session/session.h"
#include "toolbox/toolbox.h"

HostFiles host;

namespace {

// One open-read-close group: the whole record or nothing. An oversized file gives its first
// record, as a typed read of record `index` did.
// The DOS error of a failed read goes to *error.
bool readRecord(const Str& path, size_t size, long index, uint8_t* out, int* error = nullptr) {
  platform::DosFile file;
  int e = platform::dosOpen(path.view(), platform::OpenMode::Read, file);
  if (e == platform::kDosOk) {
    e = index < 0 ? platform::kDosReadPastEnd : platform::dosSeek(file, index * static_cast<long>(size));
    if (e == platform::kDosOk) e = platform::dosRead(file, out, size);
    const int closed = platform::dosClose(file);
    if (e == platform::kDosOk) e = closed;
  }
  if (error) *error = e;
  return e == platform::kDosOk;
}

// The record a failed commit could not write: the file holds older values, so the next read
// takes this instead (the file layer has logged why).
std::unique_ptr<SessionRecord> unwrittenRecord;

void freeRecords() {
  delete host.config;
  delete host.exitInfo;
  host.config = nullptr;
  host.exitInfo = nullptr;
}

// The two start-up failures: white on black on the local screen, the true cause on the line
// below, both also on standard error after the exit and in the log when it is known; then the
// exit path. The records are gone, so nothing may be written back through them.
[[noreturn]] void haltWith(const char* message, const std::string& cause) {
  platform::consoleSetAttribute(0x0F);
  platform::consoleClearWindow();
  writeLocalLine(message);
  writeLocalLine(Str(cause));
  platform::reportAtExit(message);
  platform::reportAtExit(cause);
  freeRecords();
  host.hostFilesLoaded = false;
  exitProgram(0);
}

void loadConfig() {
  auto buffer = std::make_unique<ConfigRecord>();
  const Str inHostDirectory = hostDirectoryPath("CONFIG.RA");
  int here = 0, there = 0;
  if (!readRecord("CONFIG.RA", ConfigRecord::kSize, 0, buffer->raw, &here) &&
      !readRecord(inHostDirectory, ConfigRecord::kSize, 0, buffer->raw, &there))
    haltWith("\xFE ZYN-DOOR : Error CONFIG.RA not found halting!",
             platform::describeFileFault("CONFIG.RA", here, ConfigRecord::kSize) + "; " +
                 platform::describeFileFault(inHostDirectory.view(), there, ConfigRecord::kSize));
  *host.config = *buffer;
}

// Records run in ascending order of level: the last one not above the caller's level is kept.
// A file that gives no whole record at all counts as missing.
void loadLimits() {
  host.limitsForCaller = false;
  platform::DosFile file;
  if (platform::dosOpen(hostDirectoryPath("LIMITS.RA").view(), platform::OpenMode::Read, file) !=
      platform::kDosOk) {
    host.limits = LimitsRecord{};
  } else {
    uint16_t security = host.exitInfo->security();
    LimitsRecord record;
    bool anyRead = false;
    while (platform::dosRead(file, record.raw, LimitsRecord::kSize) == platform::kDosOk) {
      anyRead = true;
      if (record.limitsSecurity() <= security) host.limits = record;
      if (record.limitsSecurity() == security) host.limitsForCaller = true;
      if (record.limitsSecurity() >= security) break;
    }
    platform::dosClose(file);
    if (!anyRead) host.limits = LimitsRecord{};
  }
  host.dailyMinutes = host.limits.dailyMinutes();
  host.limitsSecurity = host.limits.limitsSecurity();
}

// The index maps an area number to a record number of the data file; without a usable index
// the area number itself is the record number.
bool loadAreaRecord(const records::AreaFileLayout& layout, uint16_t number, uint8_t* record) {
  uint8_t entry[2];
  long recordNumber = number;
  if (readRecord(hostDirectoryPath(layout.indexFile), 2, static_cast<long>(number) - 1, entry))
    recordNumber = records::getU16(entry, 0);
  return readRecord(hostDirectoryPath(layout.dataFile), layout.recordSize, recordNumber - 1, record);
}

constexpr size_t kLargestAreaRecord = 256;
constexpr bool areaRecordsFit() {
  for (const records::AreaFileLayout& layout : records::kAreaFiles)
    if (layout.recordSize > kLargestAreaRecord) return false;
  return true;
}
static_assert(areaRecordsFit(), "an area record is larger than the buffer it is read into");

void loadAreaNames() {
  const SessionRecord& s = *host.exitInfo;
  const uint16_t numbers[records::kAreaKinds] = {s.fileArea(), s.fileGroup(), s.msgArea(), s.msgGroup()};
  Str* names[records::kAreaKinds] = {&host.fileAreaName, &host.fileGroupName, &host.msgAreaName,
                                     &host.msgGroupName};
  uint8_t record[kLargestAreaRecord];
  for (int kind = 0; kind < records::kAreaKinds; ++kind) {
    const records::AreaFileLayout& layout = records::kAreaFiles[kind];
    if (!loadAreaRecord(layout, numbers[kind], record)) {
      names[kind]->setLength(0);  // the second text keeps its earlier value
      continue;
    }
    *names[kind] = records::getText(record, layout.recordSize, layout.nameOffset, records::kAreaNameCapacity);
    if (layout.text2Offset)
      host.fileAreaText2 = records::getText(record, layout.recordSize, layout.text2Offset, records::kAreaNameCapacity);
  }
}

void splitUserName() {
  Str name = host.exitInfo->userName();
  int space = name.find(" ");
  if (space == 0) {
    host.userFirstName = name;
    host.userLastName = Str();
  } else {
    host.userFirstName = name.copy(1, space - 1);
    host.userLastName = name.copy(space + 1, Str::kMax);
  }
}

// The runner list lives in the host directory; a missing or unreadable one is created empty.
void loadRunnerList() {
  Str path = hostDirectoryPath("VORIVE.CFG");
  uint8_t buffer[records::kRunnerListSize];
  if (readRecord(path, records::kRunnerListSize, 0, buffer)) {
    std::copy(buffer, buffer + records::kRunnerListSize, host.vorive);
    return;
  }
  for (int k = 0; k < records::kRunnerLines; ++k) host.vorive[k * records::kRunnerEntrySize] = 0;
  int error = platform::rewriteWholeFile(
      path.view(), std::string_view(reinterpret_cast<const char*>(host.vorive), records::kRunnerListSize));
  if (error != platform::kDosOk) platform::runtimeError(error, "create VORIVE.CFG");
}

}  // namespace

Str hostDirectoryPath(const Str& name) {
  Str path = Str(platform::getEnv("RA")) + "\\" + name;
  // Every pass shortens the text, so this ends; a run of any length becomes one backslash.
  while (path.find("\\\\") != 0) path = ReplaceCode(path, "\\\\", "\\");
  return path;
}

void readSessionRecord() {
  if (!host.exitInfo) host.exitInfo = new SessionRecord;
  auto buffer = std::make_unique<SessionRecord>();
  int error = 0;
  if (unwrittenRecord) {
    *buffer = *unwrittenRecord;
  } else if (!readRecord("EXITINFO.BBS", SessionRecord::kSize, 0, buffer->raw, &error)) {
    haltWith("\xFE Error EXITINFO.BBS not found, ARE U STUPID ?!",
             platform::describeFileFault("EXITINFO.BBS", error, SessionRecord::kSize));
  }
  *host.exitInfo = *buffer;
  // Another program rewrote the record while we waited: its time left counts from now.
  if (host.afterExternalProgram && !(host.exitInfo->commitTime() == host.commitStamp)) {
    supervision.lastActivity = sessionSeconds();
    supervision.commitMoment = supervision.lastActivity;
  }
  host.afterExternalProgram = false;
}

void commitSessionRecord() {
  if (!host.exitInfo) return;
  SessionRecord& s = *host.exitInfo;
  // Whole minutes are charged; the seconds beyond them count towards the next commit.
  const int32_t charged = chargeWholeMinutes();
  const int32_t left = static_cast<int32_t>(s.minutesLeftField()) - charged;
  s.setMinutesLeftField(minutesLeftInRange(left));
  // The minutes used today never go negative. Worked out from the daily minutes only where
  // LIMITS.RA has the caller's own level; a value the sysop typed has the charged minutes added.
  if (host.usedTodayFromSysop)
    s.setMinutesUsedToday(minutesUsedInRange(int32_t{s.minutesUsedToday()} + charged));
  else if (host.limitsForCaller)
    s.setMinutesUsedToday(minutesUsedInRange(int32_t{host.dailyMinutes} - s.minutesLeftField()));
  // The stamp is the time of day, as the host shows it; durations never read it.
  int32_t hour, minute, second, hundredths;
  GetTimeOfDay(hour, minute, second, hundredths);
  host.commitStamp = TwoDigits(static_cast<uint16_t>(hour)) + ":" + TwoDigits(static_cast<uint16_t>(minute));
  s.setCommitTime(host.commitStamp);
  // A failed write leaves the old file whole; the session goes on with its own values.
  const int error = platform::rewriteWholeFile(
      "EXITINFO.BBS", std::string_view(reinterpret_cast<const char*>(s.raw), SessionRecord::kSize));
  if (error == platform::kDosOk) {
    unwrittenRecord.reset();
  } else {
    if (!unwrittenRecord) unwrittenRecord = std::make_unique<SessionRecord>();
    *unwrittenRecord = s;
  }
}

void forgetUnwrittenRecord() { unwrittenRecord.reset(); }

void closeHostFiles() {
  if (!host.hostFilesLoaded) return;
  commitSessionRecord();
  freeRecords();
  host.hostFilesLoaded = false;
}

void loadHostFiles() {
  if (host.hostFilesLoaded) closeHostFiles();
  openSerialPort();
  hook::clearMenuReload();
  if (!host.config) host.config = new ConfigRecord;
  if (!host.exitInfo) host.exitInfo = new SessionRecord;
  readSessionRecord();
  if (host.exitInfo->language() == 0) host.exitInfo->setLanguage(1);
  loadConfig();
  loadLimits();
  drawStatusLine(host.exitInfo->statusPage());
  loadAreaNames();
  splitUserName();
  loadRunnerList();
  host.hostFilesLoaded = true;
  session.baudRate = host.exitInfo->baudRate();
}
