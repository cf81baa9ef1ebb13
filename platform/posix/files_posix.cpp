// DOS file services on the host: handles, Foreign files that refuse links and FIFOs, whole-file
// rewrites that keep owner and links, appends under a lock, attributes, and the notices of
// what was refused.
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

FileNoticeHandler fileNoticeHandler = nullptr;

// Foreign files refused so far: each is reported once, however often it is looked at (and
// beyond this many, planted files go unreported rather than fill the log).
constexpr size_t kRememberedRefusals = 64;

std::vector<std::string> refusedPaths;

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

namespace dosfs {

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

bool readOnly(const std::string& path, const struct stat& st) {
  if ((st.st_mode & 0222) == 0) return true;
  return geteuid() != 0 && access(path.c_str(), W_OK) != 0;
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

const char* kindOf(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

int mapPath(std::string_view dosPath, std::string& out) {
  int error = 0;
  out = hostPath(dosPath, &error);
  return error;
}

}  // namespace dosfs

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

void setFileNoticeHandler(FileNoticeHandler handler) {
  fileNoticeHandler = handler;
  refusedPaths.clear();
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
