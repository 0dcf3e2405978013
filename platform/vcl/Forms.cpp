/*
 * Runs a form from creation to destruction and drives the message loop of the program. A new form
 * reads its layout, makes its window and then fires OnCreate. Run takes messages from the queue
 * through ProcessMessage, which offers each one to the registered event components before
 * dispatching it. Forms, event components and DoneApplication share the global Application
 * pointer, which is null during shut-down, so code that a destructor can reach tests it first.
 * Exceptions from handlers end in HandleException, so that one failing handler does not stop the
 * loop.
 */
#include "platform/vcl/Forms.h"

#include "platform/ui/AppIcon.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Queue.h"
#include "platform/ui/Window.h"
#include "platform/vcl/AppEvnts.h"
#include "platform/vcl/FormLayout.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace vcl {

TApplication* Application = new TApplication(nullptr);

void DoneApplication() {
  // The global is cleared before the object is freed: forms and event components destroyed along
  // with it then see null and do not call back into a half-destroyed application.
  TApplication* app = Application;
  Application = nullptr;
  Free(app);
}

// --- TCustomForm

TCustomForm::TCustomForm(TComponent* AOwner) : TWinControl(AOwner) {
  FVisible = false;
  FWidth = 320;
  FHeight = 240;
  ControlStyle = csAcceptsControls | csCaptureMouse | csClickEvents | csSetCaption;
}

TCustomForm::~TCustomForm() {
  FComponentState |= csDestroying;
  if (Application) Application->FormDestroyed(this);
  DestroyHandle();
  DestroyComponents();
}

void TCustomForm::AfterConstruction() {
  // The layout built in under the class's name, as a form designer's file is read.
  InitInheritedComponent(*this);
  // The layout comes before the window, so a border style set by it is only stored and
  // CreateParams picks it up.
  HandleNeeded();
  DoCreate();
}

void TCustomForm::BeforeDestruction() {
  TWinControl::BeforeDestruction();
  DoDestroy();
}

// A failing OnCreate is reported and goes no further, so the form stays created and its creator
// carries on.
void TCustomForm::DoCreate() {
  if (!OnCreate) return;
  try {
    OnCreate(this);
  } catch (...) {
    if (Application) Application->HandleException(this);
  }
}

void TCustomForm::DoDestroy() {
  if (!OnDestroy) return;
  try {
    OnDestroy(this);
  } catch (...) {
    if (Application) Application->HandleException(this);
  }
}

void TCustomForm::CreateParams(TCreateParams& Params) {
  TWinControl::CreateParams(Params);
  Params.WndParent = nullptr;
  Params.Style &= ~(ui::WS_CHILD | ui::WS_CLIPSIBLINGS);
  switch (FBorderStyle) {
  case bsNone:
    Params.Style |= ui::WS_POPUP;
    break;
  case bsSingle:
  case bsToolWindow:
    Params.Style |= ui::WS_CAPTION | ui::WS_SYSMENU | ui::WS_MINIMIZEBOX;
    break;
  case bsSizeable:
  case bsSizeToolWin:
    Params.Style |= ui::WS_OVERLAPPEDWINDOW;
    break;
  case bsDialog:
    Params.Style |= ui::WS_POPUP | ui::WS_CAPTION | ui::WS_SYSMENU;
    break;
  }
  if (FBorderStyle == bsToolWindow || FBorderStyle == bsSizeToolWin)
    Params.ExStyle |= ui::WS_EX_TOOLWINDOW;
}

void TCustomForm::SetBorderStyle(TFormBorderStyle v) {
  if (v == FBorderStyle) return;
  FBorderStyle = v;
  // Without a window the stored value is enough, as CreateParams reads it later. With one, both
  // style words are computed afresh, and SWP_FRAMECHANGED makes the new frame take effect while
  // position, size and stacking stay as they are.
  if (!FHandle) return;
  TCreateParams params;
  CreateParams(params);
  ui::SetWindowLong(FHandle, ui::GWL_STYLE, static_cast<ui::LONG_PTR>(params.Style));
  ui::SetWindowLong(FHandle, ui::GWL_EXSTYLE, static_cast<ui::LONG_PTR>(params.ExStyle));
  ui::SetWindowPos(FHandle, nullptr, 0, 0, 0, 0,
                   ui::SWP_NOMOVE | ui::SWP_NOSIZE | ui::SWP_NOZORDER | ui::SWP_FRAMECHANGED);
}

void TCustomForm::VisibleChanging() {
  // The first showing places a centred form: never above or left of the desktop.
  if (FVisible || FPlaced) return;
  // Set whatever the position is, so a form that is hidden and shown again stays where it was
  // last. A 320 by 240 form on a 1920 by 1080 screen is placed at 800, 420.
  FPlaced = true;
  if (Position == poScreenCenter || Position == poDesktopCenter || Position == poMainFormCenter ||
      Position == poOwnerFormCenter) {
    const int sw = ui::GetSystemMetrics(ui::SM_CXSCREEN);
    const int sh = ui::GetSystemMetrics(ui::SM_CYSCREEN);
    SetBounds(std::max(0, (sw - FWidth) / 2), std::max(0, (sh - FHeight) / 2), FWidth, FHeight);
  }
}

bool TCustomForm::CloseQuery() {
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(this, canClose);
  return canClose;
}

void TCustomForm::DoClose(TCloseAction& Action) {
  if (OnClose) OnClose(this, Action);
}

void TCustomForm::Close() {
  if (!CloseQuery()) return;
  // This is only the proposal that OnClose may change. For the main form every answer but caNone
  // ends the application; for another form caMinimize hides it just as caHide does.
  TCloseAction action = (Application && Application->MainForm() == this) ? caFree : caHide;
  DoClose(action);
  if (action == caNone) return;
  if (Application && Application->MainForm() == this) {
    Application->Terminate();
    return;
  }
  if (action == caHide || action == caMinimize)
    Hide();
  else if (action == caFree)
    Release();
}

void TCustomForm::Release() {
  if (FHandle) ui::PostMessage(FHandle, CM_RELEASE, 0, 0);
}

void TCustomForm::Dispatch(TMessage& Message) {
  switch (Message.Msg) {
  case ui::WM_CLOSE:
    Close();
    return;
  case ui::WM_SHOWWINDOW:
    if (Message.WParam && OnShow) OnShow(this);
    if (!Message.WParam && OnHide) OnHide(this);
    return;
  case CM_RELEASE:
    // The object is gone after this call, so nothing may touch a member before returning.
    Free(this);
    return;
  default:
    TWinControl::Dispatch(Message);
  }
}

// --- TApplication

TApplication::TApplication(TComponent* AOwner) : TComponent(AOwner) {
  SetApplicationExceptionHook([this](TObject* Sender) { HandleException(Sender); });
}

TApplication::~TApplication() {
  // The hook and the message filter both capture this object, so they are emptied before anything
  // is torn down.
  SetApplicationExceptionHook({});
  FComponentState |= csDestroying;
  ui::SetMessageFilter({});
  DestroyComponents();
}

void TApplication::Initialize() {
  ui::SetMessageFilter([this](ui::MSG& m) { return FilterMessage(m); });
}

void TApplication::AddEvents(TApplicationEvents* events) {
  FEvents.push_back(events);
}

void TApplication::RemoveEvents(TApplicationEvents* events) {
  std::erase(FEvents, events);
}

bool TApplication::FilterMessage(ui::MSG& Msg) {
  bool handled = false;
  // A copy: a handler may free its component.
  std::vector<TApplicationEvents*> events = FEvents;
  for (TApplicationEvents* e : events) {
    // A component that an earlier handler removed is skipped by comparing pointers alone, as it
    // may no longer exist.
    if (std::find(FEvents.begin(), FEvents.end(), e) == FEvents.end()) continue;
    if (e->OnMessage) e->OnMessage(Msg, handled);
    if (handled) break;
  }
  return handled;
}

bool TApplication::ProcessMessage() {
  ui::MSG m;
  try {
    // Retrieval runs sent messages and queued calls, which may fail too.
    if (!ui::PeekMessage(&m, nullptr, 0, 0, ui::PM_REMOVE)) return false;
  } catch (...) {
    HandleException(this);
    // Returning true makes the caller try the queue again at once instead of going to wait.
    return true;
  }
  if (m.message == ui::WM_QUIT) {
    // WM_QUIT is neither filtered nor dispatched. The flag outlives a nested ProcessMessages, so
    // Run still ends when the message was taken there.
    FTerminated = true;
    return true;
  }
  try {
    if (!FilterMessage(m)) {
      ui::TranslateMessage(&m);
      ui::DispatchMessage(&m);
    }
  } catch (...) {
    HandleException(this);
  }
  return true;
}

void TApplication::ProcessMessages() {
  while (ProcessMessage()) {
  }
}

void TApplication::HandleMessage() {
  // WaitMessage only blocks; the message that ends the wait is taken by the next call.
  if (!ProcessMessage()) ui::WaitMessage();
}

void TApplication::Run() {
  ui::SetApplicationTitle(Title);
  if (FMainForm && ShowMainForm) {
    try {
      FMainForm->Show();
    } catch (...) {
      HandleException(FMainForm);
    }
  }
  while (!FTerminated) {
    try {
      HandleMessage();
    } catch (...) {
      HandleException(this);
    }
  }
}

void TApplication::Terminate() {
  ui::PostQuitMessage(0);
}

void TApplication::ShowException(const std::exception& E) {
  std::string text = E.what();
  // The error box ends the message with a full stop, as the class library's does.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  ui::MessageBoxA(nullptr, text, Title, ui::MB_OK | ui::MB_ICONSTOP);
}

void TApplication::HandleException(TObject* Sender) {
  try {
    // Rethrowing the current exception recovers its type in one place for every caller. With no
    // exception being handled this would end the program.
    throw;
  } catch (const std::exception& e) {
    if (OnException)
      OnException(Sender, e);
    else
      ShowException(e);
  } catch (...) {
    if (OnException)
      OnException(Sender, Exception("Unknown exception"));
    else
      ShowException(Exception("Unknown exception"));
  }
}

void TApplication::FormDestroyed(TCustomForm* form) {
  if (FMainForm == form) FMainForm = nullptr;
}

// --- TApplicationEvents

TApplicationEvents::TApplicationEvents(TComponent* AOwner) : TComponent(AOwner) {
  if (Application) Application->AddEvents(this);
}

TApplicationEvents::~TApplicationEvents() {
  if (Application) Application->RemoveEvents(this);
}

} // namespace vcl
