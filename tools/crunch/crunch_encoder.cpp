/*
 * Turns a UTF-8 screen source into code page 437 cells with attributes, packs those cells into a
 * run-length byte stream, and prints that stream as a C++ array. parseScreen first gathers colour
 * definitions, text rows and key rows for the whole source. Only then does it give each cell an
 * attribute, so a colour line may come after the rows that use it. encode walks the finished rows,
 * emitting only the attribute parts that change and choosing literal bytes or runs by cost.
 * generatedSource formats the bytes, and cp437FromUnicode does the reverse table lookup.
 */
#include "tools/crunch/crunch_encoder.h"

#include <cstdio>
#include <map>
#include <sstream>

namespace crunch {
namespace {

// Code page 437 as Unicode, all 256 bytes (00h and the control range as their PC glyphs).
constexpr uint16_t kCp437[256] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640,
    0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193,
    0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026,
    0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033,
    0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x0040,
    0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D,
    0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A,
    0x005B, 0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074,
    0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC,
    0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4,
    0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF,
    0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561,
    0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C,
    0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584,
    0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398,
    0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7,
    0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Bytes 0–15 set the foreground and 16–23 the background, as encode writes them. The named codes
// sit between those and the literal characters, which start at 32.
enum : uint8_t { kNextLine = 24, kSpaceRun = 25, kCharacterRun = 26, kToggleBlink = 27, kFirstCharacter = 32 };

// Decodes one UTF-8 sequence at text[i]; false on a malformed one.
bool nextCodePoint(const std::string& text, size_t& i, uint32_t& codePoint) {
  uint8_t lead = static_cast<uint8_t>(text[i]);
  // Counts the continuation bytes from the lead byte's high bits; -1 marks a lead byte that no
  // form allows.
  int extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
  // Rejects a sequence whose continuation bytes would run past the end of the text, so the loop
  // below never reads out of range.
  if (extra < 0 || i + static_cast<size_t>(extra) >= text.size()) return false;
  // The lead byte keeps 7, 5, 4 or 3 payload bits. For example, C3h A9h gives C3h & 1Fh = 03h,
  // then (03h << 6) | 29h = E9h.
  codePoint = extra == 0 ? lead : lead & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    uint8_t next = static_cast<uint8_t>(text[i + static_cast<size_t>(k)]);
    if ((next & 0xC0) != 0x80) return false;
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  // i moves only on success; on failure the caller reports the position it saved before the call.
  i += static_cast<size_t>(extra) + 1;
  return true;
}

bool toCp437(const std::string& text, std::string& out, std::string& problem) {
  for (size_t i = 0; i < text.size();) {
    size_t at = i;
    uint32_t codePoint = 0;
    if (!nextCodePoint(text, i, codePoint)) {
      // Byte positions in the message count from 1.
      problem = "malformed UTF-8 at byte " + std::to_string(at + 1);
      return false;
    }
    int byte = cp437FromUnicode(codePoint);
    if (byte < 0) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "U+%04X", codePoint);
      problem = std::string(hex) + " has no code page 437 form";
      return false;
    }
    out += static_cast<char>(byte);
  }
  return true;
}

bool parseColour(const std::string& line, std::map<uint8_t, uint8_t>& colours, std::string& problem) {
  std::istringstream words(line);
  std::string keyword, key, on, blink;
  int foreground = -1, background = -1;
  // Reads the six expected words; extracting one more word below catches trailing text on the
  // line.
  words >> keyword >> key >> foreground >> on >> background >> blink;
  std::string extra;
  words >> extra;
  std::string keyByte;
  // The key goes through code page 437 so that a box character can serve as a key, but it must
  // come out as exactly one non-space byte.
  if (!toCp437(key, keyByte, problem)) return false;
  if (keyByte.size() != 1 || keyByte[0] == ' ' || on != "on" || foreground < 0 || foreground > 15 ||
      background < 0 || background > 7 || !(blink.empty() || blink == "blink") || !extra.empty()) {
    problem = "expected: colour KEY FOREGROUND(0-15) on BACKGROUND(0-7) [blink]";
    return false;
  }
  // Foreground fills the low nibble, background bits 4–6 and blink bit 7. For example, 14 on 1
  // blink gives 0Eh | 10h | 80h = 9Eh. Redefining a key replaces its earlier attribute.
  colours[static_cast<uint8_t>(keyByte[0])] =
      static_cast<uint8_t>(foreground | background << 4 | (blink.empty() ? 0 : 0x80));
  return true;
}

}  // namespace

int cp437FromUnicode(uint32_t codePoint) {
  if (codePoint == 0) return -1;  // 00h is no character a screen source can hold
  // Linear search; the first byte with that code point wins.
  for (int byte = 0; byte < 256; ++byte)
    if (kCp437[byte] == codePoint) return byte;
  return -1;
}

bool parseScreen(const std::string& source, std::vector<Row>& rows, std::string& error) {
  std::map<uint8_t, uint8_t> colours;
  std::vector<std::string> texts;  // code page 437, one per row
  std::vector<std::string> keys;   // the colour row under each text row, maybe empty
  std::istringstream lines(source);
  std::string line;
  int lineNumber = 0;
  // Reports the line number current at the time of failure.
  auto fail = [&](const std::string& problem) {
    error = "line " + std::to_string(lineNumber) + ": " + problem;
    return false;
  };
  // Set only by a text row. Empty and comment lines clear it, but a colour definition leaves it
  // alone, so a colour row may still follow after one.
  bool colourRowAllowed = false;
  while (std::getline(lines, line)) {
    ++lineNumber;
    // Drops the carriage return of CRLF line ends so it does not become a cell.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string problem;
    if (line.empty() || line[0] == '#') {
      colourRowAllowed = false;
    } else if (line[0] == '|') {
      std::string cells;
      if (!toCp437(line.substr(1), cells, problem)) return fail(problem);
      texts.push_back(cells);
      keys.emplace_back();
      colourRowAllowed = true;
    } else if (line[0] == ':') {
      if (!colourRowAllowed) return fail("a colour row must follow its text row");
      // keys.back() exists here because colourRowAllowed is only true after a text row has pushed
      // its empty key row.
      if (!toCp437(line.substr(1), keys.back(), problem)) return fail(problem);
      colourRowAllowed = false;
    } else if (line.rfind("colour ", 0) == 0) {
      if (!parseColour(line, colours, problem)) return fail(problem);
    } else {
      return fail("expected a comment, a colour, a text row (|) or a colour row (:)");
    }
  }
  rows.clear();
  // Declared outside the row loop, so the colour in force carries from one row into the next.
  int attribute = -1;
  for (size_t r = 0; r < texts.size(); ++r) {
    Row row;
    const std::string& key = keys[r];
    // Runs to the longer of text and key, so a key placed past the text still changes the colour
    // for later cells.
    for (size_t c = 0; c < texts[r].size() || c < key.size(); ++c) {
      if (c < key.size() && key[c] != ' ') {
        auto found = colours.find(static_cast<uint8_t>(key[c]));
        if (found == colours.end()) {
          error = "row " + std::to_string(r + 1) + " column " + std::to_string(c + 1) + ": colour key '" +
                  key[c] + "' is not defined";
          return false;
        }
        attribute = found->second;
      }
      if (c >= texts[r].size()) continue;  // a key beyond the text still sets the colour in force
      // A cell reached before any key has set a colour is an error, not attribute 0.
      if (attribute < 0) {
        error = "row " + std::to_string(r + 1) + " column " + std::to_string(c + 1) + ": no colour given yet";
        return false;
      }
      row.push_back(Cell{static_cast<uint8_t>(texts[r][c]), static_cast<uint8_t>(attribute)});
    }
    rows.push_back(row);
  }
  return true;
}

std::vector<uint8_t> encode(const std::vector<Row>& rows) {
  std::vector<uint8_t> out;
  // Matches the decoder's starting attribute of 0, so the first cell emits only the parts that
  // differ from 0.
  uint8_t attribute = 0;
  for (size_t r = 0; r < rows.size(); ++r) {
    if (r > 0) out.push_back(kNextLine);
    const Row& row = rows[r];
    for (size_t c = 0; c < row.size();) {
      const Cell cell = row[c];
      // Groups neighbouring cells that share both character and attribute into one run.
      size_t count = 1;
      while (c + count < row.size() && row[c + count].character == cell.character &&
             row[c + count].attribute == cell.attribute)
        ++count;
      c += count;
      // For example, going from 00h to 1Eh emits 14 for the foreground and 17 for the background,
      // and no blink toggle.
      if ((attribute & 0x0F) != (cell.attribute & 0x0F)) out.push_back(cell.attribute & 0x0F);
      if ((attribute & 0x70) != (cell.attribute & 0x70)) out.push_back(static_cast<uint8_t>(16 + ((cell.attribute >> 4) & 7)));
      if ((attribute & 0x80) != (cell.attribute & 0x80)) out.push_back(kToggleBlink);
      attribute = cell.attribute;
      // A run of spaces costs two bytes, a run of another character three; a character below
      // 32 can only be written as a run.
      while (count > 0) {
        // The run length is stored as count-1 in one byte, so a piece holds at most 256. For
        // example, 300 spaces become 25,255 followed by 25,43.
        size_t piece = count > 256 ? 256 : count;
        // Two spaces cost two bytes either way, and three other characters cost three either way,
        // so shorter runs are written literally.
        if (cell.character == ' ' && piece >= 3) {
          out.insert(out.end(), {kSpaceRun, static_cast<uint8_t>(piece - 1)});
        } else if (piece >= 4 || cell.character < kFirstCharacter) {
          out.insert(out.end(), {kCharacterRun, static_cast<uint8_t>(piece - 1), cell.character});
        } else {
          out.insert(out.end(), piece, cell.character);
        }
        count -= piece;
      }
    }
  }
  return out;
}

std::string generatedSource(const std::vector<uint8_t>& data, const std::string& name,
                            const std::string& sourceName) {
  std::string out = "// Generated by tools/crunch from " + sourceName + "; edit that file, not this one.\n";
  out += "#include \"text/crunched.h\"\n\nconst uint8_t " + name + "[] = {";
  for (size_t i = 0; i < data.size(); ++i) {
    char byte[8];
    std::snprintf(byte, sizeof byte, " 0x%02X,", data[i]);
    // Starts a new indented line every 16 bytes.
    if (i % 16 == 0) out += "\n   ";
    out += byte;
  }
  // The length is a uint16_t taken from sizeof, which is why main refuses data longer than 65535
  // bytes.
  out += "\n};\nconst uint16_t " + name + "Length = sizeof(" + name + ");\n";
  return out;
}

}  // namespace crunch
