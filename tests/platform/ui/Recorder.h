// A recording window procedure and its expected-sequence tables, the way window-system
// conformance tests check what a window receives: every message with how it arrived.
#pragma once

#include "platform/ui/Queue.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace uitest {

enum How { Sent, Posted };

struct Entry {
  ui::UINT message;
  How how;
  ui::WPARAM wParam = 0;
  bool checkWParam = false;
  std::string who; // which procedure saw it ("" for the class procedure)
  ui::LPARAM lParam = 0;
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
  Log().push_back({message, posted ? Posted : Sent, wParam, false, who, lParam});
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
  std::ostringstream out;
  for (auto& e : v)
    out << std::hex << "0x" << e.message << (e.how == Sent ? " sent" : " posted")
        << (e.who.empty() ? "" : " by " + e.who) << " wParam 0x" << e.wParam << "\n";
  return out.str();
}

// Compares the log (only the messages that appear in interesting, if given) with the table.
inline void ExpectSequence(const std::vector<Entry>& expected,
                           const std::vector<ui::UINT>& interesting = {}) {
  std::vector<Entry> got;
  for (auto& e : Log()) {
    if (!interesting.empty() &&
        std::find(interesting.begin(), interesting.end(), e.message) == interesting.end())
      continue;
    got.push_back(e);
  }
  bool same = got.size() == expected.size();
  for (size_t i = 0; same && i < got.size(); ++i)
    same = got[i].message == expected[i].message && got[i].how == expected[i].how &&
           got[i].who == expected[i].who &&
           (!expected[i].checkWParam || got[i].wParam == expected[i].wParam);
  EXPECT_TRUE(same) << "expected:\n" << Describe(expected) << "got:\n" << Describe(got);
  Log().clear();
}

} // namespace uitest
