/*
 * Turns UTF-8 bytes into stored 16-bit lines and looks texts up by key. ParseLocalization reads
 * each line through ReadUtf8Line and DecodeUtf8, then uses LocalizedText on the filled table to
 * set the dialog title and the About lines. Until it has run, lookups find nothing.
 */
#include "LocalizedText.h"

WideText LocalizedWideTexts[kMaxLocalizedLines];
int LocalizedLineCount = 0;
std::string ConfigDialogTitle = "Tarnvel 3D Screensaver Configuration";
std::string AboutTexts[kAboutLineCount];

namespace {

constexpr char16_t kReplacement = 0xFFFD;

unsigned Byte(const char* p) { return static_cast<unsigned char>(*p); }

}  // namespace

char16_t DecodeUtf8(const char** cursor, const char* end) {
  const char* p = *cursor;
  if (p >= end) return 0;
  const size_t left = static_cast<size_t>(end - p);
  const unsigned b0 = Byte(p);
  // Tested before the three-byte form, which would otherwise decode these bytes to U+FEFF.
  // ReadUtf8Line drops the 0 returned here.
  if (left >= 3 && b0 == 0xEF && Byte(p + 1) == 0xBB && Byte(p + 2) == 0xBF) {
    *cursor = p + 3;
    return 0;
  }
  if (b0 < 0x80) {
    *cursor = p + 1;
    return static_cast<char16_t>(b0);
  }
  if ((b0 & 0xF0) == 0xE0) {
    if (left < 3) {
      *cursor = end;
      return kReplacement;
    }
    *cursor = p + 3;
    return static_cast<char16_t>(((b0 & 0x0F) << 12) | ((Byte(p + 1) & 0x3F) << 6) | (Byte(p + 2) & 0x3F));
  }
  if ((b0 & 0xE0) == 0xC0) {
    if (left < 2) {
      *cursor = end;
      return kReplacement;
    }
    *cursor = p + 2;
    // C3 A9 gives (3 << 6) | 0x29 = 0xE9. The second byte's top bits are masked off, not checked.
    return static_cast<char16_t>(((b0 & 0x1F) << 6) | (Byte(p + 1) & 0x3F));
  }
  if ((b0 & 0xF8) == 0xF0) {
    *cursor = p + (left < 4 ? left : 4);
    return kReplacement;
  }
  *cursor = p + 1;
  return kReplacement;
}

void ReadUtf8Line(WideText& line, const char** cursor, const char* end) {
  line.clear();
  while (*cursor < end) {
    const char16_t unit = DecodeUtf8(cursor, end);
    if (unit == 10) break;
    if (unit != 13 && unit != 0) line.push_back(unit);
  }
}

std::string NarrowText(const WideText& text) {
  std::string out;
  out.reserve(text.size());
  // Units above 0xFF lose their high byte: U+0410 becomes 0x10.
  for (char16_t unit : text) out.push_back(static_cast<char>(unit & 0xFF));
  return out;
}

std::string ToLowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

WideText ToLowerAscii(WideText text) {
  for (char16_t& c : text)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return text;
}

void ParseLocalization(const char* data, size_t size) {
  for (WideText& line : LocalizedWideTexts) line.clear();
  LocalizedLineCount = 0;
  if (data) {
    const char* cursor = data;
    const char* end = data + size;
    WideText line;
    while (cursor < end && LocalizedLineCount < kMaxLocalizedLines) {
      ReadUtf8Line(line, &cursor, end);
      if (!line.empty() && line[0] == u'#') {
        // Only key lines are lowercased, to match the lowercased key in LocalizedText. The loop
        // leaves out the first and last character, the '#' marks.
        for (size_t i = 1; i + 1 < line.size(); ++i)
          if (line[i] >= u'A' && line[i] <= u'Z') line[i] = static_cast<char16_t>(line[i] - u'A' + u'a');
      }
      LocalizedWideTexts[LocalizedLineCount++] = line;
    }
  }

  ConfigDialogTitle = LocalizedText(u"screensaver_configuration");

  for (std::string& line : AboutTexts) line.clear();
  const std::string about = LocalizedText(u"about_window_text");
  int lineNumber = 0;
  for (char c : about) {
    if (c == '%') {
      // The seventh '%' ends the split, before lineNumber could index past AboutTexts.
      if (++lineNumber >= kAboutLineCount) break;  // the box has seven lines
      continue;
    }
    AboutTexts[lineNumber].push_back(c);
  }
}

std::string LocalizedText(const WideText& key) {
  const WideText k = ToLowerAscii(key);
  // Stops one line early, because the text is taken from line i + 1.
  for (int i = 0; i + 1 < LocalizedLineCount; ++i) {
    const WideText& line = LocalizedWideTexts[i];
    if (line.empty() || line[0] != u'#') continue;
    // "#key#" is two longer than its key, so a search for "about" passes over
    // "#about_window_text#".
    if (line.size() > k.size() + 2) continue;
    if (line.compare(1, k.size(), k) != 0) continue;
    return NarrowText(LocalizedWideTexts[i + 1]);
  }
  return std::string();
}
