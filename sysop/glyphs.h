// Code page 437 characters of the sysop's boxes and fields, and a run of one character.
#pragma once
#include "toolbox/pstring.h"

namespace glyph {

constexpr char kDoubleTopLeft = '\xC9';      // ╔
constexpr char kDoubleTopRight = '\xBB';     // ╗
constexpr char kDoubleBottomLeft = '\xC8';   // ╚
constexpr char kDoubleBottomRight = '\xBC';  // ╝
constexpr char kDoubleVertical = '\xBA';     // ║
constexpr char kDoubleHorizontal = '\xCD';   // ═
constexpr char kTitleLeft = '\xB5';          // ╡
constexpr char kTitleRight = '\xC6';         // ╞
constexpr char kSingleTopLeft = '\xD5';      // ╒ (single vertical, double horizontal)
constexpr char kSingleTopRight = '\xB8';     // ╕
constexpr char kSingleBottomLeft = '\xD4';   // ╘
constexpr char kSingleBottomRight = '\xBE';  // ╛
constexpr char kSingleVertical = '\xB3';     // │
constexpr char kSingleHorizontal = '\xC4';   // ─
constexpr char kLightShade = '\xB0';         // ░
constexpr char kMediumShade = '\xB1';        // ▒
constexpr char kSquare = '\xFE';             // ■

}  // namespace glyph

inline Str Repeated(char c, int count) {
  Str out;
  for (int i = 0; i < count && i < Str::kMax; ++i) out += c;
  return out;
}
