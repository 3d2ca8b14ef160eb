/*
 * Keeps a text log whose isOpen flag, set only once Open has written the header, decides whether
 * Write and Close do anything.
 */
#include "Log.h"

#include "MessageBoxes.h"

Log::Log() : isOpen(0), enabled(1) {}

void Log::Open(const char* fileName) {
  if (!enabled) return;
  isOpen = 0;
  if (file.is_open()) file.close();
  // Resets error bits left by an earlier failed open or write, so they cannot affect the new file.
  file.clear();
  if (fileName) file.open(fileName, std::ios::out | std::ios::trunc);
  if (!file.is_open()) {
    ShowMessageBox(nullptr, "Cant create log  file", "Warning", MB_OK);
    return;
  }
  file << "Log started" << std::endl;
  file << std::endl;
  isOpen = 1;
}

void Log::Write(const char* text) {
  if (!enabled || !isOpen) return;
  file << (text ? text : "") << std::endl;
}

void Log::Close() {
  if (!enabled || !isOpen) return;
  file << std::endl;
  file << "Log finished" << std::endl;
  file.close();
  isOpen = 0;
}
