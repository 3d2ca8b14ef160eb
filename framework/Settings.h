// Settings: the defaults text resource and the registry values.
#pragma once
#include "portable/DefaultSettings.h"

// Resource "CustomData" 495.
enum { kDefaultSettingsResource = 495 };

// Registry key below HKEY_CURRENT_USER.
extern const char kSettingsRegistryKey[];

// Reads the defaults text resource into the table and sets WebSiteUrl.
void LoadDefaultSettings();
