// The one way the framework and the scene show a message box. Tests install a
// hook that sees every box instead of a blocking window.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Shows a message box (MessageBoxA) and returns its result, or what the
// installed hook returns.
int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT type);

using MessageBoxHook = int (*)(void* context, HWND owner, const char* text, const char* caption, UINT type);

// Routes every later ShowMessageBox call to hook (NULL restores real boxes).
void SetMessageBoxHook(MessageBoxHook hook, void* context);

// Records the boxes shown while it lives, answering each with `answer`.
class MessageBoxRecorder {
 public:
  struct Box {
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;
  };

  explicit MessageBoxRecorder(int answer = IDOK) : answer_(answer) { SetMessageBoxHook(&Record, this); }
  ~MessageBoxRecorder() { SetMessageBoxHook(nullptr, nullptr); }
  MessageBoxRecorder(const MessageBoxRecorder&) = delete;
  MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

  const std::vector<Box>& Boxes() const { return boxes_; }
  void Clear() { boxes_.clear(); }

 private:
  static int Record(void* context, HWND owner, const char* text, const char* caption, UINT type) {
    auto* self = static_cast<MessageBoxRecorder*>(context);
    self->boxes_.push_back(Box{owner, text ? text : "", caption ? caption : "", type});
    return self->answer_;
  }

  int answer_;
  std::vector<Box> boxes_;
};
