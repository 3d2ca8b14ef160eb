// The defaults text: line reading and cleaning, pairs, lookups and the typed
// settings, over a table of texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portable/DefaultSettings.h"
#include "shipped_defaults.h"

namespace {

// One reported problem, kept so that a test can compare its text and caption.
struct Box {
  std::string text, caption;
};
// Filled by ReportDefaultSettingsProblem at the end of the file and emptied by Parse, so after a
// Parse it holds only what that text and the lookups since have reported.
std::vector<Box> gBoxes;

// The expected texts are spelled as byte escapes, so the comparison does not depend on the
// encoding of this source file.
const char kMalformed[] =
    "\xED\xE5\xEF\xF0\xE0\xE2\xE8\xEB\xFC\xED\xFB\xE9 \xF4\xEE\xF0\xEC\xE0\xF2 \xF4\xE0\xE9\xEB\xE0 def_settings.txt";
const char kMissing[] =
    "\xCD\xE5 \xED\xE0\xE9\xE4\xE5\xED \xEF\xE0\xF0\xE0\xEC\xE5\xF2\xF0 \xE2 \xF4\xE0\xE9\xEB\xE5 def_settings.txt";

// The pair count and the boxes are globals that outlive a test, so both are reset before the text
// is read.
void Parse(const std::string& text) {
  SettingsPairCount = 0;
  gBoxes.clear();
  ParseDefaultSettings(text.data(), static_cast<uint32_t>(text.size()));
}

// Keys and values alternate in SettingsStrings: pair 14 has its key at 28 and its value at 29.
std::vector<std::pair<std::string, std::string>> Pairs() {
  std::vector<std::pair<std::string, std::string>> p;
  for (int i = 0; i < SettingsPairCount; ++i) p.push_back({SettingsStrings[2 * i], SettingsStrings[2 * i + 1]});
  return p;
}

// The shipped text: Russian comments in code page 1251, tabs, CR LF.
const char kShipped[] =
    "; def_settings.txt\r\n\r\n"
    "; \xCE\xE1\xF9\xE8\xE5 \xED\xE0\xF1\xF2\xF0\xEE\xE9\xEA\xE8\r\n"
    "ShowFPS\t\t\t= false;\r\nExitOnMouseMove\t\t= false;\r\nShowTime\t\t= true;\r\nMusic\t\t\t= true;\r\n"
    "SFX\t\t\t= true;\r\nMusicVolume\t\t= 70;\r\nMW\t\t\t= 800;\r\nMH\t\t\t= 600;\r\nMBitCount\t\t= 32;\r\n"
    "FSAA\t\t\t= 0;\r\nUseDktpSet\t\t= true;\r\nDigClock_24H\t\t= false;\r\nGammControl\t\t= 100;\r\n\r\n"
    "; \xCD\xE0\xF1\xF2\xF0\xEE\xE9\xEA\xE8\r\nPS_Fire\t\t\t= true;\r\n\r\n"
    "main_web_site_url\t= https://Tarnvel3D.example.org/Saver;\r\n";

TEST(DefaultSettings, ShippedTextGivesFifteenPairsAndTheDefaults) {
  Parse(kShipped);
  EXPECT_TRUE(gBoxes.empty());
  ASSERT_EQ(SettingsPairCount, 15);
  EXPECT_EQ(Pairs()[0], (std::pair<std::string, std::string>{"ShowFPS", "false"}));
  EXPECT_EQ(Pairs()[14].second, "https://Tarnvel3D.example.org/Saver");  // stored in its own case
  // Reading the settings must find each key it asks for, or the last check of this test would see
  // a box.
  ReadDefaultSettings();
  ExpectShippedDefaults(DefaultSaverSettings);
  EXPECT_STREQ(GetDefaultSetting("main_web_site_url"), "https://tarnvel3d.example.org/saver");
  EXPECT_TRUE(gBoxes.empty());
}

// One row of the table below: a text, the pairs it must leave, and how many malformed-line boxes
// it must raise.
struct LineCase {
  const char* name;
  std::string text;
  std::vector<std::pair<std::string, std::string>> pairs;
  int malformedBoxes;
};

TEST(DefaultSettings, LinesBecomePairs) {
  // A line ends at CR, and an LF after it vanishes as a control byte. With LF alone, "A=1;\nB=2;"
  // stays one line whose rest, from the first semicolon on, is comment, so only A remains. The row
  // with a NUL passes its length, 10, because a plain C string would end at the NUL.
  const std::vector<LineCase> cases = {
      {"spaces and comment", "ShowFPS = TRUE ; comment\r\n", {{"ShowFPS", "TRUE"}}, 0},
      {"space inside a value", "MusicVolume = 7 0;\r\n", {{"MusicVolume", "70"}}, 0},
      {"CR alone ends a line", "A=1;\rB=2;\r", {{"A", "1"}, {"B", "2"}}, 0},
      {"no line end at the end", "A=1", {{"A", "1"}}, 0},
      {"LF alone does not end a line", "A=1;\nB=2;\nC=3;\n", {{"A", "1"}}, 0},
      {"further = belong to the value", "url=a=b=c;\r\n", {{"url", "a=b=c"}}, 0},
      {"empty key and value", "=;\r\n", {{"", ""}}, 0},
      {"comments and blank lines", "; x = 1\r\n\r\n \t \r\n;;\r\n", {}, 0},
      {"bytes from 0x80 up vanish", "K\xE9y=v\xFF" "al;\r\n", {{"Ky", "val"}}, 0},
      {"control bytes and NUL vanish", std::string("A\x01=\x7F" "1\0" "2;\r\n", 10), {{"A", "\x7F" "12"}}, 0},
      {"line without =", "garbage;\r\nA=1;\r\n", {{"garbage", "garbage"}, {"A", "1"}}, 1},
      {"CR CR is a blank line between", "A=1;\r\r\nB=2;\r\n", {{"A", "1"}, {"B", "2"}}, 0},
  };
  for (const LineCase& c : cases) {
    Parse(c.text);
    // The row's name is printed on failure, since all rows share these lines.
    EXPECT_EQ(Pairs(), c.pairs) << c.name;
    int malformed = 0;
    for (const Box& b : gBoxes) {
      EXPECT_EQ(b.text, kMalformed) << c.name;
      EXPECT_EQ(b.caption, "") << c.name;
      ++malformed;
    }
    EXPECT_EQ(malformed, c.malformedBoxes) << c.name;
  }
}

// Covers number reading as well: 70x gives 70, +4 gives 4, a word such as yes or an empty value
// gives 0, true gives 1, and 99999999999 stops at the largest int. GammControl stays 300 here, as
// the cut to 8 bits happens only in ReadDefaultSettings.
TEST(DefaultSettings, LookupIgnoresKeyCaseAndLowercasesValues) {
  Parse("showfps = TRUE;\r\nSHOWTIME = False;\r\nMusicVolume = 70x;\r\nMW = -12;\r\nMH = yes;\r\nMBitCount = ;\r\n"
        "ShowFPS = false;\r\nGammControl = 300;\r\nFSAA = +4;\r\nbig = 99999999999;\r\n");
  EXPECT_STREQ(GetDefaultSetting("ShowFPS"), "true");  // the first occurrence wins
  EXPECT_STREQ(GetDefaultSetting("showtime"), "false");
  const std::vector<std::pair<const char*, int>> ints = {
      {"ShowFPS", 1}, {"ShowTime", 0}, {"MusicVolume", 70}, {"MW", -12}, {"MH", 0}, {"MBitCount", 0},
      {"GammControl", 300}, {"FSAA", 4}, {"BIG", 2147483647},
  };
  for (auto [key, value] : ints) EXPECT_EQ(GetDefaultSettingInt(key), value) << key;
  EXPECT_TRUE(gBoxes.empty());
}

// Only two keys are present, so the other twelve each raise one box, captioned with the key in
// lower case. The site address is missing as well but is not among them.
TEST(DefaultSettings, MissingKeysAreReportedInReadOrder) {
  Parse("GammControl = 300;\r\nMW = 1024;\r\n");
  ReadDefaultSettings();
  EXPECT_EQ(DefaultSaverSettings.gammaPercent, 44);  // low 8 bits of 300
  EXPECT_EQ(DefaultSaverSettings.width, 1024);
  EXPECT_EQ(DefaultSaverSettings.height, 0);
  EXPECT_EQ(DefaultSaverSettings.showTime, 0);
  EXPECT_EQ(FireEnabled, 0);
  const std::vector<std::string> order = {"ps_fire", "digclock_24h", "exitonmousemove", "fsaa", "mbitcount", "mh",
                                          "music", "sfx", "musicvolume", "showfps", "showtime", "usedktpset"};
  ASSERT_EQ(gBoxes.size(), order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(gBoxes[i].text, kMissing);
    EXPECT_EQ(gBoxes[i].caption, order[i]);
  }
  // Comes after the box checks, so that anything this lookup reports cannot disturb them.
  EXPECT_STREQ(GetDefaultSetting("nothing"), "");
}

// The other keys are absent and raise boxes, which this test leaves unchecked.
TEST(DefaultSettings, FlagsBecomeZeroOrOne) {
  Parse("PS_Fire = 7;\r\nDigClock_24H = 256;\r\n");
  gBoxes.clear();
  ReadDefaultSettings();
  EXPECT_EQ(FireEnabled, 1);
  EXPECT_EQ(DefaultSaverSettings.digClock24h, 1);  // nonzero, even when its low byte is 0
}

// Of 150 lines, key0 to key99 are kept. The single box comes from looking up key100, so dropping
// the surplus lines reports nothing.
TEST(DefaultSettings, TableKeepsAtMostItsHundredPairs) {
  std::string text;
  for (int i = 0; i < 150; ++i) text += "key" + std::to_string(i) + " = " + std::to_string(i) + ";\r\n";
  Parse(text);
  EXPECT_EQ(SettingsPairCount, kSettingsPairCapacity);
  EXPECT_EQ(GetDefaultSettingInt("key99"), 99);
  EXPECT_EQ(GetDefaultSettingInt("key100"), 0);
  ASSERT_EQ(gBoxes.size(), 1u);
  EXPECT_EQ(gBoxes[0].caption, "key100");
}

// A value and then a key of 5000 characters are each cut to the field size less one for the NUL.
// Exactly three pairs and a correct "next" show that the cut-off remainder is not taken for
// another line.
TEST(DefaultSettings, LongLinesAreCutNotOverrun) {
  std::string longValue(5000, 'v');
  Parse("k = " + longValue + ";\r\n" + std::string(longValue.size(), 'K') + "=1;\r\nnext = 5;\r\n");
  ASSERT_EQ(SettingsPairCount, 3);
  EXPECT_EQ(std::string(SettingsStrings[0]), "k");
  EXPECT_EQ(std::string(SettingsStrings[1]), std::string(kSettingsStringSize - 1, 'v'));
  EXPECT_EQ(std::string(SettingsStrings[2]).size(), size_t(kSettingsStringSize - 1));
  EXPECT_EQ(GetDefaultSettingInt("next"), 5);
}

TEST(DefaultSettings, EmptyOrMissingText) {
  Parse("");
  EXPECT_EQ(SettingsPairCount, 0);
  // Parse cannot pass a null pointer, because a string's data() is never null, so the count is
  // reset by hand. The length of 10 checks that a null text is not read whatever size is given.
  SettingsPairCount = 0;
  ParseDefaultSettings(nullptr, 10);
  EXPECT_EQ(SettingsPairCount, 0);
}

}  // namespace

// Stands outside the unnamed namespace because the settings code links against it by name. Here it
// records the problem for the tests to inspect.
void ReportDefaultSettingsProblem(const char* text, const char* caption) { gBoxes.push_back({text, caption}); }
