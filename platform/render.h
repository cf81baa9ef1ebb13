// Drawing the local screen on a terminal: the bytes that bring a terminal showing one screen to
// showing another. Pure: no I/O, tested without a terminal.
#pragma once
#include <string>

#include "platform/console.h"

namespace platform {

// A terminal taken over for the screen (alternate screen, no wrap at the last column), and given
// back as it was: colours reset, wrap and cursor on, its own screen again.
constexpr char kTerminalEnterSequence[] = "\x1b[?1049h\x1b[?7l";
constexpr char kTerminalLeaveSequence[] = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

// Bytes that turn a terminal showing `previous` (cursor where previous had it) into one showing
// `current`: code page 437 as UTF-8, attributes as SGR colours (blink as blink), only the cells
// that changed, short cursor moves, and the cursor left where current has it. previous ==
// nullptr means the terminal's contents are unknown: everything is painted. The colours in
// force at the start are never assumed; the terminal is expected not to wrap at the last column.
std::string renderScreen(const TextScreen* previous, const TextScreen& current);

// The SGR sequence that sets an attribute from scratch ("\x1b[0;37;40m" for 07h).
std::string sgrForAttribute(uint8_t attribute);

}  // namespace platform
