// The browser mouse hook: a thread-local mouse hook that keeps right-button clicks away from the
// news page's document window, so the page never sees them.
#pragma once

#include "platform/ui/Types.h"

// The installed hook; nullptr while none is installed. Set once at program start.
extern ui::HHOOK BrowserMouseHook;

// Installs the hook for the calling (main) thread; runs once when the program starts.
void InstallBrowserMouseHook();
// The hook procedure: right-button down and up over the document window are swallowed (2);
// everything else goes on down the chain.
ui::LRESULT BrowserMouseHookProc(int nCode, ui::WPARAM wParam, ui::LPARAM lParam);
// Removes the hook when one was installed; the handle keeps its value. Called when the main
// window is destroyed.
void RemoveBrowserMouseHook();
