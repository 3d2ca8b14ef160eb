// The saver's media archive 453 holds every file the scene's media list names,
// under the names the list gives them (folders with '\', any case), and the
// loaders' own spellings of them find them too.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "RarArchive.h"
#include "saver_test_support.h"

namespace {

MemoryFile TestBuildArchive() {
  static HMODULE scr = LoadLibraryExA(st::TestSaver().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  MemoryFile f = {nullptr, 0, 0};
  HRSRC res = scr ? FindResourceA(scr, MAKEINTRESOURCEA(453), "MediaData") : nullptr;
  HGLOBAL mem = res ? LoadResource(scr, res) : nullptr;
  if (mem) f = {static_cast<const uint8_t*>(LockResource(mem)), SizeofResource(scr, res), 0};
  return f;
}

// The bytes of an entry; empty when it is missing.
std::string Entry(MemoryFile* archive, const char* name) {
  void* data = nullptr;
  uint32_t size = 0;
  if (ExtractArchiveEntry(&data, &size, name, archive, "kv") != 1) return "";
  std::string bytes(static_cast<const char*>(data), size);
  std::free(data);
  return bytes;
}

TEST(SceneArchive, HoldsEveryFileOfTheMediaList) {
  MemoryFile archive = TestBuildArchive();
  ASSERT_NE(archive.data, nullptr);
  const char* const names[] = {
      "Data\\Cam_Tracks.evd", "Data\\Billboard.ebl", "Data\\Land.eld",
      "Meshes\\oak.EMD", "Meshes\\crow.EMD", "Meshes\\horse.EMD", "Meshes\\tarnvel.EMD", "Meshes\\ribbon.EMD",
      "Meshes\\spotlight.EMD", "Meshes\\sphere.EMD",
      "Meshes\\crow.ESA", "Meshes\\crow1.ESA", "Meshes\\crow2.ESA", "Meshes\\crow3.ESA", "Meshes\\crow4.ESA",
      "Meshes\\crow5.ESA", "Meshes\\crow6.ESA", "Meshes\\horse.ESA", "Meshes\\horse_loop.ESA",
      "Meshes\\horse_tail.ESA", "Meshes\\horse_leg.ESA", "Meshes\\horse_head.ESA", "Meshes\\horse_tailhl_in.ESA",
      "Meshes\\horse_tailhl_loop.ESA", "Meshes\\horse_tailhl_out.ESA",
      "shaders\\BillBoard.vsh", "shaders\\grass.vsh",
      "Texture\\dovezarize_bk.jpg", "Texture\\dovezarize_dn.jpg", "Texture\\dovezarize_ft.jpg",
      "Texture\\dovezarize_lf.jpg", "Texture\\dovezarize_rt.jpg", "Texture\\dovezarize_up.jpg",
      "Texture\\Env_cubemap.dds", "Texture\\corona.tga", "Texture\\Grass5.tga", "Texture\\particle.tga",
      "Texture\\tree00.tga", "Texture\\tree01.tga", "Texture\\Rays.bmp", "Texture\\Ribbon.tga",
      "Texture\\SpotLight.tga", "Texture\\Crow1_01.tga", "Texture\\Horse1_01.jpg", "Texture\\Blade1_01.jpg",
      "Texture\\Bolt.jpg", "Texture\\handle1_01.jpg", "Texture\\handle2_01.jpg", "Texture\\handle3_01.jpg",
      "Texture\\earth_three.jpg", "Texture\\SL01.jpg", "Texture\\SL02.jpg", "Texture\\SL03.jpg",
      "Texture\\SL04.jpg", "Texture\\SL05.jpg", "Texture\\SL06.jpg", "Texture\\SL07.jpg", "Texture\\SL08.jpg",
      "Texture\\SL09.jpg", "Texture\\SL010.jpg", "Texture\\KV Logo.bmp",
      "Texture\\Terra\\Black.bmp", "Texture\\Terra\\Ground.jpg",
  };
  EXPECT_EQ(sizeof names / sizeof names[0], 63u);
  for (const char* name : names) EXPECT_FALSE(Entry(&archive, name).empty()) << name;
  // The files nobody asks for are files all the same: the maker's mark is a
  // bitmap of the size its header gives.
  std::string logo = Entry(&archive, "Texture\\KV Logo.bmp");
  ASSERT_GE(logo.size(), 54u);
  EXPECT_EQ(logo.substr(0, 2), "BM");
  EXPECT_EQ(*reinterpret_cast<const uint32_t*>(logo.data() + 2), logo.size());
  // The loaders' spellings.
  for (const char* name : {"Meshes/Horse.emd", "Meshes/Tarnvel.emd", "Texture/sl01.jpg", "Texture/sl010.jpg",
                           "Texture/Rays.BMP", "Texture/grass5.tga", "Meshes/Crow1.esa", "Data/Land.eld"})
    EXPECT_FALSE(Entry(&archive, name).empty()) << name;
}

}  // namespace
