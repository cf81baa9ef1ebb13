/*
 * Checks that Str holds at most 255 characters, cutting rather than failing when it would grow
 * past that, and that copy, find and erase count positions from 1.
 */
#include <gtest/gtest.h>

#include "toolbox/pstring.h"

TEST(CountedString, KeepsAtMost255Characters) {
  Str s(std::string(300, 'x'));
  EXPECT_EQ(s.length(), 255);
  s += "more";
  EXPECT_EQ(s.length(), 255);
  Str t("abc");
  // Position 2 puts the y's after 'a', and 3 + 254 = 257 characters are cut back to 255.
  t.insert(Str(std::string(254, 'y')), 2);
  EXPECT_EQ(t.length(), 255);
  EXPECT_EQ(t.at(1), 'a');
  EXPECT_EQ(t.at(255), 'y');  // the tail "bc" fell off the end
}

TEST(CountedString, CopyFindEraseUseOneBasedPositions) {
  Str s("Hello World");
  // A count past the end is clipped, and a start past the end gives empty text.
  EXPECT_EQ(s.copy(7, 5), "World");
  EXPECT_EQ(s.copy(7, 50), "World");
  EXPECT_EQ(s.copy(20, 5), "");
  // find returns 0 for no match, matches case-sensitively, and treats an empty pattern as no
  // match.
  EXPECT_EQ(s.find("World"), 7);
  EXPECT_EQ(s.find("world"), 0);
  EXPECT_EQ(s.find(""), 0);
  s.erase(6, 100);
  EXPECT_EQ(s, "Hello");
}
