// The configuration dialog (resource 2003) and the About box (resource 235).
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <cstdio>

#include "SaverRun.h"

namespace {

enum {
  kConfigDialog = 2003,
  kAboutDialog = 235,
  kModeCombo = 1011,
  kDesktopBox = 1012,
  kVolumeBar = 1020,
  kMusicBox = 1021,
  kSfxBox = 1022,
  kVolumeLabel = 1023,
  kTimeBox = 1043,
  kFpsBox = 1044,
  kMouseBox = 1045,
  kGammaBar = 1046,
  kSampleCombo = 1047,
  kVisitButton = 1061,
  kAboutButton = 1062,
  kDefaultsButton = 1063,
  kGammaLabel = 1106,
  kClock24Radio = 1110,
  kClock12Radio = 1111,
  kFirstAboutLine = 1125,
};

void Check(HWND hDlg, int id, int on) { CheckDlgButton(hDlg, id, on ? BST_CHECKED : BST_UNCHECKED); }
void Enable(HWND hDlg, int id, bool on) { EnableWindow(GetDlgItem(hDlg, id), on ? TRUE : FALSE); }

void ShowClockStyle(HWND hDlg, int clock24h) {
  Check(hDlg, kClock24Radio, clock24h);
  Check(hDlg, kClock12Radio, !clock24h);
}

void EnableClockStyle(HWND hDlg, int showTime) {
  Enable(hDlg, kClock24Radio, showTime != 0);
  Enable(hDlg, kClock12Radio, showTime != 0);
}

// The volume controls serve music and effects together, so they go grey only when both are off.
void EnableVolume(HWND hDlg, const SaverSettings& s) {
  bool on = s.music || s.sfx;
  Enable(hDlg, kVolumeLabel, on);
  Enable(hDlg, kVolumeBar, on);
}

void SetText(HWND hDlg, int id, const wchar_t* key) { SetDlgItemTextA(hDlg, id, LocalizedText(key).c_str()); }

// Copies the enumerator's selection back into the settings.
void CopyModeBack(SaverSettings& s, const DeviceEnumerator& e, bool withMultisample) {
  s.width = e.width;
  s.height = e.height;
  s.bitCount = FormatBitCount(e.format);
  // Skipped when only the video mode was picked, which leaves the stored antialiasing choice
  // untouched.
  if (withMultisample) s.fsaa = e.multiSampleType;
}

}  // namespace

// A localized text "Gamma:" with 120 becomes "Gamma: 120%". Sixteen characters hold any 32-bit
// number with its space, sign, percent sign and terminator.
std::string LabelWithPercent(const wchar_t* key, int number) {
  char digits[16];
  std::snprintf(digits, sizeof digits, " %d%%", number);
  return LocalizedText(key) + digits;
}

void SetConfigDialogTexts(HWND hDlg) {
  SetWindowTextA(hDlg, ConfigDialogTitle.c_str());
  SetText(hDlg, 1117, L"video_mode_selection");
  SetText(hDlg, 1118, L"sound_control");
  SetText(hDlg, 1119, L"graphics");
  SetText(hDlg, 1120, L"products");
  SetText(hDlg, 1122, L"misc_options");
  SetText(hDlg, kDesktopBox, L"use_desktop_settings");
  SetText(hDlg, kMusicBox, L"enable_music");
  SetText(hDlg, kVolumeLabel, L"master_volume:");
  SetText(hDlg, kSfxBox, L"enable_sfx");
  SetText(hDlg, 1124, L"fullscreen_antialiasing");
  SetText(hDlg, 1123, L"visit_our_official_web-site_for_more_great_3d_screensavers");
  SetText(hDlg, kDefaultsButton, L"restore_defaults");
  SetText(hDlg, kVisitButton, L"visit...");
  SetText(hDlg, IDOK, L"ok");
  SetText(hDlg, IDCANCEL, L"cancel");
  SetText(hDlg, kFpsBox, L"show_fps");
  SetText(hDlg, kTimeBox, L"show_time");
  SetText(hDlg, kClock24Radio, L"24h_style");
  SetText(hDlg, kClock12Radio, L"12h_style");
  SetText(hDlg, kMouseBox, L"exit_on_mouse_move");
  SetDlgItemTextA(hDlg, kAboutButton, (LocalizedText(L"about") + "...").c_str());
}

// A plain function, as Windows needs for a dialog procedure; CurrentSaverApplication must be set
// before the dialog opens, since messages arrive while it is being created.
INT_PTR CALLBACK ConfigDialogProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam) {
  return CurrentSaverApplication->HandleConfigMessage(hDlg, message, wParam, lParam);
}

INT_PTR CALLBACK AboutDialogProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowTextA(hDlg, LocalizedText(L"about").c_str());
    SetDlgItemTextA(hDlg, IDOK, LocalizedText(L"ok").c_str());
    // The seven lines use consecutive control ids, 1125 to 1131, so the resource must keep them in
    // this order.
    for (int k = 0; k < 7; ++k) SetDlgItemTextA(hDlg, kFirstAboutLine + k, AboutTexts[k].c_str());
  }
  return CurrentSaverApplication->HandleAboutCommand(hDlg, message, wParam, lParam);
}

// Runs modally and returns what EndDialog was given: 1 for OK, 2 for Cancel. Windows itself
// returns 0 or -1 when the dialog cannot be opened.
INT_PTR SaverApplication::ShowConfigDialog() {
  return DialogBoxParamA(instance, MAKEINTRESOURCEA(kConfigDialog), mainWindow, ConfigDialogProc, 0);
}

// Once the configuration dialog has initialised, mainWindow is that dialog, so it owns the About
// box and stays disabled until the box closes.
void SaverApplication::ShowAboutDialog() {
  DialogBoxParamA(instance, MAKEINTRESOURCEA(kAboutDialog), mainWindow, AboutDialogProc, 0);
}

INT_PTR SaverApplication::HandleAboutCommand(HWND hDlg, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message == WM_COMMAND) {
    if (LOWORD(wParam) == IDOK) {
      EndDialog(hDlg, 1);
      return TRUE;
    }
    if (LOWORD(wParam) == IDCANCEL) {
      EndDialog(hDlg, 2);
      return TRUE;
    }
  }
  return FALSE;
}

// Brings every control here in line with the settings. It runs at start and again after a reset to
// defaults, so it must be repeatable.
void SaverApplication::UpdateConfigControls(HWND hDlg) {
  SetConfigDialogTexts(hDlg);
  Check(hDlg, kFpsBox, settings.showFps);
  Check(hDlg, kTimeBox, settings.showTime);
  ShowClockStyle(hDlg, settings.digClock24h);
  EnableClockStyle(hDlg, settings.showTime);
  Check(hDlg, kMouseBox, settings.exitOnMouseMove);
  // The range goes first because a trackbar clamps its position to the current range: with the
  // default 0 to 100, a gamma of 150 would end up at 100.
  SendDlgItemMessageA(hDlg, kGammaBar, TBM_SETRANGE, TRUE, MAKELPARAM(10, 200));
  SendDlgItemMessageA(hDlg, kGammaBar, TBM_SETPOS, TRUE, settings.gammaPercent);
  SendDlgItemMessageA(hDlg, kGammaBar, TBM_SETPAGESIZE, 0, 1);
  SetDlgItemTextA(hDlg, kGammaLabel, LabelWithPercent(L"gamma_control:", settings.gammaPercent).c_str());
  Check(hDlg, kSfxBox, settings.sfx);
  if (!sfxAvailable) {
    // Cleared before EnableVolume below, so that without effects the volume bar depends on music
    // alone; OK then also stores effects as off.
    settings.sfx = 0;
    ShowWindow(GetDlgItem(hDlg, kSfxBox), SW_HIDE);
  }
  Check(hDlg, kMusicBox, settings.music);
  Check(hDlg, kDesktopBox, settings.useDesktopSettings);
  Enable(hDlg, kModeCombo, settings.useDesktopSettings == 0);
  SendDlgItemMessageA(hDlg, kVolumeBar, TBM_SETRANGE, TRUE, MAKELPARAM(1, 100));
  SendDlgItemMessageA(hDlg, kVolumeBar, TBM_SETPOS, TRUE, settings.musicVolume);
  SendDlgItemMessageA(hDlg, kVolumeBar, TBM_SETPAGESIZE, 0, 10);
  EnableVolume(hDlg, settings);
}

// The controls change the settings in memory at once, but only OK writes them to the registry.
// Messages that do not return early end in HandleExtraConfigMessage, which therefore does not see
// OK or Cancel.
INT_PTR SaverApplication::HandleConfigMessage(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam) {
  DeviceEnumerator& e = deviceEnumerator;
  switch (message) {
    case WM_INITDIALOG:
      // From here on the dialog is the owner window for whatever opens over it.
      mainWindow = hDlg;
      SetWindowTextA(hDlg, ConfigDialogTitle.c_str());
      ReadRegistrySettings(settings);
      ResetExtraSettings();
      ReadExtraSettings();
      log.Write("Read settings from reg complete.");
      // The stored mode goes to the enumerator first, and its resulting selection is copied back,
      // so the settings agree with the lists filled next.
      e.SelectMode(settings.width, settings.height, settings.bitCount, settings.fsaa);
      CopyModeBack(settings, e, true);
      e.FillDialogLists(hDlg);
      log.Write("Video mode controls init complete.");
      InitExtraConfigControls(hDlg);
      log.Write("Dialog controls init complete.");
      UpdateConfigControls(hDlg);
      log.Write("Def Dialog controls init complete.");
      log.Write("Create Config Window complete.");
      break;

    case WM_HSCROLL: {
      int code = LOWORD(wParam);
      // Every move of the volume bar counts, the keyboard's (line, top, bottom,
      // end of track) included, so what the bar shows is what OK stores.
      if (code >= TB_LINEUP && code <= TB_ENDTRACK)
        settings.musicVolume = static_cast<int>(SendDlgItemMessageA(hDlg, kVolumeBar, TBM_GETPOS, 0, 0));
      // Both bars send this message and the sender is not checked; each branch reads its own bar,
      // so a move of the other just rereads the same position. Arrow keys reach the gamma value
      // through the end of track that follows them.
      if (code == TB_PAGEUP || code == TB_PAGEDOWN || code == TB_THUMBPOSITION || code == TB_THUMBTRACK ||
          code == TB_ENDTRACK) {
        // The bar's range of 10 to 200 fits in a byte, so the mask loses nothing.
        settings.gammaPercent =
            static_cast<uint8_t>(SendDlgItemMessageA(hDlg, kGammaBar, TBM_GETPOS, 0, 0) & 0xFF);
        SetDlgItemTextA(hDlg, kGammaLabel, LabelWithPercent(L"gamma_control:", settings.gammaPercent).c_str());
      }
      break;
    }

    case WM_COMMAND: {
      int id = LOWORD(wParam);
      if (id == kFpsBox) {
        // The setting is flipped first and the box is then drawn from it, so the setting decides
        // what the box shows. The other check boxes below work the same way.
        settings.showFps = !settings.showFps;
        Check(hDlg, kFpsBox, settings.showFps);
      }
      if (id == kTimeBox) {
        settings.showTime = !settings.showTime;
        Check(hDlg, kTimeBox, settings.showTime);
        EnableClockStyle(hDlg, settings.showTime);
      }
      if (id == kClock24Radio) {
        settings.digClock24h = 1;
        ShowClockStyle(hDlg, 1);
      }
      if (id == kClock12Radio) {
        settings.digClock24h = 0;
        ShowClockStyle(hDlg, 0);
      }
      if (id == kMouseBox) {
        settings.exitOnMouseMove = !settings.exitOnMouseMove;
        Check(hDlg, kMouseBox, settings.exitOnMouseMove);
      }
      if (id == kSfxBox) {
        settings.sfx = !settings.sfx;
        Check(hDlg, kSfxBox, settings.sfx);
        EnableVolume(hDlg, settings);
      }
      if (id == kMusicBox) {
        settings.music = !settings.music;
        Check(hDlg, kMusicBox, settings.music);
        EnableVolume(hDlg, settings);
      }
      if (id == kDesktopBox) {
        settings.useDesktopSettings = !settings.useDesktopSettings;
        Check(hDlg, kDesktopBox, settings.useDesktopSettings);
        Enable(hDlg, kModeCombo, settings.useDesktopSettings == 0);
      }
      if (id == kAboutButton) ShowAboutDialog();
      if (id == kDefaultsButton) {
        // The same sequence as at start, with defaults in place of the registry values. Nothing is
        // stored yet: Cancel leaves the registry as it was.
        ResetExtraSettings();
        settings = DefaultSaverSettings;
        e.SelectMode(settings.width, settings.height, settings.bitCount, settings.fsaa);
        CopyModeBack(settings, e, true);
        e.FillDialogLists(hDlg);
        InitExtraConfigControls(hDlg);
        UpdateConfigControls(hDlg);
      }
      if (id == kVisitButton) ShellExecuteA(hDlg, "open", WebSiteUrl, nullptr, nullptr, SW_SHOWNORMAL);
      if (id == IDOK) {
        WriteRegistrySettings(settings);
        WriteExtraSettings();
        log.Write("Write settings to reg complete.");
        log.Close();
        EndDialog(hDlg, 1);
        return TRUE;
      }
      if (id == IDCANCEL) {
        log.Close();
        EndDialog(hDlg, 2);
        return TRUE;
      }
      if (HIWORD(wParam) == CBN_SELENDOK) {
        HWND combo = reinterpret_cast<HWND>(lParam);
        LRESULT selection = SendMessageA(combo, CB_GETCURSEL, 0, 0);
        // No item is selected, so there is no item data to look up.
        if (selection == CB_ERR) return TRUE;
        LRESULT data = SendMessageA(combo, CB_GETITEMDATA, selection, 0);
        DeviceRecord& record = e.adapters[e.currentAdapter].halDevice;
        if (id == kModeCombo) {
          // The item data is an index into the adapter's modes, not the position in the list; a
          // value out of range keeps the current mode.
          if (data >= 0 && data < record.modeCount) record.currentMode = static_cast<int>(data);
          e.ApplySelection();
          CopyModeBack(settings, e, false);
        } else if (id == kSampleCombo) {
          // The item data counts supported types only. With types 0, 2 and 3 supported, data 2
          // passes over 0 and 2, skips 1 uncounted and picks type 3. If nothing matches, the
          // record keeps its type.
          int ordinal = 0;
          for (int k = 0; k < kMultiSampleTypeCount; ++k) {
            if (!record.multiSampleSupported[k]) continue;
            if (ordinal == data) {
              record.multiSampleType = MultiSampleTypes[k];
              break;
            }
            ++ordinal;
          }
          // The record must be updated before this call, and the enumerator's value is read only
          // after it.
          e.ApplySelection();
          settings.fsaa = e.multiSampleType;
        }
      }
      break;
    }
  }
  return HandleExtraConfigMessage(hDlg, message, wParam, lParam);
}
