// The application object's start from the defaults text resource, and the
// settings in the registry: round trip, missing values, wrong types, odd values.
#include <gtest/gtest.h>

#include <string>

#include "SaverApplication.h"
#include "Settings.h"
#include "shipped_defaults.h"
#include "wine_test.h"

namespace {

// The tests of this file share this one object, but the registry tests hand it records of their
// own, so they never compare gApp.settings.
SaverApplication gApp;  // constructed during static initialisation, as in the program

// Compares the thirteen settings one by one. A field added to SaverSettings has to be added here
// as well, or the round trip tests would pass without looking at it.
bool Same(const SaverSettings& a, const SaverSettings& b) {
  return a.showFps == b.showFps && a.exitOnMouseMove == b.exitOnMouseMove && a.showTime == b.showTime &&
         a.music == b.music && a.sfx == b.sfx && a.musicVolume == b.musicVolume && a.width == b.width &&
         a.height == b.height && a.bitCount == b.bitCount && a.fsaa == b.fsaa &&
         a.useDesktopSettings == b.useDesktopSettings && a.digClock24h == b.digClock24h &&
         a.gammaPercent == b.gammaPercent;
}

// Lies under HKEY_CURRENT_USER. The fixture deletes this whole tree before and after each test, so
// settings saved there by the user who runs the tests are lost.
const char kKey[] = "Software\\PELLMORE Studio\\Tarnvel 3D Screensaver";

TEST(ApplicationObject, StartsFromTheDefaultsText) {
  EXPECT_EQ(CurrentSaverApplication, &gApp);
  EXPECT_EQ(SettingsPairCount, 15);
  ExpectShippedDefaults(gApp.settings);
  // With a start position of 0, rfind can match only at index 0, which makes this a prefix test.
  EXPECT_EQ(std::string(WebSiteUrl).rfind("https://", 0), 0u) << WebSiteUrl;
  EXPECT_EQ(std::string(WebSiteUrl), GetDefaultSetting("main_web_site_url"));
  // The other fields the constructor sets.
  EXPECT_EQ(gApp.mouseMoveCountdown, 30);
  EXPECT_EQ(gApp.frameToggle, 1);
  EXPECT_EQ(gApp.sfxAvailable, 1);
  EXPECT_EQ(gApp.logEnabled, 0);
  EXPECT_EQ(gApp.forceWindowed, 0);
  EXPECT_EQ(gApp.device, nullptr);
  EXPECT_EQ(gApp.overlayQuadId.id, -1);
  EXPECT_EQ(gApp.digitTextures[14].textureId, -1);
  // For channels of at most 255 the sum 765 is reached only when all three are 255.
  EXPECT_EQ(gApp.digitColour[0] + gApp.digitColour[1] + gApp.digitColour[2], 3 * 255);
  EXPECT_FLOAT_EQ(gApp.glyphHeight, 0.048f);
  EXPECT_FLOAT_EQ(gApp.glyphWidth, 0.037f);
  EXPECT_FLOAT_EQ(gApp.clockPosition.x, 0.7f);
  EXPECT_FLOAT_EQ(gApp.clockPosition.y, 0.92f);
  EXPECT_FLOAT_EQ(gApp.fpsPosition.x, 0.01f);
  // The enumerator points at the log inside the same object, so a memberwise copy of the
  // application would still refer to the original's log.
  EXPECT_EQ(gApp.deviceEnumerator.log, &gApp.log);
  EXPECT_EQ(gApp.deviceEnumerator.d3d, nullptr);
  EXPECT_EQ(gApp.deviceEnumerator.adapterCount, 0);
  EXPECT_EQ(gApp.log.enabled, 1);
  EXPECT_EQ(gApp.quitRequested, 0);
  EXPECT_EQ(gApp.monitorCount, 0);
}

// Every test starts without the key, so a value left by an earlier or aborted run cannot stand in
// for one that should be missing.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override { wt::DeleteKeyTree(HKEY_CURRENT_USER, kKey); }
  void TearDown() override { wt::DeleteKeyTree(HKEY_CURRENT_USER, kKey); }
  // Stores a value with the type and size given, past WriteRegistrySettings, which lets a test
  // plant wrong types. Creating a key that exists just opens it, so repeated calls add values to
  // the same key. A failed ASSERT leaves only this function, not the calling test.
  static void SetRaw(const char* name, DWORD type, const void* data, DWORD size) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  static DWORD Stored(const char* name) {
    // If the read fails, this filler is returned and the caller's comparison fails too.
    DWORD v = 0xDEADBEEF;
    EXPECT_TRUE(wt::ReadDword(HKEY_CURRENT_USER, kKey, name, &v)) << name;
    return v;
  }
};

TEST_F(Registry, MissingKeyLeavesTheRecordAndIsCreated) {
  SaverSettings s = DefaultSaverSettings;
  gApp.ReadRegistrySettings(s);
  EXPECT_TRUE(Same(s, DefaultSaverSettings));
  HKEY key;
  // RegOpenKeyExA does not create keys and SetUp deleted this one, so success means that
  // ReadRegistrySettings made it.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST_F(Registry, RoundTripOfEveryValue) {
  // Flags are stored as their value plus one, 0 as 1 and 1 as 2, while numbers such as the width
  // 1024 are stored unchanged.
  SaverSettings w = {1, 1, 0, 0, 1, 35, 1024, 768, 16, 4, 0, 1, 180};
  gApp.WriteRegistrySettings(w);
  const std::pair<const char*, DWORD> stored[] = {
      {"ShowFPS", 2},   {"ExitOnMouseMove", 2}, {"ShowTime", 1},  {"Music", 1},        {"SFX", 2},
      {"MusicVolume", 35}, {"Width", 1024},     {"Height", 768},  {"BitCount", 16},    {"FSAA", 4},
      {"UseDesktopSettings", 1}, {"DigClock_24H", 2}, {"GmCntrl", 180},
  };
  for (auto [name, value] : stored) EXPECT_EQ(Stored(name), value) << name;
  SaverSettings r = DefaultSaverSettings;
  gApp.ReadRegistrySettings(r);
  EXPECT_TRUE(Same(r, w));
}

TEST_F(Registry, AllFlagsOffAreStoredAsOneAndReadBackOff) {
  SaverSettings w = {0, 0, 0, 0, 0, 70, 800, 600, 32, 0, 0, 0, 100};
  gApp.WriteRegistrySettings(w);
  for (const char* name : {"ShowFPS", "DigClock_24H", "ShowTime", "ExitOnMouseMove", "SFX", "Music",
                           "UseDesktopSettings"})
    EXPECT_EQ(Stored(name), 1u) << name;
  // Every flag starts at 1, so each must be cleared by its stored 1; a flag that was skipped would
  // stay on and fail the comparison.
  SaverSettings r = {1, 1, 1, 1, 1, 70, 800, 600, 32, 0, 1, 1, 100};
  gApp.ReadRegistrySettings(r);
  EXPECT_TRUE(Same(r, w));
}

TEST_F(Registry, SingleValues) {
  struct Case {
    const char* name;
    DWORD value;
    // Exactly one of the two member pointers is set in a case, and the loop picks by testing this
    // one. An int member pointer cannot refer to a uint8_t field, hence the second.
    int SaverSettings::*field;  // or null for the byte fields
    uint8_t SaverSettings::*byteField;
    int expected;
  };
  // Defaults before each read: ShowTime 1, MusicVolume 70, FSAA 4 (so that a stored 0 shows).
  const Case cases[] = {
      {"ShowTime", 1, &SaverSettings::showTime, nullptr, 0},
      {"ShowTime", 2, &SaverSettings::showTime, nullptr, 1},
      {"ShowTime", 0, &SaverSettings::showTime, nullptr, 1},
      {"ShowTime", 5, &SaverSettings::showTime, nullptr, 1},
      {"MusicVolume", 0, &SaverSettings::musicVolume, nullptr, 70},
      {"MusicVolume", 5, &SaverSettings::musicVolume, nullptr, 5},
      {"Width", 0xFFFFFFFF, &SaverSettings::width, nullptr, -1},  // taken as it stands
      {"FSAA", 0, &SaverSettings::fsaa, nullptr, 0},              // no multisampling is kept
      {"FSAA", 2, &SaverSettings::fsaa, nullptr, 2},
      {"GmCntrl", 300, nullptr, &SaverSettings::gammaPercent, 44},
      {"GmCntrl", 0, nullptr, &SaverSettings::gammaPercent, 100},
      {"DigClock_24H", 2, nullptr, &SaverSettings::digClock24h, 1},
      {"DigClock_24H", 3, nullptr, &SaverSettings::digClock24h, 0},
  };
  // A flag changes only on 1 or 2: ShowTime stored as 0 or 5 stays at 1. A stored 0 leaves
  // MusicVolume at 70 but is accepted for FSAA. GmCntrl 300 ends as 44, since a byte keeps 300 -
  // 256.
  for (const Case& c : cases) {
    // Removes the value of the previous case, which would otherwise be read along with this one.
    wt::DeleteKeyTree(HKEY_CURRENT_USER, kKey);
    ASSERT_TRUE(wt::WriteDword(HKEY_CURRENT_USER, kKey, c.name, c.value));
    SaverSettings s = DefaultSaverSettings;
    s.fsaa = 4;
    SaverSettings before = s;
    gApp.ReadRegistrySettings(s);
    int got = c.field ? s.*c.field : s.*c.byteField;
    EXPECT_EQ(got, c.expected) << c.name << " = " << c.value;
    // Nothing else changes.
    if (c.field) s.*c.field = before.*c.field;
    else s.*c.byteField = before.*c.byteField;
    // The tested field has been put back by now, so a difference here means the value also reached
    // some other field.
    EXPECT_TRUE(Same(s, before)) << c.name;
  }
}

TEST_F(Registry, ValuesOfOtherTypesAreIgnored) {
  const DWORD two = 2, width = 1280;
  const unsigned long long wide = 1280;
  // Same four bytes as a valid DWORD 2, so only the type tells the reader to skip it.
  SetRaw("ShowFPS", REG_BINARY, &two, 4);
  SetRaw("Music", REG_SZ, "1", 2);
  SetRaw("Width", REG_QWORD, &wide, 8);
  // Only two bytes are stored, less than a DWORD holds.
  SetRaw("Height", REG_BINARY, &width, 2);
  SetRaw("FSAA", REG_DWORD_BIG_ENDIAN, &two, 4);
  // 35 characters and the terminating zero make 36 bytes, far more than a DWORD buffer takes.
  SetRaw("MusicVolume", REG_SZ, "this text is longer than four bytes", 36);
  SaverSettings s = DefaultSaverSettings;
  s.fsaa = 4;
  SaverSettings before = s;
  gApp.ReadRegistrySettings(s);
  EXPECT_TRUE(Same(s, before));
}

}  // namespace
