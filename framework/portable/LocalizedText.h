// The localisation text: UTF-8 lines in pairs, a key line "#key#" and the text
// line after it. Lines are kept as 16-bit texts; lookups return narrow texts.
#pragma once

#include <cstddef>
#include <string>

using WideText = std::u16string;

constexpr int kMaxLocalizedLines = 200;
constexpr int kAboutLineCount = 7;

// Every line of the text in order, blank ones included (at most 200).
extern WideText LocalizedWideTexts[kMaxLocalizedLines];
extern int LocalizedLineCount;
// Title of the configuration dialog (key screensaver_configuration).
extern std::string ConfigDialogTitle;
// The lines of the About box, from key about_window_text split at '%'.
extern std::string AboutTexts[kAboutLineCount];

// Decodes one unit at *cursor (before end) and moves the cursor on by at
// least one byte. A byte-order mark gives 0. A byte that starts no form, a
// four-byte form and a form cut off by end give U+FFFD.
char16_t DecodeUtf8(const char** cursor, const char* end);
// Reads up to and including the next LF; CR and 0 units are dropped.
void ReadUtf8Line(WideText& line, const char** cursor, const char* end);
// The low 8 bits of every unit.
std::string NarrowText(const WideText& text);
std::string ToLowerAscii(std::string text);
WideText ToLowerAscii(WideText text);

// Stores the lines of a localisation text held in memory (data may be NULL)
// and fills ConfigDialogTitle and AboutTexts.
void ParseLocalization(const char* data, size_t size);
// The text of key (case does not matter), or an empty text.
std::string LocalizedText(const WideText& key);
