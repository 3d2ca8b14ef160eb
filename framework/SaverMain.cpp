// Program entry of the saver: its one application object is the scene's.
#include "SaverRun.h"
#include "SceneApplication.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
#ifdef TARNVEL_TEST_BUILD
  TestBuildLogging = 1;
  TestBuildWin9x = 1;
#endif
  SceneApp.Startup(instance);
  SceneApp.Run();
  return 0;
}
