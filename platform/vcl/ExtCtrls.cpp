/*
 * Paints panels with their bevels and caption, and drives TTimer objects from the ui layer's
 * timers. The ui callback is static and gets just an id, so gTimers maps each running id to its
 * object. Changes to a timer go through UpdateTimer, which ends the running timer before it may
 * start another.
 */
#include "platform/vcl/ExtCtrls.h"

#include "platform/ui/Timers.h"

#include <map>

namespace vcl {

TPanel::TPanel(TComponent* AOwner) : TCustomControl(AOwner) {
  ControlStyle = csAcceptsControls | csCaptureMouse | csClickEvents | csOpaque | csSetCaption;
  FWidth = 185;
  FHeight = 41;
}

void TPanel::SetBevelOuter(TBevelCut v) {
  FBevelOuter = v;
  Invalidate();
}

void TPanel::SetBevelInner(TBevelCut v) {
  FBevelInner = v;
  Invalidate();
}

void TPanel::Paint() {
  TCanvas& c = Canvas();
  TRect r = ClientRect();
  auto bevel = [&](TBevelCut cut) {
    if (cut == bvRaised) c.Frame3D(r, clBtnHighlight, clBtnShadow);
    if (cut == bvLowered) c.Frame3D(r, clBtnShadow, clBtnHighlight);
    // bvSpace draws nothing and just narrows r, by one pixel on each side.
    if (cut == bvSpace) r = Rect(r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1);
  };
  bevel(FBevelOuter);
  bevel(FBevelInner);
  if (FCaption.empty()) return;
  c.Font.Assign(FFont);
  c.Brush.Style = bsClear;
  const TPoint e = c.TextExtent(FCaption);
  c.TextRect(r, r.Left + (r.Width() - e.X) / 2, r.Top + (r.Height() - e.Y) / 2, FCaption);
}

// --- TTimer

namespace {
std::map<ui::ULONG_PTR, TTimer*> gTimers;
}

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) {}

TTimer::~TTimer() {
  // With FEnabled off, UpdateTimer stops the timer and starts none, so gTimers keeps no pointer to
  // the destroyed object.
  FEnabled = false;
  UpdateTimer();
}

void TTimer::SetEnabled(bool v) {
  if (v == FEnabled) return;
  FEnabled = v;
  UpdateTimer();
}

void TTimer::SetInterval(unsigned v) {
  if (v == FInterval) return;
  FInterval = v;
  UpdateTimer();
}

void TTimer::SetOnTimer(TNotifyEvent v) {
  FOnTimer = std::move(v);
  UpdateTimer();
}

void TTimer::UpdateTimer() {
  // Ending the old timer first means that a new interval or handler also restarts the wait.
  if (FId) {
    ui::KillTimer(nullptr, FId);
    gTimers.erase(FId);
    FId = 0;
  }
  // As in the class library, a timer runs only with an interval and a handler.
  if (FEnabled && FInterval > 0 && FOnTimer) {
    FId = ui::SetTimer(nullptr, 0, FInterval, &TTimer::TimerProc);
    if (FId) gTimers[FId] = this;
  }
}

void TTimer::TimerProc(ui::HWND, ui::UINT, ui::ULONG_PTR id, ui::DWORD) {
  auto it = gTimers.find(id);
  // An id no longer in the map belongs to a stopped timer and is ignored.
  if (it != gTimers.end()) it->second->Timer();
}

void TTimer::Timer() {
  if (!FOnTimer) return;
  // A copy: the handler may free this timer, and its handler with it.
  TNotifyEvent handler = FOnTimer;
  try {
    handler(this);
  } catch (...) {
    HandleApplicationException(this);
  }
}

} // namespace vcl
