// Fuzz target for the loading of the host's files (libFuzzer). The input is cut into the files
// one load reads: for each, two bytes give its length (one value beyond the largest means the
// file is missing), then its bytes. Every load must end in one of the two fatal reports or with
// every text inside its field, and write back a whole EXITINFO.BBS.
// Build: cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DZYN_FUZZ=ON -DZYN_BENCH=OFF
//        && cmake --build build-fuzz --target hostfiles_fuzz -j2
// Run:   build-fuzz/tests/hostfiles_fuzz -max_total_time=60 "$PWD/NEW_DIR" "$PWD/tests/fuzz/corpus/hostfiles"
//        (absolute paths: the target works inside a temporary directory of its own)
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/process.h"
#include "session/session.h"

namespace {

namespace fs = std::filesystem;

struct HostFile {
  const char* name;  // in the host directory, or the session's directory for EXITINFO.BBS
  size_t largest;
  bool inSessionDirectory;
};
constexpr HostFile kFiles[] = {
    {"EXITINFO.BBS", 2 * 2363, true}, {"CONFIG.RA", 2 * 6331, false}, {"LIMITS.RA", 400, false},
    {"files.rdx", 16, false},         {"files.RA", 3 * 168, false},   {"FGROUP.RDX", 16, false},
    {"FGROUPS.RA", 3 * 153, false},   {"MESSAGES.RDX", 16, false},    {"MESSAGES.RA", 3 * 224, false},
    {"MGROUPS.RDX", 16, false},       {"MGROUPS.RA", 3 * 153, false}, {"VORIVE.CFG", 2 * 1600, false},
};

struct Ended {};
[[noreturn]] void throwEnded(int) { throw Ended{}; }

fs::path root;

void setUpOnce() {
  if (!root.empty()) return;
  char pattern[] = "/tmp/zyn-hostfiles-fuzz-XXXXXX";
  if (!mkdtemp(pattern)) std::abort();
  root = pattern;
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  });
  fs::create_directories(root / "board");
  fs::create_directories(root / "node");
  fs::current_path(root / "node");
  setenv("RA", (root / "board").c_str(), 1);
  platform::setExitHandler(reinterpret_cast<platform::ExitHandler>(&throwEnded));
  platform::setRuntimeErrorHandler([](int, const char*) { throw Ended{}; });
  initSessionCore();
  session.localMode = true;
}

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setUpOnce();
  size_t at = 0;
  for (const HostFile& f : kFiles) {
    fs::path path = (f.inSessionDirectory ? root / "node" : root / "board") / f.name;
    size_t length = 0;
    if (at + 2 <= size) length = (data[at] | (data[at + 1] << 8)) % (f.largest + 2);
    at = at + 2 <= size ? at + 2 : size;
    std::error_code ignored;
    fs::remove(path, ignored);
    if (length == f.largest + 1) continue;  // missing
    if (length > size - at) length = size - at;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data + at), static_cast<std::streamsize>(length));
    at += length;
  }
  delete host.config;
  delete host.exitInfo;
  host = HostFiles{};
  platform::consoleReset();
  try {
    loadHostFiles();
  } catch (const Ended&) {
    check(!host.hostFilesLoaded && !host.config && !host.exitInfo);
    return 0;
  }
  check(host.hostFilesLoaded);
  check(host.exitInfo->userName().length() <= 35 && host.config->menuPath().length() <= 60);
  for (const Str* name : {&host.fileAreaName, &host.fileAreaText2, &host.fileGroupName, &host.msgAreaName,
                          &host.msgGroupName})
    check(name->length() <= 40);
  closeHostFiles();
  check(fs::file_size(root / "node" / "EXITINFO.BBS") == 2363);
  return 0;
}
