// Program entry of the saver and its one application object.
#include "SaverRun.h"

namespace {
SaverApplication Application;
}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
#ifdef TARNVEL_TEST_BUILD
  TestBuildLogging = 1;
  TestBuildWin9x = 1;
#endif
  Application.Startup(instance);
  Application.Run();
  return 0;
}
