// Built-in screens kept in the crunched screen format and drawn straight into the colour text
// memory of the local screen (they never reach the caller).
//
// Crunched format, one byte at a time with a current attribute (initially 0) and a current cell:
//   0-15 foreground, 16-23 background (blink bit kept), 24 next line, 25 n: n+1 spaces,
//   26 n c: n+1 copies of c, 27 toggle blink, 28-31 ignored, 32-255 the character itself.
#pragma once
#include <cstdint>

// Decodes length bytes of data into the local screen from the cell at byte offset destination
// (platform::cellOffset(column, row)). Data that ends inside a run code stops there; cells that
// would fall outside the screen are not written.
void DrawCrunchedScreen(const uint8_t* data, int destination, uint16_t length);
// The same from the top-left cell (row 1, column 1), where both built-in screens are drawn.
void DrawCrunchedScreen(const uint8_t* data, uint16_t length);

// The title and usage screen (rows 1 to 22) and the user editor's form (the whole screen), both
// drawn at row 1, column 1. Generated at build time from text/screens/*.screen.
extern const uint8_t TitleScreen[];
extern const uint16_t TitleScreenLength;
extern const uint8_t UserEditorForm[];
extern const uint16_t UserEditorFormLength;
