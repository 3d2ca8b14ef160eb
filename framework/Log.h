// The run's log: a text file of one line per event between "Log started" and
// "Log finished". Every line is flushed as it is written. Nothing is written
// while the enable switch is off.
#pragma once

#include <fstream>

class Log {
 public:
  Log();

  // Creates (truncates) the file and writes the start line; shows a warning
  // box when the file cannot be created.
  void Open(const char* fileName);
  void Write(const char* text);
  void Close();

  std::ofstream file;
  unsigned char isOpen;
  unsigned char enabled;
};
