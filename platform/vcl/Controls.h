// The class library's components and controls: ownership (TComponent), controls with bounds,
// visibility, enabling, fonts and mouse events (TControl), window-less controls painted by their
// parent (TGraphicControl), controls with a window of their own (TWinControl, TCustomControl),
// the message record and its dispatch, and window procedures bound to objects.
//
// Message methods: a class handles a message by overriding Dispatch, acting on the messages it
// wants and handing every other one (and, to get the default answer, its own) to its base's
// Dispatch. Unhandled messages end in DefaultHandler (the window's default procedure).
#pragma once

#include "platform/ui/Messages.h"
#include "platform/ui/Types.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/SysUtils.h"

#include <functional>
#include <string>
#include <vector>

namespace vcl {

struct TMessage {
  ui::UINT Msg = 0;
  ui::WPARAM WParam = 0;
  ui::LPARAM LParam = 0;
  ui::LRESULT Result = 0;
  // The signed 16-bit coordinates of a mouse or hit-test message.
  int XPos() const { return ui::GET_X_LPARAM(LParam); }
  int YPos() const { return ui::GET_Y_LPARAM(LParam); }
};

using TWndMethod = std::function<void(TMessage&)>;

// A window procedure that calls method with each message (its result starts at 0); for
// installing an object's handler as a window's procedure. nullptr when all of the (many)
// entry points are taken. Free it with FreeObjectInstance once no window uses it.
ui::WNDPROC MakeObjectInstance(TWndMethod method);
void FreeObjectInstance(ui::WNDPROC instance);

// What happens to an exception that escaped an event handler or a message method of a component:
// the application object installs its handler here (Sender is the component) and removes it as it
// goes; without one the exception's text goes to standard error. An empty function removes it.
void SetApplicationExceptionHook(std::function<void(TObject* Sender)> hook);
// Hands the exception being handled to the hook; only inside a catch block.
void HandleApplicationException(TObject* Sender);

// The class library's own notifications.
enum : ui::UINT {
  CM_BASE = 0xB000,
  CM_ACTIVATE = CM_BASE + 0,
  CM_ENABLEDCHANGED = CM_BASE + 3,
  CM_COLORCHANGED = CM_BASE + 4,
  CM_FONTCHANGED = CM_BASE + 5,
  CM_VISIBLECHANGED = CM_BASE + 9,
  CM_TEXTCHANGED = CM_BASE + 18,
  CM_MOUSEENTER = CM_BASE + 19,
  CM_MOUSELEAVE = CM_BASE + 20,
  CM_RELEASE = CM_BASE + 33,
};

enum TComponentStateFlag : unsigned { csLoading = 1, csDestroying = 8 };
enum TOperation { opInsert, opRemove };

class TComponent : public TObject {
public:
  explicit TComponent(TComponent* AOwner);
  // Frees the owned components (newest first) and leaves the owner's list.
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return FOwner; }
  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  TComponent* Components(int index) const { return FComponents.at(index); }
  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);
  // Frees every owned component as Free does.
  void DestroyComponents();
  // The class's name without namespaces ("TForm", or the derived class's own).
  virtual std::string ClassName() const;

  // Called after the most derived constructor and before the destructor chain, by the
  // creators and by Free; forms fire their create and destroy events here.
  virtual void AfterConstruction() {}
  virtual void BeforeDestruction() { FComponentState |= csDestroying; }
  // Told when a component this one knows of is removed.
  virtual void Notification(TComponent*, TOperation) {}

  unsigned ComponentState() const { return FComponentState; }
  std::string Name;

protected:
  unsigned FComponentState = 0;

private:
  TComponent* FOwner = nullptr;
  std::vector<TComponent*> FComponents;
};

// Frees a component: BeforeDestruction, then delete. nullptr is fine.
void Free(TComponent* component);

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TMouseButton { mbLeft, mbRight, mbMiddle };
enum TShiftFlag : unsigned {
  ssShift = 1,
  ssAlt = 2,
  ssCtrl = 4,
  ssLeft = 8,
  ssRight = 16,
  ssMiddle = 32,
  ssDouble = 64
};
using TShiftState = unsigned;
using TMouseEvent =
    std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;

enum TControlStyleFlag : unsigned {
  csAcceptsControls = 1,
  csCaptureMouse = 2,
  csClickEvents = 4,
  csOpaque = 8,
  csSetCaption = 16,
};
enum TControlStateFlag : unsigned { csLButtonDown = 1, csClicked = 2 };

class TWinControl;

class TControl : public TComponent {
public:
  explicit TControl(TComponent* AOwner);
  ~TControl() override;

  TWinControl* Parent() const { return FParent; }
  virtual void SetParent(TWinControl* AParent);

  int Left() const { return FLeft; }
  int Top() const { return FTop; }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  void SetLeft(int v) { SetBounds(v, FTop, FWidth, FHeight); }
  void SetTop(int v) { SetBounds(FLeft, v, FWidth, FHeight); }
  void SetWidth(int v) { SetBounds(FLeft, FTop, v, FHeight); }
  void SetHeight(int v) { SetBounds(FLeft, FTop, FWidth, v); }
  virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
  TRect BoundsRect() const { return Bounds(FLeft, FTop, FWidth, FHeight); }
  virtual TRect ClientRect() const { return Rect(0, 0, FWidth, FHeight); }
  int ClientWidth() const { return ClientRect().Width(); }
  int ClientHeight() const { return ClientRect().Height(); }
  virtual void SetClientWidth(int v) { SetWidth(v); }
  virtual void SetClientHeight(int v) { SetHeight(v); }
  TPoint ClientToScreen(TPoint p) const;
  TPoint ScreenToClient(TPoint p) const;

  bool Visible() const { return FVisible; }
  virtual void SetVisible(bool v);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  bool Enabled() const { return FEnabled; }
  virtual void SetEnabled(bool v);
  const std::string& Caption() const { return FCaption; }
  virtual void SetCaption(const std::string& v);
  TFont& Font() { return FFont; }
  TColor Color() const { return FColor; }
  void SetColor(TColor v);
  TAlign Align() const { return FAlign; }
  void SetAlign(TAlign v);

  unsigned ControlStyle = csCaptureMouse | csClickEvents;
  unsigned ControlState = 0;

  TNotifyEvent OnClick;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  TMouseMoveEvent OnMouseMove;
  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;

  // Handles a message right now, as sending it would.
  ui::LRESULT Perform(ui::UINT Msg, ui::WPARAM WParam, ui::LPARAM LParam);
  // The entry of every message: WindowProc, which is WndProc unless replaced.
  TWndMethod WindowProc;
  virtual void WndProc(TMessage& Message);
  virtual void Dispatch(TMessage& Message);
  virtual void DefaultHandler(TMessage& Message);

  virtual void Invalidate();
  void Repaint();
  virtual void Update();
  bool MouseCapture() const;
  void SetMouseCapture(bool v);

protected:
  virtual void Click();
  virtual void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
  virtual void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
  virtual void MouseMove(TShiftState Shift, int X, int Y);
  virtual void VisibleChanging() {}

  int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
  bool FVisible = true;
  bool FEnabled = true;
  std::string FCaption;
  TFont FFont;
  TColor FColor = clBtnFace;
  TAlign FAlign = alNone;
  TWinControl* FParent = nullptr;

private:
  friend class TWinControl;
  void MouseButtonMessage(TMessage& Message, TMouseButton Button, bool Down, bool Double);
};

// The control that holds the mouse capture (a window-less one through its parent's window).
TControl* GetCaptureControl();
void SetCaptureControl(TControl* control);

// Without a window: painted by its parent into the parent's device context.
class TGraphicControl : public TControl {
public:
  explicit TGraphicControl(TComponent* AOwner);
  ~TGraphicControl() override;
  TCanvas& Canvas() { return FCanvas; }
  void Dispatch(TMessage& Message) override;

protected:
  virtual void Paint() {}

private:
  TCanvas FCanvas;
};

struct TCreateParams {
  std::string Caption;
  ui::DWORD Style = 0;
  ui::DWORD ExStyle = 0;
  int X = 0, Y = 0, Width = 0, Height = 0;
  ui::HWND WndParent = nullptr;
  std::string WinClassName;
  ui::COLORREF ClassBackground = 0xFFFFFFFFu;
};

class TWinControl : public TControl {
public:
  explicit TWinControl(TComponent* AOwner);
  ~TWinControl() override;

  // The window, created on first use with CreateParams.
  ui::HWND Handle();
  bool HandleAllocated() const { return FHandle != nullptr; }
  void HandleNeeded() { Handle(); }
  void DestroyHandle();

  int ControlCount() const { return static_cast<int>(FControls.size()); }
  TControl* Controls(int index) const { return FControls.at(index); }
  void InsertControl(TControl* control);
  void RemoveControl(TControl* control);
  // The visible (and, unless allowDisabled, enabled) window-less child at a client point,
  // the topmost one; nullptr if none.
  TControl* ControlAtPos(TPoint pos, bool allowDisabled) const;

  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
  void SetVisible(bool v) override;
  void SetEnabled(bool v) override;
  void SetCaption(const std::string& v) override;
  void Invalidate() override;
  void Update() override;

  void WndProc(TMessage& Message) override;
  void Dispatch(TMessage& Message) override;
  void DefaultHandler(TMessage& Message) override;
  // The window's entry: WindowProc with exceptions going to the application's handler.
  void MainWndProc(TMessage& Message);
  ui::WNDPROC ObjectInstance() const { return FObjectInstance; }

  // Paints the window-less children into dc, in stacking order.
  void PaintControls(ui::HDC dc);

protected:
  virtual void CreateParams(TCreateParams& Params);
  virtual void CreateWnd();
  // Children's windows, after this window exists.
  void CreateChildHandles();
  virtual void PaintWindow(ui::HDC) {}
  virtual void AlignControls();
  // Whether the window is shown: Visible, and the parent's window shows it.
  virtual bool WantsShown() const { return FVisible; }
  void UpdateShown();

  ui::HWND FHandle = nullptr;
  ui::WNDPROC FDefWndProc = nullptr;
  std::vector<TControl*> FControls; // stacking order, bottom first

private:
  friend struct WindowCreation;
  bool RouteMouse(TMessage& Message);
  void TrackHover(TControl* hovered);
  ui::WNDPROC FObjectInstance = nullptr;
  TControl* FHover = nullptr;
  bool FCreating = false;
};

// A windowed control with a canvas, painted by Paint.
class TCustomControl : public TWinControl {
public:
  explicit TCustomControl(TComponent* AOwner);
  TCanvas& Canvas() { return FCanvas; }

protected:
  void PaintWindow(ui::HDC dc) override;
  virtual void Paint() {}

private:
  TCanvas FCanvas;
};

} // namespace vcl
