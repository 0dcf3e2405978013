// The main window on a real X server: its layout on the screen, the buttons that wait for the
// first run, closing and cancelling, hiding to the tray and back, dragging by the background,
// the cancel event, and what the tray icon and the window show of the application.
#include "launcher/BrowserHook.h"
#include "platform/png/PngImage.h"
#include "platform/ui/Hooks.h"
#include "platform/ui/Messages.h"
#include "platform/vcl/AppIcon.h"
#include "platform/vcl/Fonts.h"
#include "support/RegistryUtils.h"
#include "tests/launcher/shaper/XProbe.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>

// Last: it brings the X headers.
#include "tests/launcher/mainwin/MainTestKit.h"
#include "tests/tools/TrayArea.h"

extern char** environ;

using namespace mainwintest;

namespace {

// The colour value of an RGB triple, 0x00BBGGRR.
constexpr uint32_t RGB(int r, int g, int b) {
  return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16;
}

// A screenshot of the window's area.
struct Shot {
  int Width = 0, Height = 0;
  std::vector<uint32_t> Pixels; // 0x00BBGGRR
  uint32_t At(int x, int y) const { return Pixels[size_t(y) * Width + x]; }

  // For a person to look at: the build folder gets it as a PNG.
  void Save(const std::string& path) const {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, Width, Height);
    auto* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < Height; ++y)
      for (int x = 0; x < Width; ++x) {
        const uint32_t c = At(x, y);
        reinterpret_cast<uint32_t*>(data + size_t(y) * stride)[x] =
            ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
      }
    cairo_surface_mark_dirty(s);
    cairo_surface_write_to_png(s, path.c_str());
    cairo_surface_destroy(s);
  }
};

uint32_t Channel(uint32_t c, int i) {
  return (c >> (8 * i)) & 0xFF;
}

// How much of colour `text` a pixel holds over `ground`, when it is a mix of the two: the three
// channels agree within 0.12; -1 when they do not.
double Coverage(uint32_t pixel, uint32_t text, uint32_t ground) {
  double lo = 2, hi = -1;
  for (int i = 0; i < 3; ++i) {
    const double span = double(Channel(text, i)) - double(Channel(ground, i));
    if (std::fabs(span) < 24) continue; // this channel tells nothing
    const double a = (double(Channel(pixel, i)) - double(Channel(ground, i))) / span;
    lo = std::fmin(lo, a);
    hi = std::fmax(hi, a);
  }
  return hi - lo <= 0.12 ? (lo + hi) / 2 : -1;
}

// The file and family of the face that fontconfig picks for a font name.
std::pair<std::string, std::string> FaceFor(const char* name) {
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(name));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  std::pair<std::string, std::string> face;
  FcChar8* text = nullptr;
  if (match && FcPatternGetString(match, FC_FILE, 0, &text) == FcResultMatch)
    face.first = reinterpret_cast<char*>(text);
  if (match && FcPatternGetString(match, FC_FAMILY, 0, &text) == FcResultMatch)
    face.second = reinterpret_cast<char*>(text);
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return face;
}

} // namespace

TEST_F(MainWindowTest, LayoutComponentsInTheirOrderWithTheirSettings) {
  CreateWindow();
  struct Place {
    vcl::TControl* control;
    const char* name;
    int left, top, width, height; // -1: sized to the text
  };
  const Place places[] = {
      {Form->Info, "Info", 96, 396, -1, -1},
      {Form->LabelA, "LabelA", 13, 409, -1, -1},
      {Form->LabelB, "LabelB", 13, 424, -1, -1},
      {Form->PanelWeb, "PanelWeb", 10, 18, 637, 358},
      {Form->StartButton, "StartButton", 436, 393, 99, 46},
      {Form->CheckButton, "CheckButton", 547, 393, 99, 19},
      {Form->CancelButton, "CancelButton", 547, 420, 99, 19},
      {Form->MinimizeButton, "MinimizeButton", 617, 3, 14, 14},
      {Form->CloseButton, "CloseButton", 634, 3, 14, 14},
      {Form->ProgressBar, "ProgressBar", 97, 414, 327, 5},
      {Form->ProgressBarTotal, "ProgressBarTotal", 97, 429, 327, 5},
  };
  // The layout's order is the stacking order of the window's children.
  ASSERT_EQ(Form->ControlCount(), 11);
  for (int i = 0; i < 11; ++i) {
    const Place& p = places[i];
    SCOPED_TRACE(p.name);
    ASSERT_NE(p.control, nullptr);
    EXPECT_EQ(Form->Controls(i), p.control);
    EXPECT_EQ(p.control->Name, p.name);
    EXPECT_EQ(p.control->Parent(), Form);
    EXPECT_EQ(p.control->Left(), p.left);
    EXPECT_EQ(p.control->Top(), p.top);
    if (p.width >= 0) {
      EXPECT_EQ(p.control->Width(), p.width);
      EXPECT_EQ(p.control->Height(), p.height);
    }
    EXPECT_EQ(p.control->Caption(), i == 1 ? "File Progress:" : i == 2 ? "Total Progress:" : "");
  }
  EXPECT_EQ(Form->Name, "FormMain");
  EXPECT_EQ(Form->Caption(), "");
  EXPECT_EQ(Form->BorderStyle(), vcl::bsNone);
  EXPECT_EQ(Form->TransparentColorValue, vcl::clLime);
  EXPECT_FALSE(Form->TransparentColor);
  EXPECT_EQ(Form->ClientWidth(), 670);
  EXPECT_EQ(Form->ClientHeight(), 503);
  for (auto [label, colour] :
       {std::pair{Form->Info, RGB(94, 127, 143)}, std::pair{Form->LabelA, RGB(133, 157, 179)},
        std::pair{Form->LabelB, RGB(133, 157, 179)}}) {
    SCOPED_TRACE(label->Name);
    EXPECT_EQ(label->Font().Name, "Tahoma");
    EXPECT_EQ(label->Font().Height, -11);
    EXPECT_EQ(label->Font().Style, 0u);
    EXPECT_EQ(uint32_t(label->Font().Color), colour);
    EXPECT_TRUE(label->Transparent());
    EXPECT_TRUE(label->AutoSize());
  }
  EXPECT_FALSE(Form->PanelWeb->Visible());
  EXPECT_EQ(Form->PanelWeb->BevelOuter(), vcl::bvNone);
  for (auto [bar, colour] : {std::pair{Form->ProgressBar, RGB(62, 91, 150)},
                             std::pair{Form->ProgressBarTotal, RGB(151, 66, 69)}}) {
    SCOPED_TRACE(bar->Name);
    EXPECT_EQ(bar->Position(), 0);
    EXPECT_EQ(bar->Max(), 327);
    EXPECT_FALSE(bar->ShowBorder());
    EXPECT_FALSE(bar->ShowPosText());
    EXPECT_FALSE(bar->ShowPercent());
    EXPECT_EQ(bar->BackgroundColor(), vcl::clBlack);
    EXPECT_EQ(bar->BarColorStyle(), progressbar::cs1Color);
    EXPECT_EQ(uint32_t(bar->BarColor1()), colour);
  }
  // Popup style without the dialog frame.
  const auto style = static_cast<ui::DWORD>(ui::GetWindowLong(Form->Handle(), ui::GWL_STYLE));
  EXPECT_TRUE(style & ui::WS_POPUP);
  EXPECT_FALSE(style & ui::WS_DLGFRAME);
}

TEST_F(MainWindowTest, ScreenshotShowsBarsLabelsAndButtonsAtTheirPixels) {
  CreateWindow();
  // Long enough to reach under Start, which is drawn over it.
  Form->Info->SetCaption(
      "One or more files could not be updated. Please Check files again, then play");
  ASSERT_GT(Form->Info->Left() + Form->Info->Width(), 436);
  Form->FProgressLock->Enter();
  Form->ProgressBar->SetPosition(164);
  Form->FProgressLock->Leave();
  Form->ProgressBarTotal->SetPosition(327);
  // The pointer away from the buttons, so that each shows its resting frame.
  uitest::Pointer pointer(Pump);
  pointer.MoveTo(2, 2);
  PumpFor(300);

  const ui::RECT r = WindowRect();
  // Centred on the 1280 x 1024 screen the first time it is shown.
  EXPECT_EQ(r.left, (1280 - 670) / 2);
  EXPECT_EQ(r.top, (1024 - 503) / 2);
  xprobe::Server server;
  ASSERT_TRUE(server.Connected());
  Shot shot{670, 503, server.Grab(r.left, r.top, 670, 503)};
  shot.Save(std::string(VESK_BINARY_DIR) + "/mainwin-screenshot.png");

  png::TPngImage background;
  background.LoadFromResourceName("BACKGROUND");

  // The file bar: 164 of 327 pixels in its colour, the rest black; the total bar full.
  for (int y = 414; y < 419; ++y)
    for (int x = 97; x < 424; ++x)
      ASSERT_EQ(shot.At(x, y), x < 97 + 164 ? RGB(62, 91, 150) : RGB(0, 0, 0)) << x << "," << y;
  for (int y = 429; y < 434; ++y)
    for (int x = 97; x < 424; ++x)
      ASSERT_EQ(shot.At(x, y), RGB(151, 66, 69)) << x << "," << y;
  // Just outside the bars, the background image.
  for (int x : {96, 424})
    EXPECT_EQ(shot.At(x, 416), uint32_t(background.Pixel(x, 416))) << x;

  // Each button shows its frame of the strip: Start and Check disabled, the others resting.
  struct Face {
    vcl::TControl* button;
    const char* strip;
    int frame;
  };
  for (const Face& f :
       {Face{Form->StartButton, "START", 3}, Face{Form->CheckButton, "CHECK", 3},
        Face{Form->CancelButton, "CANCEL", 0}, Face{Form->MinimizeButton, "MINIMIZE", 0},
        Face{Form->CloseButton, "CLOSE", 0}}) {
    SCOPED_TRACE(f.strip);
    png::TPngImage strip;
    strip.LoadFromResourceName(f.strip);
    const int fw = strip.Width() / 4;
    int differing = 0;
    for (int y = 0; y < f.button->Height(); ++y)
      for (int x = 0; x < f.button->Width(); ++x)
        differing += shot.At(f.button->Left() + x, f.button->Top() + y) !=
                     uint32_t(strip.Pixel(f.frame * fw + x, y));
    EXPECT_EQ(differing, 0);
  }

  // The hidden news panel leaves the background image in view.
  int panelDiffers = 0;
  for (int y = 18; y < 18 + 358; y += 3)
    for (int x = 10; x < 10 + 637; x += 3)
      panelDiffers += shot.At(x, y) != uint32_t(background.Pixel(x, y));
  EXPECT_EQ(panelDiffers, 0);

  // The labels' texts in their colours; "Total Progress:" ends left of the bar at x 97.
  struct Text {
    vcl::TLabel* label;
    uint32_t colour;
  };
  for (const Text& t :
       {Text{Form->LabelA, RGB(133, 157, 179)}, Text{Form->LabelB, RGB(133, 157, 179)},
        Text{Form->Info, RGB(94, 127, 143)}}) {
    SCOPED_TRACE(t.label->Name);
    int rightmost = -1;
    double strongest = 0;
    bool foreign = false;
    for (int y = t.label->Top(); y < t.label->Top() + t.label->Height(); ++y)
      for (int x = t.label->Left(); x < std::min(670, t.label->Left() + t.label->Width() + 8);
           ++x) {
        if (t.label == Form->Info && x >= 436) break; // Start lies over a long status text
        const uint32_t ground = uint32_t(background.Pixel(x, y));
        const uint32_t pixel = shot.At(x, y);
        if (pixel == ground || (y >= 414 && y < 419 && x >= 97) || (y >= 429 && y < 434 && x >= 97))
          continue;
        const double a = Coverage(pixel, t.colour, ground);
        if (a < 0) foreign = true;
        strongest = std::fmax(strongest, a);
        rightmost = std::max(rightmost, x);
      }
    EXPECT_FALSE(foreign) << "a text pixel that is no mix of the text colour and the background";
    EXPECT_GT(strongest, 0.75);
    EXPECT_GT(rightmost, t.label->Left() + 30);
    if (t.label == Form->LabelB) {
      EXPECT_LT(rightmost, 97);
      EXPECT_LE(t.label->Left() + t.label->Width(), 97);
    }
  }
}

TEST_F(MainWindowTest, TheProcessFindsTahomaForTheLayoutsFont) {
  // fonts-wine's face, registered for the process, and with Tahoma's metrics.
  ASSERT_TRUE(vcl::UseProcessFonts()) << vcl::TahomaFontFile;
  CreateWindow(false);
  vcl::TCanvas canvas;
  canvas.Font.Assign(Form->LabelB->Font());
  const vcl::TPoint extent = canvas.TextExtent("Total Progress:");
  EXPECT_EQ(Form->LabelB->Width(), extent.X);
  EXPECT_LE(13 + extent.X, 97);
  // Fontconfig gives the layout's font name that very face.
  EXPECT_EQ(FaceFor("Tahoma").first, vcl::TahomaFontFile);
}

TEST_F(MainWindowTest, WithoutTheProcessFaceTahomaFallsBackToASansFace) {
  // Before anything registers fonts-wine's face (no layout read yet in this process).
  const auto [file, family] = FaceFor("Tahoma");
  EXPECT_NE(file, vcl::TahomaFontFile);
  EXPECT_NE(family.find("Sans"), std::string::npos) << family;
}

// ---- the buttons that wait for the first run

struct ButtonCase {
  const char* optionsUrl;
  const char* patchListUrl;
  bool programThere;
  bool checkEnabled;
  bool startEnabled;
};

void PrintTo(const ButtonCase& c, std::ostream* os) {
  *os << "options '" << c.optionsUrl << "', list '" << c.patchListUrl << "', program "
      << (c.programThere ? "there" : "missing");
}

class ButtonsTest : public MainWindowTest, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(ButtonsTest, StartAndCheckWaitForTheFirstRunWhateverTheOptionsSay) {
  const ButtonCase& c = GetParam();
  TUpdaterOptions& options = UpdaterOptions();
  options.FOptionsUrl = c.optionsUrl;
  options.FPatchListUrl = c.patchListUrl;
  options.FProgramName = "bin\\game";
  CreateWindow();
  options.SetHomeDir(Home);
  fs::create_directory(Home + "/bin");
  if (c.programThere)
    WriteAll(Home + "/bin/game", "#!/bin/sh\n");
  else
    fs::create_directory(Home + "/bin/game"); // a folder is no program

  EXPECT_TRUE(StartTimerSeen);
  EXPECT_FALSE(Form->StartButton->Enabled());
  EXPECT_FALSE(Form->CheckButton->Enabled());
  // A real click on the disabled Start does nothing.
  bool started = false;
  Form->StartButton->OnClick = [&](vcl::TObject*) { started = true; };
  uitest::Pointer pointer(Pump);
  const vcl::TPoint start = CentreOf(Form->StartButton);
  pointer.Click(start.X, start.Y, 1);
  EXPECT_FALSE(started);

  BeginRun();
  EXPECT_FALSE(Form->StartButton->Enabled());
  EXPECT_FALSE(Form->CheckButton->Enabled());
  EndRun("All files have been checked");
  EXPECT_EQ(Form->CheckButton->Enabled(), c.checkEnabled);
  EXPECT_EQ(Form->StartButton->Enabled(), c.startEnabled);
  // A second run disables both again, whatever the first left.
  BeginRun();
  EXPECT_FALSE(Form->StartButton->Enabled());
  EXPECT_FALSE(Form->CheckButton->Enabled());
}

INSTANTIATE_TEST_SUITE_P(
    ByOptions, ButtonsTest,
    ::testing::Values(ButtonCase{"http://example.test/options.xml", "", true, true, true},
                      ButtonCase{"", "http://example.test/list.xml", false, true, false},
                      ButtonCase{"ftp://example.test/options.xml", "https://example.test/l", true,
                                 false, true},
                      ButtonCase{"", "", false, false, false}));

TEST_F(MainWindowTest, CheckRequestsAFullCheckAndRunsTheUpdate) {
  CreateWindow();
  EXPECT_FALSE(Form->FullCheckRequested());
  // A list that nobody serves: the run ends at once with its status.
  UpdaterOptions().FPatchListUrl = "http://127.0.0.1:1/list.xml";
  EndRun("");
  ASSERT_TRUE(Form->CheckButton->Enabled());
  uitest::Pointer pointer(Pump);
  const vcl::TPoint check = CentreOf(Form->CheckButton);
  pointer.Click(check.X, check.Y, 1);
  PumpUntil([&] { return !Form->Info->Caption().empty() && !Form->Busy(); });
  EXPECT_TRUE(Form->FullCheckRequested());
  EXPECT_FALSE(Form->Info->Caption().empty()); // the run's status line
  EXPECT_TRUE(Form->CheckButton->Enabled());   // and its end enabled Check again
}

// ---- closing and cancelling

enum class Request { CancelButton, CloseMessage, StartWithCloseUpdater, WindowClose };
void PrintTo(Request r, std::ostream* os) {
  *os << int(r);
}

std::string RequestName(const ::testing::TestParamInfo<std::tuple<Request, bool>>& info) {
  const char* names[] = {"CancelButton", "CloseMessage", "StartWithCloseUpdater", "WindowClose"};
  return std::string(names[int(std::get<0>(info.param))]) +
         (std::get<1>(info.param) ? "WhileBusy" : "WhileIdle");
}

class CloseRequestTest : public MainWindowTest,
                         public ::testing::WithParamInterface<std::tuple<Request, bool>> {
protected:
  void Ask(Request r) {
    uitest::Pointer pointer(Pump);
    switch (r) {
    case Request::CancelButton: {
      const vcl::TPoint p = CentreOf(Form->CancelButton);
      pointer.Click(p.X, p.Y, 1);
      break;
    }
    case Request::CloseMessage:
      ui::PostMessage(ui::HWND_BROADCAST, CloseMessage, 0, 0);
      break;
    case Request::StartWithCloseUpdater:
      Form->StartButtonClick(Form->StartButton);
      break;
    case Request::WindowClose:
      ui::PostMessage(Form->Handle(), ui::WM_CLOSE, 0, 0);
      break;
    }
    PumpFor(200);
  }
};

TEST_P(CloseRequestTest, IdleClosesBusyCancelsAndStaysOpen) {
  const auto [request, busy] = GetParam();
  CloseMessage = ui::RegisterWindowMessage("CLOSE==mainwin-test");
  UpdaterOptions().FFlags.Include(ofCloseUpdater);
  UpdaterOptions().FProgramName = "missing-game";
  CreateWindow();
  Form->Info->SetCaption("Checking files");
  if (!busy) {
    Ask(request);
    EXPECT_TRUE(Closed());
    return;
  }
  BeginRun();
  Ask(request);
  EXPECT_FALSE(Closed());
  EXPECT_EQ(Form->Info->Caption(), "Cancelling...");
  EXPECT_TRUE(Form->CancelRequested());
  EXPECT_EQ(Form->CancelEvent()->WaitFor(0), vcl::wrSignaled);
  // The run sees the request and ends as usual; the window stays open afterwards.
  EndRun("Check cancelled by user");
  PumpFor(300);
  EXPECT_FALSE(Closed());
  EXPECT_TRUE(Form->Visible());
  EXPECT_EQ(Form->Info->Caption(), "Check cancelled by user");
  EXPECT_EQ(Form->CancelEvent()->WaitFor(0), vcl::wrTimeout);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, CloseRequestTest,
    ::testing::Combine(::testing::Values(Request::CancelButton, Request::CloseMessage,
                                         Request::StartWithCloseUpdater, Request::WindowClose),
                       ::testing::Values(false, true)),
    RequestName);

TEST_F(MainWindowTest, CloseButtonWhileIdleClosesAtOnce) {
  CreateWindow();
  uitest::Pointer pointer(Pump);
  const vcl::TPoint p = CentreOf(Form->CloseButton);
  pointer.Click(p.X, p.Y, 1);
  EXPECT_TRUE(Closed());
}

TEST_F(MainWindowTest, CloseButtonWhileBusyClosesSoonAfterTheRunEndsWithoutASecondClick) {
  CreateWindow();
  Form->Info->SetCaption("Downloading");
  BeginRun();
  uitest::Pointer pointer(Pump);
  const vcl::TPoint p = CentreOf(Form->CloseButton);
  pointer.Click(p.X, p.Y, 1);
  PumpFor(300);
  EXPECT_FALSE(Closed());
  EXPECT_TRUE(Form->CancelRequested());
  EXPECT_EQ(Form->CancelEvent()->WaitFor(0), vcl::wrSignaled);
  EXPECT_EQ(Form->Info->Caption(), "Downloading"); // the status line is left alone
  // The close poll timer, every 50 ms.
  std::vector<vcl::TTimer*> timers = OwnedTimers(*Form);
  ASSERT_EQ(timers.size(), 1u);
  EXPECT_EQ(timers[0]->Interval(), 50u);
  // The run clears the request as it ends; the poll still closes the window.
  EndRun("Check cancelled by user");
  const auto ended = std::chrono::steady_clock::now();
  ASSERT_TRUE(PumpUntil([&] { return Closed(); }, 2000));
  EXPECT_LT(std::chrono::steady_clock::now() - ended, std::chrono::milliseconds(1000));
  EXPECT_TRUE(OwnedTimers(*Form).empty());
}

TEST_F(MainWindowTest, CancelEventFollowsTheRequestAndStaysSetUntilCleared) {
  CreateWindow(false);
  vcl::TEvent* event = Form->CancelEvent();
  ASSERT_NE(event, nullptr);
  EXPECT_FALSE(Form->CancelRequested());
  EXPECT_EQ(event->WaitFor(0), vcl::wrTimeout);
  Form->SetCancelRequested(true);
  // Manual reset: a wait does not consume it.
  EXPECT_EQ(event->WaitFor(0), vcl::wrSignaled);
  EXPECT_EQ(event->WaitFor(0), vcl::wrSignaled);
  Form->SetCancelRequested(false);
  EXPECT_EQ(event->WaitFor(0), vcl::wrTimeout);
  EXPECT_EQ(Form->CancelEvent(), event); // one event for the window's life
}

TEST_F(MainWindowTest, DestroyingTheWindowRemovesTheBrowserMouseHook) {
  InstallBrowserMouseHook();
  ASSERT_NE(BrowserMouseHook, nullptr);
  CreateWindow();
  vcl::Free(Form);
  Freed = true;
  // Gone with the window: there is nothing left to remove.
  EXPECT_FALSE(ui::UnhookWindowsHookEx(BrowserMouseHook));
}

// ---- hiding to the tray and back

TEST_F(MainWindowTest, MinimizeHidesToTheTrayAndATrayClickBringsItBack) {
  vesktest::TrayArea tray; // hiding to the tray needs a notification area
  ASSERT_TRUE(tray.Ready());
  CreateWindow();
  uitest::Pointer pointer(Pump);
  const vcl::TPoint p = CentreOf(Form->MinimizeButton);
  pointer.Click(p.X, p.Y, 1);
  EXPECT_FALSE(Form->Visible());
  EXPECT_FALSE(ui::IsWindowVisible(Form->Handle()));
  EXPECT_TRUE(Form->FTrayIcon->Visible());
  EXPECT_FALSE(Closed());

  Form->FTrayIcon->SetBalloonTitle("Progress");
  Form->FTrayIcon->SetBalloonHint("All files have been checked");
  Form->FTrayIcon->ShowBalloonHint();
  Form->FTrayIcon->OnClick(Form->FTrayIcon);
  PumpFor(100);
  EXPECT_TRUE(Form->Visible());
  EXPECT_TRUE(ui::IsWindowVisible(Form->Handle()));
  EXPECT_FALSE(Form->FTrayIcon->Visible());
  EXPECT_EQ(Form->FTrayIcon->BalloonTitle(), "");
  EXPECT_EQ(Form->FTrayIcon->BalloonHint(), "");
}

TEST_F(MainWindowTest, WithoutANotificationAreaMinimiseKeepsTheWindowOnTheDesktop) {
  // Nothing here shows tray icons: a hidden window could never be brought back.
  CreateWindow();
  ASSERT_FALSE(Form->FTrayIcon->AreaPresent());
  uitest::Pointer pointer(Pump);
  const vcl::TPoint p = CentreOf(Form->MinimizeButton);
  pointer.Click(p.X, p.Y, 1);
  PumpFor(100);
  EXPECT_TRUE(Form->Visible());
  EXPECT_TRUE(ui::IsWindowVisible(Form->Handle())); // minimised, still the desktop's
  EXPECT_FALSE(Form->FTrayIcon->Visible());
  EXPECT_FALSE(Closed());
}

struct SysCommandCase {
  ui::WPARAM command;
  bool toTray;
};

void PrintTo(const SysCommandCase& c, std::ostream* os) {
  *os << std::hex << c.command;
}

class SysCommandTest : public MainWindowTest,
                       public ::testing::WithParamInterface<SysCommandCase> {};

TEST_P(SysCommandTest, OnlyExactlyScMinimizeHidesToTheTray) {
  vesktest::TrayArea tray; // hiding to the tray needs a notification area
  ASSERT_TRUE(tray.Ready());
  CreateWindow();
  ui::PostMessage(Form->Handle(), ui::WM_SYSCOMMAND, GetParam().command, 0);
  PumpFor(200);
  EXPECT_EQ(Form->FTrayIcon->Visible(), GetParam().toTray);
  EXPECT_EQ(Form->Visible(), !GetParam().toTray);
  EXPECT_FALSE(Closed());
}

INSTANTIATE_TEST_SUITE_P(Commands, SysCommandTest,
                         ::testing::Values(SysCommandCase{0xF020, true},
                                           SysCommandCase{0xF022, false},
                                           SysCommandCase{0xF021, false}));

TEST_F(MainWindowTest, FocusMessageShowsTheHiddenWindowAndRaisesAVisibleOne) {
  vesktest::TrayArea tray; // hiding to the tray needs a notification area
  ASSERT_TRUE(tray.Ready());
  FocusMessage = ui::RegisterWindowMessage("FOCUS==mainwin-test");
  CreateWindow();
  // Visible: stays so and comes to the front.
  ui::PostMessage(ui::HWND_BROADCAST, FocusMessage, 0, 0);
  PumpFor(200);
  EXPECT_TRUE(Form->Visible());
  EXPECT_EQ(ui::GetForegroundWindow(), Form->Handle());
  // Hidden to the tray: shown again, the icon removed.
  Form->MinimizeButtonClick(Form->MinimizeButton);
  ASSERT_TRUE(Form->FTrayIcon->Visible());
  ui::PostMessage(ui::HWND_BROADCAST, FocusMessage, 0, 0);
  PumpFor(200);
  EXPECT_TRUE(Form->Visible());
  EXPECT_TRUE(ui::IsWindowVisible(Form->Handle()));
  EXPECT_FALSE(Form->FTrayIcon->Visible());
  EXPECT_EQ(ui::GetForegroundWindow(), Form->Handle());
}

// ---- dragging

TEST_F(MainWindowTest, HitTestDragsByTheBackgroundOnly) {
  CreateWindow();
  Form->Info->SetCaption("Connecting");
  auto hit = [&](int x, int y) {
    const vcl::TPoint s = OnScreen(x, y);
    return ui::SendMessage(Form->Handle(), ui::WM_NCHITTEST, 0, ui::MAKELPARAM(s.X, s.Y));
  };
  struct Case {
    const char* where;
    int x, y;
    ui::LRESULT answer;
  };
  const Case cases[] = {
      {"background", 5, 480, ui::HTCAPTION},
      {"hidden news panel", 300, 200, ui::HTCAPTION},
      {"disabled Start", 480, 410, ui::HTCAPTION},
      {"disabled Check", 590, 400, ui::HTCAPTION},
      {"enabled Cancel", 590, 428, ui::HTCLIENT},
      {"enabled Close", 640, 8, ui::HTCLIENT},
      {"label", 20, 413, ui::HTCLIENT},
      {"status line", 100, 400, ui::HTCLIENT},
      {"file bar", 200, 416, ui::HTCLIENT},
      {"total bar", 423, 431, ui::HTCLIENT},
  };
  for (const Case& c : cases)
    EXPECT_EQ(hit(c.x, c.y), c.answer) << c.where;
  // A hidden label no longer keeps it.
  Form->LabelA->Hide();
  EXPECT_EQ(hit(20, 413), ui::HTCAPTION);
  // Once enabled, Start keeps the mouse.
  Form->StartButton->SetEnabled(true);
  EXPECT_EQ(hit(480, 410), ui::HTCLIENT);

  // Screen coordinates are signed 16-bit: a window partly left of the screen still finds Close.
  Form->SetBounds(-640, 100, Form->Width(), Form->Height());
  PumpFor(100);
  EXPECT_EQ(hit(640, 8), ui::HTCLIENT);
  EXPECT_EQ(hit(600, 8), ui::HTCAPTION);
}

TEST_F(MainWindowTest, RealDragsMoveTheWindowFromTheBackgroundAndItStaysThereAcrossHiding) {
  CreateWindow();
  uitest::Pointer pointer(Pump);
  auto drag = [&](vcl::TPoint from, int dx, int dy) {
    pointer.MoveTo(from.X, from.Y);
    pointer.Button(true);
    for (int i = 1; i <= 4; ++i)
      pointer.MoveTo(from.X + dx * i / 4, from.Y + dy * i / 4);
    pointer.Button(false);
    PumpFor(200);
  };
  const ui::RECT before = WindowRect();
  // On a label and on a bar nothing moves.
  drag(CentreOf(Form->LabelA), 60, 40);
  drag(CentreOf(Form->ProgressBar), 60, 40);
  ui::RECT r = WindowRect();
  EXPECT_EQ(r.left, before.left);
  EXPECT_EQ(r.top, before.top);
  // The background drags the window along.
  drag(OnScreen(5, 480), 60, 40);
  r = WindowRect();
  EXPECT_EQ(r.left, before.left + 60);
  EXPECT_EQ(r.top, before.top + 40);
  // Hidden to the tray and shown again: where the user left it.
  Form->MinimizeButtonClick(Form->MinimizeButton);
  PumpFor(100);
  Form->TrayIconClick(Form->FTrayIcon);
  PumpFor(200);
  const ui::RECT after = WindowRect();
  EXPECT_EQ(after.left, before.left + 60);
  EXPECT_EQ(after.top, before.top + 40);
}

// ---- what the desktop shows of the application

TEST_F(MainWindowTest, ARealTrayShowsTheIconWhoseClickBringsTheWindowBack) {
  // A notification area along the top right of the screen.
  pid_t tray = 0;
  const char* argv[] = {"trayer",      "--edge",   "top",     "--align", "right",
                        "--widthtype", "pixel",    "--width", "120",     "--heighttype",
                        "pixel",       "--height", "24",      nullptr};
  ASSERT_EQ(posix_spawnp(&tray, "trayer", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  struct EndTray {
    pid_t pid;
    ~EndTray() {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  } endTray{tray};
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  CreateWindow();
  uitest::Pointer pointer(Pump);
  const vcl::TPoint minimize = CentreOf(Form->MinimizeButton);
  pointer.Click(minimize.X, minimize.Y, 1);
  ASSERT_FALSE(Form->Visible());
  ASSERT_TRUE(PumpUntil([&] { return Form->FTrayIcon->Embedded(); }, 8000));
  PumpFor(400);

  // The icon's gold star, in the tray.
  xprobe::Server server;
  const std::vector<uint32_t> area = server.Grab(1280 - 120, 0, 120, 24);
  long sumX = 0, sumY = 0, gold = 0;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 120; ++x) {
      const uint32_t c = area[size_t(y) * 120 + x];
      const int r = int(Channel(c, 0)), g = int(Channel(c, 1)), b = int(Channel(c, 2));
      if (r > 140 && g > 105 && b < 130 && r - b > 60) {
        sumX += x;
        sumY += y;
        ++gold;
      }
    }
  ASSERT_GT(gold, 3) << "no icon of ours in the tray";
  pointer.Click(int(1280 - 120 + sumX / gold), int(sumY / gold), 1);
  EXPECT_TRUE(PumpUntil([&] { return Form->Visible(); }));
  EXPECT_TRUE(ui::IsWindowVisible(Form->Handle()));
  EXPECT_FALSE(Form->FTrayIcon->Visible());
}

TEST_F(MainWindowTest, TrayIconTakesTheTitleAsItStoodAndTheWindowTheIcon) {
  vcl::Application->Title = std::string(100, 'a') + std::string(100, 'b');
  CreateWindow();
  vcl::Application->Title = "later";
  EXPECT_EQ(Form->FTrayIcon->Hint(), std::string(100, 'a') + std::string(27, 'b'));
  EXPECT_EQ(Form->FTrayIcon->BalloonTimeout, 3000);
  EXPECT_FALSE(Form->FTrayIcon->Visible());

  // The built-in icon is the application's, for the window and the tray icon.
  const vcl::TIconImage* icon = vcl::ApplicationIcon();
  ASSERT_NE(icon, nullptr);
  png::TPngImage builtIn;
  builtIn.LoadFromResourceName("MAINICON");
  EXPECT_EQ(icon->Width, builtIn.Width());
  EXPECT_EQ(icon->Height, builtIn.Height());
  const int mid = icon->Height / 2 * icon->Width + icon->Width / 2;
  EXPECT_EQ(RGB(icon->Rgba[4 * mid], icon->Rgba[4 * mid + 1], icon->Rgba[4 * mid + 2]),
            uint32_t(builtIn.Pixel(icon->Width / 2, icon->Height / 2)));
  EXPECT_EQ(icon->Rgba[3], 0); // its corners are see-through

  // The X server holds the icon for the window manager.
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, rest = 0;
  unsigned char* data = nullptr;
  ASSERT_EQ(XGetWindowProperty(display, ui::NativeWindowId(Form->Handle()),
                               XInternAtom(display, "_NET_WM_ICON", False), 0, 2, False,
                               AnyPropertyType, &type, &format, &count, &rest, &data),
            Success);
  ASSERT_EQ(count, 2u);
  const auto* sizes = reinterpret_cast<const unsigned long*>(data);
  EXPECT_EQ(long(sizes[0]), builtIn.Width());
  EXPECT_EQ(long(sizes[1]), builtIn.Height());
  XFree(data);
  XCloseDisplay(display);
}
