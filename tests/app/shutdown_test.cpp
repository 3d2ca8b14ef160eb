// The ordered shutdown runs once, however the run ends, and an interrupt after
// it does nothing: the Windows 9x password check it freed is never called again.
#include <gtest/gtest.h>

#include <string>

#include "SaverApplication.h"
#include "wine_test.h"

namespace {

class CountingApplication : public SaverApplication {
 public:
  void StopAudio() override { ++stops; }
  HRESULT ReleaseSceneData() override {
    ++releases;
    return 0;
  }
  int stops = 0;
  int releases = 0;
};
CountingApplication gApp;

int Lines(const std::string& path) {
  int n = 0;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    for (int c; (c = std::fgetc(f)) != EOF;) n += c == '\n';
    std::fclose(f);
  }
  return n;
}

TEST(Shutdown, RunsOnceAndAnInterruptAfterItDoesNothing) {
  ASSERT_TRUE(SetCurrentDirectoryA(wt::TestDir().c_str()));
  // The stand-in password check accepts and records each call here.
  FILE* answer = std::fopen("password_answer.txt", "wb");
  ASSERT_NE(answer, nullptr);
  std::fputc('1', answer);
  std::fclose(answer);
  std::remove("password_calls.txt");

  gApp.mode = FullScreenMode;
  gApp.isWin9x = 1;
  gApp.passwordLibrary = LoadLibraryA((wt::BinDir() + "\\saver-test\\PASSWORD.CPL").c_str());
  ASSERT_NE(gApp.passwordLibrary, nullptr);
  gApp.verifyPassword =
      reinterpret_cast<VerifyPasswordProc>(GetProcAddress(gApp.passwordLibrary, "VerifyScreenSavePwd"));
  ASSERT_NE(gApp.verifyPassword, nullptr);

  EXPECT_EQ(gApp.Interrupt(), 1);
  EXPECT_EQ(Lines("password_calls.txt"), 1);
  EXPECT_EQ(gApp.stops, 1);
  EXPECT_EQ(gApp.releases, 1);
  EXPECT_EQ(gApp.quitRequested, 1);
  EXPECT_EQ(gApp.passwordLibrary, nullptr);
  EXPECT_EQ(gApp.verifyPassword, nullptr);

  // A second interrupt (a key still queued, say) and the loop's own end.
  EXPECT_EQ(gApp.Interrupt(), 0);
  gApp.Shutdown();
  EXPECT_EQ(Lines("password_calls.txt"), 1);
  EXPECT_EQ(gApp.stops, 1);
  EXPECT_EQ(gApp.releases, 1);
}

}  // namespace
