// The embedded browser's web-process extension, loaded by WebKit into its own web process. It
// knows what the browser's side cannot: which frame a document belongs to, and every request a
// page makes before it is sent. It
// - refuses requests for anything but web content (http, https, data, blob): a page from the
//   net never reaches local files or other local schemes, whatever WebKit's own rules allow;
// - asks for a fresh copy on every request when the browser is told to ignore caches;
// - tells the browser when a frame inside the page has a new document, with the frame's id.
// It is built without sanitizers: WebKit's web process is not instrumented.
#include <webkit2/webkit-web-extension.h>

#include <cstring>

namespace {

bool gNoCache = false;

bool WebContent(const char* uri) {
  const char* scheme = uri ? g_uri_peek_scheme(uri) : nullptr;
  if (!scheme) return false;
  static const char* const allowed[] = {"http", "https", "data", "blob"};
  for (const char* a : allowed) // the scheme comes lower-cased
    if (std::strcmp(scheme, a) == 0) return true;
  return false;
}

gboolean OnSendRequest(WebKitWebPage*, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
  if (!WebContent(webkit_uri_request_get_uri(request))) return TRUE; // cancelled
  if (gNoCache)
    if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request)) {
      soup_message_headers_replace(headers, "Pragma", "no-cache");
      soup_message_headers_replace(headers, "Cache-Control", "no-cache");
    }
  return FALSE;
}

void OnWindowObjectCleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (webkit_frame_is_main_frame(frame)) return; // the browser sees the top frame itself
  const char* uri = webkit_frame_get_uri(frame);
  GVariant* body =
      g_variant_new("(ts)", static_cast<guint64>(webkit_frame_get_id(frame)), uri ? uri : "");
  webkit_web_page_send_message_to_view(page, webkit_user_message_new("vesk-frame-document", body),
                                       nullptr, nullptr, nullptr);
}

void OnPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "send-request", G_CALLBACK(OnSendRequest), nullptr);
}

void ReadSettings(GVariant* settings) {
  if (settings && g_variant_is_of_type(settings, G_VARIANT_TYPE("(b)"))) {
    gboolean noCache = FALSE;
    g_variant_get(settings, "(b)", &noCache);
    gNoCache = noCache;
  }
}

gboolean OnMessage(WebKitWebExtension*, WebKitUserMessage* message, gpointer) {
  if (std::strcmp(webkit_user_message_get_name(message), "vesk-settings") != 0) return FALSE;
  ReadSettings(webkit_user_message_get_parameters(message));
  return TRUE;
}

} // namespace

extern "C" G_MODULE_EXPORT void
webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                               const GVariant* data) {
  ReadSettings(const_cast<GVariant*>(data));
  g_signal_connect(extension, "page-created", G_CALLBACK(OnPageCreated), nullptr);
  g_signal_connect(extension, "user-message-received", G_CALLBACK(OnMessage), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(OnWindowObjectCleared), nullptr);
}
