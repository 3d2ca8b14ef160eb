// Program entry of the saver: its one application object is the scene's.
#include <cstdlib>

#include "SaverRun.h"
#include "SceneApplication.h"

#ifdef TARNVEL_TEST_BUILD
namespace {
// A number from the environment, or fallback.
double TestSwitch(const char* name, double fallback) {
  char text[64] = {};
  DWORD n = GetEnvironmentVariableA(name, text, sizeof text);
  return n > 0 && n < sizeof text ? std::atof(text) : fallback;
}
}  // namespace
#endif

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
#ifdef TARNVEL_TEST_BUILD
  TestBuildLogging = 1;
  TestBuildWin9x = 1;
  SceneTest.seed = static_cast<long long>(TestSwitch("TARNVEL_TEST_SEED", -1));
  SceneTest.startPosition = static_cast<int>(TestSwitch("TARNVEL_TEST_POSITION", 0));
  SceneTest.timeScale = static_cast<float>(TestSwitch("TARNVEL_TEST_SPEED", 1));
#endif
  SceneApp.Startup(instance);
  SceneApp.Run();
  return 0;
}
