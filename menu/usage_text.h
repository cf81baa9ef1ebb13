// What a person at a shell prompt asks zyn-menu for: its version, and a short usage text on
// standard output after the title screen.
#pragma once

// "--version" prints the version and ends the program. A help option ("--help", "/H", "-H",
// "/?", "-?") leaves the title screen to the session core and arranges for the usage text to
// follow it once the terminal is given back. Call it before the sysop terminal is opened.
void answerInformationOptions(int argc, const char* const* argv);
