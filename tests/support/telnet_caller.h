// The caller's end of a telnet connection to a real zyn-menu on listen:: option negotiation
// passed over, the rest drawn by libvterm on a 25 x 80 screen.
#pragma once
#include <gtest/gtest.h>
#include <vterm.h>

#include <string>

#include "support/process_support.h"

namespace process_support {

class TelnetCaller {
 public:
  TelnetCaller() : vt_(vterm_new(25, 80)) {
    vterm_set_utf8(vt_, 0);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~TelnetCaller() {
    if (fd_ >= 0) close(fd_);
    vterm_free(vt_);
  }
  TelnetCaller(const TelnetCaller&) = delete;
  TelnetCaller& operator=(const TelnetCaller&) = delete;

  // Connects once the program listens.
  bool connect(int port) {
    return eventually([&] { return (fd_ = connectLoopback(port)) >= 0; });
  }
  void type(const std::string& keys) const {
    if (send(fd_, keys.data(), keys.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(keys.size())) ADD_FAILURE();
  }
  // Takes what has arrived; false once the connection is closed.
  bool receive() {
    return receiveWaiting(fd_, [&](std::string_view bytes) {
      for (char c : bytes) {
        if (!telnet_.isData(static_cast<uint8_t>(c))) continue;
        bytes_ += c;
        vterm_input_write(vt_, &c, 1);
      }
    });
  }

  std::string text(int column, int row, int count) const {
    std::string s;
    for (int i = 0; i < count; ++i) {
      VTermScreenCell c;
      vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1 + i}, &c);
      s += c.chars[0] ? static_cast<char>(c.chars[0]) : ' ';
    }
    return s;
  }
  std::string row(int r) const { return text(1, r, 80); }
  bool shows(const std::string& text) const {
    for (int r = 1; r <= 25; ++r)
      if (row(r).find(text) != std::string::npos) return true;
    return false;
  }
  // Waits until the screen shows the text.
  bool comesToShow(const std::string& text) {
    return eventually([&] { return receive() && shows(text); });
  }
  std::string screen() const {
    std::string s;
    for (int r = 1; r <= 25; ++r) s += row(r) + "\n";
    return s;
  }
  // The ANSI background index of a cell (PC blue 1 is ANSI 4), -1 when it is not an indexed colour.
  int background(int column, int row) const {
    VTermScreenCell c;
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &c);
    return VTERM_COLOR_IS_INDEXED(&c.bg) ? c.bg.indexed.idx : -1;
  }
  // Everything received but the telnet commands, code page 437 and escape sequences as they came.
  const std::string& received() const { return bytes_; }

 private:
  TelnetFilter telnet_;
  VTerm* vt_;
  VTermScreen* screen_;
  int fd_ = -1;
  std::string bytes_;
};

}  // namespace process_support
