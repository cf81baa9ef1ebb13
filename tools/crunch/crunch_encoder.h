// The crunch encoder: reads a readable screen source and writes it in the crunched screen
// format that DrawCrunchedScreen decodes.
//
// Screen source (UTF-8):
//   # comment                      ignored, as are empty lines
//   colour K FG on BG [blink]      colour key K (one character) stands for that attribute
//   |text of a row                 one screen row; each character after "|" is one cell, box
//                                  and block characters written as their Unicode forms
//   :colour keys                   under a text row: where the colour changes; a key applies
//                                  from its column on, a space keeps the colour in force
// Rows follow one another from the top; the colour in force carries on from cell to cell and
// from row to row. Cells after the end of a text row are not written.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace crunch {

struct Cell {
  uint8_t character = ' ';
  uint8_t attribute = 0;
};
using Row = std::vector<Cell>;

// Parses a screen source; on error returns false with a message naming the line.
bool parseScreen(const std::string& source, std::vector<Row>& rows, std::string& error);

// Encodes rows as crunched data, starting from attribute 0 at the top-left cell.
std::vector<uint8_t> encode(const std::vector<Row>& rows);

// The code page 437 byte for a Unicode code point; -1 when there is none.
int cp437FromUnicode(uint32_t codePoint);

// A C++ source defining `const uint8_t NAME[]` and `const uint16_t NAMELength`.
std::string generatedSource(const std::vector<uint8_t>& data, const std::string& name,
                            const std::string& sourceName);

}  // namespace crunch
