// Fuzzes the defaults-text reader and the lookups that follow it.
#include <cstddef>
#include <cstdint>

#include "portable/DefaultSettings.h"

void ReportDefaultSettingsProblem(const char*, const char*) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SettingsPairCount = 0;
  ParseDefaultSettings(reinterpret_cast<const char*>(data), static_cast<uint32_t>(size));
  ReadDefaultSettings();
  GetDefaultSetting("main_web_site_url");
  return 0;
}
