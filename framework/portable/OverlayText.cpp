/*
 * Chooses glyph numbers for the clock and the frame counter, slot by slot. Both callers pass their
 * characters through GlyphOf, and the 12-hour clock works out its hour digits first.
 */
#include "portable/OverlayText.h"

#include <cstdio>

namespace {
int GlyphOf(char c) {
  // The colon follows '9' in ASCII, so one subtraction covers it too: ':' - '0' is 10,
  // kGlyphColon.
  if (c >= '0' && c <= ':') return c - '0';
  if (c < '0') return kGlyphDot;
  return kNoGlyph;
}
}  // namespace

int ClockGlyphs(const char time[8], bool clock24h, int slots[10]) {
  if (clock24h) {
    for (int k = 0; k < 8; ++k) slots[k] = GlyphOf(time[k]);
    return 8;
  }
  int h1 = time[0] - '0', h2 = time[1] - '0';
  int hour = h1 * 10 + h2;
  bool pm = false;
  // "13:05:09" gives hour 1 PM with slot 0 blank; "22" gives 1 and 0; "12" stays 12 PM and "00"
  // becomes 12 AM.
  if (hour >= 12) {
    pm = true;
    if (hour != 12) hour -= 12;
    if (hour < 10) {
      h1 = 0;
      h2 = hour;
    } else {
      h1 = 1;
      h2 = hour - 10;
    }
  } else if (hour == 0) {
    h1 = 1;
    h2 = 2;
  }
  auto digit = [](int d) { return d >= 0 && d <= 9 ? d : kNoGlyph; };
  slots[0] = h1 == 0 ? kNoGlyph : digit(h1);
  slots[1] = digit(h2);
  for (int k = 2; k < 8; ++k) slots[k] = GlyphOf(time[k]);
  slots[8] = pm ? kGlyphP : kGlyphA;
  slots[9] = kGlyphM;
  return 10;
}

int CounterGlyphs(int fps, int slots[12]) {
  char text[16];
  int n = std::snprintf(text, sizeof text, "%i", fps);
  if (n < 0) return 0;
  if (n > 11) n = 11;
  for (int k = 0; k < n; ++k) slots[k] = GlyphOf(text[k]);
  return n;
}
