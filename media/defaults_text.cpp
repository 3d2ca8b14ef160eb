// The defaults text "def_settings.txt": single-byte, code page 1251 comments,
// CR LF line ends.
#include "common/media_gen.h"

namespace {

// "Общие настройки для всех скринсейверов" and "Настройки этого скринсейвера" in code page 1251.
const char kCommonHeading[] =
    "; \xCE\xE1\xF9\xE8\xE5 \xED\xE0\xF1\xF2\xF0\xEE\xE9\xEA\xE8 \xE4\xEB\xFF \xE2\xF1\xE5\xF5 "
    "\xF1\xEA\xF0\xE8\xED\xF1\xE5\xE9\xE2\xE5\xF0\xEE\xE2";
const char kOwnHeading[] =
    "; \xCD\xE0\xF1\xF2\xF0\xEE\xE9\xEA\xE8 \xFD\xF2\xEE\xE3\xEE \xF1\xEA\xF0\xE8\xED\xF1\xE5\xE9"
    "\xE2\xE5\xF0\xE0";

// Builds the whole text in memory and writes it once. WriteFile opens in binary mode, so the CR LF
// pairs and the code page 1251 bytes reach the disk unchanged.
void Generate(const std::string& out) {
  struct Line {
    const char* key;
    const char* value;
  };
  // Settings appear in the file in this order, and the values are copied as text without
  // conversion.
  const Line common[] = {
      {"ShowFPS", "false"},   {"ExitOnMouseMove", "false"}, {"ShowTime", "true"},
      {"Music", "true"},      {"SFX", "true"},              {"MusicVolume", "70"},
      {"MW", "800"},          {"MH", "600"},                {"MBitCount", "32"},
      {"FSAA", "0"},          {"UseDktpSet", "true"},       {"DigClock_24H", "false"},
      {"GammControl", "100"},
  };
  std::string t;
  auto line = [&t](const std::string& s) { t += s + "\r\n"; };
  auto setting = [&line](const char* key, const char* value) {
    std::string k = key;
    // Tabs line up the equals signs at column 24 with tab stops of eight: "MW" gets three tabs,
    // "MusicVolume" (11 characters) two, "main_web_site_url" (17) one. A key of 24 characters or
    // more would break the column.
    k += std::string(k.size() < 8 ? 3 : (k.size() < 16 ? 2 : 1), '\t');
    line(k + "= " + value + ";");
  };
  line("; def_settings.txt");
  line("");
  line(kCommonHeading);
  for (const Line& l : common) setting(l.key, l.value);
  line("");
  line(kOwnHeading);
  setting("PS_Fire", "true");
  line("");
  setting("main_web_site_url", "https://tarnvel3d.sourceforge.io/");
  media::WriteFile(media::Join(out, "def_settings.txt"), t);
}

// Constructing this object at start-up makes the group selectable as "defaults".
media::Register reg("defaults", Generate);

}  // namespace
