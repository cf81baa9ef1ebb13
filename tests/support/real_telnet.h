// The real telnet client (inetutils) as a caller, under a pseudo-terminal drawn by libvterm.
#pragma once
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "support/console_pty.h"

namespace real_telnet {

constexpr const char* kTelnet = "/usr/bin/telnet";

// The client connected to 127.0.0.1:port, started again until something listens there.
inline std::unique_ptr<sysop_console::PtyProgram> startTelnet(int port) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto telnet = std::make_unique<sysop_console::PtyProgram>();
    if (!telnet->start({kTelnet, "127.0.0.1", std::to_string(port)})) return nullptr;
    if (telnet->waitForOutput("Escape character", 2)) return telnet;
    telnet->finish(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return nullptr;
}

}  // namespace real_telnet
