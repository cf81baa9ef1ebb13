// What the DOS file layer's pieces on POSIX share (the path mapping, the file search and the
// file services): names compared as DOS compared them, host paths taken apart, and the
// system's errors turned into DOS errors. Only platform code includes this.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::dosfs {

char upperAscii(char c);
bool equalNoCase(std::string_view a, std::string_view b);
// The directory drive X: maps to, without a trailing "/" (except "/" itself); "" when unmapped.
std::string driveRoot(char letter);
bool exists(const std::string& path);  // the name itself, a dangling link too
bool isDirectory(const std::string& path);
// A name with "." in front, as hidden files are stored.
std::string hiddenName(std::string_view name);
std::string joinPath(const std::string& dir, std::string_view name);
std::string baseName(const std::string& path);
std::string directoryOf(const std::string& path);

// The DOS error for errno e on path (a missing file in a missing directory is "path not found").
int dosErrorFromErrno(int e, const std::string& path);
// Read-only means nobody may write it; root writes anything, so for root only the mode counts.
bool readOnly(const std::string& path, const struct stat& st);
uint8_t attributesOf(const std::string& path, const struct stat& st);
// "a symbolic link", "a FIFO", ...: what a name that is not a regular file is, for notices.
const char* kindOf(mode_t mode);
// Host path of dosPath; 0 or the DOS error.
int mapPath(std::string_view dosPath, std::string& out);

}  // namespace platform::dosfs
