// The defaults text resource and the registry values of the settings.
#include "Settings.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "MessageBoxes.h"
#include "SaverApplication.h"

const char kSettingsRegistryKey[] = "Software\\PELLMORE Studio\\Tarnvel 3D Screensaver";

void ReportDefaultSettingsProblem(const char* text, const char* caption) {
  ShowMessageBox(nullptr, text, caption, MB_OK);
}

// Parsing comes first because GetDefaultSetting then looks the address up in the table. The
// resource is passed with its size, since resource data need not end in a null. Without the
// resource the lookup still runs, on the table as it stands.
void LoadDefaultSettings() {
  HRSRC res = FindResourceA(nullptr, MAKEINTRESOURCEA(kDefaultSettingsResource), "CustomData");
  if (res) {
    HGLOBAL mem = LoadResource(nullptr, res);
    const void* data = mem ? LockResource(mem) : nullptr;
    DWORD size = SizeofResource(nullptr, res);
    if (data) ParseDefaultSettings(static_cast<const char*>(data), size);
  }
  const char* url = GetDefaultSetting("main_web_site_url");
  // The "%s" format copies percent signs in the address unchanged, and an address longer than the
  // buffer is cut and still terminated.
  std::snprintf(WebSiteUrl, sizeof WebSiteUrl, "%s", url);
}

namespace {

// A value counts only when it exists as a 4-byte REG_DWORD.
bool QueryDword(HKEY key, const char* name, DWORD& value) {
  DWORD v = 0, type = 0, size = sizeof v;
  // Data longer than four bytes makes the query itself fail, and shorter data is caught by the
  // size test. The caller's value is untouched in both cases.
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof v)
    return false;
  value = v;
  return true;
}

// The value, or 0 when it is missing or not a 4-byte REG_DWORD.
DWORD QueryDword(HKEY key, const char* name) {
  DWORD v = 0;
  QueryDword(key, name, v);
  return v;
}

// Flags are stored as 2 (on) and 1 (off); anything else leaves the field.
template <typename T>
void ReadFlag(HKEY key, const char* name, T& field) {
  // Storing off as 1 leaves 0 free to mean missing, so the field then keeps what it held.
  DWORD v = QueryDword(key, name);
  if (v == 2) field = 1;
  else if (v == 1) field = 0;
}

void SetDword(HKEY key, const char* name, DWORD value) {
  RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

}  // namespace

// Lays the stored values over what s already holds, so the caller fills s with defaults first. A
// missing key is created empty and changes nothing.
void SaverApplication::ReadRegistrySettings(SaverSettings& s) {
  HKEY key;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kSettingsRegistryKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ,
                      nullptr, &key, nullptr) != ERROR_SUCCESS)
    return;
  ReadFlag(key, "ShowFPS", s.showFps);
  ReadFlag(key, "DigClock_24H", s.digClock24h);
  // Only the low byte is kept: a stored 356 (0x164) gives 100.
  if (DWORD v = QueryDword(key, "GmCntrl")) s.gammaPercent = static_cast<uint8_t>(v & 0xFF);
  ReadFlag(key, "ShowTime", s.showTime);
  ReadFlag(key, "ExitOnMouseMove", s.exitOnMouseMove);
  ReadFlag(key, "SFX", s.sfx);
  ReadFlag(key, "Music", s.music);
  if (DWORD v = QueryDword(key, "MusicVolume")) s.musicVolume = static_cast<int>(v);
  ReadFlag(key, "UseDesktopSettings", s.useDesktopSettings);
  // Zero looks the same as missing to this form of QueryDword, so it leaves the incoming size
  // alone.
  if (DWORD v = QueryDword(key, "Height")) s.height = static_cast<int>(v);
  if (DWORD v = QueryDword(key, "Width")) s.width = static_cast<int>(v);
  if (DWORD v = QueryDword(key, "BitCount")) s.bitCount = static_cast<int>(v);
  // A stored FSAA of 0 (no multisampling) is a real choice: taken whenever present.
  DWORD fsaa;
  if (QueryDword(key, "FSAA", fsaa)) s.fsaa = static_cast<int>(fsaa);
  RegCloseKey(key);
}

// Writes the forms ReadRegistrySettings expects, creating the key if it does not exist yet.
void SaverApplication::WriteRegistrySettings(const SaverSettings& s) {
  HKEY key;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kSettingsRegistryKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                      nullptr, &key, nullptr) != ERROR_SUCCESS)
    return;
  // Any nonzero field counts as on: 1 and 5 are both stored as 2, and 0 as 1.
  auto flag = [](int v) -> DWORD { return v ? 2 : 1; };
  SetDword(key, "ShowFPS", flag(s.showFps));
  SetDword(key, "DigClock_24H", flag(s.digClock24h));
  SetDword(key, "ShowTime", flag(s.showTime));
  SetDword(key, "ExitOnMouseMove", flag(s.exitOnMouseMove));
  SetDword(key, "SFX", flag(s.sfx));
  SetDword(key, "Music", flag(s.music));
  SetDword(key, "UseDesktopSettings", flag(s.useDesktopSettings));
  SetDword(key, "GmCntrl", s.gammaPercent);
  SetDword(key, "Height", static_cast<DWORD>(s.height));
  SetDword(key, "Width", static_cast<DWORD>(s.width));
  SetDword(key, "BitCount", static_cast<DWORD>(s.bitCount));
  SetDword(key, "FSAA", static_cast<DWORD>(s.fsaa));
  SetDword(key, "MusicVolume", static_cast<DWORD>(s.musicVolume));
  // Forces the key to disk before returning; closing alone leaves that to a later flush by the
  // system.
  RegFlushKey(key);
  RegCloseKey(key);
}
