// Several real zyn-menu processes on one board, each with a telnet caller on listen:, for the
// tests of what passes between nodes. The board is the demo board written by the fixture
// writer; each node gets a working directory with its caller's EXITINFO.BBS, and the test
// writes USERON.BBS as the host would. The callers' screens are drawn by libvterm.
#pragma once
#include <fstream>
#include <string>
#include <vector>

#include "support/menu_process.h"
#include "support/telnet_caller.h"

namespace nodesprocess {

namespace fs = std::filesystem;
using process_support::Clock;
using process_support::eventually;
using process_support::freePort;
using process_support::TelnetCaller;

// A counted string of `capacity` characters at `offset` of a record.
inline void putText(std::string& record, size_t offset, size_t capacity, const std::string& text) {
  const size_t n = std::min(text.size(), capacity);
  record[offset] = static_cast<char>(n);
  record.replace(offset + 1, n, text.substr(0, n));
}

struct OnlineCaller {
  std::string name, city;
  uint16_t baud = 0;
  uint16_t calls = 0;
};

class NodesBoard : public process_support::DemoBoard {
 public:
  explicit NodesBoard(int nodes) : DemoBoard("zyn-nodes", nodes) {}

  fs::path shared() const { return board / "nodes"; }

  // The caller's name in node n's EXITINFO.BBS.
  void setCallerName(int n, const std::string& name) {
    const fs::path path = nodeDirectory(n) / "EXITINFO.BBS";
    std::string record = process_support::fileText(path);
    putText(record, 241, 35, name);
    std::ofstream(path, std::ios::binary) << record;
  }

  // USERON.BBS, one 214-byte record per node.
  void writeOnline(const std::vector<OnlineCaller>& callers) {
    std::string file;
    for (const OnlineCaller& c : callers) {
      std::string record(214, '\0');
      putText(record, 0, 35, c.name);
      putText(record, 36, 35, c.name);
      record[73] = static_cast<char>(c.baud & 0xFF);
      record[74] = static_cast<char>(c.baud >> 8);
      putText(record, 75, 25, c.city);
      record[212] = static_cast<char>(c.calls & 0xFF);
      record[213] = static_cast<char>(c.calls >> 8);
      file += record;
    }
    std::ofstream(board / "USERON.BBS", std::ios::binary) << file;
  }
};

// One node's shell, headless, its caller on a listen: port.
class NodeShell : public process_support::MenuProcess {
 public:
  void start(const NodesBoard& b, int node, int port) {
    startHeadless(b.nodeDirectory(node), b.board, {"/B38400", "/P1", "/N" + std::to_string(node)},
                  {process_support::listenOn(port)});
  }
};

}  // namespace nodesprocess
