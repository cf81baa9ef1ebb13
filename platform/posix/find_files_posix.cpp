// The DOS file search: "*" and "?" masks on the 8.3 fields, hidden files and directories only
// when asked for, results in name order.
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

}  // namespace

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

}  // namespace platform
