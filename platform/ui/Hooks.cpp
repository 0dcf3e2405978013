// The main thread's mouse hooks: the chain that every mouse message taken from the queue passes
// before it is dispatched.
#include "platform/ui/Hooks.h"

#include "platform/ui/Internal.h"
#include "platform/ui/Queue.h"

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

namespace ui {

namespace {

struct Hook {
  HOOKPROC proc;
  bool removed = false;
};
std::vector<std::unique_ptr<Hook>> gHooks; // oldest first

} // namespace

HHOOK SetWindowsHookEx(int idHook, HOOKPROC proc, HINSTANCE, DWORD threadId) {
  if (idHook != WH_MOUSE || !proc || !IsMainThread()) return nullptr;
  if (threadId != 0 && threadId != GetCurrentThreadId()) return nullptr;
  gHooks.push_back(std::make_unique<Hook>(Hook{proc}));
  return reinterpret_cast<HHOOK>(gHooks.back().get());
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
  auto it = std::find_if(gHooks.begin(), gHooks.end(),
                         [&](auto& h) { return reinterpret_cast<HHOOK>(h.get()) == hook; });
  if (it == gHooks.end()) return 0;
  while (it != gHooks.begin()) {
    --it;
    if (!(*it)->removed) return (*it)->proc(code, wParam, lParam);
  }
  return 0;
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
  auto it = std::find_if(gHooks.begin(), gHooks.end(),
                         [&](auto& h) { return reinterpret_cast<HHOOK>(h.get()) == hook; });
  if (it == gHooks.end() || (*it)->removed) return FALSE;
  // A hook may remove itself while it runs: keep its record, just mark it.
  (*it)->removed = true;
  return TRUE;
}

bool MouseHooksSwallow(HWND hwnd, UINT message, POINT screen) {
  if (!IsMainThread()) return false;
  MSG m;
  m.hwnd = hwnd;
  m.message = message;
  m.pt = screen;
  m.time = GetTickCount();
  return detail::CallMouseHooks(m, HTCLIENT, true);
}

DWORD GetCurrentThreadId() {
  return static_cast<DWORD>(std::hash<std::thread::id>{}(std::this_thread::get_id()));
}

bool detail::CallMouseHooks(const MSG& m, UINT hitTest, bool removing) {
  if (gHooks.empty()) return false;
  MOUSEHOOKSTRUCT info;
  info.pt = m.pt;
  info.hwnd = m.hwnd;
  info.wHitTestCode = hitTest;
  // The newest hook is first; CallNextHookEx walks on to the older ones.
  HHOOK newest = nullptr;
  for (auto it = gHooks.rbegin(); it != gHooks.rend(); ++it)
    if (!(*it)->removed) {
      newest = reinterpret_cast<HHOOK>(it->get());
      break;
    }
  if (!newest) return false;
  LRESULT r = reinterpret_cast<Hook*>(newest)->proc(removing ? HC_ACTION : HC_NOREMOVE, m.message,
                                                    reinterpret_cast<LPARAM>(&info));
  return removing && r != 0;
}

} // namespace ui
