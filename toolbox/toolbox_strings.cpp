// Counted-string operations of the toolbox: search and replace (the engine of the macro codes),
// case styles, alignment, words, directories, cursor-forward expansion, flags, scrambled texts.
#include <array>
#include <cstdint>

#include "toolbox/scramble.h"
#include "toolbox/toolbox.h"

int32_t extraWidth = 0;

const char* const MonthAbbreviations[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

namespace {

// The five case styles: the letters each one turns to lower case; every other letter becomes
// upper case. J is a vowel for E and a consonant for S.
struct CaseStyle {
  char letter;
  const char* loweredLetters;
};
constexpr CaseStyle kCaseStyles[] = {
    {'U', ""},
    {'D', "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
    {'E', "AEIJOU"},
    {'S', "BCDFGHJKLMNPQRSTVWXYZ"},
    {'F', "ADGHKLOPSTWX"},
};
constexpr int kStyleCount = sizeof(kCaseStyles) / sizeof(kCaseStyles[0]);

using CaseTable = std::array<uint8_t, 256>;

constexpr CaseTable buildCaseTable(const char* lowered) {
  CaseTable table{};
  for (int c = 0; c < 256; ++c) table[c] = static_cast<uint8_t>(c);
  for (int upper = 'A'; upper <= 'Z'; ++upper) {
    bool lower = false;
    for (const char* p = lowered; *p; ++p) lower = lower || *p == upper;
    uint8_t shown = static_cast<uint8_t>(lower ? upper + 32 : upper);
    table[upper] = shown;
    table[upper + 32] = shown;
  }
  return table;
}

constexpr std::array<CaseTable, kStyleCount> buildCaseStyleTables() {
  std::array<CaseTable, kStyleCount> tables{};
  for (int i = 0; i < kStyleCount; ++i) tables[i] = buildCaseTable(kCaseStyles[i].loweredLetters);
  return tables;
}

constexpr std::array<CaseTable, kStyleCount> CaseStyleTables = buildCaseStyleTables();

const CaseTable* caseTableFor(char style) {
  for (int i = 0; i < kStyleCount; ++i)
    if (kCaseStyles[i].letter == style) return &CaseStyleTables[i];
  return nullptr;
}

Str translate(const Str& text, const CaseTable& table) {
  Str out = text;
  for (int i = 1; i <= out.length(); ++i) out.at(i) = static_cast<char>(table[out.byteAt(i)]);
  return out;
}

Str spaces(int count) { return Str(std::string(static_cast<size_t>(count < 0 ? 0 : count), ' ')); }

// Replaces every occurrence of pattern; after each replacement the search goes on behind the
// inserted value, so a value that holds the pattern itself cannot make the loop endless.
Str replaceEvery(const Str& text, const Str& pattern, const Str& value, bool ignoreCase) {
  Str result = text;
  if (result.empty() || pattern.empty()) return result;
  const Str key = ignoreCase ? UpperCase(pattern) : pattern;
  int from = 1;
  while (from <= result.length()) {
    int p = (ignoreCase ? UpperCase(result) : result).find(key, from);
    if (p == 0) break;
    result.erase(p, key.length());
    result.insert(value, p);
    from = p + value.length();
  }
  return result;
}

enum class Alignment { Left, Centre, Right };

// One @NAME...@ code whose name was deleted at p: reads the modifiers up to the closing "@",
// deleting them, and inserts the value. Returns how many characters were inserted.
int replaceMacroAt(Str& result, int p, const Str& value) {
  if (p > result.length()) {  // the name ended the text: the value as though the code were closed
    result.insert(value, p);
    return value.length();
  }
  uint32_t width = 0;  // 32-bit arithmetic that wraps, as the stored width always did
  Alignment alignment = Alignment::Left;
  char style = 0;
  while (p <= result.length()) {
    char c = result.at(p);
    result.erase(p, 1);
    if (c >= '0' && c <= '9') {
      width = width * 10u + static_cast<uint32_t>(c - '0');
    } else if (c == 'C') {
      alignment = Alignment::Centre;
    } else if (c == 'R') {
      alignment = Alignment::Right;
    } else if (c == 'D' || c == 'E' || c == 'F' || c == 'S' || c == 'U') {
      style = c;
    } else if (c == '@') {
      Str shown = style ? ApplyCaseStyle(value, style) : value;
      int32_t signedWidth = static_cast<int32_t>(width);
      if (signedWidth > 0) {
        int64_t total = static_cast<int64_t>(signedWidth) + extraWidth;
        switch (alignment) {
          case Alignment::Left: shown = AlignLeft(shown, static_cast<uint8_t>(total)); break;
          case Alignment::Centre: shown = AlignCenter(shown, static_cast<uint16_t>(total)); break;
          case Alignment::Right: shown = AlignRight(shown, static_cast<uint16_t>(total)); break;
        }
      }
      result.insert(shown, p);
      return shown.length();
    }
  }
  return 0;  // no closing "@": the rest of the text is gone and nothing is inserted
}

}  // namespace

Str ReplaceCode(const Str& text, const Str& code, const Str& value) {
  if (text.empty()) return Str();
  const bool macro = code.length() > 3 && code.at(1) == '@' && code.at(code.length()) == '@';
  if (!macro) return replaceEvery(text, code, value, true);
  const Str key = UpperCase(code.copy(1, code.length() - 1));
  Str result = text;
  int from = 1;
  while (from <= result.length()) {
    int p = UpperCase(result).find(key, from);
    if (p == 0) break;
    result.erase(p, key.length());
    from = p + replaceMacroAt(result, p, value);
  }
  return result;
}

Str ReplaceAll(const Str& text, const Str& pattern, const Str& value) {
  return replaceEvery(text, pattern, value, false);
}

uint16_t CountOccurrences(const Str& text, const Str& pattern) {
  Str copy = text;
  uint16_t count = 0;
  for (int p = copy.find(pattern); p != 0; p = copy.find(pattern)) {
    copy.erase(p, pattern.length());
    ++count;
  }
  return count;
}

Str UpperCase(const Str& text) { return translate(text, CaseStyleTables[0]); }

Str ApplyCaseStyle(const Str& text, char style) {
  const CaseTable* table = caseTableFor(style);
  return table ? translate(text, *table) : text;
}

Str AlignLeft(const Str& text, uint8_t width) {
  Str out = text + spaces(46);
  if (out.length() < 70) out += spaces(40);
  return out.copy(1, width);
}

Str AlignCenter(const Str& text, uint16_t width) {
  int w = width > 255 ? 255 : width;
  Str out = text;
  for (bool atEnd = true; out.length() < w; atEnd = !atEnd) {
    if (atEnd) out += ' ';
    else out.insert(" ", 1);
  }
  return out.copy(1, w);
}

Str AlignRight(const Str& text, uint16_t width) {
  int w = width > 255 ? 255 : width;
  Str out = text;
  if (out.length() < w) out.insert(spaces(w - out.length()), 1);
  return out.copy(1, w);
}

Str PadVisible(const Str& text, uint8_t width) {
  // Each colour code (0Bh "[" or "@X", four characters in all) takes no screen column.
  int hidden = 4 * (CountOccurrences(text, "\x0b[") + CountOccurrences(text, "@X"));
  Str out = text + spaces(53);
  if (out.length() < 70) out += spaces(47);
  return out.copy(1, width + hidden);
}

namespace {
void dropLeadingSpaces(Str& text) {
  int n = 0;
  while (n < text.length() && text.at(n + 1) == ' ') ++n;
  text.erase(1, n);
}
}  // namespace

Str NthWord(const Str& text, int n) {
  Str rest = text + ' ';
  dropLeadingSpaces(rest);
  for (int i = 1; i < n && !rest.empty(); ++i) {
    int space = rest.find(" ");
    rest.erase(1, space == 0 ? rest.length() : space);
    dropLeadingSpaces(rest);
  }
  int space = rest.find(" ");
  return space == 0 ? rest : rest.copy(1, space - 1);
}

Str FlagPicture(uint8_t flags) {
  Str out;
  for (int bit = 0; bit < 8; ++bit) out += (flags >> bit) & 1 ? 'X' : '-';
  return out;
}

bool FlagsInclude(uint8_t a, uint8_t b) { return (a & b) == b; }

Str NormaliseDirectory(const Str& text) {
  Str out = ReplaceCode(text, "/", "\\") + '\\';
  while (out.find("\\\\") != 0) out = ReplaceAll(out, "\\\\", "\\");
  return out;
}

Str ExpandCursorForward(const Str& text) {
  if (text.length() <= 3) return text;
  Str out = text;
  for (int n = 4; n <= 80; ++n) out = ReplaceAll(out, Str("\x1b[") + NumberToText(n) + 'C', spaces(n));
  return out;
}

Str Unscramble(const Str& text) {
  Str out = text;
  scramble::applyStream(out.data(), static_cast<size_t>(out.length()));
  return out;
}

bool IsInertCharacter(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x20 && u != 0x7F;
}

Str InertText(const Str& text) {
  Str shown = text;
  for (int i = 1; i <= shown.length(); ++i)
    if (!IsInertCharacter(shown.at(i))) shown.at(i) = kInertGlyph;
  return shown;
}
