// DOS paths on the host: drive letters through ZYN_DRIVE_X, "\" rooted at the current drive,
// each component found without regard to case, the current directory in DOS form.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "platform/posix/dos_files.h"

namespace platform {

using namespace dosfs;

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string currentHostDirectory() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string("/");
}

// True when dir is root or lies below it; rest gets the part after root ("" for root itself).
bool under(const std::string& dir, const std::string& root, std::string& rest) {
  if (root == "/") {
    rest = dir.substr(1);
    return true;
  }
  if (dir.compare(0, root.size(), root) != 0) return false;
  if (dir.size() == root.size()) {
    rest.clear();
    return true;
  }
  if (dir[root.size()] != '/') return false;
  rest = dir.substr(root.size() + 1);
  return true;
}

// The mapped drive whose directory holds the current directory (the deepest one when mapped
// drives nest), or 0 when none does; rest gets the current directory below that drive's root.
char currentDrive(std::string& rest) {
  std::string cwd = currentHostDirectory();
  char best = 0;
  size_t bestLength = 0;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::string root = driveRoot(letter);
    if (root.empty()) continue;
    char resolved[PATH_MAX];
    if (realpath(root.c_str(), resolved)) root = resolved;
    std::string r;
    if (under(cwd, root, r) && (best == 0 || root.size() > bestLength)) {
      best = letter;
      bestLength = root.size();
      rest = r;
    }
  }
  return best;
}

// The entry of dir named like name without regard to case; "" when there is none.
std::string findNoCase(const std::string& dir, std::string_view name) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return "";
  std::string found;
  while (dirent* entry = readdir(d)) {
    if (dosfs::equalNoCase(entry->d_name, name)) {
      found = entry->d_name;
      break;
    }
  }
  closedir(d);
  return found;
}

// Appends the DOS components of rest to base, each spelled as it is on disk where a
// component with that name (without regard to case) exists. A last component that only exists
// as a hidden file ("." in front) names that file.
std::string resolveComponents(std::string base, std::string_view rest) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= rest.size(); ++i) {
    if (i == rest.size() || isSeparator(rest[i])) {
      if (i > start) parts.push_back(rest.substr(start, i - start));
      start = i + 1;
    }
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string_view part = parts[i];
    std::string exact = joinPath(base, part);
    if (part == "." || part == ".." || exists(exact)) {
      base = exact;
      continue;
    }
    std::string spelled = findNoCase(base, part);
    if (spelled.empty() && i + 1 == parts.size() && part[0] != '.')
      spelled = findNoCase(base, hiddenName(part));
    base = spelled.empty() ? exact : joinPath(base, spelled);
  }
  if (base.empty()) base.assign(1, '.');
  return base;
}

}  // namespace

namespace dosfs {

char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool equalNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upperAscii(a[i]) != upperAscii(b[i])) return false;
  return true;
}

std::string driveRoot(char letter) {
  char name[] = "ZYN_DRIVE_X";
  name[10] = upperAscii(letter);
  const char* value = std::getenv(name);
  if (!value || !*value) {
    name[10] = static_cast<char>(upperAscii(letter) + 32);
    value = std::getenv(name);
  }
  if (!value || !*value) return "";
  std::string root = value;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

bool exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string hiddenName(std::string_view name) {
  std::string s(1, '.');
  s.append(name);
  return s;
}

std::string joinPath(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  if (dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

std::string baseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string directoryOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace dosfs

std::string hostPath(std::string_view dosPath, int* error) {
  if (error) *error = kDosOk;
  std::string base;
  std::string_view rest = dosPath;
  if (rest.size() >= 2 && rest[1] == ':' && isDriveLetter(rest[0])) {
    char letter = upperAscii(rest[0]);
    std::string root = driveRoot(letter);
    if (root.empty()) {
      if (error) *error = kDosInvalidDrive;
      return "";
    }
    rest.remove_prefix(2);
    std::string below;
    // "C:NAME" is relative to the current directory when C: is the current drive, else to its root.
    bool relativeToCwd = (rest.empty() || !isSeparator(rest[0])) && currentDrive(below) == letter;
    base = relativeToCwd ? "" : root;
  } else if (!rest.empty() && rest[0] == '\\') {
    std::string below;
    char letter = currentDrive(below);
    base = letter ? driveRoot(letter) : "/";
  } else if (!rest.empty() && rest[0] == '/') {
    base = "/";  // a POSIX path stays one
  }
  return resolveComponents(base, rest);
}

std::string currentDirectory() {
  std::string below;
  char letter = currentDrive(below);
  if (!letter) return currentHostDirectory();
  std::string dos = std::string(1, letter) + ":\\" + below;
  std::replace(dos.begin(), dos.end(), '/', '\\');
  return dos;
}

int changeDirectory(std::string_view dosPath) {
  std::string path;
  if (int e = mapPath(dosPath, path)) return e;
  if (chdir(path.c_str()) == 0) return kDosOk;
  int e = errno;
  return e == ENOENT ? kDosPathNotFound : dosErrorFromErrno(e, path);
}

long long driveFreeBytes(int driveNumber) {
  std::string dir;
  if (driveNumber == 0) {
    dir.assign(1, '.');
  } else {
    if (driveNumber < 1 || driveNumber > 26) return -1;
    dir = driveRoot(static_cast<char>('A' + driveNumber - 1));
    if (dir.empty()) return -1;
  }
  struct statvfs vfs {};
  if (statvfs(dir.c_str(), &vfs) != 0) return -1;
  return static_cast<long long>(vfs.f_bavail) * static_cast<long long>(vfs.f_frsize);
}

}  // namespace platform
