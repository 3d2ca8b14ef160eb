/*
 * Sends each box request to the installed hook together with its context, or to MessageBoxA while
 * no hook is set.
 */
#include "MessageBoxes.h"

namespace {
MessageBoxHook g_hook = nullptr;
void* g_hookContext = nullptr;
}  // namespace

int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT type) {
  if (g_hook) return g_hook(g_hookContext, owner, text, caption, type);
  return MessageBoxA(owner, text, caption, type);
}

void SetMessageBoxHook(MessageBoxHook hook, void* context) {
  g_hook = hook;
  g_hookContext = hook ? context : nullptr;
}
