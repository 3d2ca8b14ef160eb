// Minimal stand-ins for the localisation reader and the message-box seam,
// compiled only while their own files are missing; delete this file once
// Localization.h and MessageBoxes.h exist.
#include "SaverRun.h"

#ifdef TARNVEL_LOCALIZATION_STANDIN
#include <vector>

std::string ConfigDialogTitle = "Tarnvel 3D Screensaver Configuration";
std::string AboutTexts[7];

namespace {
std::vector<std::string> g_lines;

// Only A to Z change; other bytes, including those of multi-byte characters, pass through.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}
}  // namespace

void LoadLocalization() {
  HRSRC res = FindResourceA(nullptr, MAKEINTRESOURCEA(482), "CustomData");
  HGLOBAL mem = res ? LoadResource(nullptr, res) : nullptr;
  const char* p = mem ? static_cast<const char*>(LockResource(mem)) : nullptr;
  if (p) {
    const char* end = p + SizeofResource(nullptr, res);
    // Skips a three-byte UTF-8 mark, recognised by its first byte, which would otherwise become
    // part of the first line.
    if (end - p >= 3 && static_cast<unsigned char>(p[0]) == 0xEF) p += 3;
    std::string line;
    for (; p < end; ++p) {
      if (*p == '\n') {
        g_lines.push_back(line);
        line.clear();
      } else if (*p != '\r') {
        line += *p;
      }
    }
    // Keeps a last line that has no line feed after it.
    if (!line.empty()) g_lines.push_back(line);
  }
  // The lookups search g_lines, so they must come after the split above.
  ConfigDialogTitle = LocalizedText(L"screensaver_configuration");
  std::string about = LocalizedText(L"about_window_text");
  int k = 0;
  for (char c : about) {
    if (c == '%') {
      // Each percent sign starts the next text: "A%B" fills the first two entries. A seventh sign
      // ends the loop before k can index past the array.
      if (++k >= 7) break;
    } else {
      AboutTexts[k] += c;
    }
  }
}

std::string LocalizedText(const std::wstring& key) {
  std::string k;
  for (wchar_t c : key) k += static_cast<char>(c);
  k = Lower(k);
  // Stops one line early because the text is taken from the line after the key.
  for (size_t i = 0; i + 1 < g_lines.size(); ++i) {
    const std::string l = Lower(g_lines[i]);
    // The length limit allows one character after the key: for "about", "#about" and "#about:"
    // match, but "#about_x" does not.
    if (!l.empty() && l[0] == '#' && l.compare(1, k.size(), k) == 0 && l.size() <= k.size() + 2)
      return g_lines[i + 1];
  }
  return "";
}
#endif

#ifdef TARNVEL_MESSAGEBOX_STANDIN
int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT type) {
  return MessageBoxA(owner, text, caption, type);
}
#endif
