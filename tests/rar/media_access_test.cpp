// The media archives as the saver reads them: resources 452 and 453 of the
// program's own file, through LoadMediaResource and ExtractArchiveEntry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "MediaAccess.h"
#include "wine_test.h"

namespace {

using Bytes = std::vector<uint8_t>;

const char* const kDigitNames[15] = {
    "digit_0.JPG", "digit_1.JPG", "digit_2.JPG", "digit_3.JPG",    "digit_4.JPG",
    "digit_5.JPG", "digit_6.JPG", "digit_7.JPG", "digit_8.JPG",    "digit_9.JPG",
    "digit_ddot.JPG", "digit_dot.JPG", "digit_A.JPG", "digit_M.JPG", "digit_P.JPG"};

// Copies the entry into out and releases the extractor's buffer, which belongs to the caller and
// goes back through free. On failure out keeps its old contents, and the call must have left a
// null pointer and size 0.
bool Extract(MemoryFile* view, const std::string& name, Bytes* out) {
  void* data = nullptr;
  uint32_t size = 0;
  if (!ExtractArchiveEntry(&data, &size, name.c_str(), view, "password1")) {
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
    return false;
  }
  const uint8_t* p = static_cast<const uint8_t*>(data);
  out->assign(p, p + size);
  std::free(data);
  return true;
}

// The same resource in the built saver, byte for byte.
Bytes SaverResource(int id) {
  std::string scr = wt::BinDir() + "\\Tarnvel3D.scr";
  // Mapped as data, so none of the module's code runs. A module or resource that can't be found
  // gives an empty result, which the callers catch by comparing sizes.
  HMODULE mod = LoadLibraryExA(scr.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!mod) return {};
  Bytes b;
  HRSRC res = FindResourceA(mod, MAKEINTRESOURCEA(id), "MediaData");
  if (res) {
    const uint8_t* p = static_cast<const uint8_t*>(LockResource(LoadResource(mod, res)));
    if (p) b.assign(p, p + SizeofResource(mod, res));
  }
  // The resource pointer leads into the mapped module, so the bytes have to be copied out before
  // this.
  FreeLibrary(mod);
  return b;
}

// The members the build put into an archive (paths with '/').
std::vector<std::string> Members(int id) {
  // A list that can't be opened reads as empty rather than failing here.
  std::ifstream f(wt::WinPath(TARNVEL_MEDIA_OUT_DIR "/media_" + std::to_string(id) + ".members"));
  std::vector<std::string> out;
  std::string line;
  while (std::getline(f, line))
    if (!line.empty()) out.push_back(line);
  return out;
}

// Every member extracts to the very bytes the generator wrote.
void ExpectMembersAsGenerated(MemoryFile* view, int id) {
  std::string dir = wt::WinPath(TARNVEL_MEDIA_OUT_DIR "/archive/" + std::to_string(id));
  std::vector<std::string> members = Members(id);
  for (const std::string& m : members) {
    Bytes got;
    // A failed ASSERT leaves only this helper; the calling test carries on after it. The name goes
    // in with '/' as listed, while the path on disk is turned to '\' below.
    ASSERT_TRUE(Extract(view, m, &got)) << m;
    std::string path = dir + "\\" + m;
    for (char& c : path)
      if (c == '/') c = '\\';
    std::ifstream f(path, std::ios::binary);
    ASSERT_TRUE(f.is_open()) << path;
    // The extra parentheses round the first argument keep this from being parsed as a function
    // declaration.
    Bytes want((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(got == want) << m;
  }
}

// Checks the loaded view against the built file first, then looks entries up by name, then
// compares them with the generator's output.
TEST(MediaAccess, DigitArchiveHoldsTheFifteenGlyphs) {
  MemoryFile view;
  LoadMediaResource(&view, 452);
  ASSERT_NE(view.data, nullptr);
  ASSERT_GT(view.size, 0u);
  EXPECT_EQ(view.offset, 0u);
  Bytes saver = SaverResource(452);
  // Has to stop the test on a mismatch, because memcmp below reads view.size bytes from both
  // sides.
  ASSERT_EQ(saver.size(), view.size);
  EXPECT_EQ(std::memcmp(saver.data(), view.data, view.size), 0);
  for (const char* name : kDigitNames) {
    Bytes jpg;
    ASSERT_TRUE(Extract(&view, std::string("Digits\\") + name, &jpg)) << name;
    ASSERT_GT(jpg.size(), 4u);
    // FF D8 is the marker that opens a JPEG stream.
    EXPECT_EQ(jpg[0], 0xFF);
    EXPECT_EQ(jpg[1], 0xD8);
  }
  EXPECT_EQ(Members(452).size(), 15u);
  ExpectMembersAsGenerated(&view, 452);
  // Twice in a row from the same view, and the folder itself is no file.
  Bytes a, b;
  // Differs from the next request in case and in slash, yet both must find the same entry.
  EXPECT_TRUE(Extract(&view, "digits/digit_0.jpg", &a));
  EXPECT_TRUE(Extract(&view, "DIGITS\\DIGIT_0.JPG", &b));
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(Extract(&view, "Digits", &a));
  EXPECT_FALSE(Extract(&view, "Digits\\digit_B.jpg", &a));
}

// Beyond matching the built file and the generated members, asking for a folder, nested or not,
// must fail as it does for a name that isn't there.
TEST(MediaAccess, SceneArchiveGivesBackEveryGeneratedMember) {
  MemoryFile view;
  LoadMediaResource(&view, 453);
  ASSERT_NE(view.data, nullptr);
  Bytes saver = SaverResource(453);
  ASSERT_EQ(saver.size(), view.size);
  EXPECT_EQ(std::memcmp(saver.data(), view.data, view.size), 0);
  ExpectMembersAsGenerated(&view, 453);
  for (const char* folder : {"Data", "Meshes", "shaders", "Texture", "Texture\\Terra"}) {
    Bytes got;
    EXPECT_FALSE(Extract(&view, folder, &got)) << folder;
  }
}

TEST(MediaAccess, MissingResourceGivesAnEmptyView) {
  for (int id : {9999, 0, 454}) {
    // Starts with junk in each field, so the checks below prove that a failed load clears the view
    // rather than leaving it alone. The pointer value 1 must never be read through.
    MemoryFile view{reinterpret_cast<const uint8_t*>(1), 5, 7};
    LoadMediaResource(&view, id);
    EXPECT_EQ(view.data, nullptr) << id;
    EXPECT_EQ(view.size, 0u) << id;
    EXPECT_EQ(view.offset, 0u) << id;
    Bytes got;
    EXPECT_FALSE(Extract(&view, "Digits\\digit_0.jpg", &got)) << id;
  }
  // Only the low 16 bits of the id count.
  MemoryFile view;
  // 452 + 65536 = 65988, whose low 16 bits are 452 again, so the digit archive is found.
  LoadMediaResource(&view, 452 + 0x10000);
  EXPECT_NE(view.data, nullptr);
}

}  // namespace
