// Shared by the program entry, the saver loop, the overlay and the dialogs:
// the saver window's class, the window and dialog procedures, and the
// services these files call.
#pragma once
#include <windows.h>

#include <string>

#include "SaverApplication.h"

#include "Localization.h"
#include "MessageBoxes.h"

// Class name and title of every saver window.
extern const char SaverWindowClass[];

LRESULT CALLBACK SaverWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ConfigDialogProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK AboutDialogProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);

// Sets the configuration dialog's title and control texts.
void SetConfigDialogTexts(HWND hDlg);
// The key's localised text, a blank, the number and "%".
std::string LabelWithPercent(const wchar_t* key, int number);

// Switches of the test build (its program entry sets them before start-up;
// the shipped program leaves them 0): TestBuildLogging writes the log whatever
// InitDefaults chose, TestBuildWin9x runs the Windows 9x paths (the password
// check) whatever the platform reports.
extern int TestBuildLogging;
extern int TestBuildWin9x;
