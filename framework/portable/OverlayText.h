// The glyphs of the clock and frame-rate overlay: which of the fifteen glyph
// images stands in which slot. Free of Windows headers: built and tested
// natively as well.
#pragma once

// Glyph numbers: 0 to 9 the digits, then the colon, the dot and the letters A, M, P.
enum OverlayGlyph {
  kGlyphColon = 10,
  kGlyphDot = 11,
  kGlyphA = 12,
  kGlyphM = 13,
  kGlyphP = 14,
  kGlyphCount = 15,
  kNoGlyph = -1,
};

// Slots of the clock for the local time "HH:MM:SS" (24-hour, as _strtime gives
// it): 8 slots in the 24-hour form; 10 in the 12-hour form (hour, minutes,
// seconds, AM or PM, M), whose slot 0 is kNoGlyph when the hour has one digit.
// A character that has no glyph gives kNoGlyph. Returns the number of slots.
int ClockGlyphs(const char time[8], bool clock24h, int slots[10]);

// Slots of the counter: the number in decimal, a minus sign as the dot.
// Returns the number of slots (at most 11).
int CounterGlyphs(int fps, int slots[12]);
