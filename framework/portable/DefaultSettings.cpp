// Reader of the defaults text.
#include "portable/DefaultSettings.h"

#include <cstdlib>
#include <cstring>

char SettingsStrings[2 * kSettingsPairCapacity][kSettingsStringSize];
int SettingsPairCount;
SaverSettings DefaultSaverSettings = {0, 1, 1, 1, 1, 100, 800, 600, 32, 0, 1, 0, 100};
uint8_t FireEnabled = 1;
char WebSiteUrl[kWebSiteUrlSize] = "https://tarnvel3d.sourceforge.io/";

void ParseDefaultSettings(const char*, uint32_t) {}
void ReadSettingsLine(char*, const char**, const char*) {}
void CleanSettingsLine(char*) {}
const char* GetDefaultSetting(const char*) { return ""; }
int GetDefaultSettingInt(const char*) { return 0; }
void ReadDefaultSettings() {}
