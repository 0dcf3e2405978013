#include "platform/ui/Dialogs.h"

#include "platform/ui/Backend.h"
#include "platform/ui/Queue.h"

#include <chrono>
#include <memory>

namespace ui {

int MessageBoxA(HWND owner, const std::string& text, const std::string& caption, UINT type) {
  return MessageBoxTimeoutA(owner, text, caption, type, 0, INFINITE);
}

int MessageBoxTimeoutA(HWND owner, const std::string& text, const std::string& caption, UINT type,
                       WORD, DWORD milliseconds) {
  Backend* backend = GetBackend();
  if (!IsMainThread() || !backend) return 0;
  // The answer outlives the box: the backend may report it after we have stopped waiting. The
  // toolkit reports it from inside the wait below, which only ends for queued work: an empty
  // queued call wakes it, or the box would stay blocked until some other message came.
  auto answer = std::make_shared<int>(-1);
  void* box = backend->OpenMessageBox(owner, text, caption, type, [answer](int id) {
    *answer = id;
    QueueMainThreadCall([] {});
  });
  if (!box) return 0;
  using Clock = std::chrono::steady_clock;
  const bool infinite = milliseconds == INFINITE;
  const auto deadline = Clock::now() + std::chrono::milliseconds(infinite ? 0 : milliseconds);
  for (;;) {
    if (*answer >= 0) {
      backend->CloseMessageBox(box);
      return *answer;
    }
    DWORD wait = INFINITE;
    if (!infinite) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        backend->CloseMessageBox(box);
        return MB_TIMEDOUT;
      }
      wait = static_cast<DWORD>(left);
    }
    if (MsgWaitForMultipleObjects(0, nullptr, FALSE, wait, QS_ALLINPUT) != WAIT_OBJECT_0) continue;
    MSG m;
    while (*answer < 0 && PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(m.wParam));
        backend->CloseMessageBox(box);
        return 0;
      }
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
  }
}

} // namespace ui
