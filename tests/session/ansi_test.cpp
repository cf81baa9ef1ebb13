// The local ANSI interpreter, one case per line: where the cursor starts, the bytes, where it
// ends, the attribute, and what the starting row shows. Row 25 (the status line) holds a marker
// in every case and must come through untouched.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/terminal_support.h"

namespace {

using terminal_test::TerminalTest;

// One table row per case. The column and row are 1-based, the attribute byte is background in the
// high nibble with blink in bit 7, and foreground in the low nibble with intensity in bit 3.
struct AnsiCase {
  const char* name;
  int column, row;  // cursor before
  uint8_t attribute;
  std::string input;
  int endColumn, endRow;
  uint8_t endAttribute;
  const char* rowText = nullptr;  // the starting row from column 1, when it matters
};
// Makes gtest print a failing parameter by its name instead of as raw bytes.
void PrintTo(const AnsiCase& c, std::ostream* os) { *os << c.name; }


// Four hundred characters of "1;" parameters, built once, so the 44 that follows lies past the
// first 255 characters.
const std::string kManyOnes = [] {
  std::string s;
  for (int i = 0; i < 200; ++i) s += "1;";
  return s;
}();

// The colour cases show the mapping from ANSI to PC colours. For example, 1;33;44 gives intensity
// 0x08, yellow (ANSI 3, PC 6) and blue background (ANSI 4, PC 1): 0x10|0x08|0x06 = 0x1E. Reverse
// on 0x9E drops intensity (E becomes 6) and swaps the colours, keeping blink: 0x80|0x60|0x01 =
// 0xE1. Form feed on 0x9E only zeroes the background nibble, giving 0x8E, and leaves the drawn x
// in place.
const AnsiCase kCases[] = {
    {"plain_text_advances", 1, 1, 0x07, "abc", 4, 1, 0x07, "abc "},
    {"cr_lf_bs", 5, 3, 0x07, "xy\rz\n\b", 1, 4, 0x07, "z   xy"},
    {"bel_draws_nothing", 3, 2, 0x07, "\x07", 3, 2, 0x07, "  "},
    {"cursor_position", 1, 1, 0x07, "\x1b[10;20H", 20, 10, 0x07},
    {"cursor_position_f", 1, 1, 0x07, "\x1b[3;4f", 4, 3, 0x07},
    {"column_beyond_80_is_limited", 1, 1, 0x07, "\x1b[10;90H", 80, 10, 0x07},
    {"empty_position_is_home", 30, 12, 0x07, "\x1b[H", 1, 1, 0x07},
    {"zero_counts_as_one", 30, 12, 0x07, "\x1b[0;0H", 1, 1, 0x07},
    {"row_25_is_outside_the_window", 30, 12, 0x07, "\x1b[25;1H", 30, 12, 0x07},
    {"forward_stops_at_80", 78, 4, 0x07, "\x1b[5C", 80, 4, 0x07},
    {"back_stops_at_1", 2, 4, 0x07, "\x1b[3D", 1, 4, 0x07},
    {"up_stops_at_1", 5, 2, 0x07, "\x1b[9A", 5, 1, 0x07},
    {"up_without_count_is_one", 5, 2, 0x07, "\x1b[A", 5, 1, 0x07},
    {"down_into_row_25_stays", 7, 3, 0x07, "\x1b[30B", 7, 3, 0x07},
    {"down_within_the_window", 7, 3, 0x07, "\x1b[21B", 7, 24, 0x07},
    {"huge_count_is_capped", 7, 3, 0x07, "\x1b[" + std::string(300, '9') + "C", 80, 3, 0x07},
    {"leading_zeros_do_not_overflow", 1, 1, 0x07, "\x1b[" + std::string(40, '0') + "31m", 1, 1, 0x04},
    {"yellow_on_blue", 1, 1, 0x07, "\x1b[1;33;44m", 1, 1, 0x1E},
    {"empty_rendition_is_reset", 1, 1, 0x9E, "\x1b[m", 1, 1, 0x07},
    {"empty_first_parameter_is_zero", 1, 1, 0x1C, "\x1b[;1m", 1, 1, 0x0F},
    {"trailing_semicolon_adds_nothing", 1, 1, 0x17, "\x1b[1;m", 1, 1, 0x1F},
    {"blink", 1, 1, 0x07, "\x1b[5m", 1, 1, 0x87},
    {"foreground_keeps_intensity_background_blink", 1, 1, 0x9E, "\x1b[31m", 1, 1, 0x9C},
    {"background_keeps_the_rest", 1, 1, 0x8E, "\x1b[46m", 1, 1, 0xBE},
    {"reverse_drops_intensity_and_swaps", 1, 1, 0x9E, "\x1b[7m", 1, 1, 0xE1},
    {"unknown_rendition_ignored", 1, 1, 0x1E, "\x1b[4;22;99m", 1, 1, 0x1E},
    {"question_mark_sequence_has_no_effect", 3, 3, 0x07, "\x1b[?7h", 3, 3, 0x07, "   "},
    {"unknown_final_has_no_effect", 3, 3, 0x07, "\x1b[2L", 3, 3, 0x07, "   "},
    {"escape_x_prints_nothing", 3, 3, 0x07, "\x1b" "x", 3, 3, 0x07, "   "},
    {"escape_escape_drops_both", 1, 3, 0x07, "\x1b\x1b[31m", 5, 3, 0x07, "[31m "},
    {"escape_inside_a_sequence_ends_it", 1, 3, 0x07, "\x1b[3\x1b" "1m", 3, 3, 0x07, "1m "},
    {"save_and_restore", 1, 1, 0x07, "\x1b[5;6H\x1b[sabc\x1b[20;1Hdef\x1b[u", 6, 5, 0x07},
    {"restore_without_save_stays", 9, 9, 0x07, "\x1b[u", 9, 9, 0x07},
    {"tab_writes_eight_spaces", 1, 2, 0x1F, "a\tb", 11, 2, 0x1F, "a" "        " "b"},
    {"tab_at_76_wraps", 76, 6, 0x07, "\t", 4, 7, 0x07},
    {"form_feed_homes_and_clears_the_background_only", 10, 1, 0x9E, "x\x0c", 1, 1, 0x8E, "         x"},
    {"clear_to_end_of_line", 1, 8, 0x07, "abcdef\x1b[4D\x1b[41m\x1b[K", 3, 8, 0x47, "ab    "},
    {"clear_to_end_of_line_any_parameter", 1, 8, 0x07, "abcdef\x1b[4D\x1b[1K", 3, 8, 0x07, "ab    "},
    {"clear_window_any_parameter", 5, 5, 0x07, "abc\x1b[1J", 1, 1, 0x07},
    {"many_parameters_keep_the_first_255_characters", 1, 1, 0x07, "\x1b[" + kManyOnes + "44mok", 3, 1, 0x0F, "ok"},
    {"wrap_at_80", 79, 2, 0x07, "abc", 2, 3, 0x07, nullptr},
};

// Runs every row of kCases through the same check, with a fresh terminal fixture for each.
class AnsiInterpreter : public TerminalTest, public ::testing::WithParamInterface<AnsiCase> {};

TEST_P(AnsiInterpreter, Case) {
  const AnsiCase& c = GetParam();
  const std::string status = "STATUS LINE";
  // The marker is written straight into the cell buffer as character and attribute byte pairs, so
  // it cannot have gone through the interpreter; any change to it afterwards comes from the
  // sequence under test.
  for (size_t i = 0; i < status.size(); ++i) {
    platform::textScreen().cells[platform::cellOffset(static_cast<int>(i) + 1, 25)] = static_cast<uint8_t>(status[i]);
    platform::textScreen().cells[platform::cellOffset(static_cast<int>(i) + 1, 25) + 1] = 0x70;
  }
  // Sets the starting cursor and attribute directly, so each case begins independently of the one
  // before.
  platform::consoleGotoXY(c.column, c.row);
  platform::consoleSetAttribute(c.attribute);

  // Fed in pieces of up to 255 bytes, as sendText passes them; a sequence may be cut anywhere.
  for (size_t at = 0; at < c.input.size(); at += Str::kMax) interpretLocal(Str(c.input.substr(at, Str::kMax)));

  // Cursor and attribute are checked after the last piece, so a sequence cut across pieces must
  // have been carried over.
  EXPECT_EQ(platform::consoleWhereX(), c.endColumn);
  EXPECT_EQ(platform::consoleWhereY(), c.endRow);
  EXPECT_EQ(platform::consoleAttribute(), c.endAttribute);
  if (c.rowText) {
    EXPECT_EQ(screenText(1, c.row, static_cast<int>(std::strlen(c.rowText))), c.rowText);
  }
  EXPECT_EQ(screenText(1, 25, static_cast<int>(status.size())), status);
  EXPECT_EQ(attributeAt(1, 25), 0x70);
  // interpretLocal only draws on the local screen; nothing may be sent to the caller.
  EXPECT_EQ(line.output, "");
}

// Names each instance after its case, so a failure reads as
// Cases/AnsiInterpreter.Case/yellow_on_blue.
INSTANTIATE_TEST_SUITE_P(Cases, AnsiInterpreter, ::testing::ValuesIn(kCases),
                         [](const auto& tested) { return std::string(tested.param.name); });

// The cleared cells take the current attribute: blue background (0x10) with grey foreground (0x07)
// makes 0x17.
TEST_F(TerminalTest, ClearWindowLeavesTheStatusLineAndHomesTheCursor) {
  platform::textScreen().cells[platform::cellOffset(1, 25)] = 'S';
  interpretLocal("\x1b[44mtop\x1b[24;1Hbottom\x1b[2J");
  EXPECT_EQ(screenText(1, 1, 3), "   ");
  EXPECT_EQ(screenText(1, 24, 6), "      ");
  EXPECT_EQ(attributeAt(1, 24), 0x17);
  EXPECT_EQ(screenText(1, 25, 1), "S");
  EXPECT_EQ(platform::consoleWhereX(), 1);
  EXPECT_EQ(platform::consoleWhereY(), 1);
}

// Row 7 is filled first, so the three spaces the tab carries over overwrite three y's and the
// fourth survives. Five spaces on row 6 plus three on row 7 make eight in all.
TEST_F(TerminalTest, TabAtColumn76WritesFiveSpacesHereAndThreeOnTheNextRow) {
  interpretLocal("\x1b[7;1Hyyyy");
  interpretLocal(Str("\x1b[6;1H") + Str(std::string(80, 'x')) + "\x1b[6;76H\t");
  EXPECT_EQ(screenText(71, 6, 10), "xxxxx     ");
  EXPECT_EQ(screenText(1, 7, 4), "   y");
  EXPECT_EQ(platform::consoleWhereX(), 4);
}

// The line feed from row 24 scrolls rows 1 to 24 up by one, and row 25 stays where it is.
TEST_F(TerminalTest, TextPastTheBottomRowScrollsTheWindowNotTheStatusLine) {
  platform::textScreen().cells[platform::cellOffset(1, 25)] = 'S';
  interpretLocal("first\x1b[24;1Hlast\r\nnew");
  EXPECT_EQ(screenText(1, 23, 4), "last");
  EXPECT_EQ(screenText(1, 24, 3), "new");
  EXPECT_EQ(screenText(1, 25, 1), "S");
  EXPECT_EQ(platform::consoleWhereY(), 24);
}

// The caller is sent the bytes unchanged, followed by reset, clear and home. Locally the clear
// happens at the vertical tab itself, so "before" is gone and "after" is drawn in the reset
// attribute 0x07.
TEST_F(TerminalTest, VerticalTabClearsTheCallersScreenToo) {
  sendText("\x1b[1;32mbefore\x0b" "after");
  EXPECT_EQ(line.output, "\x1b[1;32mbefore\x0b" "after\x1b[0m\x1b[2J\x1b[H");
  // The caller's bytes arrive in one block; locally the clear happens at the VT and "after"
  // is drawn on the cleared window in grey.
  EXPECT_EQ(screenText(1, 1, 6), "after ");
  EXPECT_EQ(attributeAt(1, 1), 0x07);
}

// The half-read sequence is kept between calls: 1;35 gives intensity 0x08 plus magenta (ANSI 5, PC
// 5), which is 0x0D.
TEST_F(TerminalTest, SequenceSplitAcrossTextsContinues) {
  interpretLocal("\x1b");
  interpretLocal("[1;3");
  interpretLocal("5");
  interpretLocal("mX");
  EXPECT_EQ(screenText(1, 1, 2), "X ");
  EXPECT_EQ(attributeAt(1, 1), 0x0D);
}

// After the reset the rest of the sequence is no longer a sequence, so "5mX" is printed as text in
// the default 0x07.
TEST_F(TerminalTest, ResetForgetsAHalfSequence) {
  interpretLocal("\x1b[1;3");
  resetAnsiInterpreter();
  interpretLocal("5mX");
  EXPECT_EQ(screenText(1, 1, 3), "5mX");
  EXPECT_EQ(attributeAt(1, 1), 0x07);
}

}  // namespace
