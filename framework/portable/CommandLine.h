// The saver's command line: the switch that Windows passes selects the run mode.
// Free of Windows headers: built and tested natively as well.
#pragma once

// Run modes, as RunMode numbers them.
enum SaverCommandMode {
  kCommandConfig = 0,
  kCommandPreview = 1,
  kCommandFullScreen = 2,
  kCommandTest = 3,
  kCommandChangePassword = 4,
};

// Skips the program name (a quoted name whole, else up to its first blank),
// then the first '/' or '-' decides: c (configuration), p (preview), a (password
// change) take the decimal number that follows as the parent window, t is the
// test window, anything else full screen; no switch at all is configuration.
// *parentWindow is 0 when no number follows.
int ParseSaverCommandLine(const char* commandLine, long* parentWindow);
