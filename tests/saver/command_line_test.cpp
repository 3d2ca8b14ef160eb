// The command line's switch decides the run mode and the parent window.
#include <gtest/gtest.h>

#include "portable/CommandLine.h"

TEST(SaverCommandLine, SwitchTable) {
  struct Case {
    const char* line;
    int mode;
    long parent;
  } cases[] = {
      {"saver.scr", kCommandConfig, 0},
      {"", kCommandConfig, 0},
      {"saver.scr /c", kCommandConfig, 0},
      {"saver.scr /c:1234", kCommandConfig, 1234},
      {"saver.scr /C 99", kCommandConfig, 99},
      {"saver.scr /p 1234", kCommandPreview, 1234},
      {"saver.scr /p", kCommandPreview, 0},
      {"saver.scr -P 0042", kCommandPreview, 42},
      {"saver.scr /S", kCommandFullScreen, 0},
      {"saver.scr -s", kCommandFullScreen, 0},
      {"saver.scr /x", kCommandFullScreen, 0},
      {"saver.scr /", kCommandFullScreen, 0},
      {"saver.scr -T", kCommandTest, 0},
      {"saver.scr /t 55", kCommandTest, 0},
      {"saver.scr /a 77", kCommandChangePassword, 77},
      {"saver.scr /A", kCommandChangePassword, 0},
      // A quoted path with blanks and dashes is skipped whole.
      {"\"C:\\Program Files\\my-saver\\x-t.scr\" /p 5", kCommandPreview, 5},
      {"\"C:\\my-saver.scr\"", kCommandConfig, 0},
      {"\"C:\\unclosed -t", kCommandConfig, 0},
      // An unquoted name is skipped only to its first blank.
      {"C:\\my-saver.scr /s", kCommandFullScreen, 0},
      {"C:\\Program Files\\x-t.scr /s", kCommandTest, 0},
      // The first '/' or '-' decides, even inside a later argument.
      {"saver.scr x-t", kCommandTest, 0},
      {"saver.scr abc/c 12", kCommandConfig, 12},
      // The digits may come after other characters.
      {"saver.scr /p:hwnd=777", kCommandPreview, 777},
  };
  for (const Case& c : cases) {
    long parent = -1;
    EXPECT_EQ(ParseSaverCommandLine(c.line, &parent), c.mode) << c.line;
    EXPECT_EQ(parent, c.parent) << c.line;
  }
}
