// The browser mouse hook on the window system's real message retrieval: right-button down and up
// for the document window are swallowed before the window sees them; every other mouse message
// reaches the window and the hook installed before this one.
#include "launcher/BrowserHook.h"
#include "platform/browser/DocumentWindow.h"
#include "platform/ui/Hooks.h"
#include "platform/ui/Queue.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/Recorder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace ui;

// Checks the browser mouse hook from both ends: two tests post messages and pump the queue, and
// one calls the hook procedure directly to read its return value. Posted messages leave two
// traces, the log that the window procedure fills and this list of what the older hook was passed.
// Both outlive a single case, so they are emptied before each post whose trace is compared.
std::vector<UINT> gOlderHookSaw;

LRESULT OlderHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) gOlderHookSaw.push_back(static_cast<UINT>(wParam));
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Only mouse messages are logged, so those from creating or destroying the window cannot upset
  // the exact sequences the tests expect.
  if (IsMouseMessage(message)) uitest::Record("", hwnd, message, wParam, lParam);
  return DefWindowProc(hwnd, message, wParam, lParam);
}

HWND MakeWindow(const std::string& className) {
  WNDCLASS wc;
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = &RecordingProc;
  wc.lpszClassName = className;
  // The result is ignored: the tests ask for the same class name repeatedly, so it is often
  // registered already.
  RegisterClass(wc);
  return CreateWindowEx(0, className, "", WS_POPUP, 0, 0, 100, 100, nullptr, 0, nullptr);
}

struct Case {
  const char* className;
  UINT message;
  bool swallowed;
};

// The class name is compared whole: a longer or shorter name counts as another window.
const Case kCases[] = {
    {browser::DocumentWindowClass, WM_RBUTTONDOWN, true},
    {browser::DocumentWindowClass, WM_RBUTTONUP, true},
    {browser::DocumentWindowClass, WM_RBUTTONDBLCLK, false},
    {browser::DocumentWindowClass, WM_LBUTTONDOWN, false},
    {browser::DocumentWindowClass, WM_LBUTTONUP, false},
    {browser::DocumentWindowClass, WM_MBUTTONDOWN, false},
    {browser::DocumentWindowClass, WM_MBUTTONUP, false},
    {browser::DocumentWindowClass, WM_MOUSEMOVE, false},
    {"TPanel", WM_RBUTTONDOWN, false},
    {"TPanel", WM_RBUTTONUP, false},
    {"VeskWeb", WM_RBUTTONDOWN, false},
    {"VeskWebDocumentX", WM_RBUTTONUP, false},
};

TEST(BrowserHook, SwallowsOnlyRightButtonDownAndUpOverTheDocumentWindow) {
  // Pins the literal because "VeskWeb" and "VeskWebDocumentX" in the table are near misses only of
  // this exact name.
  ASSERT_EQ(std::string(browser::DocumentWindowClass), "VeskWebDocument");
  // Must come before the browser hook: the newest hook runs first, so this one sees only what the
  // browser hook passes on.
  HHOOK older = SetWindowsHookEx(WH_MOUSE, &OlderHook, nullptr, 0);
  ASSERT_NE(older, nullptr);
  InstallBrowserMouseHook();
  ASSERT_NE(BrowserMouseHook, nullptr);
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.className) + " message 0x" + std::to_string(c.message));
    HWND hwnd = MakeWindow(c.className);
    ASSERT_NE(hwnd, nullptr);
    uitest::Log().clear();
    gOlderHookSaw.clear();
    PostMessage(hwnd, c.message, 0, MAKELPARAM(5, 5));
    uitest::Pump();
    if (c.swallowed) {
      uitest::ExpectSequence({});
      // An empty list shows that swallowing also ends the chain, not just delivery to the window.
      EXPECT_TRUE(gOlderHookSaw.empty());
    } else {
      uitest::ExpectSequence({{c.message, uitest::Posted}});
      EXPECT_EQ(gOlderHookSaw, std::vector<UINT>{c.message});
    }
    DestroyWindow(hwnd);
  }
}

TEST(BrowserHook, AnswersTwoForSwallowedAndTheChainsAnswerOtherwise) {
  // The chain's answer comes back unchanged; negative codes are never looked at.
  static LRESULT olderAnswer = 0;
  // A lambda converts to a plain function pointer only without captures, hence the static answer.
  HHOOK older = SetWindowsHookEx(
      WH_MOUSE, [](int, WPARAM, LPARAM) -> LRESULT { return olderAnswer; }, nullptr, 0);
  ASSERT_NE(older, nullptr);
  InstallBrowserMouseHook();
  HWND document = MakeWindow(browser::DocumentWindowClass);
  MOUSEHOOKSTRUCT info;
  info.hwnd = document;
  const auto l = reinterpret_cast<LPARAM>(&info);
  // 7 differs from the hook's own 2, so getting it back proves the chain was asked.
  olderAnswer = 7;
  EXPECT_EQ(BrowserMouseHookProc(HC_ACTION, WM_RBUTTONDOWN, l), 2);
  EXPECT_EQ(BrowserMouseHookProc(HC_ACTION, WM_RBUTTONUP, l), 2);
  EXPECT_EQ(BrowserMouseHookProc(HC_ACTION, WM_LBUTTONDOWN, l), 7);
  // The same message and window gave 2 under HC_ACTION; the negative code alone turns the answer
  // into 7.
  EXPECT_EQ(BrowserMouseHookProc(-1, WM_RBUTTONDOWN, l), 7);
  olderAnswer = 0;
  EXPECT_EQ(BrowserMouseHookProc(HC_ACTION, WM_RBUTTONDBLCLK, l), 0);
  DestroyWindow(document);
}

TEST(BrowserHook, RemovedHookLetsRightClicksThroughAndKeepsItsHandle) {
  InstallBrowserMouseHook();
  HHOOK installed = BrowserMouseHook;
  ASSERT_NE(installed, nullptr);
  RemoveBrowserMouseHook();
  // The handle is not cleared on removal, so a non-null BrowserMouseHook does not mean the hook is
  // installed.
  EXPECT_EQ(BrowserMouseHook, installed);
  HWND document = MakeWindow(browser::DocumentWindowClass);
  uitest::Log().clear();
  PostMessage(document, WM_RBUTTONDOWN, 0, 0);
  PostMessage(document, WM_RBUTTONUP, 0, 0);
  uitest::Pump();
  uitest::ExpectSequence({{WM_RBUTTONDOWN, uitest::Posted}, {WM_RBUTTONUP, uitest::Posted}});
  DestroyWindow(document);
}

} // namespace
