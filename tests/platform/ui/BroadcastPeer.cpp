// A second updater-like process for the broadcast tests: registers the message named on its
// command line, says "ready", and prints every such message it receives until one carries 99.
#include "platform/ui/Broadcast.h"
#include "platform/ui/Queue.h"
#include "platform/ui/Timers.h"
#include "platform/ui/Window.h"

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  ui::WNDCLASS wc;
  wc.lpfnWndProc = ui::DefWindowProc;
  wc.lpszClassName = "Peer";
  ui::RegisterClass(wc);
  const ui::UINT message = ui::RegisterWindowMessage(argv[1]);
  ui::HWND window =
      ui::CreateWindowEx(0, "Peer", "", ui::WS_POPUP, 0, 0, 10, 10, nullptr, 0, nullptr);
  ui::SetTimer(window, 1, 10000, nullptr); // never hang a test run
  std::printf("ready\n");
  std::fflush(stdout);
  ui::MSG m;
  while (ui::GetMessage(&m, nullptr, 0, 0)) {
    if (m.message == ui::WM_TIMER) return 3;
    if (m.message != message) continue;
    std::printf("got %lu %ld\n", static_cast<unsigned long>(m.wParam), static_cast<long>(m.lParam));
    std::fflush(stdout);
    if (m.wParam == 99) return 0;
  }
  return 1;
}
