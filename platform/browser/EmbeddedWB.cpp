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
#include "platform/vcl/Resources.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

namespace browser {

namespace {

// Exceptions of event handlers never cross WebKit's C frames: they go to the application's
// handler, as those of window messages do.
template <class F> void Guarded(vcl::TObject* sender, F&& f) {
  try {
    f();
  } catch (...) {
    vcl::HandleApplicationException(sender);
  }
}

// The view's maker, from the module that the program carries inside itself (the resource
// BROWSERVIEW), loaded from memory: the program stays one file, and the module is always the
// one built with it. Loaded once, and never unloaded: WebKit's threads live as long as the
// process. Null, said once on the error stream, when it does not load: pages are then never
// shown.
TCreateWebView ViewMaker() {
  static const TCreateWebView maker = []() -> TCreateWebView {
    std::string error;
    const std::string_view* image = vcl::FindResource("BROWSERVIEW");
    const int fd = image ? memfd_create("vesk-browser-view", MFD_CLOEXEC) : -1;
    if (!image) {
      error = "the program holds no web view module";
    } else if (fd < 0) {
      error = std::string("no memory file for it: ") + std::strerror(errno);
    } else {
      size_t done = 0;
      while (done < image->size()) {
        const ssize_t n = write(fd, image->data() + done, image->size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
      }
      const std::string file = "/proc/self/fd/" + std::to_string(fd);
      void* module = done == image->size() ? dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr;
      if (void* entry = module ? dlsym(module, kCreateWebView) : nullptr) {
        close(fd); // the mapping keeps the module
        return reinterpret_cast<TCreateWebView>(entry);
      }
      const char* why = dlerror();
      error = done != image->size() ? "the module could not be written out"
              : module              ? std::string("it has no ") + kCreateWebView
                                    : std::string(why ? why : "it does not load");
    }
    if (fd >= 0) close(fd);
    std::fprintf(stderr, "browser: the web view does not load (%s): pages are not shown\n",
                 error.c_str());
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
