// The shipped saver file as Windows sees it: its name for the screen-saver
// list, its version resource, its manifest, and the stripped file running its
// dialog with the common controls 6.
#include <gtest/gtest.h>
#include <windows.h>

#include <psapi.h>

#include <cstring>
#include <string>

#include "saver_test_support.h"
#include "wine_test.h"

namespace {

// Tests the built saver file in two ways: by reading its resources without running it, and by
// running it and looking inside its process. The first test loads the file as data, builds an
// activation context from its manifest and then queries the version block through the small
// helpers, which turn a failed lookup into a value that no expectation matches. The second starts
// the saver, waits for its dialog, lists the modules of that process and closes the dialog again.
std::string Shipped() { return wt::BinDir() + "\\Tarnvel3D.scr"; }

// A string of the file's version resource, from its US English table.
std::string VersionString(const std::vector<char>& info, const char* name) {
  // VerQueryValueA sets this to point into info's own buffer, so nothing is freed here, and the
  // text is returned as a copy that outlives the buffer.
  char* value = nullptr;
  UINT size = 0;
  std::string path = std::string("\\StringFileInfo\\040904B0\\") + name;
  if (!VerQueryValueA(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &size) || !value) return "";
  return std::string(value);
}

// A setting of the windowsSettings of an activation context.
std::wstring Setting(HANDLE context, const wchar_t* ns, const wchar_t* name) {
  wchar_t value[128] = {};
  SIZE_T written = 0;
  // The size is counted in wide characters, not bytes. The "(none)" stands out in a failed
  // comparison as a setting that could not be read.
  if (!QueryActCtxSettingsW(0, context, ns, name, value, 128, &written)) return L"(none)";
  return value;
}

// Returns the raw version block; an empty vector means that the size query or the read failed, so
// callers check for that before querying it.
std::vector<char> VersionInfo(const std::string& file) {
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeA(file.c_str(), &handle);
  std::vector<char> info(size);
  if (!size || !GetFileVersionInfoA(file.c_str(), 0, size, info.data())) info.clear();
  return info;
}

TEST(ShippedFile, NameVersionAndManifest) {
  // Mapped as a data file, the saver's resources can be read without running any of its code.
  HMODULE mod = LoadLibraryExA(Shipped().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(mod, nullptr) << Shipped();
  char name[128] = {};
  ASSERT_GT(LoadStringA(mod, 1, name, sizeof name), 0) << "no string 1";
  EXPECT_STREQ(name, "Tarnvel 3D Screensaver");

  FreeLibrary(mod);

  // The manifest as the system reads it.
  ACTCTXA ctx = {};
  ctx.cbSize = sizeof ctx;
  ctx.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  // Kept in a named variable because ctx holds only a pointer into it, which must stay valid until
  // CreateActCtxA has run.
  const std::string file = Shipped();
  ctx.lpSource = file.c_str();
  ctx.lpResourceName = MAKEINTRESOURCEA(1);
  HANDLE context = CreateActCtxA(&ctx);
  // CreateActCtxA reports failure with INVALID_HANDLE_VALUE, not with null.
  ASSERT_NE(context, INVALID_HANDLE_VALUE) << "no usable manifest, error " << GetLastError();
  EXPECT_EQ(Setting(context, L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware"), L"true/pm");
  EXPECT_EQ(Setting(context, L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness"),
            L"PerMonitorV2, PerMonitor");
  ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION level = {};
  SIZE_T got = 0;
  ASSERT_TRUE(QueryActCtxW(0, context, nullptr, RunlevelInformationInActivationContext, &level, sizeof level, &got));
  EXPECT_EQ(level.RunLevel, ACTCTX_RUN_LEVEL_AS_INVOKER);
  EXPECT_FALSE(level.UiAccess);
  // Windows 7 to 11 as supported systems (found by their ids: the element
  // layout differs between system versions).
  unsigned char compat[1024] = {};
  ASSERT_TRUE(QueryActCtxW(0, context, nullptr, CompatibilityInformationInActivationContext, compat, sizeof compat,
                           &got));
  DWORD elements = 0;
  std::memcpy(&elements, compat, 4);
  EXPECT_EQ(elements, 4u);
  const GUID systems[] = {{0x35138b9a, 0x5d96, 0x4fbd, {0x8e, 0x2d, 0xa2, 0x44, 0x02, 0x25, 0xf9, 0x3a}},
                          {0x4a2f28e3, 0x53b9, 0x4441, {0xba, 0x9c, 0xd6, 0x9d, 0x4a, 0x4a, 0x6e, 0x38}},
                          {0x1f676c76, 0x80e1, 0x4239, {0x95, 0xbb, 0x83, 0xd0, 0xf6, 0xd0, 0xda, 0x78}},
                          {0x8e0f7a12, 0xbfb3, 0x4fe8, {0xb9, 0xa5, 0x48, 0xfd, 0x50, 0xa1, 0x5a, 0x9a}}};
  for (const GUID& id : systems) {
    bool found = false;
    // Starts behind the 4-byte element count and moves byte by byte, so no layout or alignment is
    // assumed. The bound keeps the 16-byte comparison within what was written: with got at 100,
    // the last offset tried is 84.
    for (size_t at = 4; at + sizeof id <= got && !found; ++at) found = std::memcmp(compat + at, &id, sizeof id) == 0;
    EXPECT_TRUE(found) << std::hex << id.Data1;
  }
  // The common controls of the dependency come from the version 6 assembly.
  ULONG_PTR cookie = 0;
  // The lookup below searches the calling thread's active context, so the saver's context has to
  // be active first; otherwise the test program's own would answer.
  ASSERT_TRUE(ActivateActCtx(context, &cookie));
  ACTCTX_SECTION_KEYED_DATA data = {};
  data.cbSize = sizeof data;
  EXPECT_TRUE(FindActCtxSectionStringA(0, nullptr, ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION, "comctl32.dll", &data))
      << "comctl32.dll is not redirected";
  DeactivateActCtx(0, cookie);
  ReleaseActCtx(context);

  std::vector<char> info = VersionInfo(Shipped());
  ASSERT_FALSE(info.empty()) << "no version resource";
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT size = 0;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &size));
  // The high word is the major and the low word the minor number, so 0x00010000 is 1.0.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileType, DWORD(VFT_APP));
  EXPECT_EQ(VersionString(info, "FileDescription"), "Tarnvel 3D Screensaver");
  EXPECT_EQ(VersionString(info, "ProductName"), "Tarnvel 3D Screensaver");
  EXPECT_EQ(VersionString(info, "FileVersion"), "1.0.0.0");
  EXPECT_EQ(VersionString(info, "ProductVersion"), "1.0.0.0");
  EXPECT_EQ(VersionString(info, "OriginalFilename"), "Tarnvel3D.scr");
}

TEST(ShippedFile, RunsItsDialogWithTheCommonControls6) {
  st::Process saver;
  ASSERT_TRUE(saver.Start("\"" + Shipped() + "\" /c", wt::TestDir()));
  HWND dialog = st::WaitWindow(
      saver.Id(), [](HWND w) { return st::ClassOf(w) == "#32770" && st::TextOf(w) == st::kConfigTitle; }, 20000);
  ASSERT_NE(dialog, nullptr) << "no configuration dialog";
  // The condition never holds, so this simply waits out 1.5 s to let the dialog draw before the
  // screenshot.
  wt::WaitFor([] { return false; }, 1500);
  wt::Screenshot("shipped_dialog.png");

  // Listing another process's modules needs both the query and the memory-read right.
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, saver.Id());
  ASSERT_NE(process, nullptr);
  HMODULE modules[512];
  DWORD bytes = 0;
  ASSERT_TRUE(EnumProcessModules(process, modules, sizeof modules, &bytes));
  std::string comctl;
  for (DWORD i = 0; i < bytes / sizeof(HMODULE); ++i) {
    char path[MAX_PATH] = {};
    GetModuleFileNameExA(process, modules[i], path, MAX_PATH);
    std::string p = path;
    for (char& c : p) c = char(std::tolower(static_cast<unsigned char>(c)));
    // The length check keeps size() - 12 from wrapping round on short paths. For
    // "c:\windows\system32\comctl32.dll", 32 characters long, the comparison starts at 20, the
    // file name.
    if (p.size() >= 12 && p.compare(p.size() - 12, 12, "comctl32.dll") == 0) comctl = p;
  }
  ASSERT_FALSE(comctl.empty()) << "no common controls loaded";
  // WinSxS\amd64_microsoft.windows.common-controls_6595b64144ccf1df_6.0.<build>...
  EXPECT_NE(comctl.find("\\winsxs\\"), std::string::npos) << comctl;
  EXPECT_NE(comctl.find("microsoft.windows.common-controls_6595b64144ccf1df_6.0."), std::string::npos) << comctl;
  CloseHandle(process);

  // Acts as a press of Cancel; posted, not sent, so the test does not block on the saver's
  // handling of it.
  PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
  EXPECT_TRUE(saver.WaitExit(15000));
}

}  // namespace
