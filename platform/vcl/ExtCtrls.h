// The panel (a windowed container with bevels and a centred caption) and the timer (a
// component whose OnTimer runs in the main thread every Interval milliseconds while enabled).
#pragma once

#include "platform/ui/Types.h"
#include "platform/vcl/Controls.h"

namespace vcl {

enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };

class TPanel : public TCustomControl {
public:
  explicit TPanel(TComponent* AOwner);
  TBevelCut BevelOuter() const { return FBevelOuter; }
  void SetBevelOuter(TBevelCut v);
  TBevelCut BevelInner() const { return FBevelInner; }
  void SetBevelInner(TBevelCut v);

protected:
  void Paint() override;

private:
  TBevelCut FBevelOuter = bvRaised;
  TBevelCut FBevelInner = bvNone;
};

class TTimer : public TComponent {
public:
  explicit TTimer(TComponent* AOwner);
  ~TTimer() override;
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool v);
  unsigned Interval() const { return FInterval; }
  void SetInterval(unsigned v);
  const TNotifyEvent& OnTimer() const { return FOnTimer; }
  void SetOnTimer(TNotifyEvent v);

  // Runs OnTimer; the handler may free the timer.
  void Timer();

private:
  void UpdateTimer();
  static void TimerProc(ui::HWND, ui::UINT, ui::ULONG_PTR id, ui::DWORD);
  bool FEnabled = true;
  unsigned FInterval = 1000;
  TNotifyEvent FOnTimer;
  ui::ULONG_PTR FId = 0;
};

} // namespace vcl
