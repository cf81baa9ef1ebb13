// What a sysop's terminal shows, drawn by libvterm (a terminal emulator that is not ours) from
// the bytes the shell sent to the sysop terminal or the sysop socket, and compared with a local
// screen cell by cell.
#pragma once
#include <vterm.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/cp437.h"

namespace sysop_console {

class SysopScreen {
 public:
  // utf8 false: 8-bit bytes, as a caller's terminal takes them (the glyphs above 7Fh are not
  // those of code page 437 then).
  explicit SysopScreen(bool utf8 = true) : vt_(vterm_new(25, 80)) {
    vterm_set_utf8(vt_, utf8 ? 1 : 0);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~SysopScreen() { vterm_free(vt_); }
  SysopScreen(const SysopScreen&) = delete;
  SysopScreen& operator=(const SysopScreen&) = delete;

  void feed(std::string_view utf8) { vterm_input_write(vt_, utf8.data(), utf8.size()); }

  VTermScreenCell cell(int column, int row) const {
    VTermScreenCell c;
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &c);
    return c;
  }

  // The row as UTF-8, blanks as spaces.
  std::string rowText(int row) const {
    std::string text;
    for (int column = 1; column <= 80; ++column) {
      uint32_t ch = cell(column, row).chars[0];
      platform::appendUtf8(text, ch == 0 ? U' ' : static_cast<char32_t>(ch));
    }
    return text;
  }
  bool shows(const std::string& utf8) const {
    for (int row = 1; row <= 25; ++row)
      if (rowText(row).find(utf8) != std::string::npos) return true;
    return false;
  }

  void cursor(int& column, int& row) const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    column = pos.col + 1;
    row = pos.row + 1;
  }

  // Cells that differ from `local` on all 25 rows, the first few spelled out; empty when the
  // terminal shows exactly that screen. Blanks compare by background only.
  std::string differences(const platform::TextScreen& local) const {
    std::ostringstream out;
    int count = 0;
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        const uint8_t ch = local.cells[platform::cellOffset(column, row)];
        const uint8_t attribute = local.cells[platform::cellOffset(column, row) + 1];
        const VTermScreenCell c = cell(column, row);
        const char32_t glyph = platform::cp437Glyph(ch);
        const bool blank = glyph == U' ';
        const uint32_t shown = c.chars[0] == 0 ? U' ' : c.chars[0];
        bool same = shown == glyph && colour(c.bg, false) == ((attribute >> 4) & 7);
        if (!blank) same = same && colour(c.fg, true) == (attribute & 0x0F) && c.attrs.blink == ((attribute & 0x80) != 0);
        if (same) continue;
        if (++count <= 5)
          out << "row " << row << " column " << column << ": local " << std::hex << int(ch) << "/" << int(attribute)
              << ", shown U+" << shown << " fg " << colour(c.fg, true) << " bg " << colour(c.bg, false) << std::dec << "\n";
      }
    }
    if (count > 5) out << "... " << count << " cells differ\n";
    return out.str();
  }

 private:
  // PC colour number of an indexed colour (the renderer sends 30-37, 90-97 and 40-47).
  static int colour(const VTermColor& c, bool foreground) {
    static constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return foreground ? 7 : 0;
    if (!VTERM_COLOR_IS_INDEXED(&c) || c.indexed.idx > 15) return -1;
    return kAnsiToPc[c.indexed.idx & 7] + (c.indexed.idx & 8);
  }

  VTerm* vt_;
  VTermScreen* screen_;
};

}  // namespace sysop_console
