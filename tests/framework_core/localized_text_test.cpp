// The localisation text reader: decoding, line reading, key lookup, About lines.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "portable/LocalizedText.h"

namespace {

// Parses text from a heap block of exactly its size, so that a read past the
// end is seen by the address sanitizer.
void Parse(const std::string& text) {
  // Empty text still gets a one-byte block, so the allocation is not zero-sized; the size passed
  // on stays 0.
  std::unique_ptr<char[]> block(new char[text.size() ? text.size() : 1]);
  std::memcpy(block.get(), text.data(), text.size());
  // The block is freed when Parse returns, so the checks that read the globals afterwards depend
  // on the reader keeping its own copies.
  ParseLocalization(block.get(), text.size());
}

struct DecodeCase {
  const char* name;
  std::string bytes;
  char16_t unit;
  // Bytes the cursor must move, which tells a NUL (unit 0, one byte) from a byte-order mark (unit
  // 0, three bytes).
  size_t consumed;
};

TEST(DecodeUtf8, FormsAndCutOffForms) {
  // C3 29 shows the masking: 03 << 6 is C0, and C0 | 29 gives E9, the same unit as the well-formed
  // C3 A9, whose second byte loses its top bits. A cut-off form yields one FFFD and uses up just
  // the bytes that are left. The NUL case passes its length because a string built from a bare
  // literal would stop at the zero.
  const DecodeCase cases[] = {
      {"ascii", "A", u'A', 1},
      {"nul", std::string("\0", 1), 0, 1},
      {"byte-order mark", "\xEF\xBB\xBF", 0, 3},
      {"two bytes", "\xC3\xA9", 0x00E9, 2},
      {"two bytes, Cyrillic", "\xD0\x96", 0x0416, 2},
      {"three bytes", "\xE2\x82\xAC", 0x20AC, 3},
      {"continuation bits not examined", "\xC3\x29", static_cast<char16_t>((0x03 << 6) | 0x29), 2},
      {"three-byte lead cut off after one", "\xE2\x82", 0xFFFD, 2},
      {"three-byte lead alone", "\xE2", 0xFFFD, 1},
      {"two-byte lead alone", "\xC3", 0xFFFD, 1},
      {"mark cut off", "\xEF\xBB", 0xFFFD, 2},
      {"lone continuation byte", "\x80z", 0xFFFD, 1},
      {"four-byte form", "\xF0\x9F\x98\x80", 0xFFFD, 4},
      {"four-byte form cut off", "\xF0\x9F", 0xFFFD, 2},
      {"byte 0xFF", "\xFFq", 0xFFFD, 1},
  };
  for (const DecodeCase& c : cases) {
    std::vector<char> block(c.bytes.begin(), c.bytes.end());
    const char* cursor = block.data();
    const char* end = block.data() + block.size();
    EXPECT_EQ(DecodeUtf8(&cursor, end), c.unit) << c.name;
    EXPECT_EQ(static_cast<size_t>(cursor - block.data()), c.consumed) << c.name;
  }
}

TEST(ReadUtf8Line, EndsAtLfDropsCrAndMarksNeverPassesTheEnd) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::u16string> lines;
  };
  // The mark literal is split before "b" because the hex escape would otherwise swallow the letter
  // as another digit.
  const Case cases[] = {
      {"CR LF", "ab\r\ncd\r\n", {u"ab", u"cd"}},
      {"LF alone", "ab\ncd\n", {u"ab", u"cd"}},
      {"CR inside a line", "a\rb\n", {u"ab"}},
      {"mark inside a line", "a\xEF\xBB\xBF" "b\n", {u"ab"}},
      {"no final line break", "ab\ncd", {u"ab", u"cd"}},
      {"cut-off form at the end", "ab\n\xE2\x82", {u"ab", u"\xFFFD"}},
      {"blank line", "\r\n\r\nx", {u"", u"", u"x"}},
  };
  for (const Case& c : cases) {
    std::unique_ptr<char[]> block(new char[c.bytes.size()]);
    std::memcpy(block.get(), c.bytes.data(), c.bytes.size());
    const char* cursor = block.get();
    const char* end = cursor + c.bytes.size();
    std::vector<std::u16string> lines;
    WideText line;
    // The limit of ten lines ends the loop if a call fails to advance the cursor.
    while (cursor < end && lines.size() < 10) {
      // One line object serves every call, so the reader must empty it first; otherwise the second
      // line of the first case would be "abcd".
      ReadUtf8Line(line, &cursor, end);
      lines.push_back(line);
    }
    EXPECT_EQ(lines, c.lines) << c.name;
    EXPECT_EQ(cursor, end) << c.name;
  }
}

TEST(NarrowText, KeepsTheLowByteOfEachUnit) {
  EXPECT_EQ(NarrowText(u"OK"), "OK");
  EXPECT_EQ(NarrowText(u"\x00E9"), "\xE9");
  // Cyrillic 0410 loses its high byte and becomes 10, so narrowing is lossless only up to 00FF.
  EXPECT_EQ(NarrowText(u"\x0410"), "\x10");
  EXPECT_EQ(ToLowerAscii(std::string("Show_FPS \xC0")), "show_fps \xC0");
  EXPECT_EQ(ToLowerAscii(WideText(u"ABC\x0416")), WideText(u"abc\x0416"));
}

const char kText[] =
    "\xEF\xBB\xBF//------------\r\n"
    "// \xD0\x9E\xD0\xB1\xD1\x89\xD0\xB8\xD0\xB5\r\n"
    "//------------\r\n"
    "\r\n"
    "#screensaver_configuration#\r\n"
    "Tarnvel 3D Screensaver Configuration\r\n"
    "#about_window_text#\r\n"
    "Line one%Line two%Line three%Line four%%Line six%Line seven\r\n"
    "#About#\r\n"
    "About\r\n"
    "#Show_FPS#\r\n"
    "Show FPS\r\n"
    "#exit_on_mouse_move\r\n"
    "Exit on Mouse Move\r\n"
    "#show_time# \r\n"
    "Show Time\r\n"
    "#OK#\r\n"
    "OK\r\n"
    "#ok#\r\n"
    "Second OK\r\n"
    "#letters#\r\n"
    "\xC3\xA9\xD0\x96\r\n"
    "#last_key#\r\n";

TEST(LocalizedText, KeysInAnyCaseAndTheTwoUnitsRule) {
  Parse(kText);
  // Headings and the blank line count too, and indexes start at 0: the blank line is 3, "#About#"
  // is 8 and "#last_key#" is 22.
  EXPECT_EQ(LocalizedLineCount, 23);
  struct Case {
    const char16_t* key;
    const char* text;
  };
  // A key line matches when '#' and the key begin it and it is at most two units longer than the
  // key. "#ok#" is 2 + 2, "#exit_on_mouse_move" is 18 + 1, but "#show_time# " is 9 + 3 and is
  // passed over.
  const Case cases[] = {
      {u"show_fps", "Show FPS"},              // key line written with capitals
      {u"SHOW_FPS", "Show FPS"},              // request in capitals
      {u"about", "About"},                    // not the far longer about_window_text line
      {u"exit_on_mouse_move", "Exit on Mouse Move"},  // no closing '#'
      {u"show_time", ""},                     // a blank after the closing '#'
      {u"ok", "OK"},                          // the first of two lines wins
      {u"last_key", ""},                      // no text line after it
      {u"missing", ""},
      {u"screensaver_configurationx", ""},
      {u"abou", ""},                          // "#about#" is three units longer
      {u"letters", "\xE9\x16"},               // narrowed to the low bytes
  };
  for (const Case& c : cases) EXPECT_EQ(LocalizedText(c.key), c.text) << NarrowText(c.key);
  EXPECT_EQ(ConfigDialogTitle, "Tarnvel 3D Screensaver Configuration");
  // Heading lines are stored as they stand; the mark is gone.
  EXPECT_EQ(LocalizedWideTexts[0], WideText(u"//------------"));
  EXPECT_EQ(LocalizedWideTexts[4], WideText(u"#screensaver_configuration#"));
  EXPECT_EQ(LocalizedWideTexts[10], WideText(u"#show_fps#"));
}

TEST(LocalizedText, KeyLineWithoutClosingHashKeepsItsLastUnit) {
  // Only units between the first and the last are lowercased.
  Parse("#Show_FPS\r\nShow FPS\r\n");
  EXPECT_EQ(LocalizedWideTexts[0], WideText(u"#show_fpS"));
  EXPECT_EQ(LocalizedText(u"show_fps"), "");
  // The request is lowercased in full, so asking with the capital S cannot match the stored one
  // either.
  EXPECT_EQ(LocalizedText(u"show_fpS"), "");
  EXPECT_EQ(LocalizedText(u"show_fp"), "Show FPS");  // one unit short of the key plus two
}

std::vector<std::string> About() { return std::vector<std::string>(AboutTexts, AboutTexts + kAboutLineCount); }

TEST(LocalizedText, AboutLinesSplitAtPercent) {
  auto about = [](const std::string& text) {
    // Each call parses anew into the same globals, so a short text after a long one also shows
    // that old lines are cleared.
    Parse("#about_window_text#\r\n" + text + "\r\n");
    return About();
  };
  using L = std::vector<std::string>;
  EXPECT_EQ(about("a%b"), (L{"a", "b", "", "", "", "", ""}));
  EXPECT_EQ(about("a%%b"), (L{"a", "", "b", "", "", "", ""}));
  EXPECT_EQ(about("1%2%3%4%%6%7"), (L{"1", "2", "3", "4", "", "6", "7"}));
  // More than six '%': the seventh line ends the text.
  EXPECT_EQ(about("1%2%3%4%5%6%7%8%9"), (L{"1", "2", "3", "4", "5", "6", "7"}));
  EXPECT_EQ(about(std::string(40, '%') + "x"), (L{"", "", "", "", "", "", ""}));
}

TEST(LocalizedText, MoreThan200LinesKeepTheFirst200) {
  std::string text;
  for (int i = 0; i < 260; ++i) text += "#key" + std::to_string(i) + "#\r\nvalue " + std::to_string(i) + "\r\n";
  Parse(text);
  EXPECT_EQ(LocalizedLineCount, kMaxLocalizedLines);
  EXPECT_EQ(LocalizedText(u"key0"), "value 0");
  EXPECT_EQ(LocalizedText(u"key99"), "value 99");
  EXPECT_EQ(LocalizedText(u"key100"), "");
}

TEST(LocalizedText, NoTextMeansEmptyTexts) {
  // Fills the title and the About lines first, so that the empty parse has something to clear.
  Parse("#about_window_text#\r\na%b\r\n#screensaver_configuration#\r\nT\r\n");
  EXPECT_EQ(ConfigDialogTitle, "T");
  ParseLocalization(nullptr, 0);
  EXPECT_EQ(LocalizedLineCount, 0);
  EXPECT_EQ(ConfigDialogTitle, "");
  EXPECT_EQ(About(), std::vector<std::string>(kAboutLineCount));
  EXPECT_EQ(LocalizedText(u"about"), "");
}

TEST(LocalizedText, CutOffTextEndsWithAReplacement) {
  Parse("#k#\r\nab\xE2\x82");
  EXPECT_EQ(LocalizedLineCount, 2);
  EXPECT_EQ(LocalizedWideTexts[1], WideText(u"ab\xFFFD"));
  // FFFD narrows to its low byte FD.
  EXPECT_EQ(LocalizedText(u"k"), "ab\xFD");
}

}  // namespace
