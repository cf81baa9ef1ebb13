// The launcher's swap file is a hidden file ("." and a unique name) in TEMP, TMP or the current
// directory: the tests look for what such files a directory holds.
#pragma once
#include <dirent.h>

#include <string>
#include <vector>

inline std::vector<std::string> hiddenFilesIn(const std::string& directory) {
  std::vector<std::string> names;
  if (DIR* d = opendir(directory.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 2 && n[0] == '.') names.push_back(n);
    }
    closedir(d);
  }
  return names;
}
