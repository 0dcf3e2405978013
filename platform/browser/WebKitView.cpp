// The browser's view over WebKitGTK, built as a module that the control loads with its first
// page: one web context per view (ephemeral: nothing of the page stays on disk), and the
// web-process extension beside the program ("webext/") that tells the frames apart and filters
// requests. The control's host gets WebKit's events in its own terms.
#include "platform/browser/WebView.h"

#include "platform/browser/EmbeddedWB.h"
#include "platform/ui/Messages.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace browser {

namespace {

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

// A second press this soon and this near the first is a double click, as the window system
// counts them for its own windows.
constexpr guint32 kDoubleClickMs = 500;
constexpr int kDoubleClickDistance = 4;

class TWebKitView final : public TWebView {
public:
  TWebKitView(TViewHost* host, const TViewSettings& settings);
  ~TWebKitView() override;

  void Navigate(const std::string& URL) override;
  void Attach(void* host, int width, int height) override;
  void Detach() override;
  void Resize(int width, int height) override;
  void Apply(const TViewSettings& settings) override;
  bool HasDocument() const override { return FHasDocument; }

private:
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
  static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer self);

  bool FailedFirstLoad(GError* error);

  TViewHost* FHost;
  WebKitWebContext* FContext = nullptr;
  WebKitWebView* FView = nullptr;
  GtkTargetList* FDropTargets = nullptr; // WebKit's own, kept while dropping is off
  bool FHasDocument = false;
  bool FNoCache = false;
  bool FSilent = false;
  bool FExtensionWarned = false;
  std::string FAskedNewWindow; // asked for by a new-window decision, before WebKit's OnCreate

  // Pointer state for double clicks and for presses that hooks swallowed.
  struct {
    guint button = 0;
    guint32 time = 0;
    double x = 0, y = 0;
  } FLastPress;
  bool FSwallowedPress[4] = {};
};

// --- set-up and tear-down

TWebKitView::TWebKitView(TViewHost* host, const TViewSettings& settings) : FHost(host) {
  FNoCache = settings.NoCache; // for the first web process's extension
  {
    ScopedVariable noDmabuf("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
    FContext = webkit_web_context_new_ephemeral();
  }
  g_signal_connect(FContext, "initialize-web-extensions", G_CALLBACK(OnInitializeExtensions), this);
  g_signal_connect(FContext, "download-started", G_CALLBACK(OnDownloadStarted), this);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  FView = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", FContext,
                                       "user-content-manager", content, nullptr));
  g_object_unref(content);
  g_object_ref_sink(FView);

  WebKitSettings* s = webkit_web_view_get_settings(FView);
  // The page gets no script bridge, no developer tools, nothing of the host's files.
  g_object_set(s, "enable-developer-extras", FALSE, "allow-file-access-from-file-urls", FALSE,
               "allow-universal-access-from-file-urls", FALSE,
               "enable-write-console-messages-to-stdout", FALSE,
               "enable-back-forward-navigation-gestures", FALSE,
               // Every window a page asks for reaches the new-window event.
               "javascript-can-open-windows-automatically", TRUE,
               // Pages are drawn without composited layers (see ScopedVariable).
               "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);

  g_signal_connect(FView, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
  g_signal_connect(FView, "load-changed", G_CALLBACK(OnLoadChanged), this);
  g_signal_connect(FView, "load-failed", G_CALLBACK(OnLoadFailed), this);
  g_signal_connect(FView, "user-message-received", G_CALLBACK(OnUserMessage), this);
  g_signal_connect(FView, "context-menu", G_CALLBACK(OnContextMenu), this);
  g_signal_connect(FView, "script-dialog", G_CALLBACK(OnScriptDialog), this);
  g_signal_connect(FView, "permission-request", G_CALLBACK(OnPermissionRequest), this);
  g_signal_connect(FView, "run-file-chooser", G_CALLBACK(OnFileChooser), this);
  g_signal_connect(FView, "authenticate", G_CALLBACK(OnAuthenticate), this);
  g_signal_connect(FView, "print", G_CALLBACK(OnSwallow), this);
  g_signal_connect(FView, "enter-fullscreen", G_CALLBACK(OnSwallow), this);
  g_signal_connect(FView, "create", G_CALLBACK(OnCreate), this);
  g_signal_connect(FView, "web-process-terminated", G_CALLBACK(OnWebProcessTerminated), this);
  // Before WebKit's own handlers, so that the window system's hooks see the pointer first;
  // after them, so that nothing reaches the document window's own widget underneath.
  g_signal_connect(FView, "button-press-event", G_CALLBACK(OnButton), this);
  g_signal_connect(FView, "button-release-event", G_CALLBACK(OnButton), this);
  g_signal_connect(FView, "motion-notify-event", G_CALLBACK(OnMotion), this);
  g_signal_connect_after(FView, "button-press-event", G_CALLBACK(StopPropagation), this);
  g_signal_connect_after(FView, "button-release-event", G_CALLBACK(StopPropagation), this);
  g_signal_connect_after(FView, "motion-notify-event", G_CALLBACK(StopPropagation), this);
  gtk_widget_show(GTK_WIDGET(FView));
  Apply(settings);
}

TWebKitView::~TWebKitView() {
  g_signal_handlers_disconnect_by_data(FView, this);
  gtk_widget_destroy(GTK_WIDGET(FView));
  g_object_unref(FView);
  g_signal_handlers_disconnect_by_data(FContext, this);
  g_object_unref(FContext);
  if (FDropTargets) gtk_target_list_unref(FDropTargets);
}

void TWebKitView::Navigate(const std::string& URL) {
  // The first web process starts here.
  static bool deviceNamed = false;
  if (deviceNamed) {
    webkit_web_view_load_uri(FView, URL.c_str());
    return;
  }
  deviceNamed = true;
  ScopedVariable device("WEBKIT_WEB_RENDER_DEVICE_FILE", RenderNode());
  webkit_web_view_load_uri(FView, URL.c_str());
}

void TWebKitView::Attach(void* hostWidget, int width, int height) {
  auto* host = static_cast<GtkWidget*>(hostWidget);
  if (!host || !GTK_IS_CONTAINER(host)) return;
  if (GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(FView))) {
    if (parent == host) return;
    gtk_container_remove(GTK_CONTAINER(parent), GTK_WIDGET(FView));
  }
  if (GTK_IS_FIXED(host))
    gtk_fixed_put(GTK_FIXED(host), GTK_WIDGET(FView), 0, 0);
  else
    gtk_container_add(GTK_CONTAINER(host), GTK_WIDGET(FView));
  Resize(width, height);
}

// The document window's widget goes with its window; the view outlives it for the next one.
void TWebKitView::Detach() {
  if (GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(FView)))
    gtk_container_remove(GTK_CONTAINER(parent), GTK_WIDGET(FView));
}

void TWebKitView::Resize(int width, int height) {
  gtk_widget_set_size_request(GTK_WIDGET(FView), std::max(1, width), std::max(1, height));
}

void TWebKitView::Apply(const TViewSettings& settings) {
  FSilent = settings.Silent;
  WebKitSettings* s = webkit_web_view_get_settings(FView);
  // WebKit's own text when the mode or the text leave none.
  webkit_settings_set_user_agent(s,
                                 settings.UserAgent.empty() ? nullptr : settings.UserAgent.c_str());
  webkit_settings_set_auto_load_images(s, settings.Images);
  webkit_settings_set_enable_media(s, settings.Media);
  webkit_settings_set_media_playback_requires_user_gesture(s, !settings.SoundsPlayAlone);

  webkit_web_context_set_cache_model(FContext, settings.NoCache ? WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER
                                                                : WEBKIT_CACHE_MODEL_WEB_BROWSER);
  if (settings.NoCache != FNoCache) {
    FNoCache = settings.NoCache;
    // Web processes started from now on read it at their start; running ones are told.
    webkit_web_context_send_message_to_all_extensions(
        FContext, webkit_user_message_new("vesk-settings", g_variant_new("(b)", FNoCache)));
  }

  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(FView);
  webkit_user_content_manager_remove_all_style_sheets(content);
  auto addSheet = [&](const char* css, WebKitUserContentInjectedFrames frames) {
    WebKitUserStyleSheet* sheet =
        webkit_user_style_sheet_new(css, frames, WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(content, sheet);
    webkit_user_style_sheet_unref(sheet);
  };
  if (settings.NoTextSelect)
    addSheet("* { -webkit-user-select: none !important; user-select: none !important; }",
             WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
  if (settings.NoScrollBars)
    addSheet("html, body { overflow: hidden !important; }", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME);

  GtkWidget* view = GTK_WIDGET(FView);
  if (settings.NoDrop && !FDropTargets) {
    GtkTargetList* targets = gtk_drag_dest_get_target_list(view);
    FDropTargets = targets ? gtk_target_list_ref(targets) : gtk_target_list_new(nullptr, 0);
    gtk_drag_dest_unset(view);
  } else if (!settings.NoDrop && FDropTargets) {
    gtk_drag_dest_set(view, GtkDestDefaults(0), nullptr, 0,
                      GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK));
    gtk_drag_dest_set_target_list(view, FDropTargets);
    gtk_target_list_unref(FDropTargets);
    FDropTargets = nullptr;
  }
}

// --- WebKit's signals

void TWebKitView::OnInitializeExtensions(WebKitWebContext* context, gpointer data) {
  auto* self = static_cast<TWebKitView*>(data);
  const auto dir = ExtensionDirectory();
  if (dir.empty()) {
    // Pages still show, but inner frames go unreported and requests unfiltered.
    if (!self->FExtensionWarned)
      std::fprintf(stderr, "browser: the web-process extension %s is missing\n", kExtensionFile);
    self->FExtensionWarned = true;
    return;
  }
  webkit_web_context_set_web_extensions_directory(context, dir.c_str());
  webkit_web_context_set_web_extensions_initialization_user_data(
      context, g_variant_new("(b)", self->FNoCache));
}

// Nothing a page offers is written to the disk.
void TWebKitView::OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
  webkit_download_cancel(download);
}

gboolean TWebKitView::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<TWebKitView*>(data);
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
    if (self->FHost->NewWindowBlocked(uri ? uri : "")) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // WebKit's own rules go on: it asks for a new view (OnCreate, not asked again).
    self->FAskedNewWindow = uri ? uri : "";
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
    const bool cancel = self->FHost->BeforeNavigate(top, uri ? uri : "");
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

// WebKit asks for the view of a new window. Whatever the answer, the browser opens no windows
// of its own (navigation stays in this one): nothing further comes of the request.
GtkWidget* TWebKitView::OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* self = static_cast<TWebKitView*>(data);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (!self->FAskedNewWindow.empty() && self->FAskedNewWindow == (uri ? uri : ""))
    self->FAskedNewWindow.clear();
  else
    self->FHost->NewWindowBlocked(uri ? uri : "");
  return nullptr;
}

void TWebKitView::OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  // Only the top frame's loads are reported here.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* self = static_cast<TWebKitView*>(data);
  self->FHasDocument = true;
  const char* uri = webkit_web_view_get_uri(view);
  self->FHost->NavigateComplete(true, 0, uri ? uri : "");
}

// A first load that fails leaves an empty document in silent mode, WebKit's error page
// otherwise; a later one leaves the page that is shown.
bool TWebKitView::FailedFirstLoad(GError* error) {
  if (!FSilent) return false;
  const bool superseded =
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
  if (!FHasDocument && !superseded) webkit_web_view_load_html(FView, "", "about:blank");
  return true;
}

gboolean TWebKitView::OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error,
                                   gpointer data) {
  return static_cast<TWebKitView*>(data)->FailedFirstLoad(error);
}

gboolean TWebKitView::OnUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  if (std::strcmp(webkit_user_message_get_name(message), "vesk-frame-document") != 0) return FALSE;
  GVariant* body = webkit_user_message_get_parameters(message);
  if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE("(ts)"))) return TRUE;
  const char* uri = nullptr;
  guint64 id = 0;
  g_variant_get(body, "(t&s)", &id, &uri);
  static_cast<TWebKitView*>(data)->FHost->NavigateComplete(false, id, uri ? uri : "");
  return TRUE;
}

gboolean TWebKitView::OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                    WebKitHitTestResult* hit, gpointer data) {
  TViewHost* host = static_cast<TWebKitView*>(data)->FHost;
  if (host->MenuDisabled(rcmAll)) return TRUE;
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
  return host->MenuDisabled(kind);
}

// A page raises no message boxes: alerts return at once, confirmations answer no, prompts
// give nothing, and leaving a page is never held up.
gboolean TWebKitView::OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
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

gboolean TWebKitView::OnPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request,
                                          gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

gboolean TWebKitView::OnFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer) {
  webkit_file_chooser_request_cancel(request);
  return TRUE;
}

gboolean TWebKitView::OnAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request,
                                     gpointer) {
  webkit_authentication_request_cancel(request);
  return TRUE;
}

gboolean TWebKitView::OnSwallow(WebKitWebView*, gpointer) {
  return TRUE;
}

void TWebKitView::OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                         gpointer) {
  // Otherwise the page would just stop, without a word.
  std::fprintf(stderr, "browser: the web process ended (%s)\n",
               reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
               : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit"
                                                                    : "terminated");
}

// Pointer input over the page is the document window's: the window system's mouse hooks see
// it, as they see input taken from the queue, and may keep it from WebKit.
gboolean TWebKitView::OnButton(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<TWebKitView*>(data);
  if (event->button < 1 || event->button > 3) return FALSE;
  const guint b = event->button;
  // WebKit counts clicks itself; the toolkit's extra double-press events only follow a press.
  if (event->type == GDK_2BUTTON_PRESS || event->type == GDK_3BUTTON_PRESS)
    return self->FSwallowedPress[b];
  static const ui::UINT messages[4][3] = {
      {0, 0, 0},
      {ui::WM_LBUTTONDOWN, ui::WM_LBUTTONUP, ui::WM_LBUTTONDBLCLK},
      {ui::WM_MBUTTONDOWN, ui::WM_MBUTTONUP, ui::WM_MBUTTONDBLCLK},
      {ui::WM_RBUTTONDOWN, ui::WM_RBUTTONUP, ui::WM_RBUTTONDBLCLK}};
  int kind = 1;
  if (event->type == GDK_BUTTON_PRESS) {
    auto& last = self->FLastPress;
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
  const bool swallowed = self->FHost->PointerSwallowed(
      messages[b][kind], static_cast<long>(event->x_root), static_cast<long>(event->y_root));
  if (event->type == GDK_BUTTON_PRESS) self->FSwallowedPress[b] = swallowed;
  return swallowed;
}

gboolean TWebKitView::OnMotion(GtkWidget*, GdkEventMotion* event, gpointer data) {
  return static_cast<TWebKitView*>(data)->FHost->PointerSwallowed(
      ui::WM_MOUSEMOVE, static_cast<long>(event->x_root), static_cast<long>(event->y_root));
}

gboolean TWebKitView::StopPropagation(GtkWidget*, GdkEvent*, gpointer) {
  return TRUE;
}

} // namespace

} // namespace browser

extern "C" __attribute__((visibility("default"))) browser::TWebView*
vesk_create_web_view(browser::TViewHost* host, const browser::TViewSettings* settings) {
  return new browser::TWebKitView(host, *settings);
}
