// The browser control: the document window and its toolkit widget, which holds the web view.
// The view itself is WebKit's, in a module of its own (WebView.h) that the control loads as the
// first page is navigated to; until then the document window shows its white background.
#include "platform/browser/EmbeddedWB.h"

#include "platform/browser/WebView.h"
#include "platform/ui/Gtk.h"
#include "platform/ui/Hooks.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"
#include "platform/vcl/Forms.h"

#include <dlfcn.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace browser {

namespace {

// Exceptions of event handlers never cross WebKit's C frames: they go to the application's
// handler, as those of window messages do.
template <class F> void Guarded(vcl::TObject* sender, F&& f) {
  try {
    f();
  } catch (...) {
    if (vcl::Application) {
      vcl::Application->HandleException(sender);
      return;
    }
    try {
      throw;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "browser: %s\n", e.what());
    } catch (...) {
    }
  }
}

constexpr char kViewModule[] = "libvesk_browser_view.so";

// The view's maker from the module in the folder "browser" beside the program, else in the one
// the build made (a program copied out of its build folder still finds it there). Loaded once,
// and never unloaded: WebKit's threads live as long as the process. Null, said once on the
// error stream, when no module loads: pages are then never shown.
TCreateWebView ViewMaker() {
  static const TCreateWebView maker = [] () -> TCreateWebView {
    std::error_code ec;
    std::vector<std::filesystem::path> candidates;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) candidates.push_back(exe.parent_path() / "browser" / kViewModule);
    candidates.push_back(std::filesystem::path(VESK_BROWSER_VIEW_BUILD_DIR) / kViewModule);
    std::string errors;
    for (const auto& file : candidates) {
      if (!std::filesystem::exists(file, ec)) continue;
      if (void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        if (void* entry = dlsym(module, kCreateWebView))
          return reinterpret_cast<TCreateWebView>(entry);
        errors += std::string(" ") + file.string() + " has no " + kCreateWebView + ";";
      } else if (const char* error = dlerror()) {
        errors += std::string(" ") + error + ";";
      }
    }
    std::fprintf(stderr, "browser: the web view module %s does not load:%s pages are not shown\n",
                 kViewModule, errors.empty() ? " it is missing;" : errors.c_str());
    return nullptr;
  }();
  return maker;
}

} // namespace

// The document window: the toolkit widget of its window holds the web view.
class TWebDocument : public vcl::TWinControl {
public:
  TWebDocument(vcl::TComponent* AOwner, TEmbeddedWB::Impl* impl)
      : vcl::TWinControl(AOwner), FImpl(impl) {
    SetColor(vcl::clWhite);
  }
  // Destroyed here, while this class still handles the window's WM_DESTROY.
  ~TWebDocument() override { DestroyHandle(); }

  void Dispatch(vcl::TMessage& Message) override;

protected:
  void CreateParams(vcl::TCreateParams& Params) override {
    vcl::TWinControl::CreateParams(Params);
    Params.WinClassName = DocumentWindowClass;
  }
  void CreateWnd() override;

private:
  TEmbeddedWB::Impl* FImpl;
};

struct TEmbeddedWB::Impl final : TViewHost {
  TEmbeddedWB* Owner;
  TWebDocument* Document = nullptr; // owned by the browser
  std::unique_ptr<TWebView> View;   // made with the first page

  explicit Impl(TEmbeddedWB* owner) : Owner(owner) {}

  void Attach() {
    if (!View || !Document->HandleAllocated()) return;
    View->Attach(ui::NativeWidget(Document->Handle()), Document->Width(), Document->Height());
  }
  void Detach() {
    if (View) View->Detach();
  }
  void Resize(int width, int height) {
    if (View) View->Resize(width, height);
  }

  bool BeforeNavigate(bool top, const std::string& URL) override {
    bool cancel = false;
    TWebFrame frame;
    frame.URL = URL;
    if (Owner->OnBeforeNavigate2)
      Guarded(Owner, [&] {
        Owner->OnBeforeNavigate2(Owner, top ? static_cast<vcl::TObject*>(Owner) : &frame, URL,
                                 cancel);
      });
    return cancel;
  }
  void NavigateComplete(bool top, uint64_t id, const std::string& URL) override {
    if (!Owner->OnNavigateComplete2) return;
    TWebFrame frame;
    frame.Id = id;
    frame.URL = URL;
    Guarded(Owner, [&] {
      Owner->OnNavigateComplete2(Owner, top ? static_cast<vcl::TObject*>(Owner) : &frame, URL);
    });
  }
  bool NewWindowBlocked(const std::string& URL) override {
    HRESULT rezult = E_FAIL;
    if (Owner->OnEvaluateNewWindow)
      Guarded(Owner, [&] { Owner->OnEvaluateNewWindow(Owner, URL, rezult); });
    return rezult == S_FALSE;
  }
  bool MenuDisabled(int kind) override {
    return (Owner->DisabledPopupMenus() & MenuContexts(static_cast<TMenuContext>(kind))) != 0;
  }
  bool PointerSwallowed(unsigned msg, long x, long y) override {
    if (!Document->HandleAllocated()) return false;
    return ui::MouseHooksSwallow(Document->Handle(), msg,
                                 ui::POINT{static_cast<ui::LONG>(x), static_cast<ui::LONG>(y)});
  }
};

// --- the document window

void TWebDocument::CreateWnd() {
  vcl::TWinControl::CreateWnd();
  if (FImpl) FImpl->Attach();
}

void TWebDocument::Dispatch(vcl::TMessage& Message) {
  switch (Message.Msg) {
  case ui::WM_DESTROY:
    if (FImpl) FImpl->Detach();
    break;
  case ui::WM_SIZE:
    vcl::TWinControl::Dispatch(Message);
    if (FImpl) FImpl->Resize(Width(), Height());
    return;
  default:
    break;
  }
  vcl::TWinControl::Dispatch(Message);
}

// --- TEmbeddedWB

TEmbeddedWB::TEmbeddedWB(vcl::TComponent* AOwner)
    : vcl::TWinControl(AOwner), FImpl(std::make_unique<Impl>(this)) {
  SetColor(vcl::clWhite);
  FImpl->Document = new TWebDocument(this, FImpl.get());
  FImpl->Document->SetAlign(vcl::alClient);
  FImpl->Document->SetParent(this);
}

TEmbeddedWB::~TEmbeddedWB() {
  // The document window first: it hands the view back before its widget goes.
  vcl::Free(FImpl->Document);
  FImpl.reset();
}

bool TEmbeddedWB::HasDocument() const {
  return FImpl->View && FImpl->View->HasDocument();
}

void TEmbeddedWB::Navigate(const std::string& URL) {
  if (!FImpl->View) {
    if (!ui::HasDisplay()) return; // headless: no page is ever shown
    const TCreateWebView maker = ViewMaker();
    if (!maker) return;
    const TViewSettings settings = ViewSettings();
    FImpl->View.reset(maker(FImpl.get(), &settings));
    FImpl->Attach();
  }
  FImpl->View->Navigate(URL);
}

ui::HWND TEmbeddedWB::DocumentHandle() {
  return FImpl->Document->Handle();
}

void TEmbeddedWB::SetUserAgentMode(TUserAgentMode Value) {
  FUserAgentMode = Value;
  ApplySettings();
}
void TEmbeddedWB::SetUserAgent(const std::string& Value) {
  FUserAgent = Value;
  ApplySettings();
}
void TEmbeddedWB::SetDownloadOptions(TDownloadControlOptions Value) {
  FDownloadOptions = Value;
  ApplySettings();
}
void TEmbeddedWB::SetUserInterfaceOptions(TUserInterfaceOptions Value) {
  FUserInterfaceOptions = Value;
  ApplySettings();
}
void TEmbeddedWB::SetDropHandlingType(TDragDropHandlingType Value) {
  FDropHandlingType = Value;
  ApplySettings();
}
void TEmbeddedWB::SetDisabledPopupMenus(TMenuContexts Value) {
  FDisabledPopupMenus = Value; // read by each request for a menu
}

TViewSettings TEmbeddedWB::ViewSettings() const {
  TViewSettings s;
  if (FUserAgentMode == uaInternal) s.UserAgent = FUserAgent;
  s.Images = (FDownloadOptions & DownloadImages) != 0;
  s.Media = (FDownloadOptions & (DownloadVideos | DownloadBGSounds)) != 0;
  s.SoundsPlayAlone = (FDownloadOptions & DownloadBGSounds) != 0;
  s.NoCache = (FDownloadOptions & DownloadAndIgnoreCache) != 0;
  s.Silent = (FDownloadOptions & DownloadInSilentMode) != 0;
  s.NoTextSelect = (FUserInterfaceOptions & DisableTextSelect) != 0;
  s.NoScrollBars = (FUserInterfaceOptions & DontUseScrollBars) != 0;
  s.NoDrop = FDropHandlingType == ddtNo;
  return s;
}

// A view made later reads them as it is made.
void TEmbeddedWB::ApplySettings() {
  if (FImpl->View) FImpl->View->Apply(ViewSettings());
}

} // namespace browser
