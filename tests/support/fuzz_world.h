// The world the libFuzzer targets run in: the fake clock and idle wait, a temporary working
// directory removed at exit, and every way out of the program (exitProgram, a run-time error)
// turned into an exception the target catches as an orderly end. Header only: the fuzz targets
// link the libraries, not the test support objects.
#pragma once
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "menu/program.h"
#include "platform/console.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_idle.h"
#include "platform/fake/fake_line.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "session/session.h"

namespace fuzz {

struct Ended {
  int code;
};

[[noreturn]] inline void throwEnded(int code) { throw Ended{code}; }
inline void throwRuntimeError(int code, const char*) { throw Ended{code}; }

// A finding: libFuzzer reports the abort with the input that caused it.
inline void check(bool condition, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "fuzz check failed at %s:%d\n", file, line);
  std::abort();
}

// Reads the input front to back; past its end every value is 0 and every block empty.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t word() { return static_cast<uint16_t>(byte() | (byte() << 8)); }
  // Up to `max` bytes.
  std::string block(size_t max) {
    size_t n = size_ - at_ < max ? size_ - at_ : max;
    std::string s(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return s;
  }
  // A block whose length the input gives first (one byte, or two with `wide`).
  std::string counted(bool wide = false) { return block(wide ? word() : byte()); }
  std::string rest() { return block(size_ - at_); }
  bool done() const { return at_ >= size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

class World {
 public:
  // Once per process: the temporary directory becomes the current one, the fakes go in.
  static World& get() {
    static World* world = new World();
    return *world;
  }

  // Before each input: a blank local screen, no keys, a fresh session core and no host files.
  void fresh() {
    platform::keyboardReset();
    platform::setKeySource(nullptr);
    platform::consoleReset();
    resetAllLayers();
    initSessionCore();
    session.localMode = true;
    session.nodeNumber = 1;
  }

  // Host records in memory, as a loaded session has them (the world owns the copies).
  void loadRecords(const ConfigRecord& config, const SessionRecord& exitInfo) {
    host.config = new ConfigRecord(config);
    host.exitInfo = new SessionRecord(exitInfo);
    host.hostFilesLoaded = true;
  }

  // A remote session on the fake line with the host records loaded: the bytes the line is given
  // with typeLater arrive as time passes, and once they run out the inactivity watchdog (set in
  // the config) ends the session, an orderly end the target catches.
  void callerSession(platform::FakeLine& line, const ConfigRecord& config, const SessionRecord& caller) {
    platform::useFakeLine(&line);
    idle.onQuantum = [&line] { line.step(); };
    session.localMode = false;
    session.comPort = 1;
    session.baudRate = 2400;
    check(fossilInit(1));
    loadRecords(config, caller);
    startSupervisionClocks();
  }
  // The caller of node 1 on a board whose node directory is nodes/ (see nodesDirectory), with
  // the settings a node's own screens need; `keys` arrive four bytes a quantum. Returns how many
  // quanta the keys take.
  size_t nodeCallerSession(platform::FakeLine& line, ConfigRecord config, const std::string& keys) {
    config.setInactivitySeconds(10);
    config.setUseronMacros(1);
    config.setNodeDirectory(Str(nodesDirectory().string() + "/"));
    SessionRecord caller;
    caller.setUserName("Juniper Vale");
    caller.setMinutesLeftField(9999);
    callerSession(line, config, caller);
    session.nodeNumber = 1;
    std::vector<std::string> chunks;
    for (size_t at = 0; at < keys.size(); at += 4) chunks.push_back(keys.substr(at, 4));
    line.typeLater(chunks);
    return chunks.size();
  }
  void endCallerSession() {
    idle.onQuantum = nullptr;
    platform::useFakeLine(nullptr);
  }

  void writeFile(const std::filesystem::path& path, const uint8_t* data, size_t size) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    writeFile(path, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  // A file of `length` bytes from the input, or none when `length` is `missing`.
  void writeOrRemove(const std::filesystem::path& path, Input& in, size_t length, size_t missing);

  const std::filesystem::path& dir() const { return dir_; }
  // The board's node directory, made on first use, with RA naming the working directory.
  std::filesystem::path nodesDirectory() {
    static const bool made = [this] {
      std::filesystem::create_directories(dir_ / "nodes");
      setenv("RA", dir_.c_str(), 1);
      return true;
    }();
    (void)made;
    return dir_ / "nodes";
  }
  platform::FakeClock clock;
  platform::FakeIdle idle{clock};

 private:
  World() {
    char pattern[] = "/tmp/zyn-fuzz-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    dir_ = pattern;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(get().dir_, ignored);
    });
    std::filesystem::current_path(dir_);
    platform::setClock(&clock);
    platform::setIdle(&idle);
    platform::setExitHandler(reinterpret_cast<platform::ExitHandler>(&throwEnded));
    platform::setRuntimeErrorHandler(throwRuntimeError);
  }

  std::filesystem::path dir_;
};

inline void World::writeOrRemove(const std::filesystem::path& path, Input& in, size_t length, size_t missing) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  if (length != missing) writeFile(path, in.block(length));
}

// The local screen's cursor never leaves the 80 x 25 cells.
inline void checkCursorOnScreen() {
  const platform::TextScreen& screen = platform::textScreen();
  check(screen.cursorColumn >= 1 && screen.cursorColumn <= 80 && screen.cursorRow >= 1 && screen.cursorRow <= 25);
}

// Patches the input lays over a record: (offset, length byte, bytes) until the input ends, the
// offset taken modulo the record's size and the bytes cut at its end.
template <typename Record>
void patchRecord(Input& in, Record& record, int patches) {
  for (int i = 0; i < patches && !in.done(); ++i) {
    const size_t offset = in.word() % Record::kSize;
    const std::string bytes = in.counted();
    for (size_t k = 0; k < bytes.size() && offset + k < Record::kSize; ++k)
      record.raw[offset + k] = static_cast<uint8_t>(bytes[k]);
  }
}

}  // namespace fuzz
