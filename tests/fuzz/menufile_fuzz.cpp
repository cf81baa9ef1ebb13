// libFuzzer target for the menu file loader: the first seven bytes choose the caller (node,
// security, flags A-D), the rest is the menu file. A run-time error (a file that ends before its
// settings record) is an orderly end, not a finding.
// Build: cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DZYN_FUZZ=ON -DZYN_BENCH=OFF
//        && cmake --build build-fuzz --target menufile_fuzz -j2
// Run:   build-fuzz/tests/menufile_fuzz -max_total_time=60 NEW_DIR tests/fuzz/corpus/menufile
//        (new units go to the first directory; the seeds here stay as they are)
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "menu/menu.h"
#include "platform/files.h"
#include "platform/process.h"
#include "session/session.h"

namespace {

struct LoaderEnded {};
[[noreturn]] void endRun(int) { throw LoaderEnded{}; }
void quietReport(int, const char*) {}

const std::string& menuPath() {
  static const std::string path = [] {
    char pattern[] = "/tmp/zyn-menufile-fuzz-XXXXXX";
    return std::string(mkdtemp(pattern)) + "/FUZZ.MNU";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ConfigRecord config;
  static SessionRecord caller;
  platform::setExitHandler(reinterpret_cast<platform::ExitHandler>(&endRun));
  platform::setRuntimeErrorHandler(quietReport);
  host.config = &config;
  host.exitInfo = &caller;
  host.hostFilesLoaded = true;

  size_t head = size < 7 ? size : 7;
  uint8_t choice[7] = {};
  for (size_t i = 0; i < head; ++i) choice[i] = data[i];
  session.nodeNumber = choice[0];
  caller.setSecurity(static_cast<uint16_t>(choice[1] | (choice[2] << 8)));
  for (int set = 0; set < 4; ++set) caller.setFlags(set, choice[3 + set]);
  caller.setMenuStackPointer(1);
  caller.setMenuStack(1, "FUZZ");

  int fd = open(menuPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return 0;
  bool written = write(fd, data + head, size - head) == static_cast<ssize_t>(size - head);
  close(fd);
  if (!written) return 0;
  platform::DosFile file;
  if (platform::dosOpen(menuPath(), platform::OpenMode::Read, file) != platform::kDosOk) return 0;
  try {
    loadMenu(file);
    if (menu.itemCount < 0 || menu.itemCount > Menu::kMaxItems || menu.screenCount < 1 ||
        menu.screenCount > Menu::kMaxScreens || menu.idleThreshold < 100)
      abort();
    for (int i = 1; i <= menu.itemCount; ++i)
      if (menu.item(i).displayText().empty()) abort();
  } catch (const LoaderEnded&) {
  }
  platform::dosClose(file);
  return 0;
}
