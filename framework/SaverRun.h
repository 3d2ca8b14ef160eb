// Shared by the program entry, the saver loop, the overlay and the dialogs:
// the saver window's class, the window and dialog procedures, and the
// services these files call.
#pragma once
#include <windows.h>

#include <string>

#include "SaverApplication.h"

#if __has_include("Localization.h")
#include "Localization.h"
#else
#define TARNVEL_LOCALIZATION_STANDIN 1
void LoadLocalization();
std::string LocalizedText(const std::wstring& key);
extern std::string ConfigDialogTitle;
extern std::string AboutTexts[7];
#endif

#if __has_include("MessageBoxes.h")
#include "MessageBoxes.h"
#else
#define TARNVEL_MESSAGEBOX_STANDIN 1
int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT type);
#endif

// Class name and title of every saver window.
extern const char SaverWindowClass[];

LRESULT CALLBACK SaverWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ConfigDialogProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK AboutDialogProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);

// Sets the configuration dialog's title and control texts.
void SetConfigDialogTexts(HWND hDlg);
// The key's localised text, a blank, the number and "%".
std::string LabelWithPercent(const std::wstring& key, int number);

// Test builds set this to run the Windows 9x paths (password check) whatever
// the platform reports; the shipped program leaves it 0.
extern int ForceWin9xPlatform;
// With /p and no usable parent window the preview cannot start; start-up then
// ends the run instead of waiting (see SaverApplication::Startup).
