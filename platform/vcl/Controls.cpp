/*
 * Runs a tree of controls on top of native windows and turns window messages into virtual calls
 * and events. A message enters a windowed control through its own trampoline, passes MainWndProc,
 * WindowProc and WndProc, where a mouse message may go to a window-less child instead, and then
 * falls through Dispatch to DefaultHandler. Two links are kept apart: the owner frees a component,
 * the parent places and paints it. The capture, the control under creation and the entry-point
 * pool are plain globals without locks, so all of this belongs to one thread.
 */
#include "platform/vcl/Controls.h"

#include "platform/ui/CairoDC.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Window.h"

#include <cairo.h>
#include <cxxabi.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <typeinfo>
#include <utility>

namespace vcl {

// --- the application's exception handler

namespace {

// A function-local static exists from its first use, so a hook can be installed even while other
// globals are still being constructed.
std::function<void(TObject*)>& ExceptionHook() {
  static std::function<void(TObject*)> hook;
  return hook;
}

} // namespace

void SetApplicationExceptionHook(std::function<void(TObject* Sender)> hook) {
  ExceptionHook() = std::move(hook);
}

void HandleApplicationException(TObject* Sender) {
  if (const auto& hook = ExceptionHook()) {
    hook(Sender);
    return;
  }
  // Rethrowing is how the current exception's type is found again; with none being handled, this
  // throw would end the program. Exceptions not derived from std::exception are dropped silently.
  try {
    throw;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
  } catch (...) {
  }
}

// --- object instances: a fixed pool of real entry points, each bound to one method.

namespace {

constexpr size_t kInstances = 1024;
std::array<TWndMethod, kInstances> gMethods;
std::array<bool, kInstances> gTaken{};

// A plain window procedure has no room for an object pointer, so the slot number is compiled into
// the function: Trampoline<2> runs whatever gMethods[2] holds. An emptied slot answers 0.
template <size_t I>
ui::LRESULT Trampoline(ui::HWND, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  TMessage m{message, wParam, lParam, 0};
  // A copy: the method may free its own instance while it runs.
  TWndMethod method = gMethods[I];
  if (method) method(m);
  return m.Result;
}

template <size_t... I>
constexpr std::array<ui::WNDPROC, kInstances> MakeTable(std::index_sequence<I...>) {
  return {&Trampoline<I>...};
}
// Entry i must be Trampoline<i>, because the two functions below use one index for the entry, its
// method and its taken flag.
const std::array<ui::WNDPROC, kInstances> gEntries =
    MakeTable(std::make_index_sequence<kInstances>{});

} // namespace

// Takes the lowest free slot. Freed slots are handed out again, so a window still using a freed
// procedure would end up calling the next owner's method.
ui::WNDPROC MakeObjectInstance(TWndMethod method) {
  for (size_t i = 0; i < kInstances; ++i)
    if (!gTaken[i]) {
      gTaken[i] = true;
      gMethods[i] = std::move(method);
      return gEntries[i];
    }
  return nullptr;
}

// A null or already freed instance matches no taken slot and changes nothing.
void FreeObjectInstance(ui::WNDPROC instance) {
  for (size_t i = 0; i < kInstances; ++i)
    if (gEntries[i] == instance && gTaken[i]) {
      gTaken[i] = false;
      gMethods[i] = nullptr;
      return;
    }
}

// --- TComponent

TComponent::TComponent(TComponent* AOwner) {
  if (AOwner) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
  FComponentState |= csDestroying;
  DestroyComponents();
  if (FOwner) FOwner->RemoveComponent(this);
}

// A component has at most one owner: a new one takes it out of the old owner's list first, or it
// would be freed twice.
void TComponent::InsertComponent(TComponent* component) {
  if (!component || component->FOwner == this) return;
  if (component->FOwner) component->FOwner->RemoveComponent(component);
  FComponents.push_back(component);
  component->FOwner = this;
}

void TComponent::RemoveComponent(TComponent* component) {
  auto it = std::find(FComponents.begin(), FComponents.end(), component);
  if (it == FComponents.end()) return;
  FComponents.erase(it);
  component->FOwner = nullptr;
  // The siblings still in the list are told, not the removed component. The loop walks FComponents
  // directly, so a Notification must not add to or remove from this owner.
  for (TComponent* c : FComponents)
    c->Notification(component, opRemove);
}

void TComponent::DestroyComponents() {
  // Detaching before Free means the siblings are notified while the component is still whole, and
  // its destructor finds no owner to leave. The list is read afresh on each turn, so freeing one
  // component may also remove others.
  while (!FComponents.empty()) {
    TComponent* c = FComponents.back();
    RemoveComponent(c);
    Free(c);
  }
}

// Uses the run-time type: vcl::TForm is cut after the last "::" and gives TForm. If demangling
// fails the raw name is used, and free accepts the null pointer. CreateParams takes the result as
// the window class name.
std::string TComponent::ClassName() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : mangled;
  std::free(demangled);
  const auto colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

void Free(TComponent* component) {
  if (!component) return;
  // Called while the object is still complete, so overrides in derived classes run; inside the
  // destructor they no longer would.
  component->BeforeDestruction();
  delete component;
}

// --- TControl

namespace {
TControl* gCaptureControl = nullptr;
}

TControl* GetCaptureControl() {
  return gCaptureControl;
}

// Only a window can hold the capture, so for a window-less control its parent's window takes it
// and gCaptureControl remembers the real target. It is assigned after SetCapture because the
// WM_CAPTURECHANGED handler could otherwise wipe out the new holder.
void SetCaptureControl(TControl* control) {
  gCaptureControl = nullptr;
  if (!control) {
    ui::ReleaseCapture();
    return;
  }
  auto* win = dynamic_cast<TWinControl*>(control);
  TWinControl* holder = win ? win : control->Parent();
  if (!holder || !holder->HandleAllocated()) return;
  ui::SetCapture(holder->Handle()); // WM_CAPTURECHANGED clears the old holder first
  gCaptureControl = control;
}

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {
  // Calls the virtual WndProc at message time, so derived overrides take part although this runs
  // in the base constructor.
  WindowProc = [this](TMessage& m) { WndProc(m); };
  FFont.OnChange = [this](TObject*) { Perform(CM_FONTCHANGED, 0, 0); };
}

TControl::~TControl() {
  if (gCaptureControl == this) gCaptureControl = nullptr;
  // By now the object is only a TControl: RemoveControl's cast to TWinControl fails, which is fine
  // because ~TWinControl has already destroyed the window.
  if (FParent) FParent->RemoveControl(this);
}

void TControl::SetParent(TWinControl* AParent) {
  if (AParent == FParent) return;
  if (FParent) FParent->RemoveControl(this);
  if (AParent) AParent->InsertControl(this);
}

// Both the old and the new area of the parent need painting: a control 20 wide moved from 10 to 50
// invalidates 10 to 30, then 50 to 70.
void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  if (ALeft == FLeft && ATop == FTop && AWidth == FWidth && AHeight == FHeight) return;
  Invalidate();
  FLeft = ALeft;
  FTop = ATop;
  FWidth = std::max(0, AWidth);
  FHeight = std::max(0, AHeight);
  Invalidate();
}

// Adds its own offset and lets the parent add the rest: a control at (10, 5) in a top-level window
// at (100, 200) maps (0, 0) to (110, 205).
TPoint TControl::ClientToScreen(TPoint p) const {
  TPoint out{p.X + FLeft, p.Y + FTop};
  if (FParent) return FParent->ClientToScreen(out);
  return out;
}

TPoint TControl::ScreenToClient(TPoint p) const {
  TPoint origin = ClientToScreen(TPoint{0, 0});
  return {p.X - origin.X, p.Y - origin.Y};
}

void TControl::SetVisible(bool v) {
  if (v == FVisible) return;
  // VisibleChanging still sees the old value; CM_VISIBLECHANGED comes after the change and carries
  // the new one in WParam.
  VisibleChanging();
  if (!v) Invalidate();
  FVisible = v;
  if (v) Invalidate();
  Perform(CM_VISIBLECHANGED, v, 0);
}

void TControl::SetEnabled(bool v) {
  if (v == FEnabled) return;
  FEnabled = v;
  Perform(CM_ENABLEDCHANGED, 0, 0);
}

void TControl::SetCaption(const std::string& v) {
  if (v == FCaption) return;
  FCaption = v;
  Perform(CM_TEXTCHANGED, 0, 0);
}

void TControl::SetColor(TColor v) {
  if (v == FColor) return;
  FColor = v;
  Perform(CM_COLORCHANGED, 0, 0);
}

void TControl::SetAlign(TAlign v) {
  if (v == FAlign) return;
  FAlign = v;
  // Makes the parent run AlignControls. The zero size in the message does not matter to Dispatch,
  // which uses the window's real bounds.
  if (auto* p = dynamic_cast<TWinControl*>(FParent)) p->Perform(ui::WM_SIZE, 0, 0);
}

// Skips the queue and MainWndProc, so an exception thrown by a handler reaches the caller of
// Perform.
ui::LRESULT TControl::Perform(ui::UINT Msg, ui::WPARAM WParam, ui::LPARAM LParam) {
  TMessage m{Msg, WParam, LParam, 0};
  WindowProc(m);
  return m.Result;
}

void TControl::WndProc(TMessage& Message) {
  Dispatch(Message);
}

// Turns one button message into capture, click and mouse events. A click needs a left press that
// began on this control and a release inside its client area; a release at x = -5 only disarms it.
// After Click the control is still used for MouseUp, so a click handler must not delete it.
void TControl::MouseButtonMessage(TMessage& Message, TMouseButton Button, bool Down, bool Double) {
  TShiftState shift = 0;
  if (Message.WParam & ui::MK_SHIFT) shift |= ssShift;
  if (Message.WParam & ui::MK_CONTROL) shift |= ssCtrl;
  if (Message.WParam & ui::MK_LBUTTON) shift |= ssLeft;
  if (Message.WParam & ui::MK_RBUTTON) shift |= ssRight;
  if (Message.WParam & ui::MK_MBUTTON) shift |= ssMiddle;
  if (Double) shift |= ssDouble;
  const int x = Message.XPos(), y = Message.YPos();
  if (Down) {
    if ((ControlStyle & csCaptureMouse) && Button == mbLeft) SetMouseCapture(true);
    if ((ControlStyle & csClickEvents) && Button == mbLeft) ControlState |= csClicked;
    MouseDown(Button, shift, x, y);
  } else {
    // The capture goes before the handlers run, so a dialog opened from OnClick does not start
    // with the mouse still captured here.
    if ((ControlStyle & csCaptureMouse) && Button == mbLeft) SetMouseCapture(false);
    if ((ControlState & csClicked) && Button == mbLeft) {
      // Cleared before Click, so a release processed by a nested message loop cannot fire a second
      // click.
      ControlState &= ~csClicked;
      if (ClientRect().Contains(TPoint{x, y})) Click();
    }
    MouseUp(Button, shift, x, y);
  }
}

// For mouse input the default handling runs first and the events after it. A double-click message
// counts as another press, so down, up, double-click, up gives two OnClick calls.
void TControl::Dispatch(TMessage& Message) {
  using namespace ui;
  switch (Message.Msg) {
  case WM_LBUTTONDOWN:
  case WM_LBUTTONDBLCLK:
    DefaultHandler(Message);
    MouseButtonMessage(Message, mbLeft, true, Message.Msg == WM_LBUTTONDBLCLK);
    return;
  case WM_RBUTTONDOWN:
  case WM_RBUTTONDBLCLK:
    DefaultHandler(Message);
    MouseButtonMessage(Message, mbRight, true, Message.Msg == WM_RBUTTONDBLCLK);
    return;
  case WM_MBUTTONDOWN:
  case WM_MBUTTONDBLCLK:
    DefaultHandler(Message);
    MouseButtonMessage(Message, mbMiddle, true, Message.Msg == WM_MBUTTONDBLCLK);
    return;
  case WM_LBUTTONUP:
    DefaultHandler(Message);
    MouseButtonMessage(Message, mbLeft, false, false);
    return;
  case WM_RBUTTONUP:
    DefaultHandler(Message);
    MouseButtonMessage(Message, mbRight, false, false);
    return;
  case WM_MBUTTONUP:
    DefaultHandler(Message);
    MouseButtonMessage(Message, mbMiddle, false, false);
    return;
  case WM_MOUSEMOVE: {
    DefaultHandler(Message);
    TShiftState shift = 0;
    if (Message.WParam & MK_LBUTTON) shift |= ssLeft;
    if (Message.WParam & MK_RBUTTON) shift |= ssRight;
    MouseMove(shift, Message.XPos(), Message.YPos());
    return;
  }
  case WM_CAPTURECHANGED:
    // The window lost the capture: so did the control that held it through this window.
    if (gCaptureControl == this || (gCaptureControl && gCaptureControl->Parent() == this))
      gCaptureControl = nullptr;
    DefaultHandler(Message);
    return;
  case CM_MOUSEENTER:
    if (OnMouseEnter) OnMouseEnter(this);
    return;
  case CM_MOUSELEAVE:
    if (OnMouseLeave) OnMouseLeave(this);
    return;
  case CM_ENABLEDCHANGED:
  case CM_TEXTCHANGED:
  case CM_COLORCHANGED:
  case CM_FONTCHANGED:
    Invalidate();
    return;
  default:
    DefaultHandler(Message);
  }
}

void TControl::DefaultHandler(TMessage&) {}

void TControl::Invalidate() {
  if (!FParent || !FParent->HandleAllocated()) return;
  ui::RECT r{FLeft, FTop, FLeft + FWidth, FTop + FHeight};
  // The rectangle is in the parent's client coordinates. Unless the control is opaque, the
  // background is erased too, because the parent's surface shows through it.
  ui::InvalidateRect(FParent->Handle(), &r, !(ControlStyle & csOpaque));
}

void TControl::Repaint() {
  Invalidate();
  Update();
}

// Climbs to the parent, whose own override updates its window.
void TControl::Update() {
  if (FParent) FParent->Update();
}

bool TControl::MouseCapture() const {
  return gCaptureControl == this;
}

void TControl::SetMouseCapture(bool v) {
  // Also keeps a control that does not hold the capture from releasing someone else's.
  if (v == MouseCapture()) return;
  SetCaptureControl(v ? this : nullptr);
}

void TControl::Click() {
  if (OnClick) OnClick(this);
}
void TControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}
void TControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
}
void TControl::MouseMove(TShiftState Shift, int X, int Y) {
  if (OnMouseMove) OnMouseMove(this, Shift, X, Y);
}

// --- TGraphicControl

TGraphicControl::TGraphicControl(TComponent* AOwner) : TControl(AOwner) {}
TGraphicControl::~TGraphicControl() = default;

void TGraphicControl::Dispatch(TMessage& Message) {
  if (Message.Msg == ui::WM_PAINT) {
    // The parent hands its device context, already moved to this control's origin and clipped
    // to its bounds.
    if (Message.WParam) {
      FCanvas.SetHandle(reinterpret_cast<ui::HDC>(Message.WParam));
      // Detaches the canvas even when Paint throws; the device context belongs to the parent and
      // is only valid during this message.
      struct Reset {
        TCanvas& c;
        ~Reset() { c.SetHandle(nullptr); }
      } reset{FCanvas};
      Paint();
    }
    return;
  }
  TControl::Dispatch(Message);
}

// --- TWinControl

// Lets the creation procedure give the control its handle before the first message.
struct WindowCreation {
  static void Attach(TWinControl* control, ui::HWND hwnd) { control->FHandle = hwnd; }
};

namespace {

// The control whose window CreateWindowEx is making: its first messages arrive before the
// window's procedure can be the control's own.
TWinControl* gCreating = nullptr;

// Receives a new window's first message, binds the window to its control and then steps aside. The
// handle is attached before forwarding, so handlers of that message can already use it, and the
// message itself is passed on rather than lost.
ui::LRESULT InitWndProc(ui::HWND hwnd, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  TWinControl* control = gCreating;
  if (!control) return ui::DefWindowProc(hwnd, message, wParam, lParam);
  // Cleared before any handler runs, so that handlers may create further windows of their own.
  gCreating = nullptr;
  WindowCreation::Attach(control, hwnd);
  ui::WNDPROC instance = control->ObjectInstance();
  // From here on, messages go straight to the control's trampoline.
  ui::SetWindowLong(hwnd, ui::GWL_WNDPROC, reinterpret_cast<ui::LONG_PTR>(instance));
  return ui::CallWindowProc(instance, hwnd, message, wParam, lParam);
}

} // namespace

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {
  FObjectInstance = MakeObjectInstance([this](TMessage& m) { MainWndProc(m); });
  // Where DefaultHandler sends what no Dispatch wanted.
  FDefWndProc = &ui::DefWindowProc;
}

// The window goes first, while its procedure still works, because DestroyWindow sends messages
// through it; the entry point is freed last. The destroying flag stops Handle from making a new
// window meanwhile. Derived overrides no longer run at this stage.
TWinControl::~TWinControl() {
  FComponentState |= csDestroying;
  DestroyHandle();
  // Children leave first; owned ones are freed by their owner.
  while (!FControls.empty())
    RemoveControl(FControls.back());
  FreeObjectInstance(FObjectInstance);
}

// Starting values for the window; overrides call this and then change Params. WndParent stays null
// while the parent has no window, and CreateWnd then postpones a child.
void TWinControl::CreateParams(TCreateParams& Params) {
  Params.Caption = FCaption;
  Params.Style = ui::WS_CHILD | ui::WS_CLIPCHILDREN | ui::WS_CLIPSIBLINGS;
  if (!FEnabled) Params.Style |= ui::WS_DISABLED;
  Params.X = FLeft;
  Params.Y = FTop;
  Params.Width = FWidth;
  Params.Height = FHeight;
  Params.WndParent = FParent && FParent->HandleAllocated() ? FParent->FHandle : nullptr;
  Params.WinClassName = ClassName();
}

void TWinControl::CreateWnd() {
  TCreateParams params;
  CreateParams(params);
  // Not an error: InsertControl or the parent's CreateChildHandles asks again once there is a
  // parent window.
  if ((params.Style & ui::WS_CHILD) && !params.WndParent) return; // no parent window yet
  ui::WNDCLASS probe;
  // The window class is registered once per class name, so the first instance's ClassBackground
  // serves later ones too. CS_DBLCLKS is what makes double-click messages arrive.
  if (!ui::GetClassInfo(params.WinClassName, &probe)) {
    ui::WNDCLASS wc;
    wc.style = ui::CS_DBLCLKS;
    wc.lpfnWndProc = InitWndProc;
    wc.background = params.ClassBackground;
    wc.lpszClassName = params.WinClassName;
    ui::RegisterClass(wc);
  }
  gCreating = this;
  // Until the handle is attached, a call to Handle would start a second creation; this flag makes
  // it return null instead.
  FCreating = true;
  // Created hidden, whatever CreateParams asked for; UpdateShown reveals it when the children are
  // in place.
  ui::HWND h = ui::CreateWindowEx(params.ExStyle, params.WinClassName, params.Caption,
                                  params.Style & ~ui::WS_VISIBLE, params.X, params.Y, params.Width,
                                  params.Height, params.WndParent, 0, nullptr);
  FCreating = false;
  // InitWndProc normally clears this, but a creation that failed early may never have reached it.
  gCreating = nullptr;
  if (!h) {
    FHandle = nullptr;
    throw EOSError("Error creating window");
  }
  // The handle must be set before the children are created, since their CreateParams looks for it;
  // they are then aligned, and only after that is the window shown.
  FHandle = h;
  CreateChildHandles();
  AlignControls();
  UpdateShown();
}

// Each new child window runs CreateWnd and so creates its own children, which brings up the whole
// subtree from the top down.
void TWinControl::CreateChildHandles() {
  for (TControl* c : FControls)
    if (auto* w = dynamic_cast<TWinControl*>(c); w && !w->HandleAllocated()) w->HandleNeeded();
}

ui::HWND TWinControl::Handle() {
  // Returns null during early creation, during destruction, and for a child whose parent has no
  // window yet.
  if (!FHandle && !FCreating && !(FComponentState & csDestroying)) CreateWnd();
  return FHandle;
}

// Drops the window but keeps the control, which can get a new window from Handle later. FHandle
// stays set until DestroyWindow returns, so this control's last messages still reach the default
// procedure.
void TWinControl::DestroyHandle() {
  if (!FHandle) return;
  ui::HWND h = FHandle;
  // Every window below this one goes with it: no control, however deep, may keep a dead handle
  // (it would count as allocated and never be made again).
  auto forget = [](auto& self, TWinControl* parent) -> void {
    for (TControl* c : parent->FControls)
      if (auto* w = dynamic_cast<TWinControl*>(c)) {
        self(self, w);
        w->FHandle = nullptr;
      }
  };
  forget(forget, this);
  ui::DestroyWindow(h);
  FHandle = nullptr;
}

// Compares with the window's actual style rather than a remembered flag, so repeated calls do
// nothing once the two agree.
void TWinControl::UpdateShown() {
  if (!FHandle) return;
  const bool show = WantsShown();
  const auto style = static_cast<ui::DWORD>(ui::GetWindowLong(FHandle, ui::GWL_STYLE));
  // A top-level window comes forward as it shows; a child just appears.
  if (show != static_cast<bool>(style & ui::WS_VISIBLE))
    ui::ShowWindow(FHandle, !show                    ? ui::SW_HIDE
                            : (style & ui::WS_CHILD) ? ui::SW_SHOWNA
                                                     : ui::SW_SHOW);
}

// The new control goes on top of its siblings. If this window does not exist yet, the child's
// window waits for CreateChildHandles.
void TWinControl::InsertControl(TControl* control) {
  if (!control || control->FParent == this) return;
  if (control->FParent) control->FParent->RemoveControl(control);
  FControls.push_back(control);
  control->FParent = this;
  if (auto* w = dynamic_cast<TWinControl*>(control); w && FHandle) w->HandleNeeded();
  AlignControls();
  control->Invalidate();
}

void TWinControl::RemoveControl(TControl* control) {
  auto it = std::find(FControls.begin(), FControls.end(), control);
  if (it == FControls.end()) return;
  // Must come before FParent is cleared, since a window-less control invalidates through its
  // parent's window.
  control->Invalidate();
  if (gCaptureControl == control) SetCaptureControl(nullptr);
  if (FHover == control) FHover = nullptr;
  // The child's window was made inside this one; after a move to another parent, Handle makes a
  // fresh one there.
  if (auto* w = dynamic_cast<TWinControl*>(control)) w->DestroyHandle();
  FControls.erase(it);
  control->FParent = nullptr;
}

// Searches from the top down. Windowed children are passed over because their windows get mouse
// messages themselves. A disabled control does not block the search: an enabled one beneath it can
// still be found.
TControl* TWinControl::ControlAtPos(TPoint pos, bool allowDisabled) const {
  for (auto it = FControls.rbegin(); it != FControls.rend(); ++it) {
    TControl* c = *it;
    if (dynamic_cast<TWinControl*>(c)) continue;
    if (!c->Visible() || (!c->Enabled() && !allowDisabled)) continue;
    if (c->BoundsRect().Contains(pos)) return c;
  }
  return nullptr;
}

void TWinControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  const bool sized = AWidth != FWidth || AHeight != FHeight;
  // The fields are set before MoveWindow, so handlers of the size and move messages it causes read
  // the new bounds. The final AlignControls also serves a control that has no window yet.
  FLeft = ALeft;
  FTop = ATop;
  FWidth = std::max(0, AWidth);
  FHeight = std::max(0, AHeight);
  if (FHandle) ui::MoveWindow(FHandle, FLeft, FTop, FWidth, FHeight, ui::TRUE);
  if (sized) AlignControls();
}

void TWinControl::SetVisible(bool v) {
  if (v == FVisible) return;
  VisibleChanging();
  // FVisible must change first, because UpdateShown asks WantsShown, which reads it.
  FVisible = v;
  UpdateShown();
  Perform(CM_VISIBLECHANGED, v, 0);
}

void TWinControl::SetEnabled(bool v) {
  if (v == FEnabled) return;
  FEnabled = v;
  if (FHandle) ui::EnableWindow(FHandle, v);
  Perform(CM_ENABLEDCHANGED, 0, 0);
}

void TWinControl::SetCaption(const std::string& v) {
  if (v == FCaption) return;
  FCaption = v;
  if (FHandle) ui::SetWindowText(FHandle, v);
  Perform(CM_TEXTCHANGED, 0, 0);
}

void TWinControl::Invalidate() {
  if (FHandle) ui::InvalidateRect(FHandle, nullptr, ui::TRUE);
}

void TWinControl::Update() {
  if (FHandle) ui::UpdateWindow(FHandle);
}

void TWinControl::AlignControls() {
  const TRect client = ClientRect();
  for (TControl* c : FControls)
    if (c->Align() == alClient)
      c->SetBounds(client.Left, client.Top, client.Width(), client.Height());
}

// Draws bottom to top, so later children cover earlier ones. Each child is sent WM_PAINT with the
// shared device context, moved so that its top left corner is (0, 0).
void TWinControl::PaintControls(ui::HDC dc) {
  cairo_t* cr = ui::DCContext(dc);
  if (!cr) return;
  // A control wholly outside what is being painted could change nothing.
  double x1, y1, x2, y2;
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  for (TControl* c : FControls) {
    if (dynamic_cast<TWinControl*>(c) || !c->Visible()) continue;
    const TRect b = c->BoundsRect();
    if (b.Width() <= 0 || b.Height() <= 0) continue;
    // Edges that only touch do not overlap: with a clip from 0 to 100, a control starting at 100
    // is skipped.
    if (b.Right <= x1 || b.Left >= x2 || b.Bottom <= y1 || b.Top >= y2) continue;
    // Save and restore undo both the shift and the clip, so the next child starts from the
    // parent's coordinates again.
    cairo_save(cr);
    cairo_translate(cr, b.Left, b.Top);
    cairo_rectangle(cr, 0, 0, b.Width(), b.Height());
    cairo_clip(cr);
    c->Perform(ui::WM_PAINT, reinterpret_cast<ui::WPARAM>(dc), 0);
    cairo_restore(cr);
  }
}

// Stops exceptions here, before they can unwind through the window system that called the
// trampoline. Message.Result keeps the value it had at the throw.
void TWinControl::MainWndProc(TMessage& Message) {
  try {
    WindowProc(Message);
  } catch (...) {
    HandleApplicationException(this);
  }
}

void TWinControl::TrackHover(TControl* hovered) {
  if (hovered == FHover) return;
  TControl* old = FHover;
  // Updated before the leave event, whose handler may move the hover on or remove the new control;
  // the check below then skips an outdated enter event.
  FHover = hovered;
  if (old) old->Perform(CM_MOUSELEAVE, 0, 0);
  if (hovered && FHover == hovered) hovered->Perform(CM_MOUSEENTER, 0, 0);
}

// Offers a mouse message to the window-less children and returns true when one took it. Hover
// tracking happens on the way, and a false result leaves the message to the window itself.
bool TWinControl::RouteMouse(TMessage& Message) {
  using namespace ui;
  const bool mouse = Message.Msg >= WM_MOUSEFIRST && Message.Msg <= WM_MBUTTONDBLCLK;
  if (Message.Msg == WM_MOUSELEAVE) {
    TrackHover(nullptr);
    return false;
  }
  if (Message.Msg == WM_NCMOUSEMOVE) {
    // Over a part of the window that is not client area (a caption answer of the hit test):
    // the pointer may still be over a control that takes no input, a disabled one.
    const TPoint p = ScreenToClient(TPoint{Message.XPos(), Message.YPos()});
    TrackHover(ControlAtPos(p, true));
    return false;
  }
  if (!mouse) return false;
  const TPoint p{Message.XPos(), Message.YPos()};
  TControl* at = ControlAtPos(p, false);
  // The control under the pointer, enabled or not, is told when the pointer comes and goes.
  if (Message.Msg == WM_MOUSEMOVE) {
    TControl* over = ControlAtPos(p, true);
    // With no child under the pointer the window itself is the hovered control and gets the enter
    // and leave messages.
    TrackHover(over ? over : (ClientRect().Contains(p) ? this : nullptr));
  }
  TControl* target = nullptr;
  // A captured window-less child gets the mouse even outside its bounds. While any other control
  // holds the capture, no child is chosen.
  if (gCaptureControl && gCaptureControl->Parent() == this &&
      !dynamic_cast<TWinControl*>(gCaptureControl))
    target = gCaptureControl;
  else if (!gCaptureControl)
    target = at;
  if (!target) return false;
  // Shifted to the child's origin: with the child at (30, 10), the window point (25, 14) becomes
  // (-5, 4). The sign survives the packing because XPos and YPos read signed 16-bit values.
  const TPoint local{p.X - target->Left(), p.Y - target->Top()};
  target->Perform(Message.Msg, Message.WParam, MAKELPARAM(local.X, local.Y));
  Message.Result = 0;
  return true;
}

void TWinControl::WndProc(TMessage& Message) {
  if (RouteMouse(Message)) return;
  TControl::WndProc(Message);
}

void TWinControl::Dispatch(TMessage& Message) {
  using namespace ui;
  switch (Message.Msg) {
  case WM_PAINT: {
    // A caller that supplies a device context gets the window and its children painted into it,
    // without BeginPaint and EndPaint.
    if (Message.WParam) {
      PaintWindow(reinterpret_cast<HDC>(Message.WParam));
      PaintControls(reinterpret_cast<HDC>(Message.WParam));
      return;
    }
    PAINTSTRUCT ps;
    // BeginPaint also marks the area as painted; without it the system would keep sending
    // WM_PAINT.
    HDC dc = BeginPaint(FHandle, &ps);
    PaintWindow(dc);
    PaintControls(dc);
    EndPaint(FHandle, &ps);
    return;
  }
  case WM_ERASEBKGND: {
    // Nothing is filled, but answering 1 reports the background as done, so the old pixels stay
    // until painting covers them.
    if (FColor == clNone) {
      Message.Result = 1;
      return;
    }
    TCanvas c;
    c.SetHandle(reinterpret_cast<HDC>(Message.WParam));
    c.Brush.Color = FColor;
    c.FillRect(ClientRect());
    Message.Result = 1;
    return;
  }
  case WM_SIZE:
  case WM_MOVE: {
    if (FHandle && Message.Msg != 0) {
      // Takes over bounds the window got from elsewhere, such as the user dragging it. The
      // rectangle is in screen coordinates, so a child's origin is converted: screen (110, 205)
      // under a parent client origin of (100, 200) gives Left 10 and Top 5.
      RECT r;
      ui::GetWindowRect(FHandle, &r);
      POINT origin{r.left, r.top};
      if (HWND parent = GetParent(FHandle);
          parent && (GetWindowLong(FHandle, GWL_STYLE) & WS_CHILD))
        ui::ScreenToClient(parent, &origin);
      FLeft = origin.x;
      FTop = origin.y;
      const bool sized = FWidth != r.right - r.left || FHeight != r.bottom - r.top;
      FWidth = r.right - r.left;
      FHeight = r.bottom - r.top;
      if (sized || Message.Msg == WM_SIZE) AlignControls();
    } else {
      // Reached without a window, for example from SetAlign before creation: the stored bounds are
      // already right and only the children need placing.
      AlignControls();
    }
    DefaultHandler(Message);
    return;
  }
  case CM_COLORCHANGED:
  case CM_TEXTCHANGED:
  case CM_FONTCHANGED:
  case CM_ENABLEDCHANGED:
    Invalidate();
    return;
  // Nothing to repaint: SetVisible has already shown or hidden the window.
  case CM_VISIBLECHANGED:
    return;
  default:
    TControl::Dispatch(Message);
  }
}

// Without a window there is no default procedure to ask, and Result stays as it was.
void TWinControl::DefaultHandler(TMessage& Message) {
  if (!FHandle) return;
  Message.Result =
      ui::CallWindowProc(FDefWndProc, FHandle, Message.Msg, Message.WParam, Message.LParam);
}

// --- TCustomControl

TCustomControl::TCustomControl(TComponent* AOwner) : TWinControl(AOwner) {}

// Runs before PaintControls, so window-less children appear over what Paint draws. The canvas
// borrows dc for this call only and lets go of it even if Paint throws.
void TCustomControl::PaintWindow(ui::HDC dc) {
  FCanvas.SetHandle(dc);
  struct Reset {
    TCanvas& c;
    ~Reset() { c.SetHandle(nullptr); }
  } reset{FCanvas};
  Paint();
}

} // namespace vcl
