// Forms and the application object: top-level windows with border style, position, client
// size, close query and create/destroy events (TCustomForm, TForm), and TApplication with its
// message loop, the message filter of the application-events components, ProcessMessages,
// Terminate and the standard exception handler.
#pragma once

#include "platform/ui/Types.h"
#include "platform/vcl/Controls.h"

#include <functional>
#include <string>
#include <vector>

namespace vcl {

enum TFormBorderStyle : uint8_t {
  bsNone,
  bsSingle,
  bsSizeable,
  bsDialog,
  bsToolWindow,
  bsSizeToolWin
};
enum TPosition {
  poDesigned,
  poDefault,
  poDefaultPosOnly,
  poDefaultSizeOnly,
  poScreenCenter,
  poDesktopCenter,
  poMainFormCenter,
  poOwnerFormCenter
};
enum TCloseAction { caNone, caHide, caFree, caMinimize };
using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;

class TCustomForm : public TWinControl {
public:
  explicit TCustomForm(TComponent* AOwner);
  // Destroys the window first, then the owned components (which then meet no window).
  ~TCustomForm() override;

  // Creates the window (so CreateParams has run) and then fires OnCreate.
  void AfterConstruction() override;
  // Fires OnDestroy.
  void BeforeDestruction() override;

  TFormBorderStyle BorderStyle() const { return FBorderStyle; }
  // Restyles the existing window; it is never re-created.
  void SetBorderStyle(TFormBorderStyle v);
  TPosition Position = poDesigned;
  void SetClientWidth(int v) override { SetBounds(FLeft, FTop, v, FHeight); }
  void SetClientHeight(int v) override { SetBounds(FLeft, FTop, FWidth, v); }

  bool TransparentColor = false;
  TColor TransparentColorValue = clNone;

  TNotifyEvent OnCreate;
  TNotifyEvent OnDestroy;
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;

  // Asks the close query; when it allows, the main form ends the application, others hide
  // (or whatever OnClose's action says).
  void Close();
  virtual bool CloseQuery();
  // Frees the form once the messages being handled are done.
  void Release();

  void Dispatch(TMessage& Message) override;

protected:
  void CreateParams(TCreateParams& Params) override;
  bool WantsShown() const override { return FVisible; }
  void VisibleChanging() override;
  virtual void DoCreate();
  virtual void DoDestroy();
  virtual void DoClose(TCloseAction& Action);

private:
  TFormBorderStyle FBorderStyle = bsSizeable;
  bool FPlaced = false;
};

class TForm : public TCustomForm {
public:
  explicit TForm(TComponent* AOwner) : TCustomForm(AOwner) {}
};

class TApplicationEvents;
using TExceptionEvent = std::function<void(TObject* Sender, const std::exception& E)>;

class TApplication : public TComponent {
public:
  explicit TApplication(TComponent* AOwner);
  ~TApplication() override;

  // Installs the message filter of the application-events components. The program chooses the
  // backend that shows the windows before this (ui::InitGtk); without one they stay headless.
  void Initialize();
  std::string Title;
  std::string Hint;
  TCustomForm* MainForm() const { return FMainForm; }
  bool ShowMainForm = true;

  // Creates a form owned by the application (the first becomes the main form), with its
  // window and its create event.
  template <class T> T* CreateForm() {
    T* form = new T(this);
    if (!FMainForm) FMainForm = form;
    form->AfterConstruction();
    return form;
  }
  template <class T> void CreateForm(T*& reference) { reference = CreateForm<T>(); }

  // Shows the main form and handles messages until Terminate.
  void Run();
  // Handles one message if there is one; false when the queue was empty.
  bool ProcessMessage();
  // Handles every queued message, then returns.
  void ProcessMessages();
  // Waits for a message and handles it.
  void HandleMessage();
  void Terminate();
  bool Terminated() const { return FTerminated; }

  // The standard exception handler: OnException if set, otherwise an error box with the
  // exception's message (a full stop added when it ends in another character) titled with the
  // application title. Call inside a catch block.
  void HandleException(TObject* Sender);
  void ShowException(const std::exception& E);
  TExceptionEvent OnException;

  // The application-events components, which see every message the loops take from the queue.
  void AddEvents(TApplicationEvents* events);
  void RemoveEvents(TApplicationEvents* events);
  // What the loops run on each message before dispatching it; true: handled, not dispatched.
  bool FilterMessage(ui::MSG& Msg);

  // Used by forms: the main form's closing ends the application.
  void FormDestroyed(TCustomForm* form);

private:
  TCustomForm* FMainForm = nullptr;
  bool FTerminated = false;
  std::vector<TApplicationEvents*> FEvents;
};

// The application object, created as the program starts and freed by DoneApplication.
extern TApplication* Application;
// Frees the application and with it the forms, as the class library's shut-down does.
void DoneApplication();

} // namespace vcl
