// What the who's-online list and the node messages share inside this layer: the activity
// texts, and opening files that other nodes may hold for a moment.
#pragma once
#include "nodes/nodes.h"
#include "platform/files.h"
#include "session/session.h"
#include "text/textfile.h"

namespace nodefiles {

// Other nodes' files are opened again at once while they fail for a reason other than "file
// not found", this many attempts in all. They lie where others can write, so they are opened
// as Foreign files: a symlink, FIFO or device under their name counts as missing.
constexpr int kOpenAttempts = 100;

inline int openWithRetries(const Str& path, platform::DosFile& file) {
  return OpenForReading(path, file, kOpenAttempts, platform::Trust::Foreign);
}

// A program-wide busy flag, set for a screen's whole run and cleared however the run ends.
class BusyFlag {
 public:
  explicit BusyFlag(bool& flag) : flag_(flag) { flag_ = true; }
  ~BusyFlag() { flag_ = false; }
  BusyFlag(const BusyFlag&) = delete;
  BusyFlag& operator=(const BusyFlag&) = delete;

 private:
  bool& flag_;
};

// The shell's prefix followed by what the caller is doing here.
inline Str activityOf(const char* doing) { return activity.prefix + doing; }

}  // namespace nodefiles
