// LoadLocalization over the shipped localisation text, embedded in this test
// program as it is in the saver.
#include <gtest/gtest.h>

#include "Localization.h"

namespace {

TEST(LoadLocalization, ReadsTheShippedText) {
  LoadLocalization();
  EXPECT_GT(LocalizedLineCount, 50);
  EXPECT_EQ(ConfigDialogTitle, "Tarnvel 3D Screensaver Configuration");
  const struct {
    const wchar_t* key;
    const char* text;
  } cases[] = {
      {L"about", "About"},
      {L"ok", "OK"},
      {L"cancel", "Cancel"},
      {L"none", "None"},
      {L"samples", "samples"},
      {L"show_fps", "Show FPS"},
      {L"fullscreen_antialiasing", "Fullscreen Antialiasing"},
      {L"visit_our_official_web-site_for_more_great_3d_screensavers",
       "Visit our official web-site for more great 3D screensavers"},
      {L"master_volume:", "Volume"},
      {L"24h_style", "24h format"},
  };
  // Key and text are independent: "master_volume:" carries a colon that belongs to the key, while
  // its text is plain "Volume".
  for (const auto& c : cases) EXPECT_EQ(LocalizedText(c.key), c.text);
  int filled = 0;
  for (const std::string& line : AboutTexts) filled += line.empty() ? 0 : 1;
  // Together with the next check this fixes which About slot is blank: six lines are filled and
  // index 4 is empty, the gap a doubled '%' leaves when the text is split.
  EXPECT_EQ(filled, 6);
  EXPECT_TRUE(AboutTexts[4].empty());
}

}  // namespace
