/*
 * Walks the command line once from left to right, past the program name to the first switch, whose
 * letter picks the run mode.
 */
#include "portable/CommandLine.h"

#include <cstdlib>

int ParseSaverCommandLine(const char* p, long* parentWindow) {
  *parentWindow = 0;
  if (!p) return kCommandConfig;
  if (*p == '"') {
    ++p;
    while (*p && *p != '"') ++p;
    if (*p) ++p;
  } else {
    while (*p && *p != ' ') ++p;
    if (*p) ++p;
  }
  while (*p && *p != '/' && *p != '-') ++p;
  if (!*p) return kCommandConfig;
  ++p;
  int mode;
  switch (*p) {
    case 'c': case 'C': mode = kCommandConfig; break;
    case 'p': case 'P': mode = kCommandPreview; break;
    case 'a': case 'A': mode = kCommandChangePassword; break;
    case 't': case 'T': return kCommandTest;
    default: return kCommandFullScreen;
  }
  ++p;
  while (*p && (*p < '0' || *p > '9')) ++p;
  // For "/p:1234" the scan stops at the 1 and atol yields 1234.
  if (*p) *parentWindow = std::atol(p);
  return mode;
}
