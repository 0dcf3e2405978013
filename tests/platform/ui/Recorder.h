// A recording window procedure and its expected-sequence tables, the way window-system
// conformance tests check what a window receives: every message with how it arrived (sent,
// posted), for which window and with which parameters, and, where a test records them, its
// passage through a mouse hook or on to the default procedure.
#pragma once

#include "platform/ui/Hooks.h"
#include "platform/ui/Queue.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace uitest {

// Sent and Posted: what a window procedure received. Hooked: a mouse hook saw it as it was taken
// from the queue (RecordHook). Defaulted: a procedure handed it to the default procedure
// (DefProc).
enum How { Sent, Posted, Hooked, Defaulted };

struct Entry {
  ui::UINT message;
  How how;
  ui::WPARAM wParam = 0;
  bool checkWParam = false;
  std::string who; // which procedure saw it ("" for the class procedure)
  ui::LPARAM lParam = 0;
  bool checkLParam = false;
  ui::HWND hwnd = nullptr; // checked when given

  // For tables: the window the entry is for, and the lParam it must carry.
  Entry On(ui::HWND h) const {
    Entry e = *this;
    e.hwnd = h;
    return e;
  }
  Entry WithLParam(ui::LPARAM l) const {
    Entry e = *this;
    e.lParam = l;
    e.checkLParam = true;
    return e;
  }
};

inline std::vector<Entry>& Log() {
  static std::vector<Entry> log;
  return log;
}
// The message a pump is dispatching right now: a procedure that sees it records "posted".
inline const ui::MSG*& Dispatching() {
  static const ui::MSG* msg = nullptr;
  return msg;
}

inline void Record(const std::string& who, ui::HWND hwnd, ui::UINT message, ui::WPARAM wParam,
                   ui::LPARAM lParam) {
  const ui::MSG* d = Dispatching();
  const bool posted =
      d && d->hwnd == hwnd && d->message == message && d->wParam == wParam && d->lParam == lParam;
  Log().push_back({message, posted ? Posted : Sent, wParam, false, who, lParam, false, hwnd});
}

// The default procedure, recorded on the way.
inline ui::LRESULT DefProc(ui::HWND hwnd, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  Log().push_back({message, Defaulted, wParam, false, "", lParam, false, hwnd});
  return ui::DefWindowProc(hwnd, message, wParam, lParam);
}

// Records a mouse hook call (the message in wParam, its record in lParam) for a hook procedure.
inline void RecordHook(const std::string& who, int code, ui::WPARAM wParam, ui::LPARAM lParam) {
  if (code != ui::HC_ACTION) return;
  auto* info = reinterpret_cast<const ui::MOUSEHOOKSTRUCT*>(lParam);
  Log().push_back({static_cast<ui::UINT>(wParam), Hooked, 0, false, who, 0, false, info->hwnd});
}

// Dispatches what is queued, marking what it dispatches as posted.
inline void Pump() {
  ui::MSG m;
  while (ui::PeekMessage(&m, nullptr, 0, 0, ui::PM_REMOVE)) {
    if (ui::FilterMessage(m)) continue;
    Dispatching() = &m;
    ui::DispatchMessage(&m);
    Dispatching() = nullptr;
  }
}

inline std::string Describe(const std::vector<Entry>& v) {
  static const char* const hows[] = {" sent", " posted", " hooked", " defaulted"};
  std::ostringstream out;
  for (auto& e : v)
    out << std::hex << "0x" << e.message << hows[e.how] << (e.who.empty() ? "" : " by " + e.who)
        << " hwnd " << e.hwnd << " wParam 0x" << e.wParam << " lParam 0x" << e.lParam << "\n";
  return out.str();
}

// Compares the log (only the messages that appear in interesting, if given) with the table. A
// table without hook or default-procedure entries compares only what the procedures received.
inline void ExpectSequence(const std::vector<Entry>& expected,
                           const std::vector<ui::UINT>& interesting = {}) {
  const bool passages = std::any_of(expected.begin(), expected.end(), [](const Entry& e) {
    return e.how == Hooked || e.how == Defaulted;
  });
  std::vector<Entry> got;
  for (auto& e : Log()) {
    if (!interesting.empty() &&
        std::find(interesting.begin(), interesting.end(), e.message) == interesting.end())
      continue;
    if (!passages && (e.how == Hooked || e.how == Defaulted)) continue;
    got.push_back(e);
  }
  bool same = got.size() == expected.size();
  for (size_t i = 0; same && i < got.size(); ++i)
    same = got[i].message == expected[i].message && got[i].how == expected[i].how &&
           got[i].who == expected[i].who &&
           (!expected[i].checkWParam || got[i].wParam == expected[i].wParam) &&
           (!expected[i].checkLParam || got[i].lParam == expected[i].lParam) &&
           (!expected[i].hwnd || got[i].hwnd == expected[i].hwnd);
  EXPECT_TRUE(same) << "expected:\n" << Describe(expected) << "got:\n" << Describe(got);
  Log().clear();
}

} // namespace uitest
