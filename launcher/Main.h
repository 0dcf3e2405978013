// TFormMain: the updater's only window. A borderless window shaped and painted by the skin's
// background, with the news panel, the status line, the file and total progress bars, the five
// image buttons and a tray icon while it is hidden. It owns the flags it shares with the update
// run (Busy, CancelRequested, FullCheckRequested), the cancel event that the workers poll, the
// workers' progress callback and the rule that enables Start and Check. Its look comes from the
// built-in layout "TFORMMAIN", which the class library reads as the form is created.
#pragma once

#include "launcher/FormShaper.h"
#include "launcher/PngButton.h"
#include "platform/progressbar/ProgressBar.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Types.h"
#include "platform/vcl/AppEvnts.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/Threads.h"
#include "platform/vcl/TrayIcon.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace browser {
class TEmbeddedWB;
}

// The private window message that carries the file bar's new position in pixels in wParam
// (0 to the bar's maximum); lParam is 0. Sent for the first and last report of a worker's job,
// posted otherwise.
constexpr ui::UINT ProgressMessage = ui::WM_USER + 1;

class TFormMain : public vcl::TForm {
public:
  explicit TFormMain(vcl::TComponent* AOwner);
  ~TFormMain() override;

  // The layout's components, bound by name when the layout is read; owned by the window.
  vcl::TLabel* LabelA = nullptr;
  vcl::TLabel* LabelB = nullptr;
  vcl::TPanel* PanelWeb = nullptr;
  vcl::TLabel* Info = nullptr;
  TMyPNGButton* StartButton = nullptr;
  TMyPNGButton* CancelButton = nullptr;
  TMyPNGButton* CheckButton = nullptr;
  TMyPNGButton* MinimizeButton = nullptr;
  TMyPNGButton* CloseButton = nullptr;
  progressbar::TALProgressBar* ProgressBar = nullptr;
  progressbar::TALProgressBar* ProgressBarTotal = nullptr;

  // --- The news panel (browser set-up and its handlers live in MainNews.cpp).
  browser::TEmbeddedWB* FBrowser = nullptr; // owned by the window
  void CreateBrowser();
  // The news page of an update run: while the browser holds no document, it navigates to
  // NewsUrl percent-encoded as request URLs are; once it holds one, the panel keeps its page.
  void ShowNews(const std::string& NewsUrl);
  // The browser's events: the first document of the top frame shows PanelWeb; after that, the
  // top frame's navigations and the new windows a page asks for open in the default browser.
  void EmbeddedWBNavigateComplete2(vcl::TObject* ASender, vcl::TObject* pDisp,
                                   const std::string& URL);
  void EmbeddedWBBeforeNavigate2(vcl::TObject* ASender, vcl::TObject* pDisp, const std::string& URL,
                                 bool& Cancel);
  void EmbeddedWBEvaluateNewWindowEvent(vcl::TObject* Sender, const std::string& pszUrl,
                                        int32_t& Rezult);
  // --- end of the news panel

  // --- The update run (UpdateRun.cpp): members it needs go here.
  // --- end of the update run

  // Run-time parts, created in code with the window as their owner (the lock and the event
  // by FormCreate, released by FormDestroy).
  bool FFullCheckRequested = false;
  bool FCancelRequested = false;
  bool FBusy = false;
  std::unique_ptr<vcl::TCriticalSection> FProgressLock;
  // The position that WorkerProgress last posted while it has not arrived yet (-1: none), so
  // that a worker faster than the window never posts the same position twice.
  std::atomic<int> FPostedPosition{-1};
  // A posted ProgressMessage has passed the message filter and is being dispatched (main
  // thread only): the window's handling tells it from a sent one by this.
  bool FDispatchingPostedProgress = false;
  std::unique_ptr<vcl::TEvent> FCancelEvent;
  TFormShaper* FShaper = nullptr;
  vcl::TApplicationEvents* FApplicationEvents = nullptr;
  vcl::TTrayIcon* FTrayIcon = nullptr;

  // Event handlers.
  void FormCreate(vcl::TObject* Sender);
  void StartButtonClick(vcl::TObject* Sender);
  void CancelButtonClick(vcl::TObject* Sender);
  void CheckButtonClick(vcl::TObject* Sender);
  void MinimizeButtonClick(vcl::TObject* Sender);
  // Also the close poll timer's tick (Sender is then the timer).
  void CloseButtonClick(vcl::TObject* Sender);
  void FormCloseQuery(vcl::TObject* Sender, bool& CanClose);
  void FormDestroy(vcl::TObject* Sender);
  void ApplicationEventsMessage(ui::MSG& Msg, bool& Handled);
  void TrayIconClick(vcl::TObject* Sender);

  // Disables Start and Check while busy; otherwise enables Check when an options or patch-list
  // URL is an http URL, and Start when the game program exists. Called whenever Busy changes.
  void UpdateButtons();
  // The workers' progress callback, called in the worker's thread: scales Current / Total to
  // the file bar and delivers the position by ProgressMessage. Always true.
  bool WorkerProgress(const std::string& Name, int64_t Current, int64_t Total);
  // The update run: started by the start timer (Sender = the timer) and by the Check button
  // (Sender = the window).
  void UpdateRun(vcl::TObject* Sender);

  bool Busy() const { return FBusy; }
  void SetBusy(bool Value) { FBusy = Value; }
  bool CancelRequested() const { return FCancelRequested; }
  // Stores the value, then signals the cancel event when true and clears it when false.
  void SetCancelRequested(bool Value);
  bool FullCheckRequested() const { return FFullCheckRequested; }
  void SetFullCheckRequested(bool Value) { FFullCheckRequested = Value; }
  // Manual reset, unnamed; signalled exactly while CancelRequested is true.
  vcl::TEvent* CancelEvent() const { return FCancelEvent.get(); }

  void Dispatch(vcl::TMessage& Message) override;

protected:
  void CreateParams(vcl::TCreateParams& Params) override;
  // WM_NCHITTEST: the background drags the window; visible, enabled, window-less children
  // (labels, enabled buttons, bars) keep the mouse.
  void WMNCHitTest(vcl::TMessage& Message);

private:
  // Hides the window (and its taskbar entry) and shows the tray icon.
  void HideToTray();
  // Sets the file bar from a ProgressMessage, under the lock.
  void SetFileBarPosition(ui::WPARAM Position);
};
