// Which glyph the clock and the frame-rate counter draw in which slot.
#include <gtest/gtest.h>

#include <vector>

#include "portable/OverlayText.h"

namespace {

// Compares the glyph slots filled by ClockGlyphs and CounterGlyphs with tables of expected rows.
// The two helpers turn the filled array and the returned count into a vector, so one comparison
// covers both the length and the content. In the rows a digit's glyph index is the digit itself.
constexpr int _ = kNoGlyph, C = kGlyphColon, A = kGlyphA, M = kGlyphM, P = kGlyphP;

std::vector<int> Clock(const char* time, bool h24) {
  // The longest form, the 12-hour one, needs eight slots for the time and two for AM or PM.
  int slots[10];
  int n = ClockGlyphs(time, h24, slots);
  return std::vector<int>(slots, slots + n);
}

std::vector<int> Counter(int fps) {
  // The longest count, the lowest int, takes eleven slots: a sign and ten digits.
  int slots[12];
  int n = CounterGlyphs(fps, slots);
  return std::vector<int>(slots, slots + n);
}

TEST(OverlayText, ClockForms) {
  struct Case {
    const char* time;
    bool h24;
    std::vector<int> slots;
  } cases[] = {
      {"00:05:09", false, {1, 2, C, 0, 5, C, 0, 9, A, M}},
      {"12:00:00", false, {1, 2, C, 0, 0, C, 0, 0, P, M}},
      {"13:45:00", false, {_, 1, C, 4, 5, C, 0, 0, P, M}},
      {"09:30:15", false, {_, 9, C, 3, 0, C, 1, 5, A, M}},
      {"22:10:00", false, {1, 0, C, 1, 0, C, 0, 0, P, M}},
      {"11:59:59", false, {1, 1, C, 5, 9, C, 5, 9, A, M}},
      {"23:59:59", false, {1, 1, C, 5, 9, C, 5, 9, P, M}},
      {"09:30:15", true, {0, 9, C, 3, 0, C, 1, 5}},
      {"23:07:00", true, {2, 3, C, 0, 7, C, 0, 0}},
  };
  // In 12-hour rows hour 00 reads 12, and 13 becomes an empty slot and 1; the 24-hour form keeps
  // the leading zero.
  for (const Case& c : cases) EXPECT_EQ(Clock(c.time, c.h24), c.slots) << c.time << (c.h24 ? " 24h" : " 12h");
}

TEST(OverlayText, UnexpectedCharactersHaveNoGlyph) {
  // Nothing outside the fifteen glyphs is ever drawn.
  EXPECT_EQ(Clock("1x:ab:??", true), (std::vector<int>{1, _, C, _, _, C, _, _}));
  for (const char* t : {"x1:00:00", "\x7F\xFF:  : \x01", "99:99:99", "-1:-1:-1"})
    for (bool h24 : {false, true})
      for (int g : Clock(t, h24)) EXPECT_TRUE(g == _ || (g >= 0 && g < kGlyphCount)) << t;
}

TEST(OverlayText, Counter) {
  EXPECT_EQ(Counter(60), (std::vector<int>{6, 0}));
  EXPECT_EQ(Counter(0), (std::vector<int>{0}));
  // A dot stands in for the minus sign.
  EXPECT_EQ(Counter(-5), (std::vector<int>{kGlyphDot, 5}));
  // The widest counts fit their buffer.
  EXPECT_EQ(Counter(2147483647), (std::vector<int>{2, 1, 4, 7, 4, 8, 3, 6, 4, 7}));
  EXPECT_EQ(Counter(-2147483647 - 1), (std::vector<int>{kGlyphDot, 2, 1, 4, 7, 4, 8, 3, 6, 4, 8}));
}

}  // namespace
