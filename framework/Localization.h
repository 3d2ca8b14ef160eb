// The localised texts of the configuration dialog and the About box, read from
// the program's "CustomData" resource 482.
#pragma once

#include "portable/LocalizedText.h"

constexpr int kLocalizationResourceId = 482;

// Reads the resource into LocalizedWideTexts and fills ConfigDialogTitle and
// AboutTexts; a missing resource leaves every text empty.
void LoadLocalization();

// LocalizedText for a key written as a wide literal (L"about").
inline std::string LocalizedText(const wchar_t* key) {
  WideText k;
  if (key)
    for (; *key; ++key) k.push_back(static_cast<char16_t>(*key));
  return LocalizedText(k);
}
