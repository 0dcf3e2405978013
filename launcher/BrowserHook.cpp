/*
 * Filters the mouse messages of one thread by window class. The procedure looks up the class name
 * of the window a right-button message is meant for, drops the message if that is the document
 * window and hands the rest to the next hook.
 */
#include "launcher/BrowserHook.h"

#include "platform/browser/DocumentWindow.h"
#include "platform/ui/Hooks.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"

#include <cstring>

ui::HHOOK BrowserMouseHook = nullptr;

void InstallBrowserMouseHook() {
  BrowserMouseHook =
      ui::SetWindowsHookEx(ui::WH_MOUSE, &BrowserMouseHookProc, nullptr, ui::GetCurrentThreadId());
}

ui::LRESULT BrowserMouseHookProc(int nCode, ui::WPARAM wParam, ui::LPARAM lParam) {
  // Windows requires a negative nCode to be passed on unexamined.
  if (nCode >= 0 && (wParam == ui::WM_RBUTTONDOWN || wParam == ui::WM_RBUTTONUP) && lParam) {
    const auto* info = reinterpret_cast<const ui::MOUSEHOOKSTRUCT*>(lParam);
    char className[256] = {};
    ui::GetClassName(info->hwnd, className, sizeof className);
    if (std::strcmp(className, browser::DocumentWindowClass) == 0) return 2;
  }
  return ui::CallNextHookEx(BrowserMouseHook, nCode, wParam, lParam);
}

void RemoveBrowserMouseHook() {
  if (BrowserMouseHook) ui::UnhookWindowsHookEx(BrowserMouseHook);
}
