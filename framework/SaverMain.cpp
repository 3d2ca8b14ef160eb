// Program entry of the saver and its one application object.
#include "SaverRun.h"

namespace {

#ifdef TARNVEL_TEST_BUILD
// Test build: the log is written and the Windows 9x password paths run on
// every platform.
class TestBuildApplication : public SaverApplication {
 public:
  void InitDefaults() override {
    SaverApplication::InitDefaults();
    logEnabled = 1;
    ForceWin9xPlatform = 1;
  }
};
TestBuildApplication Application;
#else
SaverApplication Application;
#endif

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  Application.Startup(instance);
  Application.Run();
  return 0;
}
