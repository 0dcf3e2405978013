// Message boxes: modal dialogs that keep the main thread's queue flowing while they are open
// (sent messages, queued calls, posted messages and timers are handled inside), as the system's
// own modal loop does. Messages that the box's loop dispatches bypass the class library's filter.
#pragma once

#include "platform/ui/Types.h"

#include <string>

namespace ui {

enum : UINT {
  MB_OK = 0x00,
  MB_OKCANCEL = 0x01,
  MB_ABORTRETRYIGNORE = 0x02,
  MB_YESNOCANCEL = 0x03,
  MB_YESNO = 0x04,
  MB_RETRYCANCEL = 0x05,
  MB_ICONHAND = 0x10,
  MB_ICONERROR = 0x10,
  MB_ICONSTOP = 0x10,
  MB_ICONQUESTION = 0x20,
  MB_ICONEXCLAMATION = 0x30,
  MB_ICONWARNING = 0x30,
  MB_ICONASTERISK = 0x40,
  MB_ICONINFORMATION = 0x40,
  MB_TYPEMASK = 0x0F,
  MB_ICONMASK = 0xF0,
};

enum : int {
  IDOK = 1,
  IDCANCEL = 2,
  IDABORT = 3,
  IDRETRY = 4,
  IDIGNORE = 5,
  IDYES = 6,
  IDNO = 7,
  // The answer of a timed message box that nobody answered.
  MB_TIMEDOUT = 32000,
};

// The button chosen; closing the box counts as Cancel (or OK for a box with an OK button only,
// No for Yes/No). 0 when there is no display, or when a quit request ends the box (the quit
// stays queued for the loop it belongs to). Main thread.
int MessageBoxA(HWND owner, const std::string& text, const std::string& caption, UINT type);
// The same with a time-out in milliseconds, after which the box closes and answers MB_TIMEDOUT.
int MessageBoxTimeoutA(HWND owner, const std::string& text, const std::string& caption, UINT type,
                       WORD languageId, DWORD milliseconds);

} // namespace ui
