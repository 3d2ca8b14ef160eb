// The built saver carries its custom-type resources.
#include <gtest/gtest.h>

#include <string>

#include "wine_test.h"

// Maps the saver as data, so none of its code runs, and searches the text of resource 495 for a
// setting name and a CRLF line end. The same number under another type must find nothing.
TEST(SaverResources, DefaultsTextIsACustomDataResource) {
  std::string scr = wt::BinDir() + "\\Tarnvel3D.scr";
  HMODULE mod = LoadLibraryExA(scr.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(mod, nullptr) << scr;
  HRSRC res = FindResourceA(mod, MAKEINTRESOURCEA(495), "CustomData");
  ASSERT_NE(res, nullptr);
  DWORD size = SizeofResource(mod, res);
  const char* data = static_cast<const char*>(LockResource(LoadResource(mod, res)));
  ASSERT_NE(data, nullptr);
  // The length comes from the resource size because resource data need not end in a zero.
  std::string text(data, size);
  EXPECT_NE(text.find("ShowFPS"), std::string::npos);
  EXPECT_NE(text.find("\r\n"), std::string::npos);
  EXPECT_EQ(FindResourceA(mod, MAKEINTRESOURCEA(495), "MediaData"), nullptr);
  FreeLibrary(mod);
}
