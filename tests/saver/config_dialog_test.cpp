// The configuration dialog driven from outside, as a user would: every control
// shows the registry's values, the controls change the settings, OK stores them,
// Cancel stores nothing, Restore Defaults, the About box and the Visit button.
#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>

#include <cstdio>

#include <map>
#include <vector>

#include "saver_test_support.h"
#include "wine_test.h"

namespace {

using st::kSettingsKey;

// Runs the saver with /c in its own process and works its dialog through window messages and real
// mouse input, finding controls by numeric id. A test may first write values under the settings
// key; it then opens the dialog, reads or changes controls, ends it with OK or Cancel and compares
// the registry with what it expects. The fixture keeps the process and the dialog handle, so the
// control helpers work only between Open and Finish. On/off values are stored as 2 and 1.
const char* const kValueNames[] = {"ShowFPS", "DigClock_24H", "GmCntrl", "ShowTime", "ExitOnMouseMove",
                                   "SFX", "Music", "MusicVolume", "UseDesktopSettings", "Height",
                                   "Width", "BitCount", "FSAA"};

// A value that can't be read as a DWORD is left out, so comparing whole maps also proves that
// nothing was added. "UPS" is not in the name list and needs its own check.
std::map<std::string, DWORD> RegistryValues() {
  std::map<std::string, DWORD> values;
  for (const char* name : kValueNames) {
    DWORD v = 0;
    if (wt::ReadDword(HKEY_CURRENT_USER, kSettingsKey, name, &v)) values[name] = v;
  }
  return values;
}

class ConfigDialog : public ::testing::Test {
 protected:
  // Without the key the saver falls back to its defaults, so no test sees values left by another.
  void SetUp() override { wt::DeleteKeyTree(HKEY_CURRENT_USER, kSettingsKey); }
  void TearDown() override {
    // Reached with a live dialog when a test stopped early. It has to go, since a second start
    // does nothing while one is open and the next test would find no dialog.
    if (dialog_ && IsWindow(dialog_)) PostMessageA(dialog_, WM_COMMAND, IDCANCEL, 0);
    saver_.WaitExit(10000);
  }

  void Open() {
    ASSERT_TRUE(saver_.Start("\"" + st::TestSaver() + "\" /c", wt::TestDir()));
    // #32770 is the class of every standard dialog, the About box included, so the title has to
    // match as well.
    dialog_ = st::WaitWindow(
        saver_.Id(), [](HWND w) { return st::ClassOf(w) == "#32770" && st::TextOf(w) == st::kConfigTitle; },
        20000);
    ASSERT_NE(dialog_, nullptr) << "no configuration dialog";
  }

  // The themed controls paint a moment after the dialog shows.
  static void Shot(const char* png) {
    // A condition that is never true turns the wait into a plain delay of 700 ms.
    wt::WaitFor([] { return false; }, 700);
    wt::Screenshot(png);
  }
  HWND Item(int id) { return GetDlgItem(dialog_, id); }
  // The timeout turns a hung dialog into a failed expectation instead of a test that blocks
  // forever. The result starts at 0, so a failed send has a defined value.
  LRESULT Send(HWND w, UINT m, WPARAM wp = 0, LPARAM lp = 0) {
    DWORD_PTR result = 0;
    EXPECT_TRUE(SendMessageTimeoutA(w, m, wp, lp, SMTO_ABORTIFHUNG, 5000, &result)) << m;
    return static_cast<LRESULT>(result);
  }
  std::string ItemText(int id, int index) {
    wchar_t text[128] = {};
    DWORD_PTR result = 0;
    EXPECT_TRUE(SendMessageTimeoutW(Item(id), CB_GETLBTEXT, index, (LPARAM)text, SMTO_ABORTIFHUNG, 5000, &result));
    std::string narrow;
    // Keeps the low byte of each character, which is enough for the plain ASCII texts compared
    // here.
    for (const wchar_t* p = text; *p; ++p) narrow += static_cast<char>(*p);
    return narrow;
  }
  bool Checked(int id) { return Send(Item(id), BM_GETCHECK) == BST_CHECKED; }
  int Position(int id) { return static_cast<int>(Send(Item(id), TBM_GETPOS)); }
  std::string Text(int id) { return st::TextOf(Item(id)); }
  bool Enabled(int id) { return IsWindowEnabled(Item(id)) != 0; }
  void Click(int id) { Send(Item(id), BM_CLICK); }
  // Commands that open modal windows or end the dialog are posted.
  void Post(int id) { PostMessageA(dialog_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)Item(id)); }
  // A key pressed and released on the control, handled before this returns.
  void Press(int id, WPARAM key) {
    // The last argument imitates a real key: repeat count 1, and on release also the two top bits
    // for "was down" and "going up".
    Send(Item(id), WM_KEYDOWN, key, 1);
    Send(Item(id), WM_KEYUP, key, 0xC0000001);
  }
  // A mouse click into the channel at a fraction of the bar's width.
  void ClickChannel(int id, double fraction) {
    RECT r;
    GetWindowRect(Item(id), &r);
    int x = r.left + int((r.right - r.left) * fraction), y = (r.top + r.bottom) / 2;
    INPUT in[3] = {};
    for (INPUT& i : in) {
      i.type = INPUT_MOUSE;
      // Absolute mouse input spans the screen as 0 to 65535 whatever its size: on a screen 1024
      // wide, x = 1023 gives 65535.
      i.mi.dx = x * 65535 / (GetSystemMetrics(SM_CXSCREEN) - 1);
      i.mi.dy = y * 65535 / (GetSystemMetrics(SM_CYSCREEN) - 1);
      i.mi.dwFlags = MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE;
    }
    // The move flags stay set, so press and release land on the same point as the first move.
    in[1].mi.dwFlags |= MOUSEEVENTF_LEFTDOWN;
    in[2].mi.dwFlags |= MOUSEEVENTF_LEFTUP;
    // Read before the press, as the wait below ends when the position differs from it. A click
    // that moves nothing only runs into the timeout; the caller's checks have to notice.
    int before = Position(id);
    SendInput(1, &in[0], sizeof(INPUT));
    wt::WaitFor([] { return false; }, 100);
    SendInput(2, &in[1], sizeof(INPUT));
    wt::WaitFor([&] { return Position(id) != before; }, 3000);
    // The wait above ends at the first change; this pause lets any further one arrive before the
    // caller reads the position.
    wt::WaitFor([] { return false; }, 300);
  }
  void Finish(int id) {
    Post(id);
    ASSERT_TRUE(saver_.WaitExit(15000)) << "dialog did not end";
    // Cleared only after the process has ended, so TearDown posts nothing to a dead handle. If the
    // wait fails, the handle stays and TearDown still tries Cancel.
    dialog_ = nullptr;
  }

  st::Process saver_;
  HWND dialog_ = nullptr;
};

void WriteAll(const std::map<std::string, DWORD>& values) {
  // A failed ASSERT leaves only this function, not the test that called it.
  for (auto& v : values) ASSERT_TRUE(wt::WriteDword(HKEY_CURRENT_USER, kSettingsKey, v.first, v.second));
}

TEST_F(ConfigDialog, ShowsTheRegistryValuesAndTexts) {
  // The display mode values and "FSAA" are left out on purpose of the comparison at the end:
  // Cancel must not add them.
  std::map<std::string, DWORD> stored = {
      {"ShowFPS", 2}, {"DigClock_24H", 2}, {"GmCntrl", 150},          {"ShowTime", 2},  {"ExitOnMouseMove", 2},
      {"SFX", 1},     {"Music", 2},        {"MusicVolume", 40},       {"UseDesktopSettings", 1}};
  WriteAll(stored);
  Open();
  EXPECT_TRUE(Checked(1044));
  EXPECT_TRUE(Checked(1043));
  EXPECT_TRUE(Checked(1110));
  EXPECT_FALSE(Checked(1111));
  // The two clock format buttons are usable because "ShowTime" is on.
  EXPECT_TRUE(Enabled(1110) && Enabled(1111));
  EXPECT_TRUE(Checked(1045));
  EXPECT_FALSE(Checked(1022));
  EXPECT_TRUE(Checked(1021));
  EXPECT_FALSE(Checked(1012));
  // "UseDesktopSettings" is 1, that is off, so the user may choose a mode and the list is enabled.
  EXPECT_TRUE(Enabled(1011));
  EXPECT_TRUE(Enabled(1047));
  EXPECT_EQ(Position(1046), 150);
  EXPECT_EQ(Position(1020), 40);
  EXPECT_TRUE(Enabled(1020) && Enabled(1023));
  EXPECT_EQ(Text(1106), "Gamma Control: 150%");
  // Texts from the localisation text.
  EXPECT_EQ(Text(1117), "Video Mode");
  EXPECT_EQ(Text(1023), "Volume");
  EXPECT_EQ(Text(1124), "Fullscreen Antialiasing");
  EXPECT_EQ(Text(1044), "Show FPS");
  EXPECT_EQ(Text(1045), "Exit on Mouse Move");
  EXPECT_EQ(Text(1123), "Visit our official web-site for more great 3D screensavers");
  EXPECT_EQ(Text(1061), "Visit...");
  EXPECT_EQ(Text(1062), "About...");
  EXPECT_EQ(Text(1063), "Restore Defaults");
  EXPECT_EQ(Text(IDOK), "OK");
  EXPECT_EQ(Text(IDCANCEL), "Cancel");
  // The mode list shows the selected mode; the multisample list starts with "None".
  EXPECT_NE(Send(Item(1011), CB_GETCURSEL), CB_ERR);
  EXPECT_EQ(ItemText(1047, 0), "None");
  Shot("config_dialog.png");

  // A second start while the dialog is open does nothing.
  st::Process second;
  ASSERT_TRUE(second.Start("\"" + st::TestSaver() + "\" /c", wt::TestDir()));
  EXPECT_TRUE(second.WaitExit(15000));
  EXPECT_TRUE(st::TopWindows(second.Id()).empty());

  Finish(IDCANCEL);
  EXPECT_EQ(RegistryValues(), stored);
}

TEST_F(ConfigDialog, ControlsChangeTheSettingsAndOkStoresThem) {
  Open();
  // Defaults of the defaults text.
  EXPECT_FALSE(Checked(1044));
  // SetUp deleted the key, so these states can come only from the defaults.
  EXPECT_TRUE(Checked(1043));
  EXPECT_TRUE(Checked(1111));
  EXPECT_EQ(Position(1020), 70);
  EXPECT_EQ(Position(1046), 100);
  EXPECT_FALSE(Enabled(1011));

  // Volume: a click into the channel pages, the keyboard moves line by line
  // and to the ends; the last position shown is what OK stores.
  ClickChannel(1020, 0.9);
  // The click lies right of the thumb at 70 and pages towards it, so 80 and 90 are the only
  // results that pass.
  int paged = Position(1020);
  EXPECT_TRUE(paged > 70 && paged < 100 && paged % 10 == 0) << paged;  // whole pages of 10
  Press(1020, VK_HOME);
  // The scale starts at 1, not 0. From the upper end at 100, two steps left then give 98.
  EXPECT_EQ(Position(1020), 1);
  Press(1020, VK_END);
  EXPECT_EQ(Position(1020), 100);
  Press(1020, VK_LEFT);
  Press(1020, VK_LEFT);
  int volume = Position(1020);
  EXPECT_EQ(volume, 98);

  // Gamma: dragging updates the label at every step; a click pages by one.
  Send(Item(1046), TBM_SETPOS, TRUE, 150);
  Send(dialog_, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, 150), (LPARAM)Item(1046));
  EXPECT_EQ(Text(1106), "Gamma Control: 150%");
  ClickChannel(1046, 0.1);
  // The page size is not assumed: wherever the bar lands left of 150 becomes the expected label
  // and the expected "GmCntrl".
  int gamma = Position(1046);
  EXPECT_TRUE(gamma < 150 && gamma > 10) << gamma;
  EXPECT_EQ(Text(1106), "Gamma Control: " + std::to_string(gamma) + "%");

  Click(1044);
  EXPECT_TRUE(Checked(1044));
  Click(1110);
  EXPECT_TRUE(Checked(1110));
  EXPECT_FALSE(Checked(1111));
  Click(1043);
  EXPECT_FALSE(Checked(1043));
  EXPECT_FALSE(Enabled(1110) || Enabled(1111));
  EXPECT_TRUE(Checked(1110));  // the choice stays
  Click(1045);
  // 1021 and 1022 work as a pair: 1022 turns the music off and disables the volume, 1021 turns it
  // on again. The last pick is 1021, so OK must store "Music" as 2.
  Click(1021);
  EXPECT_TRUE(Enabled(1020));
  Click(1022);
  EXPECT_FALSE(Enabled(1020) || Enabled(1023));
  Click(1021);
  EXPECT_TRUE(Enabled(1020) && Enabled(1023));
  // Ticked by default, so this click clears it: "UseDesktopSettings" becomes 1 and both lists open
  // up.
  Click(1012);
  EXPECT_TRUE(Enabled(1011));
  EXPECT_TRUE(Enabled(1047));

  // Another display mode from the list.
  HWND modes = Item(1011);
  int count = static_cast<int>(Send(modes, CB_GETCOUNT));
  ASSERT_GT(count, 0);
  // Takes the entry after the selected one and wraps at the end: with 5 modes and index 4
  // selected, (4 + 1) % 5 is 0. No selection (-1) also gives 0.
  int pick = (static_cast<int>(Send(modes, CB_GETCURSEL)) + 1) % count;
  std::string text = ItemText(1011, pick);
  long width = 0, height = 0, bits = 0;
  // An entry such as "800 x 600 16 bits" yields 800, 600 and 16, the numbers expected under
  // "Width", "Height" and "BitCount".
  ASSERT_EQ(std::sscanf(text.c_str(), "%ld x %ld %ld bits", &width, &height, &bits), 3) << text;
  Send(modes, CB_SETCURSEL, pick);
  // Selecting by message raises no notification, so the one a user's pick would cause is sent as
  // well.
  Send(dialog_, WM_COMMAND, MAKEWPARAM(1011, CBN_SELENDOK), (LPARAM)modes);
  // Entry 0 is "None", stored as "FSAA" 0.
  Send(Item(1047), CB_SETCURSEL, 0);
  Send(dialog_, WM_COMMAND, MAKEWPARAM(1047, CBN_SELENDOK), (LPARAM)Item(1047));

  Finish(IDOK);
  // OK writes all thirteen values, also those left alone such as "SFX", so the whole map is
  // compared.
  std::map<std::string, DWORD> expected = {
      {"ShowFPS", 2},          {"DigClock_24H", 2}, {"GmCntrl", DWORD(gamma)},  {"ShowTime", 1},
      {"ExitOnMouseMove", 2},  {"SFX", 1},          {"Music", 2},      {"MusicVolume", DWORD(volume)},
      {"UseDesktopSettings", 1}, {"Height", DWORD(height)}, {"Width", DWORD(width)}, {"BitCount", DWORD(bits)},
      {"FSAA", 0}};
  EXPECT_EQ(RegistryValues(), expected);

  // The log of the configuration run.
  std::vector<std::string> log = st::ReadLines(wt::TestFile("Config_Log.txt"));
  std::vector<std::string> tail(log.size() >= 10 ? log.end() - 10 : log.begin(), log.end());
  std::vector<std::string> expectedTail = {"Read settings from reg complete.", "Video mode controls init complete.",
                                           "Dialog controls init complete.",   "Def Dialog controls init complete.",
                                           "Create Config Window complete.",   "Write settings to reg complete.",
                                           "",                                 "Log finished"};
  // Two head lines and eight tail lines are read below; a shorter log must stop the test before it
  // is indexed.
  ASSERT_GE(log.size(), 10u);
  EXPECT_EQ(log[0], "Log started");
  EXPECT_EQ(log[1], "");
  EXPECT_EQ(std::vector<std::string>(log.end() - 8, log.end()), expectedTail);
}

TEST_F(ConfigDialog, RestoreDefaultsThenCancelKeepsTheRegistry) {
  // Music is off here, so the volume starts disabled, and volume 12 and gamma 60 differ from the
  // defaults 70 and 100. The effect of the button is thus visible.
  std::map<std::string, DWORD> stored = {{"ShowFPS", 2}, {"GmCntrl", 60}, {"ShowTime", 1}, {"MusicVolume", 12},
                                         {"Music", 1},   {"SFX", 1},      {"UseDesktopSettings", 1}};
  WriteAll(stored);
  Open();
  EXPECT_TRUE(Checked(1044));
  EXPECT_FALSE(Enabled(1020));
  Click(1063);
  EXPECT_FALSE(Checked(1044));
  EXPECT_TRUE(Checked(1043));
  EXPECT_TRUE(Checked(1012));
  EXPECT_FALSE(Enabled(1011));
  EXPECT_EQ(Position(1020), 70);
  EXPECT_TRUE(Enabled(1020));
  EXPECT_EQ(Position(1046), 100);
  EXPECT_EQ(Text(1106), "Gamma Control: 100%");
  Finish(IDCANCEL);
  // The defaults reached only the controls; the stored values must survive the Cancel.
  EXPECT_EQ(RegistryValues(), stored);
}

// The scene's own setting, the fire switch: read from "UPS" (2 on, 1 off)
// only when it is a whole 4-byte REG_DWORD, else its default (on), and stored
// back as 2 or 1 on OK.
TEST_F(ConfigDialog, OkStoresTheFireSwitchAsUps) {
  // REG_NONE marks the case where no value is written. The last two cases begin with the bytes of
  // a valid 1, so a reader that ignored the length or the type would store 1 instead of the
  // default 2.
  struct Case {
    const char* what;
    DWORD type;
    std::vector<BYTE> bytes;
    DWORD stored;
  } cases[] = {
      {"missing", REG_NONE, {}, 2},
      {"off", REG_DWORD, {1, 0, 0, 0}, 1},
      {"on", REG_DWORD, {2, 0, 0, 0}, 2},
      {"0", REG_DWORD, {0, 0, 0, 0}, 2},
      {"3", REG_DWORD, {3, 0, 0, 0}, 2},
      {"too long", REG_BINARY, {1, 0, 0, 0, 1, 0, 0, 0}, 2},
      {"not a number", REG_BINARY, {1, 0, 0, 0}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The previous round's OK filled the key, so each round has to start from an empty one.
    wt::DeleteKeyTree(HKEY_CURRENT_USER, kSettingsKey);
    if (c.type != REG_NONE) {
      HKEY key;
      ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                ERROR_SUCCESS);
      RegSetValueExA(key, "UPS", 0, c.type, c.bytes.data(), DWORD(c.bytes.size()));
      RegCloseKey(key);
    }
    Open();
    Finish(IDOK);
    // 0 is neither of the two stored values, so a failed read can't pass for a result.
    DWORD ups = 0;
    EXPECT_TRUE(wt::ReadDword(HKEY_CURRENT_USER, kSettingsKey, "UPS", &ups));
    EXPECT_EQ(ups, c.stored);
  }
}

TEST_F(ConfigDialog, CancelStoresNothing) {
  Open();
  // Real changes come first, so that Cancel has something to drop.
  Click(1044);
  Click(1021);
  ClickChannel(1046, 0.9);
  Finish(IDCANCEL);
  // SetUp removed the key, so an empty map means that none of the listed values was written.
  EXPECT_TRUE(RegistryValues().empty());
  std::vector<std::string> log = st::ReadLines(wt::TestFile("Config_Log.txt"));
  ASSERT_FALSE(log.empty());
  // The log is closed properly on the Cancel path too.
  EXPECT_EQ(log.back(), "Log finished");
}

TEST_F(ConfigDialog, AboutBoxShowsItsSevenLines) {
  Open();
  Post(1062);
  HWND about = st::WaitWindow(
      saver_.Id(), [](HWND w) { return st::ClassOf(w) == "#32770" && st::TextOf(w) == "About"; }, 10000);
  ASSERT_NE(about, nullptr);
  // The configuration dialog must own the box, not merely be open beside it.
  EXPECT_EQ(GetWindow(about, GW_OWNER), dialog_);
  const char* lines[7] = {"Tarnvel 3D Screensaver", "Version 1.0", "Design and programming: PELLMORE Studio",
                          "Music and sound: PELLMORE Studio", "", "Copyright (c) PELLMORE Studio.",
                          "All rights reserved."};
  // The lines sit in consecutive controls, 1125 to 1131; the fifth, 1129, is the blank one.
  for (int k = 0; k < 7; ++k) EXPECT_EQ(st::TextOf(GetDlgItem(about, 1125 + k)), lines[k]) << k;
  EXPECT_EQ(st::TextOf(GetDlgItem(about, IDOK)), "OK");
  Shot("about_box.png");
  PostMessageA(about, WM_COMMAND, IDOK, 0);
  EXPECT_TRUE(wt::WaitFor([&] { return !IsWindow(about); }, 10000));
  // Opened again, and closed with Escape (IDCANCEL).
  Post(1062);
  about = st::WaitWindow(
      saver_.Id(), [](HWND w) { return st::ClassOf(w) == "#32770" && st::TextOf(w) == "About"; }, 10000);
  ASSERT_NE(about, nullptr);
  PostMessageA(about, WM_COMMAND, IDCANCEL, 0);
  EXPECT_TRUE(wt::WaitFor([&] { return !IsWindow(about); }, 10000));
  // Escape may close only the box, not the dialog behind it.
  EXPECT_TRUE(IsWindow(dialog_));
  Finish(IDCANCEL);
}

TEST_F(ConfigDialog, VisitOpensTheWebAddress) {
  // The https handler is a recorder that writes the address it is given.
  const std::string classKey = "https";
  std::string visited = wt::TestFile("visited.txt");
  // A file from an earlier run would end the wait below at once.
  DeleteFileA(visited.c_str());
  // Both paths are quoted because they may contain blanks; the shell puts the address in place of
  // %1.
  std::string command = "\"" + st::StandInDir() + "\\test_url_recorder.exe\" \"" + visited + "\" \"%1\"";
  std::string commandKey = classKey + "\\shell\\open\\command";
  char old[1024] = {};
  DWORD oldSize = sizeof old;
  bool hadOld = RegGetValueA(HKEY_CLASSES_ROOT, commandKey.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, old,
                             &oldSize) == ERROR_SUCCESS;
  ASSERT_TRUE(wt::WriteString(HKEY_CLASSES_ROOT, commandKey, "", command));
  Open();
  Post(1061);
  bool seen = wt::WaitFor([&] { return !st::ReadText(visited).empty(); }, 20000);
  // Put back before the ASSERT below, which would leave the test with the recorder still
  // registered.
  if (hadOld) wt::WriteString(HKEY_CLASSES_ROOT, commandKey, "", old);
  ASSERT_TRUE(seen);
  EXPECT_EQ(st::ReadText(visited), "https://tarnvel3d.sourceforge.io/");
  EXPECT_TRUE(IsWindow(dialog_));
  Finish(IDCANCEL);
}

}  // namespace
