// The DOS file layer. Every path the program builds keeps its DOS form (drive letters,
// backslashes); only this layer turns it into a host path: drive X: maps to $ZYN_DRIVE_X, a
// path starting with "\" is rooted at the current drive, "\" becomes "/", and each component
// not found with its exact spelling is looked up without regard to case. Results are DOS
// error numbers, 0 for success.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum DosError : int {
  kDosOk = 0,
  kDosFileNotFound = 2,
  kDosPathNotFound = 3,
  kDosTooManyOpenFiles = 4,
  kDosAccessDenied = 5,
  kDosInvalidDrive = 15,
  kDosReadPastEnd = 100,
  kDosWriteFailure = 101,
  kDosFileNotOpen = 103,
};

// DOS attribute bits.
enum : uint8_t {
  kAttrReadOnly = 0x01, kAttrHidden = 0x02, kAttrSystem = 0x04,
  kAttrVolume = 0x08, kAttrDirectory = 0x10, kAttrArchive = 0x20,
};

// Host path for a DOS path; error set when the drive is not mapped. Existing components are
// matched without regard to case; the last component need not exist.
std::string hostPath(std::string_view dosPath, int* error = nullptr);

struct DosFile {
  int fd = -1;
  bool isOpen() const { return fd >= 0; }
};

enum class OpenMode { Read, ReadWrite, Write };
// How far a file is trusted. A Foreign file lies where other nodes or other users can write
// (the node directory, USERON.BBS): it is opened only when it is a regular file, never through
// a symlink in its last component, and never blocking on a FIFO or device; a new one is created
// exclusively. A refused file counts as missing (error 2) and is reported once to the file
// notice handler. The directories on the way may be symlinks: they are the sysop's choice.
enum class Trust { Own, Foreign };
int dosOpen(std::string_view dosPath, OpenMode mode, DosFile& file, Trust trust = Trust::Own);
int dosCreate(std::string_view dosPath, DosFile& file, bool hidden = false, Trust trust = Trust::Own);  // truncates
int dosClose(DosFile& file);
// Reads exactly count bytes; a short read is error 100 with *got set to what was read.
int dosRead(DosFile& file, void* buffer, size_t count, size_t* got = nullptr);
int dosWrite(DosFile& file, const void* buffer, size_t count);
int dosSeek(DosFile& file, long position);
int dosFileSize(DosFile& file, long& size);

// Whole-file helpers.
int readWholeFile(std::string_view dosPath, std::string& contents);
// Writes a temporary file in the same directory and renames it over the old one, so a kill in
// the middle never leaves a truncated file.
int rewriteWholeFile(std::string_view dosPath, std::string_view contents);
int appendToFile(std::string_view dosPath, std::string_view contents, bool create);
// An append to a file that a reader may take away (rename) at any moment, as node message
// files are: written in one piece under an exclusive advisory lock, and only to the file the
// path names once the lock is held, so an append is never left in a file its reader has
// already finished with. The file is created when there is none; `separator` goes before the
// contents when the file already holds something. The file is Foreign. With a `sizeLimit`
// above 0, an append that would grow the file past it writes nothing and sets *overLimit.
int appendToSharedFile(std::string_view dosPath, std::string_view contents, std::string_view separator = {},
                       long sizeLimit = 0, bool* overLimit = nullptr);
// Waits until no appendToSharedFile is writing into the open file; the lock taken for that is
// released by dosClose. A reader that holds it has seen every such append once it reads on to
// the end.
int waitForSharedAppends(DosFile& file);

bool fileExists(std::string_view dosPath);
// Whether the file may be started as a program: 0 yes; 2 or 3 it is not there; 5 it is there but
// cannot be run (no execute permission, or a directory).
int programFileStatus(std::string_view dosPath);
int deleteFile(std::string_view dosPath);
int renameFile(std::string_view fromDos, std::string_view toDos);
int setAttributes(std::string_view dosPath, uint8_t attributes);
int getAttributes(std::string_view dosPath, uint8_t& attributes);
// Makes the file writable and removes it, ignoring every error.
void forceDelete(std::string_view dosPath);

// Current directory in DOS form ("C:\BBS" when inside a mapped drive, else the POSIX path).
std::string currentDirectory();
int changeDirectory(std::string_view dosPath);

// Directory search with a DOS mask ("*.ANS", "NODE?.RA"), 8.3 matching without regard to case.
struct FoundFile {
  std::string name;  // as stored on disk
  uint8_t attributes = 0;
  long size = 0;
};
// Files matching the mask in the directory of dosMask, in directory order; directories only
// when attributeFilter includes kAttrDirectory, hidden files only with kAttrHidden.
std::vector<FoundFile> findFiles(std::string_view dosMask, uint8_t attributeFilter = 0);
bool maskMatches(std::string_view mask, std::string_view name);

// Free bytes on a drive number (3 = C:), -1 when the drive does not exist.
long long driveFreeBytes(int driveNumber);

// Environment variables.
std::string getEnv(const char* name);
bool hasEnv(const char* name);
// Sets a variable of the process environment, which every program started afterwards inherits.
void setEnv(const char* name, std::string_view value);

// Why a file could not be read as a record of `wanted` bytes, in words for the sysop: the host
// path, then "missing", "a directory", "no permission", "too short (N of M bytes)" and so on.
std::string describeFileFault(std::string_view dosPath, int error, size_t wanted);

// Notices of the file layer that the sysop should read in the log: a Foreign file refused
// (once per file), a rewrite that could not keep the file's owner. One line of text each.
using FileNoticeHandler = void (*)(const std::string& text);
void setFileNoticeHandler(FileNoticeHandler handler);

// The run-time error path: "Runtime error N at PLACE" and exit code N; no exit path runs.
[[noreturn]] void runtimeError(int code, const char* place);
// Where the run-time error report goes (stderr by default); tests capture it.
using RuntimeErrorHandler = void (*)(int code, const char* place);
void setRuntimeErrorHandler(RuntimeErrorHandler handler);

}  // namespace platform
