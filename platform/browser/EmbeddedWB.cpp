// The browser over WebKitGTK: the web view lives inside the document window's toolkit widget,
// one web context (ephemeral: nothing of the page stays on disk) per browser, and the web-process
// extension beside the program ("webext/") tells the frames apart and filters requests.
#include "platform/browser/EmbeddedWB.h"

#include "platform/ui/Gtk.h"
#include "platform/ui/Hooks.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"
#include "platform/vcl/Forms.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Schemes a page may navigate a frame to; anything else (files, other local schemes, programs'
// own schemes) is refused.
bool NavigableScheme(const char* uri) {
  const char* scheme = uri ? g_uri_peek_scheme(uri) : nullptr;
  if (!scheme) return false;
  static const char* const allowed[] = {"http", "https", "about", "data", "blob"};
  for (const char* a : allowed) // the scheme comes lower-cased
    if (std::strcmp(scheme, a) == 0) return true;
  return false;
}

constexpr char kExtensionFile[] = "libvesk_browser_webext.so";

// The folder "webext" beside the program, else the one the build made (a program copied out of
// its build folder still finds it there); empty when neither holds the extension.
std::filesystem::path ExtensionDirectory() {
  std::error_code ec;
  std::vector<std::filesystem::path> candidates;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) candidates.push_back(exe.parent_path() / "webext");
  candidates.emplace_back(VESK_WEBEXT_BUILD_DIR);
  for (const auto& dir : candidates)
    if (std::filesystem::exists(dir / kExtensionFile, ec)) return dir;
  return {};
}

// A second press this soon and this near the first is a double click, as the window system
// counts them for its own windows.
constexpr guint32 kDoubleClickMs = 500;
constexpr int kDoubleClickDistance = 4;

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

struct TEmbeddedWB::Impl {
  TEmbeddedWB* Owner;
  TWebDocument* Document = nullptr; // owned by the browser
  WebKitWebContext* Context = nullptr;
  WebKitWebView* View = nullptr;
  GtkTargetList* DropTargets = nullptr; // WebKit's own, kept while dropping is off
  bool HasDocument = false;
  bool NoCache = false;
  bool Silent = false;
  bool ExtensionWarned = false;

  // Pointer state for double clicks and for presses that hooks swallowed.
  struct {
    guint button = 0;
    guint32 time = 0;
    double x = 0, y = 0;
  } LastPress;
  bool SwallowedPress[4] = {};

  explicit Impl(TEmbeddedWB* owner) : Owner(owner) {}
  ~Impl();

  void Create();
  void Attach();
  void Detach();
  void Resize(int width, int height);

  static void OnInitializeExtensions(WebKitWebContext* context, gpointer self);
  static void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer);
  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self);
  static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                               gpointer self);
  static gboolean OnUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer self);
  static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                WebKitHitTestResult* hit, gpointer self);
  static gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer);
  static gboolean OnPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer);
  static gboolean OnFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer);
  static gboolean OnAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer);
  static gboolean OnSwallow(WebKitWebView*, gpointer);
  static void OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                     gpointer);
  static gboolean OnButton(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean OnMotion(GtkWidget*, GdkEventMotion* event, gpointer self);
  static gboolean StopPropagation(GtkWidget*, GdkEvent*, gpointer);

  bool FailedFirstLoad(GError* error);
  HRESULT EvaluateNewWindow(const char* uri);
  static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
  std::string AskedNewWindow; // asked for by a new-window decision, before WebKit's OnCreate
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

// --- set-up and tear-down

// Pages are drawn by the web process into shared memory and painted here with cairo: no
// compositing and no GL, so that this process never loads the system's GL driver (with Mesa's
// software one, some 50 MiB of LLVM and the driver mapped into the updater). WebKit asks EGL in
// two places, each once per process and reading a variable of the environment there: whether
// its DMA-BUF renderer can run, as the first web context is made, and which GPU the web
// processes should use, as the first one starts. The variables are set only for those moments
// (a value of the user's own is kept), so that the programs the updater starts keep their GL.
class ScopedVariable {
public:
  ScopedVariable(const char* name, const std::string& value) : FName(name) {
    if (g_getenv(name)) return;
    FSet = true;
    g_setenv(name, value.c_str(), TRUE);
  }
  ~ScopedVariable() {
    if (FSet) g_unsetenv(FName);
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
  const char* FName;
  bool FSet = false;
};

// The GPU that EGL would name: the first render node, else none (a name that opens nothing,
// as EGL's software driver answers).
std::string RenderNode() {
  std::error_code ec;
  std::vector<std::string> nodes;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec))
    if (entry.path().filename().string().rfind("renderD", 0) == 0) nodes.push_back(entry.path());
  std::sort(nodes.begin(), nodes.end());
  return nodes.empty() ? "/dev/dri/none" : nodes.front();
}

void TEmbeddedWB::Impl::Create() {
  if (!ui::HasDisplay()) return; // headless: no page is ever shown
  ScopedVariable noDmabuf("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
  Context = webkit_web_context_new_ephemeral();
  g_signal_connect(Context, "initialize-web-extensions", G_CALLBACK(OnInitializeExtensions), this);
  g_signal_connect(Context, "download-started", G_CALLBACK(OnDownloadStarted), this);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  View = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", Context,
                                      "user-content-manager", content, nullptr));
  g_object_unref(content);
  g_object_ref_sink(View);

  WebKitSettings* s = webkit_web_view_get_settings(View);
  // The page gets no script bridge, no developer tools, nothing of the host's files.
  g_object_set(s, "enable-developer-extras", FALSE, "allow-file-access-from-file-urls", FALSE,
               "allow-universal-access-from-file-urls", FALSE,
               "enable-write-console-messages-to-stdout", FALSE,
               "enable-back-forward-navigation-gestures", FALSE,
               // Every window a page asks for reaches the new-window event.
               "javascript-can-open-windows-automatically", TRUE,
               // Pages are drawn without composited layers (see ScopedVariable).
               "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);

  g_signal_connect(View, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
  g_signal_connect(View, "load-changed", G_CALLBACK(OnLoadChanged), this);
  g_signal_connect(View, "load-failed", G_CALLBACK(OnLoadFailed), this);
  g_signal_connect(View, "user-message-received", G_CALLBACK(OnUserMessage), this);
  g_signal_connect(View, "context-menu", G_CALLBACK(OnContextMenu), this);
  g_signal_connect(View, "script-dialog", G_CALLBACK(OnScriptDialog), this);
  g_signal_connect(View, "permission-request", G_CALLBACK(OnPermissionRequest), this);
  g_signal_connect(View, "run-file-chooser", G_CALLBACK(OnFileChooser), this);
  g_signal_connect(View, "authenticate", G_CALLBACK(OnAuthenticate), this);
  g_signal_connect(View, "print", G_CALLBACK(OnSwallow), this);
  g_signal_connect(View, "enter-fullscreen", G_CALLBACK(OnSwallow), this);
  g_signal_connect(View, "create", G_CALLBACK(OnCreate), this);
  g_signal_connect(View, "web-process-terminated", G_CALLBACK(OnWebProcessTerminated), this);
  // Before WebKit's own handlers, so that the window system's hooks see the pointer first;
  // after them, so that nothing reaches the document window's own widget underneath.
  g_signal_connect(View, "button-press-event", G_CALLBACK(OnButton), this);
  g_signal_connect(View, "button-release-event", G_CALLBACK(OnButton), this);
  g_signal_connect(View, "motion-notify-event", G_CALLBACK(OnMotion), this);
  g_signal_connect_after(View, "button-press-event", G_CALLBACK(StopPropagation), this);
  g_signal_connect_after(View, "button-release-event", G_CALLBACK(StopPropagation), this);
  g_signal_connect_after(View, "motion-notify-event", G_CALLBACK(StopPropagation), this);
  gtk_widget_show(GTK_WIDGET(View));
}

TEmbeddedWB::Impl::~Impl() {
  if (View) {
    g_signal_handlers_disconnect_by_data(View, this);
    gtk_widget_destroy(GTK_WIDGET(View));
    g_object_unref(View);
  }
  if (Context) {
    g_signal_handlers_disconnect_by_data(Context, this);
    g_object_unref(Context);
  }
  if (DropTargets) gtk_target_list_unref(DropTargets);
}

void TEmbeddedWB::Impl::Attach() {
  if (!View || !Document->HandleAllocated()) return;
  auto* host = static_cast<GtkWidget*>(ui::NativeWidget(Document->Handle()));
  if (!host || !GTK_IS_CONTAINER(host)) return;
  if (GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(View))) {
    if (parent == host) return;
    gtk_container_remove(GTK_CONTAINER(parent), GTK_WIDGET(View));
  }
  if (GTK_IS_FIXED(host))
    gtk_fixed_put(GTK_FIXED(host), GTK_WIDGET(View), 0, 0);
  else
    gtk_container_add(GTK_CONTAINER(host), GTK_WIDGET(View));
  Resize(Document->Width(), Document->Height());
}

// The document window's widget goes with its window; the view outlives it for the next one.
void TEmbeddedWB::Impl::Detach() {
  if (!View) return;
  if (GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(View)))
    gtk_container_remove(GTK_CONTAINER(parent), GTK_WIDGET(View));
}

void TEmbeddedWB::Impl::Resize(int width, int height) {
  if (View) gtk_widget_set_size_request(GTK_WIDGET(View), std::max(1, width), std::max(1, height));
}

// --- WebKit's signals

void TEmbeddedWB::Impl::OnInitializeExtensions(WebKitWebContext* context, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  const auto dir = ExtensionDirectory();
  if (dir.empty()) {
    // Pages still show, but inner frames go unreported and requests unfiltered.
    if (!self->ExtensionWarned)
      std::fprintf(stderr, "browser: the web-process extension %s is missing\n", kExtensionFile);
    self->ExtensionWarned = true;
    return;
  }
  webkit_web_context_set_web_extensions_directory(context, dir.c_str());
  webkit_web_context_set_web_extensions_initialization_user_data(
      context, g_variant_new("(b)", self->NoCache));
}

// Nothing a page offers is written to the disk.
void TEmbeddedWB::Impl::OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
  webkit_download_cancel(download);
}

gboolean TEmbeddedWB::Impl::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                           WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  TEmbeddedWB* wb = self->Owner;
  switch (type) {
  case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
    // WebKit does not say here which frame navigates; the response decision below does.
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!NavigableScheme(uri)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }
  case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
    // A link or form aimed at a new window; scripts' windows come to OnCreate alone.
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (self->EvaluateNewWindow(uri) == S_FALSE) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // WebKit's own rules go on: it asks for a new view (OnCreate, not asked again).
    self->AskedNewWindow = uri ? uri : "";
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
    // The answer to a frame's own document, main or inner: the one point where WebKit names
    // the frame truly.
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    const bool top = webkit_response_policy_decision_is_main_frame_main_resource(response);
    const char* uri =
        webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    bool cancel = false;
    TWebFrame frame;
    frame.URL = uri ? uri : "";
    if (wb->OnBeforeNavigate2)
      Guarded(wb, [&] {
        wb->OnBeforeNavigate2(wb, top ? static_cast<vcl::TObject*>(wb) : &frame, frame.URL, cancel);
      });
    // What WebKit cannot show is not downloaded either.
    if (cancel || !webkit_response_policy_decision_is_mime_type_supported(response)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  default:
    return FALSE;
  }
}

HRESULT TEmbeddedWB::Impl::EvaluateNewWindow(const char* uri) {
  HRESULT rezult = E_FAIL;
  if (Owner->OnEvaluateNewWindow)
    Guarded(Owner, [&] { Owner->OnEvaluateNewWindow(Owner, uri ? uri : "", rezult); });
  return rezult;
}

// WebKit asks for the view of a new window. Whatever the answer, the browser opens no windows
// of its own (navigation stays in this one): nothing further comes of the request.
GtkWidget* TEmbeddedWB::Impl::OnCreate(WebKitWebView*, WebKitNavigationAction* action,
                                       gpointer data) {
  auto* self = static_cast<Impl*>(data);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (!self->AskedNewWindow.empty() && self->AskedNewWindow == (uri ? uri : ""))
    self->AskedNewWindow.clear();
  else
    self->EvaluateNewWindow(uri);
  return nullptr;
}

void TEmbeddedWB::Impl::OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  // Only the top frame's loads are reported here.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* self = static_cast<Impl*>(data);
  self->HasDocument = true;
  TEmbeddedWB* wb = self->Owner;
  const char* uri = webkit_web_view_get_uri(view);
  if (wb->OnNavigateComplete2)
    Guarded(wb, [&] { wb->OnNavigateComplete2(wb, wb, uri ? uri : ""); });
}

// A first load that fails leaves an empty document in silent mode, WebKit's error page
// otherwise; a later one leaves the page that is shown.
bool TEmbeddedWB::Impl::FailedFirstLoad(GError* error) {
  if (!Silent) return false;
  const bool superseded =
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
  if (!HasDocument && !superseded) webkit_web_view_load_html(View, "", "about:blank");
  return true;
}

gboolean TEmbeddedWB::Impl::OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error,
                                         gpointer data) {
  return static_cast<Impl*>(data)->FailedFirstLoad(error);
}

gboolean TEmbeddedWB::Impl::OnUserMessage(WebKitWebView*, WebKitUserMessage* message,
                                          gpointer data) {
  if (std::strcmp(webkit_user_message_get_name(message), "vesk-frame-document") != 0) return FALSE;
  GVariant* body = webkit_user_message_get_parameters(message);
  if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE("(ts)"))) return TRUE;
  TWebFrame frame;
  const char* uri = nullptr;
  guint64 id = 0;
  g_variant_get(body, "(t&s)", &id, &uri);
  frame.Id = id;
  frame.URL = uri ? uri : "";
  TEmbeddedWB* wb = static_cast<Impl*>(data)->Owner;
  if (wb->OnNavigateComplete2) Guarded(wb, [&] { wb->OnNavigateComplete2(wb, &frame, frame.URL); });
  return TRUE;
}

gboolean TEmbeddedWB::Impl::OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                          WebKitHitTestResult* hit, gpointer data) {
  const TMenuContexts disabled = static_cast<Impl*>(data)->Owner->DisabledPopupMenus();
  if (disabled & MenuContexts(rcmAll)) return TRUE;
  TMenuContext kind = rcmDefault;
  if (webkit_hit_test_result_context_is_editable(hit))
    kind = rcmControl;
  else if (webkit_hit_test_result_context_is_selection(hit))
    kind = rcmSelText;
  else if (webkit_hit_test_result_context_is_link(hit))
    kind = rcmAnchor;
  else if (webkit_hit_test_result_context_is_image(hit))
    kind = rcmImage;
  else if (webkit_hit_test_result_context_is_media(hit))
    kind = rcmImgDynSrc;
  return (disabled & MenuContexts(kind)) != 0;
}

// A page raises no message boxes: alerts return at once, confirmations answer no, prompts
// give nothing, and leaving a page is never held up.
gboolean TEmbeddedWB::Impl::OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
  case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
    break;
  case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
    webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
    break;
  default:
    break;
  }
  return TRUE;
}

gboolean TEmbeddedWB::Impl::OnPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request,
                                                gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

gboolean TEmbeddedWB::Impl::OnFileChooser(WebKitWebView*, WebKitFileChooserRequest* request,
                                          gpointer) {
  webkit_file_chooser_request_cancel(request);
  return TRUE;
}

gboolean TEmbeddedWB::Impl::OnAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request,
                                           gpointer) {
  webkit_authentication_request_cancel(request);
  return TRUE;
}

gboolean TEmbeddedWB::Impl::OnSwallow(WebKitWebView*, gpointer) {
  return TRUE;
}

void TEmbeddedWB::Impl::OnWebProcessTerminated(WebKitWebView*,
                                               WebKitWebProcessTerminationReason reason, gpointer) {
  // Otherwise the page would just stop, without a word.
  std::fprintf(stderr, "browser: the web process ended (%s)\n",
               reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
               : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit"
                                                                    : "terminated");
}

// Pointer input over the page is the document window's: the window system's mouse hooks see
// it, as they see input taken from the queue, and may keep it from WebKit.
gboolean TEmbeddedWB::Impl::OnButton(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  if (event->button < 1 || event->button > 3 || !self->Document->HandleAllocated()) return FALSE;
  const guint b = event->button;
  // WebKit counts clicks itself; the toolkit's extra double-press events only follow a press.
  if (event->type == GDK_2BUTTON_PRESS || event->type == GDK_3BUTTON_PRESS)
    return self->SwallowedPress[b];
  static const ui::UINT messages[4][3] = {
      {0, 0, 0},
      {ui::WM_LBUTTONDOWN, ui::WM_LBUTTONUP, ui::WM_LBUTTONDBLCLK},
      {ui::WM_MBUTTONDOWN, ui::WM_MBUTTONUP, ui::WM_MBUTTONDBLCLK},
      {ui::WM_RBUTTONDOWN, ui::WM_RBUTTONUP, ui::WM_RBUTTONDBLCLK}};
  int kind = 1;
  if (event->type == GDK_BUTTON_PRESS) {
    auto& last = self->LastPress;
    const bool twice = last.button == b && event->time - last.time <= kDoubleClickMs &&
                       std::abs(event->x_root - last.x) <= kDoubleClickDistance &&
                       std::abs(event->y_root - last.y) <= kDoubleClickDistance;
    kind = twice ? 2 : 0;
    if (twice)
      last.button = 0;
    else
      last = {b, event->time, event->x_root, event->y_root};
  } else if (event->type != GDK_BUTTON_RELEASE) {
    return FALSE;
  }
  const bool swallowed = ui::MouseHooksSwallow(
      self->Document->Handle(), messages[b][kind],
      ui::POINT{static_cast<ui::LONG>(event->x_root), static_cast<ui::LONG>(event->y_root)});
  if (event->type == GDK_BUTTON_PRESS) self->SwallowedPress[b] = swallowed;
  return swallowed;
}

gboolean TEmbeddedWB::Impl::OnMotion(GtkWidget*, GdkEventMotion* event, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  if (!self->Document->HandleAllocated()) return FALSE;
  return ui::MouseHooksSwallow(
      self->Document->Handle(), ui::WM_MOUSEMOVE,
      ui::POINT{static_cast<ui::LONG>(event->x_root), static_cast<ui::LONG>(event->y_root)});
}

gboolean TEmbeddedWB::Impl::StopPropagation(GtkWidget*, GdkEvent*, gpointer) {
  return TRUE;
}

// --- TEmbeddedWB

TEmbeddedWB::TEmbeddedWB(vcl::TComponent* AOwner)
    : vcl::TWinControl(AOwner), FImpl(std::make_unique<Impl>(this)) {
  SetColor(vcl::clWhite);
  FImpl->Create();
  FImpl->Document = new TWebDocument(this, FImpl.get());
  FImpl->Document->SetAlign(vcl::alClient);
  FImpl->Document->SetParent(this);
  ApplySettings();
}

TEmbeddedWB::~TEmbeddedWB() {
  // The document window first: it hands the view back before its widget goes.
  vcl::Free(FImpl->Document);
  FImpl.reset();
}

bool TEmbeddedWB::HasDocument() const {
  return FImpl->HasDocument;
}

void TEmbeddedWB::Navigate(const std::string& URL) {
  if (!FImpl->View) return;
  // The first web process starts here.
  static bool deviceNamed = false;
  if (deviceNamed) {
    webkit_web_view_load_uri(FImpl->View, URL.c_str());
    return;
  }
  deviceNamed = true;
  ScopedVariable device("WEBKIT_WEB_RENDER_DEVICE_FILE", RenderNode());
  webkit_web_view_load_uri(FImpl->View, URL.c_str());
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

void TEmbeddedWB::ApplySettings() {
  Impl& d = *FImpl;
  d.Silent = (FDownloadOptions & DownloadInSilentMode) != 0;
  if (!d.View) {
    d.NoCache = (FDownloadOptions & DownloadAndIgnoreCache) != 0;
    return;
  }
  WebKitSettings* s = webkit_web_view_get_settings(d.View);
  // WebKit's own text when the mode or the text leave none.
  webkit_settings_set_user_agent(
      s, FUserAgentMode == uaInternal && !FUserAgent.empty() ? FUserAgent.c_str() : nullptr);
  webkit_settings_set_auto_load_images(s, (FDownloadOptions & DownloadImages) != 0);
  webkit_settings_set_enable_media(s,
                                   (FDownloadOptions & (DownloadVideos | DownloadBGSounds)) != 0);
  webkit_settings_set_media_playback_requires_user_gesture(s,
                                                           !(FDownloadOptions & DownloadBGSounds));

  const bool noCache = (FDownloadOptions & DownloadAndIgnoreCache) != 0;
  webkit_web_context_set_cache_model(d.Context, noCache ? WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER
                                                        : WEBKIT_CACHE_MODEL_WEB_BROWSER);
  if (noCache != d.NoCache) {
    d.NoCache = noCache;
    // Web processes started from now on read it at their start; running ones are told.
    webkit_web_context_send_message_to_all_extensions(
        d.Context, webkit_user_message_new("vesk-settings", g_variant_new("(b)", noCache)));
  }

  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(d.View);
  webkit_user_content_manager_remove_all_style_sheets(content);
  auto addSheet = [&](const char* css, WebKitUserContentInjectedFrames frames) {
    WebKitUserStyleSheet* sheet =
        webkit_user_style_sheet_new(css, frames, WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(content, sheet);
    webkit_user_style_sheet_unref(sheet);
  };
  if (FUserInterfaceOptions & DisableTextSelect)
    addSheet("* { -webkit-user-select: none !important; user-select: none !important; }",
             WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
  if (FUserInterfaceOptions & DontUseScrollBars)
    addSheet("html, body { overflow: hidden !important; }", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME);

  GtkWidget* view = GTK_WIDGET(d.View);
  if (FDropHandlingType == ddtNo && !d.DropTargets) {
    GtkTargetList* targets = gtk_drag_dest_get_target_list(view);
    d.DropTargets = targets ? gtk_target_list_ref(targets) : gtk_target_list_new(nullptr, 0);
    gtk_drag_dest_unset(view);
  } else if (FDropHandlingType != ddtNo && d.DropTargets) {
    gtk_drag_dest_set(view, GtkDestDefaults(0), nullptr, 0,
                      GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK));
    gtk_drag_dest_set_target_list(view, d.DropTargets);
    gtk_target_list_unref(d.DropTargets);
    d.DropTargets = nullptr;
  }
}

} // namespace browser
