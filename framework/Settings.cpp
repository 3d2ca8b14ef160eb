// The defaults text resource and the registry values of the settings.
#include "Settings.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "SaverApplication.h"

const char kSettingsRegistryKey[] = "Software\\PELLMORE Studio\\Tarnvel 3D Screensaver";

void ReportDefaultSettingsProblem(const char* text, const char* caption) {
  MessageBoxA(nullptr, text, caption, MB_OK);
}

void LoadDefaultSettings() {
  HRSRC res = FindResourceA(nullptr, MAKEINTRESOURCEA(kDefaultSettingsResource), "CustomData");
  if (res) {
    HGLOBAL mem = LoadResource(nullptr, res);
    const void* data = mem ? LockResource(mem) : nullptr;
    DWORD size = SizeofResource(nullptr, res);
    if (data) ParseDefaultSettings(static_cast<const char*>(data), size);
  }
  const char* url = GetDefaultSetting("main_web_site_url");
  std::snprintf(WebSiteUrl, sizeof WebSiteUrl, "%s", url);
}

void SaverApplication::ReadRegistrySettings(SaverSettings&) {}
void SaverApplication::WriteRegistrySettings(const SaverSettings&) {}
