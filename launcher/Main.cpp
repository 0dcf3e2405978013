#include "launcher/Main.h"

#include "engine/Options.h"
#include "launcher/BrowserHook.h"
#include "launcher/Startup.h"
#include "platform/os/File.h"
#include "platform/png/PngImage.h"
#include "platform/ui/Queue.h"
#include "platform/ui/Window.h"
#include "platform/vcl/AppIcon.h"
#include "platform/vcl/FormLayout.h"
#include "platform/vcl/Resources.h"
#include "support/ProcessUtils.h"
#include "support/RegistryUtils.h"

#include <cmath>
#include <string_view>
#include <vector>

// The layout's components: the reader binds them by name into the fields.
static const bool FormMainFieldsRegistered = [] {
  vcl::RegisterComponentClass<TMyPNGButton>("TMyPNGButton", "TGraphicControl");
  vcl::RegisterFormFields<TFormMain>("TFormMain",
                                     {
                                         {"LabelA", &TFormMain::LabelA},
                                         {"LabelB", &TFormMain::LabelB},
                                         {"PanelWeb", &TFormMain::PanelWeb},
                                         {"Info", &TFormMain::Info},
                                         {"StartButton", &TFormMain::StartButton},
                                         {"CancelButton", &TFormMain::CancelButton},
                                         {"CheckButton", &TFormMain::CheckButton},
                                         {"MinimizeButton", &TFormMain::MinimizeButton},
                                         {"CloseButton", &TFormMain::CloseButton},
                                         {"ProgressBar", &TFormMain::ProgressBar},
                                         {"ProgressBarTotal", &TFormMain::ProgressBarTotal},
                                     });
  return true;
}();

namespace {

// The folder part of a path, without its last delimiter; either slash counts, since the
// program's relative name uses backslashes.
std::string FolderOf(const std::string& Path) {
  const size_t at = Path.find_last_of("/\\");
  return at == std::string::npos ? std::string() : Path.substr(0, at);
}

// The icon built in as "MAINICON" becomes the application's, for the window and the tray icon.
void UseBuiltInIcon() {
  if (vcl::ApplicationIcon() || !vcl::FindResource("MAINICON")) return;
  png::TPngImage icon;
  icon.LoadFromResourceName("MAINICON");
  const int w = icon.Width(), h = icon.Height();
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    const uint8_t* colour = icon.Scanline(y);
    const uint8_t* alpha = icon.AlphaScanline(y);
    uint8_t* out = &rgba[static_cast<size_t>(y) * w * 4];
    for (int x = 0; x < w; ++x) {
      out[4 * x] = colour[3 * x];
      out[4 * x + 1] = colour[3 * x + 1];
      out[4 * x + 2] = colour[3 * x + 2];
      out[4 * x + 3] = alpha ? alpha[x] : 255;
    }
  }
  vcl::SetApplicationIcon(rgba.data(), w, h);
}

} // namespace

TFormMain::TFormMain(vcl::TComponent* AOwner) : vcl::TForm(AOwner) {
  (void)FormMainFieldsRegistered;
  // Before the window exists, so that it shows the icon from the start.
  UseBuiltInIcon();
}

TFormMain::~TFormMain() = default;

void TFormMain::CreateParams(vcl::TCreateParams& Params) {
  vcl::TForm::CreateParams(Params);
  Params.Style = (Params.Style | ui::WS_POPUP) & ~ui::WS_DLGFRAME;
  Position = vcl::poScreenCenter;
  OnCreate = [this](vcl::TObject* Sender) { FormCreate(Sender); };
  OnCloseQuery = [this](vcl::TObject* Sender, bool& CanClose) { FormCloseQuery(Sender, CanClose); };
  OnDestroy = [this](vcl::TObject* Sender) { FormDestroy(Sender); };
}

void TFormMain::FormCreate(vcl::TObject*) {
  // 1.
  FProgressLock = std::make_unique<vcl::TCriticalSection>();
  // 2. Start and Check wait for the end of the first run.
  StartButton->SetEnabled(false);
  CheckButton->SetEnabled(false);
  // 3. The window's shape and background.
  {
    png::TPngImage background;
    background.LoadFromResourceName("BACKGROUND");
    FShaper = new TFormShaper(this);
    FShaper->SetTransparentColor(TransparentColorValue);
    vcl::TBitmap bitmap;
    background.AssignTo(bitmap);
    bitmap.SetPixelFormat(vcl::pf24bit);
    FShaper->SetBkgndBitmap(&bitmap);
  }
  // 4. The buttons' strips.
  {
    png::TPngImage strip;
    const std::pair<const char*, TMyPNGButton*> strips[] = {{"START", StartButton},
                                                            {"CANCEL", CancelButton},
                                                            {"CHECK", CheckButton},
                                                            {"MINIMIZE", MinimizeButton},
                                                            {"CLOSE", CloseButton}};
    for (const auto& [name, button] : strips) {
      strip.LoadFromResourceName(name);
      button->SetImage(&strip);
    }
  }
  // 5. A bar's position is the number of pixels filled from the left.
  for (progressbar::TALProgressBar* bar : {ProgressBar, ProgressBarTotal}) {
    bar->SetPosition(0);
    bar->SetMax(bar->Width());
    bar->SetShowPercent(false);
    bar->SetShowBorder(false);
    bar->SetShowPosText(false);
  }
  // 6.
  FCancelEvent = std::make_unique<vcl::TEvent>(true, false);
  // 7.
  FTrayIcon = new vcl::TTrayIcon(this);
  FTrayIcon->OnClick = [this](vcl::TObject* Sender) { TrayIconClick(Sender); };
  // 8.
  FApplicationEvents = new vcl::TApplicationEvents(this);
  FApplicationEvents->OnMessage = [this](ui::MSG& Msg, bool& Handled) {
    ApplicationEventsMessage(Msg, Handled);
  };
  // 9.
  CancelButton->OnClick = [this](vcl::TObject* Sender) { CancelButtonClick(Sender); };
  CheckButton->OnClick = [this](vcl::TObject* Sender) { CheckButtonClick(Sender); };
  StartButton->OnClick = [this](vcl::TObject* Sender) { StartButtonClick(Sender); };
  MinimizeButton->OnClick = [this](vcl::TObject* Sender) { MinimizeButtonClick(Sender); };
  CloseButton->OnClick = [this](vcl::TObject* Sender) { CloseButtonClick(Sender); };
  // 10. The panel appears when the browser has loaded its first page.
  PanelWeb->Hide();
  PanelWeb->SetBevelOuter(vcl::bvNone);
  CreateBrowser();
  // 11. A date text that does not read raises here, and the window stays without a run.
  TUpdaterOptions& options = UpdaterOptions();
  options.LoadFromRegistry();
  if (!(options.RestoreHomeDir() && os::DirectoryExists(options.HomeDir())))
    options.SetHomeDir(FolderOf(ParamStr(0)));
  // 12.
  SetFullCheckRequested(false);
  SetBusy(false);
  SetCancelRequested(false);
  // 13. The first run frees the timer on its first tick.
  auto* startTimer = new vcl::TTimer(this);
  startTimer->SetInterval(333);
  startTimer->SetOnTimer([this](vcl::TObject* Sender) { UpdateRun(Sender); });
  startTimer->SetEnabled(true);
}

void TFormMain::SetCancelRequested(bool Value) {
  FCancelRequested = Value;
  if (!FCancelEvent) return;
  if (Value)
    FCancelEvent->SetEvent();
  else
    FCancelEvent->ResetEvent();
}

void TFormMain::UpdateButtons() {
  if (Busy()) {
    CheckButton->SetEnabled(false);
    StartButton->SetEnabled(false);
    return;
  }
  const TUpdaterOptions& options = UpdaterOptions();
  CheckButton->SetEnabled(IsHttpUrl(options.FOptionsUrl) || IsHttpUrl(options.FPatchListUrl));
  StartButton->SetEnabled(os::FileExists(options.HomeDir() + options.FProgramName));
}

bool TFormMain::WorkerProgress(const std::string&, int64_t Current, int64_t Total) {
  int max = 0, current = 0;
  FProgressLock->Enter();
  max = ProgressBar->Max();
  current = ProgressBar->Position();
  FProgressLock->Leave();

  int position = 0;
  if (Total > 0) {
    const double ratio = static_cast<double>(Current) / static_cast<double>(Total);
    // The current rounding mode rounds a half to the even neighbour.
    const double scaled = std::nearbyint(max * ratio);
    // Compared as a double first: a ratio far above 1 would not fit an int. A negative count
    // (which no worker reports) gives 0.
    position = scaled > max ? max : scaled < 0 ? 0 : static_cast<int>(scaled);
  }
  const ui::HWND window = FHandle;
  if (Current == 0 || Current == Total) {
    FPostedPosition = -1;
    ui::SendMessage(window, ProgressMessage, static_cast<ui::WPARAM>(position), 0);
  } else if (position != current && FPostedPosition.exchange(position) != position) {
    // The bar lags behind while the window works through its queue: a position already on its
    // way is not posted again.
    ui::PostMessage(window, ProgressMessage, static_cast<ui::WPARAM>(position), 0);
  }
  return true;
}

void TFormMain::SetFileBarPosition(ui::WPARAM Position) {
  FProgressLock->Enter();
  ProgressBar->SetPosition(static_cast<int>(Position));
  FProgressLock->Leave();
  // Arrived: no longer on its way.
  int arrived = static_cast<int>(Position);
  FPostedPosition.compare_exchange_strong(arrived, -1);
}

void TFormMain::ApplicationEventsMessage(ui::MSG& Msg, bool& Handled) {
  Handled = false;
  if (FocusMessage != 0 && Msg.message == FocusMessage) {
    TrayIconClick(this);
    ui::SetForegroundWindow(Handle());
    Handled = true;
  } else if (CloseMessage != 0 && Msg.message == CloseMessage) {
    Close();
    Handled = true;
  } else if (Msg.message == ProgressMessage) {
    // Left unhandled: the window's own handling sees it too, and changes nothing more.
    SetFileBarPosition(Msg.wParam);
    // Only a message for this window goes on to the window's handling: one for another
    // window, or for none, must not make the next sent one look posted.
    FDispatchingPostedProgress = Msg.hwnd == FHandle;
  } else if (Msg.message == ui::WM_SYSCOMMAND && Msg.wParam == ui::SC_MINIMIZE) {
    HideToTray();
    Handled = true;
  }
}

void TFormMain::Dispatch(vcl::TMessage& Message) {
  switch (Message.Msg) {
  case ui::WM_NCHITTEST:
    WMNCHitTest(Message);
    return;
  case ProgressMessage:
    // A sent one never passes the message filter.
    SetFileBarPosition(Message.WParam);
    if (FDispatchingPostedProgress) {
      FDispatchingPostedProgress = false;
    } else {
      // Sent: the first or last report of a job. The worker waits for it, so every position
      // still queued was posted before it and would move the bar back: they go.
      ui::MSG stale;
      while (ui::PeekMessage(&stale, FHandle, ProgressMessage, ProgressMessage, ui::PM_REMOVE)) {
      }
    }
    return;
  default:
    vcl::TForm::Dispatch(Message);
  }
}

void TFormMain::WMNCHitTest(vcl::TMessage& Message) {
  vcl::TForm::Dispatch(Message);
  const vcl::TPoint point = ScreenToClient({Message.XPos(), Message.YPos()});
  Message.Result = ControlAtPos(point, false) ? ui::HTCLIENT : ui::HTCAPTION;
}

void TFormMain::StartButtonClick(vcl::TObject*) {
  const TUpdaterOptions& options = UpdaterOptions();
  const std::string program = options.HomeDir() + options.FProgramName;
  if (!options.AllowMultipleRun() && FindProcessByFileName(program) != 0) return;
  if (os::FileExists(program)) RunProgram(program, options.FParams, FolderOf(program));
  if (options.CloseUpdater()) Close();
}

void TFormMain::CancelButtonClick(vcl::TObject*) {
  Close();
}

void TFormMain::CheckButtonClick(vcl::TObject*) {
  SetFullCheckRequested(true);
  UpdateRun(this);
}

void TFormMain::MinimizeButtonClick(vcl::TObject*) {
  HideToTray();
}

void TFormMain::HideToTray() {
  // With no notification area to bring it back from, the window is minimised instead (sent, so
  // that it reaches the default handling rather than this hiding again).
  if (!FTrayIcon->AreaPresent()) {
    ui::SendMessage(Handle(), ui::WM_SYSCOMMAND, ui::SC_MINIMIZE, 0);
    return;
  }
  Hide();
  FTrayIcon->SetVisible(true);
}

void TFormMain::CloseButtonClick(vcl::TObject* Sender) {
  auto* timer = dynamic_cast<vcl::TTimer*>(Sender);
  if (Busy()) {
    SetCancelRequested(true);
    if (timer) return;
    auto* poll = new vcl::TTimer(this);
    poll->SetInterval(50);
    poll->SetOnTimer([this](vcl::TObject* S) { CloseButtonClick(S); });
    poll->SetEnabled(true);
    return;
  }
  if (timer) {
    timer->SetEnabled(false);
    vcl::Free(timer);
  }
  Close();
}

void TFormMain::FormCloseQuery(vcl::TObject*, bool& CanClose) {
  if (Busy()) {
    SetCancelRequested(true);
    Info->SetCaption("Cancelling...");
  }
  CanClose = !Busy();
}

void TFormMain::TrayIconClick(vcl::TObject*) {
  FTrayIcon->SetBalloonTitle("");
  FTrayIcon->SetBalloonHint("");
  Show();
  FTrayIcon->SetVisible(false);
}

void TFormMain::FormDestroy(vcl::TObject*) {
  FProgressLock.reset();
  RemoveBrowserMouseHook();
  FCancelEvent.reset();
}
