// DOS handle services for one file at a time, as the swap launcher uses them: create a unique
// file (5Ah), open (3Dh), close (3Eh), read (3Fh), write (40h), delete (41h), seek (42h).
// Names are DOS paths (translated by the file layer). As on a FAT disk, a write past the end
// of a file takes real room for the whole gap: when the disk has none, nothing is written and
// the count written is 0. Results are DOS error codes, 0 for success.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// 5Ah: a new file in `directory` (empty: the current directory) with a name no file there has;
// with the hidden attribute (02h) the name starts with ".". fullName is the directory as given,
// a "\" when it does not end in one, and the name.
int dosCreateUnique(std::string_view directory, uint8_t attributes, std::string& fullName, int& handle);
int dosOpenHandle(std::string_view name, uint8_t access, int& handle);  // access 0 read, 1 write, 2 both
int dosCloseHandle(int handle);
int dosReadHandle(int handle, void* buffer, uint16_t count, uint16_t& done);
int dosWriteHandle(int handle, const void* buffer, uint16_t count, uint16_t& done);
int dosDeleteFile(std::string_view name);
// origin 0 start, 1 current, 2 end.
int dosSeekHandle(int handle, uint8_t origin, int32_t offset, uint32_t& position);

// Faults a test gives the disk: room for at most freeBytes more bytes of file (-1: what the disk
// has), and writes that fail with error 1Dh once writableBytes bytes have gone through (-1: never).
struct DiskFaults {
  int64_t freeBytes = -1;
  int64_t writableBytes = -1;
};
void setDiskFaultsForTests(const DiskFaults& faults);

}  // namespace platform
