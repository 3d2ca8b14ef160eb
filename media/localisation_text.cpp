// The localisation text: UTF-8 with a byte-order mark, CR LF line ends; each
// key line "#key#" is followed by the line of its text. Russian headings
// between rows of dashes separate the groups.
#include "common/media_gen.h"

namespace {

struct Entry {
  const char* key;   // as the key line writes it
  const char* text;
};

void Generate(const std::string& out) {
  std::string t = "\xEF\xBB\xBF";
  auto line = [&t](const std::string& s) { t += s + "\r\n"; };
  auto heading = [&line](const char* caption) {
    line("//------------------------------------------");
    line(std::string("// ") + caption);
    line("//------------------------------------------");
    line("");
  };
  auto group = [&line](std::initializer_list<Entry> entries) {
    for (const Entry& e : entries) {
      line(std::string("#") + e.key + "#");
      line(e.text);
    }
    line("");
  };
  // "Общие надписи" (common captions)
  heading("\xD0\x9E\xD0\xB1\xD1\x89\xD0\xB8\xD0\xB5 \xD0\xBD\xD0\xB0\xD0\xB4\xD0\xBF\xD0\xB8\xD1\x81\xD0\xB8");
  group({{"screensaver_configuration", "Tarnvel 3D Screensaver Configuration"},
         {"About", "About"},
         {"OK", "OK"},
         {"Cancel", "Cancel"},
         {"restore_defaults", "Restore Defaults"}});
  // "Видеорежим" (video mode)
  heading("\xD0\x92\xD0\xB8\xD0\xB4\xD0\xB5\xD0\xBE\xD1\x80\xD0\xB5\xD0\xB6\xD0\xB8\xD0\xBC");
  group({{"video_mode_selection", "Video Mode"},
         {"use_desktop_settings", "Use Desktop Settings"},
         {"none", "None"},
         {"samples", "samples"}});
  // "Звук" (sound)
  heading("\xD0\x97\xD0\xB2\xD1\x83\xD0\xBA");
  group({{"sound_control", "Sound Control"},
         {"master_volume:", "Volume"},
         {"enable_music", "Enable Music"},
         {"enable_sfx", "Enable SFX"}});
  // "Графика" (graphics)
  heading("\xD0\x93\xD1\x80\xD0\xB0\xD1\x84\xD0\xB8\xD0\xBA\xD0\xB0");
  group({{"graphics", "Graphics"},
         {"gamma_control:", "Gamma Control:"},
         {"Fullscreen_antialiasing", "Fullscreen Antialiasing"}});
  // "Прочее" (other options)
  heading("\xD0\x9F\xD1\x80\xD0\xBE\xD1\x87\xD0\xB5\xD0\xB5");
  group({{"misc_options", "Misc Options"},
         {"Show_FPS", "Show FPS"},
         {"Show_time", "Show Time"},
         {"24h_style", "24h format"},
         {"12h_style", "12h format"},
         {"Exit_on_mouse_move", "Exit on Mouse Move"}});
  // "Продукты" (products)
  heading("\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB4\xD1\x83\xD0\xBA\xD1\x82\xD1\x8B");
  group({{"products", "Products"},
         {"visit_our_official_web-site_for_more_great_3D_screensavers",
          "Visit our official web-site for more great 3D screensavers"},
         {"visit...", "Visit..."}});
  // "О программе" (about); the seven lines of the About box, the fifth empty.
  heading("\xD0\x9E \xD0\xBF\xD1\x80\xD0\xBE\xD0\xB3\xD1\x80\xD0\xB0\xD0\xBC\xD0\xBC\xD0\xB5");
  group({{"about_window_text",
          "Tarnvel 3D Screensaver%Version 1.0%Design and programming: PELLMORE Studio%"
          "Music and sound: PELLMORE Studio%%Copyright (c) PELLMORE Studio.%All rights reserved."}});
  media::WriteFile(media::Join(out, "localisation.txt"), t);
}

media::Register reg("localisation", Generate);

}  // namespace
