// The menu shell at work: the menu cycle with its polling loop and lightbar, the command
// executor with the hand-over to the host, and the screen decorations the loop drives.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "toolbox/pstring.h"

// ---- Main loop and lightbar --------------------------------------------------------------------

// Runs menu after menu; the program ends only through exitProgram.
[[noreturn]] void runMenuCycles();
// One menu cycle, from loading the host files to the end of its polling loop (a reload).
void runMenuCycle();
// Item i where it stands: its own colours and codes, or its plain text in the highlight colours.
void drawItemNormal(int32_t i);
void drawItemHighlighted(int32_t i);
// Redraws the items whose expanded text changed since they were last drawn.
void refreshItems();
// Reads one key and moves the lightbar, runs a hotkey or hands Enter to executeItem.
void handleMenuKey();
// Rows 1-24 and columns 1-80: where the lightbar draws an item.
bool itemOnScreen(int32_t i);

// ---- Menu command executor ---------------------------------------------------------------------

// Carries out item i: another menu, who's online, an external program, or the hand-over to the
// host (which ends the program).
void executeItem(int32_t i);
// The three records of the hand-over menu for item i: the header, the item as the host's
// automatic command, the record that brings the caller back.
std::string handOverMenuBytes(int32_t i);

// ---- Screen decorations ------------------------------------------------------------------------

struct PromptScroller {
  static constexpr int kLineBuffers = 300;
  static constexpr int kLineCapacity = 150;
  static constexpr int kMaxFiles = 500;

  std::vector<Str> lines;  // kLineBuffers entries while allocated, lines[1..lineCount] in use
  int32_t lineCount = 0;
  int32_t declaredCount = 0;
  bool bounce = false;
  int32_t stepDelay = 1;  // in steps of 5 hundredths
  int32_t index = 0;
  bool forward = true;
  int32_t lastStep = 0;
  int32_t savedForeground = 0, savedBackground = 0;
};
extern PromptScroller prompt;

// 0 to n - 1 (0 when n is 0), from a generator seeded again from the time of day.
int32_t random(int32_t n);
// Tests: the numbers random(n) gives, in place of the generator (an empty function puts it
// back). The result is still kept within 0 to n - 1.
void setRandomSource(std::function<int32_t(int32_t n)> source);
// The decorations' state as at start-up: no random source set, no draw made, no prompt scrolled.
void resetDecorations();

void logoPass();
void showRandomLine();
void flashItem();
void loadPromptFile();
void promptStep();
// Start of a menu: random line, counters, first logos, the prompt scroller.
void startDecorations();
// The prompt's line buffers, from a menu start in prompt mode to the next cycle or the hand-over.
void allocatePromptLines();
void releasePromptLines();
