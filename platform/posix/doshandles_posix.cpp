/*
 * DOS handle services on the host, where a handle is the POSIX descriptor itself: unique-file
 * creation, open, close, read, write, delete and seek, each returning 0 or a DOS error code. Names
 * go through hostPath first. Writes consult the test fault settings and a running count of bytes
 * written, which setDiskFaultsForTests installs and resets, so the count only covers writes made
 * since the last call.
 */
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

#include "platform/doshandles.h"
#include "platform/dosmemory.h"
#include "platform/files.h"

namespace platform {
namespace {

DiskFaults faults;
int64_t bytesWritten = 0;
uint32_t uniqueCounter = 0;
constexpr int kUniqueTries = 100;

// Maps errno to DOS error codes; any errno not listed becomes general failure.
int dosErrorFor(int error) {
  switch (error) {
    case ENOENT: return kDosErrFileNotFound;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return kDosErrPathNotFound;
    case EMFILE: case ENFILE: return 4;
    case EBADF: return 6;
    case EACCES: case EPERM: case EROFS: case EISDIR: case ETXTBSY: return kDosErrAccessDenied;
    default: return kDosErrGeneralFailure;
  }
}

// DOS names the unique file from the clock; the process and a counter make it unique here too.
std::string uniqueName(bool hidden) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // The nanoseconds, the process id shifted clear of the low bits, and a counter that changes on
  // every call are mixed together. Two calls in the same nanosecond still differ.
  uint32_t mix = static_cast<uint32_t>(now.tv_nsec) ^ (static_cast<uint32_t>(getpid()) << 12) ^
                 (++uniqueCounter * 0x9E3779B9u);
  char name[16];
  // The result is at most a dot, eight hex digits and the terminator, which fits in 16 bytes.
  std::snprintf(name, sizeof name, "%s%08X", hidden ? "." : "", mix);
  return name;
}

}  // namespace

void setDiskFaultsForTests(const DiskFaults& f) {
  faults = f;
  bytesWritten = 0;
}

int dosCreateUnique(std::string_view directory, uint8_t attributes, std::string& fullName, int& handle) {
  std::string prefix(directory);
  // A directory such as "C:" or "DIR\" is used as it stands, and "DIR" becomes "DIR\". An empty
  // directory gives a name relative to the current one.
  if (!prefix.empty() && prefix.back() != '\\' && prefix.back() != '/' && prefix.back() != ':') prefix += '\\';
  for (int attempt = 0; attempt < kUniqueTries; ++attempt) {
    // Attribute bit 0x02 asks for the dot-prefixed name.
    std::string name = prefix + uniqueName((attributes & 0x02) != 0);
    int error = 0;
    std::string host = hostPath(name, &error);
    if (error != 0) return error;
    int fd = open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      fullName = name;
      handle = fd;
      return 0;
    }
    // Only a name that is already taken leads to another try. After kUniqueTries collisions the
    // result is access denied.
    if (errno != EEXIST) return dosErrorFor(errno);
  }
  return kDosErrAccessDenied;
}

int dosOpenHandle(std::string_view name, uint8_t access, int& handle) {
  int error = 0;
  std::string host = hostPath(name, &error);
  if (error != 0) return error;
  // Only the low two access bits count: 0 reads, 1 writes, 2 and 3 read and write.
  int mode = (access & 3) == 0 ? O_RDONLY : (access & 3) == 1 ? O_WRONLY : O_RDWR;
  int fd = open(host.c_str(), mode | O_CLOEXEC);
  if (fd < 0) return dosErrorFor(errno);
  handle = fd;
  return 0;
}

int dosCloseHandle(int handle) { return close(handle) == 0 ? 0 : 6; }

int dosReadHandle(int handle, void* buffer, uint16_t count, uint16_t& done) {
  done = 0;
  char* out = static_cast<char*>(buffer);
  // Reads until count bytes arrive or end of file. A short count with result 0 means end of file.
  while (done < count) {
    ssize_t got = read(handle, out + done, count - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return dosErrorFor(errno);
    if (got == 0) break;
    done = static_cast<uint16_t>(done + got);
  }
  return 0;
}

int dosWriteHandle(int handle, const void* buffer, uint16_t count, uint16_t& done) {
  done = 0;
  // With a byte budget set, a write that would go past it fails whole, before anything is written.
  if (faults.writableBytes >= 0 && bytesWritten + count > faults.writableBytes) return kDosErrWriteFault;
  struct stat st {};
  off_t position = lseek(handle, 0, SEEK_CUR);
  if (position < 0 || fstat(handle, &st) != 0) return 6;
  off_t end = position + count;
  if (end > st.st_size) {
    // A FAT disk has no holes: the whole gap up to the new end takes room now.
    off_t growth = end - st.st_size;
    if (faults.freeBytes >= 0) {
      // A simulated full disk returns 0 with done still 0, so the caller sees a short write rather
      // than an error.
      if (growth > faults.freeBytes) return 0;
      faults.freeBytes -= growth;
    }
    int e = posix_fallocate(handle, st.st_size, growth);
    if (e == ENOSPC || e == EFBIG) return 0;
  }
  const char* in = static_cast<const char*>(buffer);
  while (done < count) {
    ssize_t put = write(handle, in + done, count - done);
    if (put < 0 && errno == EINTR) continue;
    // The disk filling mid-write also ends with a short count and no error.
    if (put < 0) return errno == ENOSPC ? 0 : kDosErrWriteFault;
    done = static_cast<uint16_t>(done + put);
  }
  bytesWritten += done;
  return 0;
}

int dosDeleteFile(std::string_view name) {
  int error = 0;
  std::string host = hostPath(name, &error);
  if (error != 0) return error;
  return unlink(host.c_str()) == 0 ? 0 : dosErrorFor(errno);
}

int dosSeekHandle(int handle, uint8_t origin, int32_t offset, uint32_t& position) {
  // Any origin above 1 counts from the end.
  int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
  off_t at = lseek(handle, offset, whence);
  if (at < 0) return errno == EINVAL ? 0x19 : 6;
  // The host offset is cut to the low 32 bits.
  position = static_cast<uint32_t>(at);
  return 0;
}

}  // namespace platform
