// The class library's windows on a real X server: the application's message filter, form
// procedures that other code replaces and chains, the create event's error box, window-less
// controls painted and clicked through their form, a form that drags by its hit test, timers,
// the close query and the message loop.
#include <gtest/gtest.h>

#include "platform/ui/Dialogs.h"
#include "platform/ui/Events.h"
#include "platform/ui/Gtk.h"
#include "platform/ui/Queue.h"
#include "platform/ui/Window.h"
#include "platform/vcl/AppEvnts.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/TrayIcon.h"

// After the class library's headers: the X headers define short macros.
#include "tests/platform/ui/Interact.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace vcl;

namespace {

void ProcessMessages() {
  Application->ProcessMessages();
}
bool PumpUntil(const std::function<bool()>& done, int ms = 3000) {
  return uitest::PumpUntil(ProcessMessages, done, ms);
}
void PumpFor(int ms) {
  uitest::PumpFor(ProcessMessages, ms);
}

using uitest::AnswerBox;
using uitest::Pointer;

struct FormsTest : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(ui::InitGtk());
    Application->Initialize();
    ASSERT_TRUE(ui::HasDisplay());
    Application->Title = "Forms Test";
  }
};

// Records the messages from WM_USER on that reach the form itself.
class TRecordingForm : public TForm {
public:
  using TForm::TForm;
  std::vector<ui::UINT> Seen;
  void Dispatch(TMessage& Message) override {
    if (Message.Msg >= ui::WM_USER && Message.Msg < ui::WM_USER + 100) {
      Seen.push_back(Message.Msg);
      Message.Result = 7;
      return;
    }
    TForm::Dispatch(Message);
  }
};

} // namespace

TEST_F(FormsTest, ApplicationEventsSeePostedMessagesAndSentOnesBypassThem) {
  auto* form = Application->CreateForm<TRecordingForm>();
  auto* events = new TApplicationEvents(form);
  std::vector<ui::UINT> filtered;
  events->OnMessage = [&](ui::MSG& m, bool& handled) {
    if (m.message < ui::WM_USER) return;
    filtered.push_back(m.message);
    handled = m.message == ui::WM_USER + 2;
  };
  ui::HWND hwnd = form->Handle();
  ui::PostMessage(hwnd, ui::WM_USER + 1, 0, 0);
  ui::PostMessage(hwnd, ui::WM_USER + 2, 0, 0);
  ui::HANDLE done = ui::CreateEvent(true, false);
  std::atomic<ui::LRESULT> answer{0};
  std::thread worker([&] {
    answer = ui::SendMessage(hwnd, ui::WM_USER + 3, 0, 0);
    ui::SetEvent(done);
  });
  // The pumped wait of a worker thread.
  while (ui::MsgWaitForMultipleObjects(1, &done, false, ui::INFINITE, ui::QS_ALLINPUT) ==
         ui::WAIT_OBJECT_0 + 1)
    Application->ProcessMessages();
  worker.join();
  Application->ProcessMessages();
  EXPECT_EQ(answer, 7);
  EXPECT_EQ(filtered, (std::vector<ui::UINT>{ui::WM_USER + 1, ui::WM_USER + 2}));
  // Handled stops the dispatch; the sent one reaches the form without the filter.
  std::sort(form->Seen.begin(), form->Seen.end());
  EXPECT_EQ(form->Seen, (std::vector<ui::UINT>{ui::WM_USER + 1, ui::WM_USER + 3}));
  ui::CloseHandle(done);
  Free(form);
  EXPECT_FALSE(ui::IsWindow(hwnd));
}

TEST_F(FormsTest, ReplacedFormProcedureChainsToTheForm) {
  auto* form = Application->CreateForm<TRecordingForm>();
  ui::HWND hwnd = form->Handle();
  auto old = reinterpret_cast<ui::WNDPROC>(ui::GetWindowLong(hwnd, ui::GWL_WNDPROC));
  EXPECT_EQ(old, form->ObjectInstance());
  int erased = 0;
  ui::WNDPROC mine = MakeObjectInstance([&](TMessage& m) {
    if (m.Msg == ui::WM_ERASEBKGND) {
      ++erased;
      m.Result = 1;
      return;
    }
    m.Result = ui::CallWindowProc(old, hwnd, m.Msg, m.WParam, m.LParam);
  });
  ASSERT_NE(mine, nullptr);
  ui::SetWindowLong(hwnd, ui::GWL_WNDPROC, reinterpret_cast<ui::LONG_PTR>(mine));
  EXPECT_EQ(ui::SendMessage(hwnd, ui::WM_USER + 5, 0, 0), 7);
  EXPECT_EQ(ui::SendMessage(hwnd, ui::WM_ERASEBKGND, 0, 0), 1);
  EXPECT_EQ(erased, 1);
  EXPECT_EQ(form->Seen, std::vector<ui::UINT>{ui::WM_USER + 5});
  // Messages the form sends itself go through the replacement too.
  form->Invalidate();
  ui::SetWindowLong(hwnd, ui::GWL_WNDPROC, reinterpret_cast<ui::LONG_PTR>(old));
  FreeObjectInstance(mine);
  EXPECT_EQ(ui::SendMessage(hwnd, ui::WM_USER + 6, 0, 0), 7);
  Free(form);
}

namespace {
class TFailingForm : public TForm {
public:
  explicit TFailingForm(TComponent* owner) : TForm(owner) {
    OnCreate = [this](TObject*) {
      throw EConvertError("'31.02.2020 x' is not a valid date and time");
      RestRan = true;
    };
  }
  bool RestRan = false;
};
} // namespace

TEST_F(FormsTest, CreateEventFailureShowsTheErrorBox) {
  std::string text, title;
  bool answered = false;
  ui::QueueMainThreadCall([&] { answered = AnswerBox(ui::IDOK, &text, &title); });
  auto* form = Application->CreateForm<TFailingForm>();
  EXPECT_TRUE(answered);
  EXPECT_EQ(text, "'31.02.2020 x' is not a valid date and time.");
  EXPECT_EQ(title, "Forms Test");
  EXPECT_FALSE(form->RestRan);
  EXPECT_TRUE(form->HandleAllocated()); // the window exists before the create event
  Free(form);
}

namespace {

class TBox : public TGraphicControl {
public:
  using TGraphicControl::TGraphicControl;
  int Paints = 0;
  TColor Fill = clRed;

protected:
  void Paint() override {
    ++Paints;
    Canvas().Brush.Color = Fill;
    Canvas().FillRect(ClientRect());
  }
};

// A borderless form that answers the hit test as a skinned window does: window-less, visible,
// enabled children take the mouse, anything else drags the form.
class TSkinnedForm : public TForm {
public:
  explicit TSkinnedForm(TComponent* owner) : TForm(owner) {}
  void Dispatch(TMessage& Message) override {
    if (Message.Msg == ui::WM_NCHITTEST) {
      TForm::Dispatch(Message); // the default answer first
      const TPoint p = ScreenToClient(TPoint{Message.XPos(), Message.YPos()});
      Message.Result = ControlAtPos(p, false) ? ui::HTCLIENT : ui::HTCAPTION;
      return;
    }
    TForm::Dispatch(Message);
  }

protected:
  void CreateParams(TCreateParams& Params) override {
    TForm::CreateParams(Params);
    Params.Style = (Params.Style | ui::WS_POPUP) & ~ui::WS_DLGFRAME;
  }
};

} // namespace

TEST_F(FormsTest, WindowlessControlsPaintAndClickAndTheRestDrags) {
  Pointer pointer{ProcessMessages};
  ASSERT_NE(pointer.display, nullptr);
  auto* form = Application->CreateForm<TSkinnedForm>();
  const ui::HWND hwnd = form->Handle();
  form->SetBorderStyle(bsNone);
  EXPECT_EQ(form->Handle(), hwnd); // restyled, not re-created
  const auto style = static_cast<ui::DWORD>(ui::GetWindowLong(hwnd, ui::GWL_STYLE));
  EXPECT_TRUE(style & ui::WS_POPUP);
  EXPECT_FALSE(style & ui::WS_DLGFRAME);
  form->SetBounds(100, 100, 300, 200);
  form->SetColor(clNavy);
  auto* box = new TBox(form);
  box->SetBounds(20, 20, 50, 30);
  box->SetParent(form);
  int clicks = 0, ups = 0, enters = 0, leaves = 0;
  box->OnClick = [&](TObject*) { ++clicks; };
  box->OnMouseUp = [&](TObject*, TMouseButton, TShiftState, int, int) { ++ups; };
  box->OnMouseEnter = [&](TObject*) { ++enters; };
  box->OnMouseLeave = [&](TObject*) { ++leaves; };
  auto* disabled = new TBox(form);
  disabled->SetBounds(100, 20, 50, 30);
  disabled->SetParent(form);
  disabled->SetEnabled(false);
  disabled->Fill = clLime;
  // Labels: one transparent over the background, one filled.
  auto* clear = new TLabel(form);
  clear->SetParent(form);
  clear->SetBounds(20, 100, 0, 0);
  clear->Font().Color = clWhite;
  clear->SetTransparent(true);
  clear->SetCaption("File Progress:");
  EXPECT_GT(clear->Width(), 30);
  EXPECT_GT(clear->Height(), 8);
  auto* filled = new TLabel(form);
  filled->SetParent(form);
  filled->SetBounds(20, 140, 0, 0);
  filled->SetColor(clYellow);
  filled->SetCaption("        ");
  // A windowed child takes the mouse itself; once hidden, its area drags like the rest.
  auto* panel = new TPanel(form);
  panel->SetParent(form);
  panel->SetBounds(200, 100, 80, 80);
  panel->SetBevelOuter(bvNone);
  panel->SetColor(clMaroon);
  int panelClicks = 0;
  panel->OnClick = [&](TObject*) { ++panelClicks; };
  form->Show();
  ASSERT_TRUE(PumpUntil([&] { return box->Paints > 0 && disabled->Paints > 0; }));
  PumpFor(100);
  EXPECT_EQ(pointer.ColourAt(100 + 25, 100 + 25), clRed);
  EXPECT_EQ(pointer.ColourAt(100 + 105, 100 + 25), clLime);
  EXPECT_EQ(pointer.ColourAt(100 + 250, 100 + 60), clNavy); // the form's background
  EXPECT_EQ(pointer.ColourAt(100 + 210, 100 + 110), clMaroon);
  EXPECT_EQ(pointer.ColourAt(100 + 21, 100 + 141), clYellow);
  // The transparent label leaves the background between its letters.
  int navy = 0, white = 0;
  for (int x = 0; x < clear->Width(); ++x) {
    const TColor c = pointer.ColourAt(100 + 20 + x, 100 + 100 + clear->Height() / 2);
    navy += c == clNavy;
    white += c == clWhite;
  }
  EXPECT_GT(navy, 0);
  EXPECT_GT(white, 0);

  // A click on the enabled control, with the pointer entering and leaving it.
  pointer.MoveTo(100 + 30, 100 + 30);
  pointer.Button(true);
  pointer.Button(false);
  EXPECT_TRUE(PumpUntil([&] { return clicks == 1; }));
  EXPECT_EQ(enters, 1);
  pointer.MoveTo(100 + 250, 100 + 60);
  EXPECT_TRUE(PumpUntil([&] { return leaves == 1; }));
  // Held and released outside the window: the control still gets the release, not a click.
  pointer.MoveTo(100 + 30, 100 + 30);
  pointer.Button(true);
  pointer.MoveTo(600, 600);
  pointer.Button(false);
  EXPECT_TRUE(PumpUntil([&] { return ups == 2; }));
  EXPECT_EQ(clicks, 1);
  // The visible panel.
  pointer.MoveTo(100 + 220, 100 + 120);
  pointer.Button(true);
  pointer.Button(false);
  EXPECT_TRUE(PumpUntil([&] { return panelClicks == 1; }));
  EXPECT_EQ(form->Left(), 100);
  // Pressing on the disabled control drags the form, and so does the hidden panel's area.
  pointer.MoveTo(100 + 110, 100 + 30);
  pointer.Button(true);
  for (int i = 1; i <= 5; ++i)
    pointer.MoveTo(210 + i * 10, 130 + i * 8);
  pointer.Button(false);
  EXPECT_TRUE(PumpUntil([&] { return form->Left() == 150 && form->Top() == 140; }))
      << form->Left() << "," << form->Top();
  panel->Hide();
  PumpFor(50);
  pointer.MoveTo(150 + 220, 140 + 120);
  pointer.Button(true);
  for (int i = 1; i <= 5; ++i)
    pointer.MoveTo(370 - i * 10, 260 - i * 10);
  pointer.Button(false);
  EXPECT_TRUE(PumpUntil([&] { return form->Left() == 100 && form->Top() == 90; }))
      << form->Left() << "," << form->Top();
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(panelClicks, 1);
  Free(form);
}

namespace {

class TEnableWatcher : public TGraphicControl {
public:
  using TGraphicControl::TGraphicControl;
  int Changes = 0;
  void Dispatch(TMessage& Message) override {
    if (Message.Msg == CM_ENABLEDCHANGED) ++Changes;
    TGraphicControl::Dispatch(Message);
  }
};

// Records what it finds of its form's window when the form frees it.
class TProbe : public TComponent {
public:
  TProbe(TComponent* owner, TCustomForm* form, ui::HWND hwnd, std::vector<std::string>& log)
      : TComponent(owner), FForm(form), FHwnd(hwnd), FLog(log) {}
  ~TProbe() override {
    FLog.push_back(ui::IsWindow(FHwnd) ? "probe: window" : "probe: no window");
    // Restoring the form's looks now must neither fail nor bring the window back.
    FForm->SetClientWidth(50);
    FForm->SetBorderStyle(bsSingle);
    FLog.push_back(FForm->HandleAllocated() ? "probe: re-created" : "probe: none created");
  }

private:
  TCustomForm* FForm;
  ui::HWND FHwnd;
  std::vector<std::string>& FLog;
};

} // namespace

TEST_F(FormsTest, DestroyEventFirstThenTheWindowThenTheOwnedComponents) {
  auto* form = Application->CreateForm<TRecordingForm>();
  const ui::HWND hwnd = form->Handle();
  std::vector<std::string> log;
  form->OnDestroy = [&](TObject*) {
    log.push_back(ui::IsWindow(hwnd) ? "destroy: window" : "destroy: no window");
  };
  new TProbe(form, form, hwnd, log);
  auto* watcher = new TEnableWatcher(form);
  watcher->SetParent(form);
  watcher->SetEnabled(false);
  watcher->SetEnabled(false); // no change, no notification
  watcher->SetEnabled(true);
  EXPECT_EQ(watcher->Changes, 2);
  Free(form);
  EXPECT_EQ(log, (std::vector<std::string>{"destroy: window", "probe: no window",
                                           "probe: none created"}));
}

TEST_F(FormsTest, DestroyedWindowTakesEveryWindowBelowItAndComesBackWhole) {
  auto* form = Application->CreateForm<TRecordingForm>();
  auto* panel = new TPanel(form);
  panel->SetParent(form);
  auto* inner = new TPanel(form);
  inner->SetParent(panel);
  const ui::HWND before = inner->Handle();
  ASSERT_TRUE(ui::IsWindow(before));
  form->DestroyHandle();
  EXPECT_FALSE(ui::IsWindow(before));
  // No control keeps the handle of a window that is gone, however deep it sits.
  EXPECT_FALSE(panel->HandleAllocated());
  EXPECT_FALSE(inner->HandleAllocated());
  form->HandleNeeded();
  EXPECT_TRUE(ui::IsWindow(panel->Handle()));
  EXPECT_TRUE(ui::IsWindow(inner->Handle()));
  EXPECT_EQ(ui::GetParent(inner->Handle()), panel->Handle());
  Free(form);
}

TEST_F(FormsTest, TrayIconTooltipIsTheTitleAtCreationCutTo127) {
  Application->Title = std::string(200, 'T');
  TTrayIcon icon(nullptr);
  Application->Title = "Other";
  EXPECT_EQ(icon.Hint(), std::string(127, 'T'));
  EXPECT_FALSE(icon.Visible());
  icon.SetVisible(true);
  EXPECT_TRUE(icon.Visible());
  icon.SetBalloonTitle("Progress");
  icon.SetBalloonHint("Check cancelled by user");
  icon.ShowBalloonHint(); // no notification service here: nothing, at once
  EXPECT_TRUE(icon.BalloonShowing());
  // Emptying the title and the text, as a click on the icon does, removes the balloon.
  icon.SetBalloonTitle("");
  EXPECT_TRUE(icon.BalloonShowing());
  icon.SetBalloonHint("");
  EXPECT_FALSE(icon.BalloonShowing());
  icon.SetVisible(false);
}

TEST_F(FormsTest, CentredOnFirstShowingOnlyAndNeverOffTheDesktop) {
  auto* form = Application->CreateForm<TSkinnedForm>();
  form->SetBorderStyle(bsNone);
  form->Position = poScreenCenter;
  form->SetBounds(0, 0, 670, 503);
  form->Show();
  EXPECT_EQ(form->Left(), (1280 - 670) / 2);
  EXPECT_EQ(form->Top(), (1024 - 503) / 2);
  form->Hide();
  form->SetLeft(10);
  form->Show();
  EXPECT_EQ(form->Left(), 10); // kept where it was put
  Free(form);
  auto* wide = Application->CreateForm<TSkinnedForm>();
  wide->Position = poScreenCenter;
  wide->SetBounds(0, 0, 1500, 1200);
  wide->Show();
  EXPECT_EQ(wide->Left(), 0);
  EXPECT_EQ(wide->Top(), 0);
  Free(wide);
}

TEST_F(FormsTest, TimerTicksInTheMainThreadAndMayFreeItself) {
  auto* form = Application->CreateForm<TRecordingForm>();
  auto* timer = new TTimer(form);
  const int before = form->ComponentCount();
  int ticks = 0;
  timer->SetInterval(20);
  timer->SetOnTimer([&](TObject* sender) {
    ++ticks;
    EXPECT_TRUE(ui::IsMainThread());
    Free(static_cast<TTimer*>(sender)); // as the start-up run frees its timer on the first tick
  });
  EXPECT_TRUE(PumpUntil([&] { return ticks > 0; }));
  PumpFor(100);
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(form->ComponentCount(), before - 1);
  // A disabled timer never ticks.
  auto* idle = new TTimer(form);
  int idleTicks = 0;
  idle->SetInterval(10);
  idle->SetEnabled(false);
  idle->SetOnTimer([&](TObject*) { ++idleTicks; });
  PumpFor(60);
  EXPECT_EQ(idleTicks, 0);
  Free(form);
}

TEST_F(FormsTest, CloseQueryGuardsClosingAndTheMainFormEndsTheLoop) {
  auto* form = Application->CreateForm<TRecordingForm>();
  ASSERT_EQ(Application->MainForm(), form);
  int queries = 0;
  form->OnCloseQuery = [&](TObject*, bool& canClose) {
    ++queries;
    canClose = queries > 1; // refuse the first time
  };
  auto* closer = new TTimer(form);
  closer->SetInterval(30);
  closer->SetOnTimer([&](TObject*) { form->Close(); });
  Application->Run(); // returns once the second close is allowed
  EXPECT_EQ(queries, 2);
  EXPECT_TRUE(Application->Terminated());
  Free(form);
}
