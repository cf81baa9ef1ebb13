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
#include "platform/process.h"

namespace platform {
namespace {

RuntimeErrorHandler runtimeErrorHandler = nullptr;
FileNoticeHandler fileNoticeHandler = nullptr;
// Foreign files refused so far: each is reported once, however often it is looked at (and
// beyond this many, planted files go unreported rather than fill the log).
constexpr size_t kRememberedRefusals = 64;
std::vector<std::string> refusedPaths;

char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool equalNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upperAscii(a[i]) != upperAscii(b[i])) return false;
  return true;
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The directory drive X: maps to, without a trailing "/" (except "/" itself); "" when unmapped.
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

bool exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entry of dir named like name without regard to case; "" when there is none.
std::string findNoCase(const std::string& dir, std::string_view name) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return "";
  std::string found;
  while (dirent* entry = readdir(d)) {
    if (equalNoCase(entry->d_name, name)) {
      found = entry->d_name;
      break;
    }
  }
  closedir(d);
  return found;
}

// A name with "." in front, as hidden files are stored.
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

int dosErrorFromErrno(int e, const std::string& path) {
  switch (e) {
    case ENOENT: {
      size_t slash = path.find_last_of('/');
      std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
      return isDirectory(parent) ? kDosFileNotFound : kDosPathNotFound;
    }
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kDosPathNotFound;
    case EMFILE:
    case ENFILE:
      return kDosTooManyOpenFiles;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EIO:
      return kDosWriteFailure;
    case EBADF:
      return kDosFileNotOpen;
    default:
      return kDosAccessDenied;
  }
}

// Read-only means nobody may write it; root writes anything, so for root only the mode counts.
bool readOnly(const std::string& path, const struct stat& st) {
  if ((st.st_mode & 0222) == 0) return true;
  return geteuid() != 0 && access(path.c_str(), W_OK) != 0;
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

uint8_t attributesOf(const std::string& path, const struct stat& st) {
  uint8_t a = 0;
  if (S_ISDIR(st.st_mode)) a |= kAttrDirectory;
  else a |= kAttrArchive;
  if (readOnly(path, st)) a |= kAttrReadOnly;
  std::string name = baseName(path);
  if (name.size() > 1 && name[0] == '.' && name != "..") a |= kAttrHidden;
  return a;
}

// Host path of dosPath; 0 or the DOS error.
int mapPath(std::string_view dosPath, std::string& out) {
  int error = 0;
  out = hostPath(dosPath, &error);
  return error;
}

int openHost(const std::string& path, int flags, DosFile& file) {
  file.fd = open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (file.fd < 0) return dosErrorFromErrno(errno, path);
  struct stat st {};
  if (fstat(file.fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(file.fd);
    file.fd = -1;
    return kDosAccessDenied;
  }
  return kDosOk;
}

void notice(const std::string& text) {
  if (fileNoticeHandler) fileNoticeHandler(text);
}

const char* kindOf(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// A Foreign file that is not a plain file of its own: reported the first time, then as missing.
int refuseForeign(const std::string& path, mode_t mode) {
  if (refusedPaths.size() < kRememberedRefusals &&
      std::find(refusedPaths.begin(), refusedPaths.end(), path) == refusedPaths.end()) {
    refusedPaths.push_back(path);
    notice("File " + path + " refused: " + kindOf(mode) + ", not a regular file");
  }
  return kDosFileNotFound;
}

// Opens a file other users or nodes can write: O_NOFOLLOW refuses a symlink, O_NONBLOCK keeps a
// FIFO or a device from holding the open up, and the descriptor itself must be a regular file.
// Reads and writes on it then block as on any file.
int openForeign(const std::string& path, int flags, DosFile& file) {
  file.fd = open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0666);
  if (file.fd < 0) {
    const int e = errno;
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return refuseForeign(path, st.st_mode);
    return dosErrorFromErrno(e, path);
  }
  struct stat st {};
  if (fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(file.fd);
    file.fd = -1;
    return refuseForeign(path, st.st_mode);
  }
  const int status = fcntl(file.fd, F_GETFL);
  if (status >= 0) fcntl(file.fd, F_SETFL, status & ~O_NONBLOCK);
  return kDosOk;
}

// A new Foreign file is made exclusively, so that nothing planted under its name is written
// through; an existing one must pass openForeign before it is emptied.
int createForeign(const std::string& path, DosFile& file) {
  file.fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
  if (file.fd >= 0) return kDosOk;
  if (errno != EEXIST) return dosErrorFromErrno(errno, path);
  if (int e = openForeign(path, O_WRONLY, file)) return e;
  if (ftruncate(file.fd, 0) != 0) {
    const int e = dosErrorFromErrno(errno, path);
    close(file.fd);
    file.fd = -1;
    return e;
  }
  return kDosOk;
}

// Read-only as DOS saw it; a Foreign name is looked at itself, never at what it points to.
bool refusesWriting(const std::string& path, Trust trust) {
  struct stat st {};
  if (trust == Trust::Foreign) return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && readOnly(path, st);
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && readOnly(path, st);
}

bool matchField(std::string_view mask, std::string_view name) {
  size_t n = 0;
  for (char m : mask) {
    if (m == '*') return true;
    if (m == '?') {
      if (n < name.size()) ++n;  // "?" also matches the end of the field, as DOS had it
      continue;
    }
    if (n >= name.size() || upperAscii(m) != upperAscii(name[n])) return false;
    ++n;
  }
  return n == name.size();
}

void splitName(std::string_view name, std::string_view& base, std::string_view& extension) {
  size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos) {
    base = name;
    extension = {};
  } else {
    base = name.substr(0, dot);
    extension = name.substr(dot + 1);
  }
}

int writeAll(int fd, const void* buffer, size_t count) {
  const char* p = static_cast<const char*>(buffer);
  while (count > 0) {
    ssize_t n = write(fd, p, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0 ? kDosWriteFailure : dosErrorFromErrno(errno, "");
    p += n;
    count -= static_cast<size_t>(n);
  }
  return kDosOk;
}

// The advisory lock shared appends and their reader take; closing the file releases it.
int lockExclusive(int fd) {
  int locked;
  do locked = flock(fd, LOCK_EX);
  while (locked != 0 && errno == EINTR);
  return locked == 0 ? kDosOk : dosErrorFromErrno(errno, "");
}

}  // namespace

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

int dosOpen(std::string_view dosPath, OpenMode mode, DosFile& file, Trust trust) {
  file.fd = -1;
  std::string path;
  if (int e = mapPath(dosPath, path)) return e;
  if (mode != OpenMode::Read && refusesWriting(path, trust)) return kDosAccessDenied;
  int flags = mode == OpenMode::Read ? O_RDONLY : mode == OpenMode::Write ? O_WRONLY : O_RDWR;
  return trust == Trust::Foreign ? openForeign(path, flags, file) : openHost(path, flags, file);
}

int dosCreate(std::string_view dosPath, DosFile& file, bool hidden, Trust trust) {
  file.fd = -1;
  std::string path;
  if (int e = mapPath(dosPath, path)) return e;
  if (hidden) {
    std::string name = baseName(path);
    if (name.empty() || name[0] != '.') path = joinPath(directoryOf(path), hiddenName(name));
  }
  if (refusesWriting(path, trust)) return kDosAccessDenied;
  if (trust == Trust::Foreign) return createForeign(path, file);
  return openHost(path, O_WRONLY | O_CREAT | O_TRUNC, file);
}

int dosClose(DosFile& file) {
  if (!file.isOpen()) return kDosFileNotOpen;
  int result = close(file.fd);
  file.fd = -1;
  return result == 0 ? kDosOk : dosErrorFromErrno(errno, "");
}

int dosRead(DosFile& file, void* buffer, size_t count, size_t* got) {
  if (got) *got = 0;
  if (!file.isOpen()) return kDosFileNotOpen;
  char* p = static_cast<char*>(buffer);
  size_t total = 0;
  while (total < count) {
    ssize_t n = read(file.fd, p + total, count - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (got) *got = total;
      return dosErrorFromErrno(errno, "");
    }
    if (n == 0) break;
    total += static_cast<size_t>(n);
  }
  if (got) *got = total;
  return total == count ? kDosOk : kDosReadPastEnd;
}

int dosWrite(DosFile& file, const void* buffer, size_t count) {
  if (!file.isOpen()) return kDosFileNotOpen;
  return writeAll(file.fd, buffer, count);
}

int dosSeek(DosFile& file, long position) {
  if (!file.isOpen()) return kDosFileNotOpen;
  if (lseek(file.fd, static_cast<off_t>(position), SEEK_SET) < 0) return dosErrorFromErrno(errno, "");
  return kDosOk;
}

int dosFileSize(DosFile& file, long& size) {
  if (!file.isOpen()) return kDosFileNotOpen;
  struct stat st {};
  if (fstat(file.fd, &st) != 0) return dosErrorFromErrno(errno, "");
  size = static_cast<long>(st.st_size);
  return kDosOk;
}

int readWholeFile(std::string_view dosPath, std::string& contents) {
  contents.clear();
  DosFile file;
  if (int e = dosOpen(dosPath, OpenMode::Read, file)) return e;
  char buffer[8192];
  int result = kDosOk;
  for (;;) {
    ssize_t n = read(file.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) result = dosErrorFromErrno(errno, "");
    if (n <= 0) break;
    contents.append(buffer, static_cast<size_t>(n));
  }
  dosClose(file);
  return result;
}

namespace {

// The file written where it is: opened, written, cut to its new length. This keeps a file with
// further hard links one file and needs no new file in the directory, but a kill in the middle
// leaves it half written, so it is the way of last resort.
// A failed rewrite is the sysop's to hear of, with the system's reason.
int rewriteFailed(const std::string& path, int error, int result) {
  notice("File " + path + " not written: " + std::strerror(error));
  return result;
}

int rewriteInPlace(const std::string& path, std::string_view contents) {
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return rewriteFailed(path, errno, dosErrorFromErrno(errno, path));
  int result = writeAll(fd, contents.data(), contents.size());
  int error = errno;
  if (result == kDosOk && ftruncate(fd, static_cast<off_t>(contents.size())) != 0) {
    error = errno;
    result = dosErrorFromErrno(error, path);
  }
  if (result == kDosOk && fsync(fd) != 0) {
    error = errno;
    result = kDosWriteFailure;
  }
  if (close(fd) != 0 && result == kDosOk) {
    error = errno;
    result = kDosWriteFailure;
  }
  return result == kDosOk ? kDosOk : rewriteFailed(path, error, result);
}

}  // namespace

int rewriteWholeFile(std::string_view dosPath, std::string_view contents) {
  std::string path;
  if (int e = mapPath(dosPath, path)) return e;
  // A link is followed, so the file it names is replaced rather than the link.
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved)) path = resolved;
  mode_t mode = 0;
  struct stat st {};
  const bool existed = stat(path.c_str(), &st) == 0;
  if (existed) {
    if (S_ISDIR(st.st_mode) || readOnly(path, st))
      return rewriteFailed(path, S_ISDIR(st.st_mode) ? EISDIR : EACCES, kDosAccessDenied);
    mode = st.st_mode & 07777;
    if (!S_ISREG(st.st_mode)) {
      notice("File " + path + " not written: " + kindOf(st.st_mode) + ", not a regular file");
      return kDosAccessDenied;
    }
    // Replacing it would split it from its other names.
    if (st.st_nlink > 1) return rewriteInPlace(path, contents);
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  // In place too when the directory takes no new file, or a full disk has no room for a second
  // copy (a file that does not grow needs no new room where it is).
  auto inPlaceInstead = [&](int e) {
    return existed && (e == EACCES || e == EPERM || ((e == ENOSPC || e == EDQUOT) &&
                                                     contents.size() <= static_cast<size_t>(st.st_size)));
  };
  std::string dir = directoryOf(path);
  std::string temp = joinPath(dir, hiddenName(baseName(path)).append(".XXXXXX"));
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    if (inPlaceInstead(e)) return rewriteInPlace(path, contents);
    return rewriteFailed(path, e, dosErrorFromErrno(e, temp));
  }
  int result = writeAll(fd, contents.data(), contents.size());
  int writeErrno = result == kDosOk ? 0 : errno;
  // The new file takes the old one's owner and group; where this process may not give them,
  // the old file is written in place rather than change hands.
  if (result == kDosOk && existed && (st.st_uid != geteuid() || st.st_gid != getegid()) &&
      fchown(fd, st.st_uid, st.st_gid) != 0) {
    const int e = errno;
    close(fd);
    unlink(temp.c_str());
    notice("File " + path + " written in place: its owner could not be kept on a new file (" + std::strerror(e) + ")");
    return rewriteInPlace(path, contents);
  }
  if (result == kDosOk && fchmod(fd, mode) != 0) {
    writeErrno = errno;
    result = dosErrorFromErrno(writeErrno, temp);
  }
  if (result == kDosOk && fsync(fd) != 0) {
    writeErrno = errno;
    result = kDosWriteFailure;
  }
  if (close(fd) != 0 && result == kDosOk) {
    writeErrno = errno;
    result = kDosWriteFailure;
  }
  if (result == kDosOk && rename(temp.c_str(), path.c_str()) != 0) {
    writeErrno = errno;
    result = dosErrorFromErrno(writeErrno, path);
  }
  if (result != kDosOk) {
    unlink(temp.c_str());
    if (inPlaceInstead(writeErrno)) return rewriteInPlace(path, contents);
    return rewriteFailed(path, writeErrno, result);
  }
  // The directory entry too, so the new name survives a crash.
  int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
  return kDosOk;
}

int appendToFile(std::string_view dosPath, std::string_view contents, bool create) {
  std::string path;
  if (int e = mapPath(dosPath, path)) return e;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && readOnly(path, st)) return kDosAccessDenied;
  DosFile file;
  if (int e = openHost(path, O_WRONLY | O_APPEND | (create ? O_CREAT : 0), file)) return e;
  int result = writeAll(file.fd, contents.data(), contents.size());
  if (dosClose(file) != kDosOk && result == kDosOk) result = kDosWriteFailure;
  return result;
}

int appendToSharedFile(std::string_view dosPath, std::string_view contents, std::string_view separator,
                       long sizeLimit, bool* overLimit) {
  if (overLimit) *overLimit = false;
  std::string path;
  if (int e = mapPath(dosPath, path)) return e;
  // Each pass either writes or sees the file taken away under it; a reader takes it at most
  // once per check, so a few passes always do.
  for (int pass = 0; pass < 100; ++pass) {
    if (refusesWriting(path, Trust::Foreign)) return kDosAccessDenied;
    DosFile file;
    if (int e = openForeign(path, O_WRONLY | O_APPEND | O_CREAT, file)) return e;
    lockExclusive(file.fd);
    struct stat opened {}, named {};
    const bool same = fstat(file.fd, &opened) == 0 && lstat(path.c_str(), &named) == 0 &&
                      opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
    if (!same) {
      dosClose(file);
      continue;
    }
    std::string whole;
    if (opened.st_size > 0) whole.assign(separator);
    whole.append(contents);
    if (sizeLimit > 0 && opened.st_size + static_cast<off_t>(whole.size()) > sizeLimit) {
      dosClose(file);
      if (overLimit) *overLimit = true;
      return kDosWriteFailure;
    }
    int result = writeAll(file.fd, whole.data(), whole.size());
    if (dosClose(file) != kDosOk && result == kDosOk) result = kDosWriteFailure;
    return result;
  }
  return kDosAccessDenied;
}

int waitForSharedAppends(DosFile& file) {
  if (!file.isOpen()) return kDosFileNotOpen;
  return lockExclusive(file.fd);
}

bool fileExists(std::string_view dosPath) {
  std::string path;
  if (mapPath(dosPath, path)) return false;
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

int programFileStatus(std::string_view dosPath) {
  std::string path;
  if (int error = mapPath(dosPath, path)) return error;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return dosErrorFromErrno(errno, path);
  if (S_ISDIR(st.st_mode) || access(path.c_str(), X_OK) != 0) return kDosAccessDenied;
  return kDosOk;
}

int deleteFile(std::string_view dosPath) {
  std::string path;
  if (int e = mapPath(dosPath, path)) return e;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return dosErrorFromErrno(errno, path);
  if (S_ISDIR(st.st_mode) || (!S_ISLNK(st.st_mode) && readOnly(path, st))) return kDosAccessDenied;
  return unlink(path.c_str()) == 0 ? kDosOk : dosErrorFromErrno(errno, path);
}

int renameFile(std::string_view fromDos, std::string_view toDos) {
  std::string from, to;
  if (int e = mapPath(fromDos, from)) return e;
  if (int e = mapPath(toDos, to)) return e;
  struct stat st {};
  if (lstat(from.c_str(), &st) != 0) return dosErrorFromErrno(errno, from);
  // DOS never renames over an existing file; a name differing only in case is the same file.
  if (exists(to) && !equalNoCase(from, to)) return kDosAccessDenied;
  return rename(from.c_str(), to.c_str()) == 0 ? kDosOk : dosErrorFromErrno(errno, to);
}

int setAttributes(std::string_view dosPath, uint8_t attributes) {
  std::string path;
  if (int e = mapPath(dosPath, path)) return e;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return dosErrorFromErrno(errno, path);
  mode_t mode = st.st_mode & 07777;
  if (attributes & kAttrReadOnly) {
    mode &= static_cast<mode_t>(~0222);
  } else if ((mode & 0222) == 0) {
    // Writable again for whoever may read it, within the umask.
    mode_t mask = umask(0);
    umask(mask);
    mode |= ((mode & 0444) >> 1) & ~mask;
    mode |= S_IWUSR;
  }
  if (mode == (st.st_mode & 07777)) return kDosOk;
  return chmod(path.c_str(), mode) == 0 ? kDosOk : dosErrorFromErrno(errno, path);
}

int getAttributes(std::string_view dosPath, uint8_t& attributes) {
  attributes = 0;
  std::string path;
  if (int e = mapPath(dosPath, path)) return e;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return dosErrorFromErrno(errno, path);
  attributes = attributesOf(path, st);
  return kDosOk;
}

void forceDelete(std::string_view dosPath) {
  std::string path;
  if (mapPath(dosPath, path)) return;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return;
  if (!S_ISLNK(st.st_mode)) chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR);
  unlink(path.c_str());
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

bool maskMatches(std::string_view mask, std::string_view name) {
  if (name.size() > 1 && name[0] == '.' && name != "..") name.remove_prefix(1);  // hidden file
  std::string_view maskBase, maskExtension, nameBase, nameExtension;
  splitName(mask, maskBase, maskExtension);
  splitName(name, nameBase, nameExtension);
  return matchField(maskBase, nameBase) && matchField(maskExtension, nameExtension);
}

std::vector<FoundFile> findFiles(std::string_view dosMask, uint8_t attributeFilter) {
  std::vector<FoundFile> found;
  size_t cut = dosMask.find_last_of("\\/");
  std::string_view dirPart, mask;
  if (cut != std::string_view::npos) {
    dirPart = dosMask.substr(0, cut + 1);
    mask = dosMask.substr(cut + 1);
  } else if (dosMask.size() >= 2 && dosMask[1] == ':') {
    dirPart = dosMask.substr(0, 2);
    mask = dosMask.substr(2);
  } else {
    mask = dosMask;
  }
  std::string dir;
  if (dirPart.empty()) {
    dir.assign(1, '.');
  } else {
    int error = 0;
    dir = hostPath(dirPart, &error);
    if (error) return found;
  }
  DIR* d = opendir(dir.c_str());
  if (!d) return found;
  while (dirent* entry = readdir(d)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (!maskMatches(mask, name)) continue;
    std::string path = joinPath(dir, name);
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) continue;
    uint8_t attributes = attributesOf(path, st);
    // As DOS searched: plain files always, hidden files and directories only when asked for.
    uint8_t special = attributes & (kAttrHidden | kAttrDirectory);
    if ((special & attributeFilter) != special) continue;
    found.push_back(FoundFile{name, attributes, S_ISDIR(st.st_mode) ? 0L : static_cast<long>(st.st_size)});
  }
  closedir(d);
  // Directory order on Linux is arbitrary; name order makes every search repeatable.
  std::sort(found.begin(), found.end(), [](const FoundFile& a, const FoundFile& b) { return a.name < b.name; });
  return found;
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

std::string getEnv(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

bool hasEnv(const char* name) { return std::getenv(name) != nullptr; }

void setEnv(const char* name, std::string_view value) { setenv(name, std::string(value).c_str(), 1); }

void setRuntimeErrorHandler(RuntimeErrorHandler handler) { runtimeErrorHandler = handler; }

void setFileNoticeHandler(FileNoticeHandler handler) {
  fileNoticeHandler = handler;
  refusedPaths.clear();
}

void runtimeError(int code, const char* place) {
  if (runtimeErrorHandler) {
    runtimeErrorHandler(code, place);
  } else {
    // Printed once the terminal is given back, so the report is not lost on an alternate screen.
    reportAtExit("Runtime error " + std::to_string(code) + " at " + (place ? place : ""));
    runExitActions();
    printPendingReports();
  }
  processExit(code);
}

std::string describeFileFault(std::string_view dosPath, int error, size_t wanted) {
  int mapError = 0;
  const std::string path = hostPath(dosPath, &mapError);
  if (mapError) return std::string(dosPath) + ": the drive is not mapped";
  struct stat st {};
  std::string cause;
  if (lstat(path.c_str(), &st) != 0) {
    cause = errno == ENOENT ? "missing" : std::string("cannot be looked at: ") + std::strerror(errno);
  } else if (S_ISDIR(st.st_mode)) {
    cause = "a directory, not a file";
  } else if (S_ISLNK(st.st_mode) && stat(path.c_str(), &st) != 0) {
    cause = "a symbolic link to nothing";
  } else if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
    cause = std::string(kindOf(st.st_mode)) + ", not a regular file";
  } else if (error == kDosReadPastEnd || (error == kDosOk && static_cast<size_t>(st.st_size) < wanted)) {
    cause = "too short (" + std::to_string(st.st_size) + " of " + std::to_string(wanted) + " bytes)";
  } else if (error == kDosAccessDenied || access(path.c_str(), R_OK) != 0) {
    cause = "no permission to read it";
  } else {
    cause = "DOS error " + std::to_string(error);
  }
  return path + ": " + cause;
}

}  // namespace platform
