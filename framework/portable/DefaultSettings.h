// The user settings record and the defaults text "def_settings.txt": key = value
// lines read into a table of strings, looked up without regard to case.
// Free of Windows headers: built and tested natively as well.
#pragma once
#include <cstdint>

// The saver's user settings (registry and defaults text).
struct SaverSettings {
  int showFps;
  int exitOnMouseMove;
  int showTime;
  int music;
  int sfx;
  int musicVolume;         // 1 to 100
  int width;
  int height;
  int bitCount;            // 16 or 32
  int fsaa;                // multisample type: 0 or 2 to 16
  int useDesktopSettings;
  uint8_t digClock24h;
  uint8_t gammaPercent;    // 10 to 200
};

enum { kSettingsPairCapacity = 100, kSettingsStringSize = 256, kSettingsLineSize = 1024,
       kWebSiteUrlSize = 256 };

// Key and value strings of the defaults text: pair i in entries 2i and 2i+1.
extern char SettingsStrings[2 * kSettingsPairCapacity][kSettingsStringSize];
extern int SettingsPairCount;
extern SaverSettings DefaultSaverSettings;
extern uint8_t FireEnabled;
extern char WebSiteUrl[kWebSiteUrlSize];

// Shows a problem with the defaults text (text and caption in code page 1251).
// Defined by the program (a message box) and by the native tests.
void ReportDefaultSettingsProblem(const char* text, const char* caption);

// Fills SettingsStrings and SettingsPairCount from the bytes of the defaults text.
void ParseDefaultSettings(const char* data, uint32_t size);
// Reads one line (up to CR, then skips one CR and one LF) into line
// (kSettingsLineSize bytes; longer lines are cut, NUL bytes dropped) and
// advances the cursor.
void ReadSettingsLine(char* line, const char** cursor, const char* end);
// Removes every byte outside 0x21..0x7F and cuts the line at its first ';'.
void CleanSettingsLine(char* line);
// The value stored for key (case ignored), lowercased; empty when missing.
// The result stays valid until the next call.
const char* GetDefaultSetting(const char* key);
// 1 for "true", 0 for "false", otherwise the value as a decimal number.
int GetDefaultSettingInt(const char* key);
// Fills FireEnabled and DefaultSaverSettings from the table.
void ReadDefaultSettings();
