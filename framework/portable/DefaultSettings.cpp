// Reader of the defaults text.
#include "portable/DefaultSettings.h"

#include <climits>
#include <cstdlib>
#include <cstring>

char SettingsStrings[2 * kSettingsPairCapacity][kSettingsStringSize];
int SettingsPairCount;
SaverSettings DefaultSaverSettings = {0, 1, 1, 1, 1, 100, 800, 600, 32, 0, 1, 0, 100};
uint8_t FireEnabled = 1;
char WebSiteUrl[kWebSiteUrlSize] = "https://tarnvel3d.sourceforge.io/";

namespace {

// "неправильный формат файла def_settings.txt" in code page 1251.
const char kMalformedLine[] =
    "\xED\xE5\xEF\xF0\xE0\xE2\xE8\xEB\xFC\xED\xFB\xE9 \xF4\xEE\xF0\xEC\xE0\xF2 \xF4\xE0\xE9\xEB\xE0 "
    "def_settings.txt";
// "Не найден параметр в файле def_settings.txt" in code page 1251.
const char kMissingKey[] =
    "\xCD\xE5 \xED\xE0\xE9\xE4\xE5\xED \xEF\xE0\xF0\xE0\xEC\xE5\xF2\xF0 \xE2 \xF4\xE0\xE9\xEB\xE5 "
    "def_settings.txt";

// Here n is the length of src, not the size of dst; it is cut to 255 so that the terminator fits.
void CopyBounded(char* dst, const char* src, size_t n) {
  if (n >= kSettingsStringSize) n = kSettingsStringSize - 1;
  std::memcpy(dst, src, n);
  dst[n] = 0;
}

void LowerAscii(char* s) {
  for (; *s; ++s)
    if (*s >= 'A' && *s <= 'Z') *s = static_cast<char>(*s - 'A' + 'a');
}

// Duplicate keys are not merged. GetDefaultSetting searches from the front, so the first pair
// stored wins.
void StorePair(const char* key, size_t keyLen, const char* value, size_t valueLen) {
  // The table holds at most kSettingsPairCapacity pairs; further lines are dropped.
  if (SettingsPairCount >= kSettingsPairCapacity) return;
  CopyBounded(SettingsStrings[2 * SettingsPairCount], key, keyLen);
  CopyBounded(SettingsStrings[2 * SettingsPairCount + 1], value, valueLen);
  ++SettingsPairCount;
}

}  // namespace

void ReadSettingsLine(char* line, const char** cursor, const char* end) {
  const char* p = *cursor;
  size_t n = 0;
  while (p < end && *p != '\r') {
    // Past 1023 characters the bytes are still consumed but not stored, so the next call starts at
    // the next line and not in the middle of this one.
    if (*p != 0 && n < kSettingsLineSize - 1) line[n++] = *p;
    ++p;
  }
  line[n] = 0;
  if (p < end && *p == '\r') ++p;
  if (p < end && *p == '\n') ++p;
  *cursor = p;
}

// Blanks fall below 0x21, so "MW = 800" becomes "MW=800". The write position never passes the read
// position, which lets the line be rewritten in place.
void CleanSettingsLine(char* line) {
  char* out = line;
  for (const char* in = line; *in; ++in) {
    unsigned char c = static_cast<unsigned char>(*in);
    if (c >= 0x21 && c <= 0x7F) *out++ = *in;
  }
  *out = 0;
  if (char* semi = std::strchr(line, ';')) *semi = 0;
}

// Pairs are appended to those already in the table, since SettingsPairCount is not reset here.
void ParseDefaultSettings(const char* data, uint32_t size) {
  if (!data) return;
  const char* cursor = data;
  const char* end = data + size;
  char line[kSettingsLineSize];
  while (cursor < end) {
    ReadSettingsLine(line, &cursor, end);
    CleanSettingsLine(line);
    // Blank lines and lines holding only a ';' comment are empty by now and are skipped without a
    // report.
    if (!line[0]) continue;
    const char* eq = std::strchr(line, '=');
    size_t len = std::strlen(line);
    if (!eq) {
      ReportDefaultSettingsProblem(kMalformedLine, "");
      // A line without '=' is reported, then kept with its whole text as both key and value.
      StorePair(line, len, line, len);
      continue;
    }
    // The split is at the first '=', so further ones belong to the value. For "MW=800" the key
    // length is 2 and the value length 6 - 2 - 1 = 3.
    StorePair(line, static_cast<size_t>(eq - line), eq + 1, len - static_cast<size_t>(eq - line) - 1);
  }
}

const char* GetDefaultSetting(const char* key) {
  static char result[kSettingsStringSize];
  char wanted[kSettingsStringSize];
  CopyBounded(wanted, key, std::strlen(key));
  LowerAscii(wanted);
  char candidate[kSettingsStringSize];
  for (int i = 0; i < SettingsPairCount; ++i) {
    // Lowercasing a copy leaves the spelling in the table as it was read.
    std::strcpy(candidate, SettingsStrings[2 * i]);
    LowerAscii(candidate);
    if (std::strcmp(candidate, wanted) == 0) {
      std::strcpy(result, SettingsStrings[2 * i + 1]);
      LowerAscii(result);
      return result;
    }
  }
  ReportDefaultSettingsProblem(kMissingKey, wanted);
  result[0] = 0;
  return result;
}

// GetDefaultSetting has already lowercased the value, so "True" in the text matches "true" here.
int GetDefaultSettingInt(const char* key) {
  const char* value = GetDefaultSetting(key);
  if (std::strcmp(value, "true") == 0) return 1;
  if (std::strcmp(value, "false") == 0) return 0;
  // Text with no leading number, the empty value of a missing key included, gives 0. The limits
  // below matter where long is wider than int.
  long n = std::strtol(value, nullptr, 10);
  if (n > INT_MAX) return INT_MAX;
  if (n < INT_MIN) return INT_MIN;
  return static_cast<int>(n);
}

// Needs ParseDefaultSettings to have run. A key missing from the table is reported and its field
// becomes 0; the initial value in DefaultSaverSettings does not survive.
void ReadDefaultSettings() {
  SaverSettings& s = DefaultSaverSettings;
  FireEnabled = GetDefaultSettingInt("PS_Fire") != 0 ? 1 : 0;
  s.digClock24h = GetDefaultSettingInt("DigClock_24H") != 0 ? 1 : 0;
  s.exitOnMouseMove = GetDefaultSettingInt("ExitOnMouseMove");
  s.fsaa = GetDefaultSettingInt("FSAA");
  s.gammaPercent = static_cast<uint8_t>(GetDefaultSettingInt("GammControl") & 0xFF);
  s.bitCount = GetDefaultSettingInt("MBitCount");
  s.height = GetDefaultSettingInt("MH");
  s.width = GetDefaultSettingInt("MW");
  s.music = GetDefaultSettingInt("Music");
  s.sfx = GetDefaultSettingInt("SFX");
  s.musicVolume = GetDefaultSettingInt("MusicVolume");
  s.showFps = GetDefaultSettingInt("ShowFPS");
  s.showTime = GetDefaultSettingInt("ShowTime");
  s.useDesktopSettings = GetDefaultSettingInt("UseDktpSet");
}
