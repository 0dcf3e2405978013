// The GTK 3 backend: every top-level window is a GtkWindow holding a GtkFixed with a GDK window
// of its own; every child window is such a GtkFixed inside its parent's. Input on those GDK
// windows becomes queued mouse messages, their drawing becomes WM_ERASEBKGND and WM_PAINT, and
// window regions become X shapes.
#include "platform/ui/Backend.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Gtk.h"
#include "platform/ui/Internal.h"
#include "platform/ui/Queue.h"
#include "platform/ui/Region.h"
#include "platform/ui/Window.h"
#include "platform/ui/gtk/GtkInternal.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <exception>
#include <string>

namespace ui {

namespace {

// Ties window handles to GTK widgets and carries calls and events both ways between them. Creating
// a window makes a Native for its widgets; it is stored as the window's backend data, while the
// widgets keep the handle under "vesk-hwnd", so that each side can be found from the other.
// Downward, the backend's methods read the window's present rectangle, style, text or region and
// set it on the widgets. Upward, the signal handlers look up the handle and call the core inside
// Guarded. InitGtk has to succeed first, as it opens the display and installs the backend.
struct Native {
  HWND hwnd;
  GtkWidget* window = nullptr; // top-level only
  GtkWidget* fixed = nullptr;  // the window's own surface, and the container of its children
  bool topLevel = false;
};

Native* NativeOf(HWND hwnd) {
  return static_cast<Native*>(GetBackendData(hwnd));
}

// Gives null for a widget that was never tagged, and for a surface whose window WindowDestroyed
// has already untagged.
HWND HwndOf(GtkWidget* widget) {
  return static_cast<HWND>(g_object_get_data(G_OBJECT(widget), "vesk-hwnd"));
}

// Exceptions never cross the toolkit's C frames.
template <class F> void Guarded(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "window system: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "window system: unknown exception\n");
  }
}

// The press being handled, for a window move that it starts.
struct {
  // Stays 0 until the first press, which BeginMove takes as having nothing to start a move from.
  // Position and time are GDK's root coordinates and server time, as the window manager wants
  // them.
  int button = 0;
  int x = 0, y = 0;
  guint32 time = 0;
} gPress;

// GDK reports the state as it was just before the event, so a button's own press is not in it yet
// and its release still is; OnButton corrects that bit.
WPARAM KeysOf(guint state) {
  WPARAM keys = 0;
  if (state & GDK_BUTTON1_MASK) keys |= MK_LBUTTON;
  if (state & GDK_BUTTON2_MASK) keys |= MK_MBUTTON;
  if (state & GDK_BUTTON3_MASK) keys |= MK_RBUTTON;
  if (state & GDK_SHIFT_MASK) keys |= MK_SHIFT;
  if (state & GDK_CONTROL_MASK) keys |= MK_CONTROL;
  return keys;
}

// GDK's buttons 1, 2, 3 are left, middle, right, as our numbering.
gboolean OnButton(GtkWidget* widget, GdkEventButton* event, gpointer) {
  // GDK adds a 2BUTTON or 3BUTTON event after the ordinary press of a double or triple click.
  // Passing it on would count that press twice.
  if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE) return TRUE;
  // Also keeps the index into bit[] within its four entries; a mouse's side buttons have higher
  // numbers.
  if (event->button < 1 || event->button > 3) return TRUE;
  HWND hwnd = HwndOf(widget);
  const bool press = event->type == GDK_BUTTON_PRESS;
  // Left press with Shift held: the state gives MK_SHIFT alone, and the press adds MK_LBUTTON. On
  // release the state still has MK_LBUTTON, and it is taken out.
  WPARAM keys = KeysOf(event->state);
  static const WPARAM bit[4] = {0, MK_LBUTTON, MK_MBUTTON, MK_RBUTTON};
  if (press)
    keys |= bit[event->button];
  else
    keys &= ~bit[event->button];
  if (press)
    gPress = {static_cast<int>(event->button), static_cast<int>(event->x_root),
              static_cast<int>(event->y_root), event->time};
  Guarded([&] {
    QueueMouseInput(hwnd, static_cast<int>(event->button), press, false,
                    POINT{static_cast<LONG>(event->x_root), static_cast<LONG>(event->y_root)}, keys,
                    event->time);
  });
  // TRUE ends the event here. Otherwise GTK would hand it on to the parent's surface, whose own
  // handler would queue the same click again for the parent window.
  return TRUE;
}

gboolean OnMotion(GtkWidget* widget, GdkEventMotion* event, gpointer) {
  HWND hwnd = HwndOf(widget);
  Guarded([&] {
    // Button 0 marks a plain move. The position is in root coordinates, as for a press, so it does
    // not depend on which surface got the event.
    QueueMouseInput(hwnd, 0, false, false,
                    POINT{static_cast<LONG>(event->x_root), static_cast<LONG>(event->y_root)},
                    KeysOf(event->state), event->time);
  });
  return TRUE;
}

gboolean OnLeave(GtkWidget* widget, GdkEventCrossing* event, gpointer) {
  // Moving into a child window is not leaving.
  if (event->detail == GDK_NOTIFY_INFERIOR) return TRUE;
  HWND hwnd = HwndOf(widget);
  Guarded([&] { QueueMouseLeave(hwnd); });
  return TRUE;
}

gboolean OnDraw(GtkWidget* widget, cairo_t* cr, gpointer) {
  HWND hwnd = HwndOf(widget);
  GdkRectangle clip;
  // An empty clip means that nothing of this surface needs drawing.
  if (!gdk_cairo_get_clip_rectangle(cr, &clip)) return FALSE;
  Guarded([&] {
    // The clip has a size, RECT has an exclusive right and bottom edge: x 10 with width 30 becomes
    // left 10, right 40.
    PaintWindow(hwnd, cr, RECT{clip.x, clip.y, clip.x + clip.width, clip.y + clip.height});
  });
  return FALSE; // the children draw on top
}

gboolean OnConfigure(GtkWidget* widget, GdkEventConfigure* event, gpointer) {
  HWND hwnd = HwndOf(widget);
  int x = event->x, y = event->y;
  // The event reports the frame's position under a window manager; ask for the root position
  // of our own window.
  if (GdkWindow* w = gtk_widget_get_window(widget)) gdk_window_get_origin(w, &x, &y);
  // Reports what the window manager did, which may differ from what ApplyGeometry asked for.
  Guarded([&] { NotifyMovedBySystem(hwnd, x, y, event->width, event->height); });
  // FALSE lets GtkWindow's own handler run too; it needs the event to lay out the content at the
  // new size.
  return FALSE;
}

gboolean OnDelete(GtkWidget* widget, GdkEvent*, gpointer) {
  HWND hwnd = HwndOf(widget);
  Guarded([&] { NotifyCloseRequest(hwnd); });
  // TRUE keeps GTK from destroying the window by itself, which would leave the Native pointing to
  // a dead widget.
  return TRUE; // the window's procedure decides
}

// A window without a region passes null, which takes an earlier shape away. The input shape is set
// along with the visible one, so that clicks on the parts cut away go to whatever lies beneath.
void ApplyShape(Native& n) {
  HRGN region = GetWindowRegion(n.hwnd);
  auto* shape = static_cast<const cairo_region_t*>(region ? detail::CairoRegion(region) : nullptr);
  GtkWidget* target = n.topLevel ? n.window : n.fixed;
  gtk_widget_shape_combine_region(target, const_cast<cairo_region_t*>(shape));
  gtk_widget_input_shape_combine_region(target, const_cast<cairo_region_t*>(shape));
}

void ApplyGeometry(Native& n) {
  RECT r;
  GetWindowRect(n.hwnd, &r);
  // GTK refuses a size of 0, so an empty rectangle becomes 1 by 1.
  const int width = std::max<int>(1, r.right - r.left);
  const int height = std::max<int>(1, r.bottom - r.top);
  if (n.topLevel) {
    // A non-resizable top-level takes its size from its content's request and a resizable one from
    // gtk_window_resize, so both are set.
    gtk_widget_set_size_request(n.fixed, width, height);
    gtk_window_resize(GTK_WINDOW(n.window), width, height);
    gtk_window_move(GTK_WINDOW(n.window), r.left, r.top);
  } else {
    Native* parent = NativeOf(GetParent(n.hwnd));
    POINT local{r.left, r.top};
    // GtkFixed places children relative to itself, while the rectangle is in screen coordinates.
    // With the parent's client area at (100, 80), a child at (130, 95) moves to (30, 15).
    ScreenToClient(GetParent(n.hwnd), &local);
    // The child must already be in the parent's GtkFixed; WindowCreated puts it there before it
    // applies the geometry.
    if (parent) gtk_fixed_move(GTK_FIXED(parent->fixed), n.fixed, local.x, local.y);
    gtk_widget_set_size_request(n.fixed, width, height);
  }
}

void ApplyStyle(Native& n) {
  const auto style = static_cast<DWORD>(GetWindowLong(n.hwnd, GWL_STYLE));
  const auto exStyle = static_cast<DWORD>(GetWindowLong(n.hwnd, GWL_EXSTYLE));
  if (n.topLevel) {
    // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME, hence the comparison with the
    // whole mask: WS_BORDER alone gives no frame.
    const bool framed = (style & WS_CAPTION) == WS_CAPTION || (style & WS_THICKFRAME);
    gtk_window_set_decorated(GTK_WINDOW(n.window), framed);
    gtk_window_set_resizable(GTK_WINDOW(n.window), (style & WS_THICKFRAME) != 0);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(n.window), (exStyle & WS_EX_TOOLWINDOW) != 0);
    gtk_window_set_keep_above(GTK_WINDOW(n.window), (exStyle & WS_EX_TOPMOST) != 0);
  }
}

// A window's surface: a GtkFixed as large as the window and no larger. The toolkit sizes a
// container by its children's natural sizes, and a non-resizable top-level by its child's; a
// widget of another library hosted in a windowed control (a web view asks for the size of its
// top-level) would grow its window, and with it the top-level, past the geometry the window
// system gave them. The surface asks for nothing itself: its size request, the window's size,
// is all the toolkit sees.
struct VeskSurface {
  // GObject's inheritance in C: the parent's struct has to be the first member, so that a pointer
  // to the surface is also a valid GtkFixed pointer. The class struct below follows the same rule.
  GtkFixed parent;
};
struct VeskSurfaceClass {
  GtkFixedClass parent_class;
};
// Defines vesk_surface_get_type, which registers the type on first use and expects the class_init
// and init functions below under exactly these names.
G_DEFINE_TYPE(VeskSurface, vesk_surface, GTK_TYPE_FIXED)

void SurfaceSize(GtkWidget*, gint* minimum, gint* natural) {
  *minimum = *natural = 0;
}
void vesk_surface_class_init(VeskSurfaceClass* surface) {
  // GTK uses the larger of this answer and the size request. With 0 here and a request of 300 the
  // result is 300, whatever a hosted widget asks for.
  GTK_WIDGET_CLASS(surface)->get_preferred_width = SurfaceSize;
  GTK_WIDGET_CLASS(surface)->get_preferred_height = SurfaceSize;
}
void vesk_surface_init(VeskSurface*) {}

GtkWidget* MakeSurface(HWND hwnd) {
  GtkWidget* fixed = GTK_WIDGET(g_object_new(vesk_surface_get_type(), nullptr));
  // A GtkFixed has no GDK window by default and would draw on its parent's. This must be set
  // before the widget is realized, and input, shapes and NativeWindowId for child windows depend
  // on it.
  gtk_widget_set_has_window(fixed, TRUE);
  g_object_set_data(G_OBJECT(fixed), "vesk-hwnd", hwnd);
  gtk_widget_add_events(fixed, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                   GDK_POINTER_MOTION_MASK | GDK_LEAVE_NOTIFY_MASK |
                                   GDK_ENTER_NOTIFY_MASK);
  g_signal_connect(fixed, "button-press-event", G_CALLBACK(OnButton), nullptr);
  g_signal_connect(fixed, "button-release-event", G_CALLBACK(OnButton), nullptr);
  g_signal_connect(fixed, "motion-notify-event", G_CALLBACK(OnMotion), nullptr);
  g_signal_connect(fixed, "leave-notify-event", G_CALLBACK(OnLeave), nullptr);
  g_signal_connect(fixed, "draw", G_CALLBACK(OnDraw), nullptr);
  return fixed;
}

struct MessageBoxData {
  std::function<void(int)> answer;
  UINT type;
  // Lets only the first response through to the caller, should the dialog emit another while the
  // answer runs.
  bool answered = false;
};

// The answer for a box closed without a button: Cancel where there is one, else the choice that
// declines, or OK where that is the only button.
int CloseAnswer(UINT type) {
  switch (type & MB_TYPEMASK) {
  case MB_OK:
    return IDOK;
  case MB_YESNO:
    return IDNO;
  case MB_ABORTRETRYIGNORE:
    return IDABORT;
  default:
    return IDCANCEL;
  }
}

void OnResponse(GtkDialog* dialog, gint response, gpointer data) {
  auto* box = static_cast<MessageBoxData*>(data);
  if (!box->answered) {
    box->answered = true;
    // The buttons carry the positive ID values, while GTK's own responses are negative. Closing a
    // Yes/No box by its frame gives GTK_RESPONSE_DELETE_EVENT, -4, and so IDNO.
    box->answer(response > 0 ? response : CloseAnswer(box->type));
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

class GtkBackend : public Backend {
public:
  void WindowCreated(HWND hwnd) override {
    auto* n = new Native{hwnd};
    const auto style = static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
    n->fixed = MakeSurface(hwnd);
    if (!(style & WS_CHILD)) {
      n->topLevel = true;
      n->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
      g_object_set_data(G_OBJECT(n->window), "vesk-hwnd", hwnd);
      gtk_container_add(GTK_CONTAINER(n->window), n->fixed);
      // WindowShown shows only the outer window of a top-level, so its surface has to be visible
      // from the start. A child's surface stays hidden until its own WindowShown.
      gtk_widget_show(n->fixed);
      gtk_widget_add_events(n->window, GDK_STRUCTURE_MASK);
      g_signal_connect(n->window, "configure-event", G_CALLBACK(OnConfigure), nullptr);
      g_signal_connect(n->window, "delete-event", G_CALLBACK(OnDelete), nullptr);
      ApplyTitle(*n);
      // For a top-level window GetParent gives the owner. The transient link keeps the window
      // above its owner.
      if (HWND owner = GetParent(hwnd))
        if (Native* o = NativeOf(owner); o && o->window)
          gtk_window_set_transient_for(GTK_WINDOW(n->window), GTK_WINDOW(o->window));
    } else if (Native* parent = NativeOf(GetParent(hwnd))) {
      gtk_fixed_put(GTK_FIXED(parent->fixed), n->fixed, 0, 0);
    }
    // Our own reference, given back in WindowDestroyed. If GTK destroys a child's widget along
    // with its parent's, the pointer in the child's Native stays valid until the child's own turn
    // comes.
    g_object_ref_sink(n->topLevel ? n->window : n->fixed);
    SetBackendData(hwnd, n);
    ApplyStyle(*n);
    ApplyGeometry(*n);
  }

  void WindowDestroyed(HWND hwnd) override {
    Native* n = NativeOf(hwnd);
    if (!n) return;
    // Cut before the widget goes: a backend call that comes back during the destruction finds no
    // Native and returns.
    SetBackendData(hwnd, nullptr);
    GtkWidget* widget = n->topLevel ? n->window : n->fixed;
    g_object_set_data(G_OBJECT(n->fixed), "vesk-hwnd", nullptr);
    gtk_widget_destroy(widget);
    g_object_unref(widget);
    delete n;
  }

  void WindowShown(HWND hwnd, bool visible) override {
    Native* n = NativeOf(hwnd);
    if (!n) return;
    GtkWidget* widget = n->topLevel ? n->window : n->fixed;
    if (visible) {
      // Sets place and size again before the window maps, so that it appears where the core has
      // it.
      ApplyGeometry(*n);
      gtk_widget_show(widget);
      ApplyShape(*n);
    } else {
      gtk_widget_hide(widget);
    }
  }

  void WindowMoved(HWND hwnd) override {
    if (Native* n = NativeOf(hwnd)) ApplyGeometry(*n);
  }
  void WindowStyled(HWND hwnd) override {
    if (Native* n = NativeOf(hwnd)) ApplyStyle(*n);
  }
  void WindowTextChanged(HWND hwnd) override {
    // A child's text is not shown by the toolkit, and its Native has no GtkWindow for a title.
    if (Native* n = NativeOf(hwnd); n && n->topLevel) ApplyTitle(*n);
  }
  void WindowRegionChanged(HWND hwnd) override {
    if (Native* n = NativeOf(hwnd)) ApplyShape(*n);
  }
  // Only marks the area, or the whole surface for a null rect. The drawing comes later through
  // OnDraw, or at once if Update is called.
  void Invalidate(HWND hwnd, const RECT* rect) override {
    Native* n = NativeOf(hwnd);
    if (!n) return;
    if (rect)
      gtk_widget_queue_draw_area(n->fixed, rect->left, rect->top, rect->right - rect->left,
                                 rect->bottom - rect->top);
    else
      gtk_widget_queue_draw(n->fixed);
  }
  void Update(HWND hwnd) override {
    Native* n = NativeOf(hwnd);
    if (!n) return;
    if (GdkWindow* w = gtk_widget_get_window(n->topLevel ? n->window : n->fixed)) {
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      gdk_window_process_updates(w, TRUE);
      G_GNUC_END_IGNORE_DEPRECATIONS
    }
  }
  void CaptureChanged(HWND hwnd) override {
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    if (!hwnd) {
      // Only a grab that succeeded is released.
      if (FGrabbed) gdk_seat_ungrab(seat);
      FGrabbed = false;
      return;
    }
    Native* root = NativeOf(GetAncestorRoot(hwnd));
    if (!root || !root->window) return;
    // The grab goes to the surface of the root window, not to the capture window itself, which may
    // be a child.
    GdkWindow* w = gtk_widget_get_window(root->fixed);
    // The X server refuses a grab on a window that is not on screen.
    if (!w || !gdk_window_is_viewable(w)) return;
    // Owner events: our own windows still get their events, which the core redirects to the
    // capture window; the pointer outside them reports to the grab window.
    FGrabbed = gdk_seat_grab(seat, w, GDK_SEAT_CAPABILITY_ALL_POINTING, TRUE, nullptr, nullptr,
                             nullptr, nullptr) == GDK_GRAB_SUCCESS;
  }
  void Raise(HWND hwnd) override {
    Native* n = NativeOf(hwnd);
    // Only top-level windows have a GtkWindow, so for a child this does nothing, as do Minimize
    // and BeginMove.
    if (n && n->window) gtk_window_present_with_time(GTK_WINDOW(n->window), GDK_CURRENT_TIME);
  }
  void Minimize(HWND hwnd) override {
    Native* n = NativeOf(hwnd);
    if (n && n->window) gtk_window_iconify(GTK_WINDOW(n->window));
  }
  void BeginMove(HWND hwnd) override {
    Native* n = NativeOf(hwnd);
    if (!n || !n->window || gPress.button == 0) return;
    // From here the window manager moves the window until the button is released. It needs the
    // button, place and time of the press that began the drag.
    gtk_window_begin_move_drag(GTK_WINDOW(n->window), gPress.button, gPress.x, gPress.y,
                               gPress.time);
  }
  bool ScreenSize(int& width, int& height) override {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // A display may have no monitor marked as primary; the first one then stands in. With none at
    // all the call fails and leaves width and height untouched.
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return false;
    GdkRectangle g;
    gdk_monitor_get_geometry(monitor, &g);
    width = g.width;
    height = g.height;
    return true;
  }
  bool CursorPos(POINT& point) override {
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return false;
    int x, y;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    point = POINT{x, y};
    return true;
  }

  // Returns at once; the choice comes later through answer. The result is a token that the caller
  // gives to CloseMessageBox, which frees it, even when the user has already closed the dialog.
  void* OpenMessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type,
                       std::function<void(int)> answer) override {
    GtkWindow* parent = nullptr;
    if (Native* o = NativeOf(GetAncestorRoot(owner)); o && o->window)
      parent = GTK_WINDOW(o->window);
    GtkMessageType kind = GTK_MESSAGE_OTHER;
    switch (type & MB_ICONMASK) {
    case MB_ICONERROR:
      kind = GTK_MESSAGE_ERROR;
      break;
    case MB_ICONQUESTION:
      kind = GTK_MESSAGE_QUESTION;
      break;
    case MB_ICONWARNING:
      kind = GTK_MESSAGE_WARNING;
      break;
    case MB_ICONINFORMATION:
      kind = GTK_MESSAGE_INFO;
      break;
    default:
      break;
    }
    // ToolkitText may return a pointer into its storage, so each string has one that outlives the
    // GTK calls.
    std::string textStorage, captionStorage;
    // The text is data, never a format.
    GtkWidget* dialog =
        gtk_message_dialog_new(parent, parent ? GTK_DIALOG_MODAL : GtkDialogFlags(0), kind,
                               GTK_BUTTONS_NONE, "%s", ToolkitText(text, textStorage));
    gtk_window_set_title(GTK_WINDOW(dialog), ToolkitText(caption, captionStorage));
    struct Button {
      const char* label;
      int id;
    };
    std::vector<Button> buttons;
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      buttons = {{"OK", IDOK}, {"Cancel", IDCANCEL}};
      break;
    case MB_ABORTRETRYIGNORE:
      buttons = {{"Abort", IDABORT}, {"Retry", IDRETRY}, {"Ignore", IDIGNORE}};
      break;
    case MB_YESNOCANCEL:
      buttons = {{"Yes", IDYES}, {"No", IDNO}, {"Cancel", IDCANCEL}};
      break;
    case MB_YESNO:
      buttons = {{"Yes", IDYES}, {"No", IDNO}};
      break;
    case MB_RETRYCANCEL:
      buttons = {{"Retry", IDRETRY}, {"Cancel", IDCANCEL}};
      break;
    default:
      buttons = {{"OK", IDOK}};
      break;
    }
    for (auto& b : buttons)
      gtk_dialog_add_button(GTK_DIALOG(dialog), b.label, b.id);
    // Enter picks the first button, such as Yes in a Yes/No box.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), buttons.front().id);
    auto* data = new MessageBoxData{std::move(answer), type};
    // The data belongs to the signal connection and is freed with it, whether the user answers or
    // CloseMessageBox destroys the dialog.
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(OnResponse), data,
        [](gpointer d, GClosure*) { delete static_cast<MessageBoxData*>(d); }, GConnectFlags(0));
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_widget_show_all(dialog);
    gtk_window_present(GTK_WINDOW(dialog));
    auto** token = new GtkWidget*(dialog);
    // GObject sets *token to null when the dialog goes, which is how CloseMessageBox can tell an
    // open dialog from one already closed.
    g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(token));
    return token;
  }

  void CloseMessageBox(void* token) override {
    auto** dialog = static_cast<GtkWidget**>(token);
    if (*dialog) {
      // Taken off first, so that GObject does not write to the token after it is deleted.
      // Destroying the dialog emits no response, so answer is not called.
      g_object_remove_weak_pointer(G_OBJECT(*dialog), reinterpret_cast<gpointer*>(dialog));
      gtk_widget_destroy(*dialog);
    }
    delete dialog;
  }

  void SetApplicationIcon(const uint8_t* rgba, int width, int height) override {
    gtk::SetDefaultIcon(rgba, width, height);
  }

  void SetApplicationTitle(const std::string& title) override {
    FApplicationTitle = title;
    GList* windows = gtk_window_list_toplevels();
    for (GList* l = windows; l; l = l->next)
      if (auto* hwnd = static_cast<HWND>(g_object_get_data(G_OBJECT(l->data), "vesk-hwnd")))
        if (Native* n = NativeOf(hwnd); n && n->topLevel) ApplyTitle(*n);
    g_list_free(windows);
  }

  bool NotificationAreaPresent() override {
    return gtk::SniHostPresent() || gtk::XEmbedTrayPresent();
  }

  std::unique_ptr<TrayPeer> CreateTray(std::function<void()> clicked) override {
    return gtk::MakeTray(std::move(clicked));
  }

private:
  // A window with no text of its own goes by the application's name.
  void ApplyTitle(Native& n) {
    std::string text = GetWindowText(n.hwnd), storage;
    if (text.empty()) text = FApplicationTitle;
    // Needed at creation, on a change of text and on a change of the application's title, since
    // the last also alters windows with no text.
    gtk_window_set_title(GTK_WINDOW(n.window), ToolkitText(text, storage));
  }

  bool FGrabbed = false;
  std::string FApplicationTitle;
};

} // namespace

bool InitGtk() {
  // Runs once, and its result, success or failure, is returned to every later caller. The first
  // call must therefore come from the main thread.
  static const bool ok = [] {
    if (!IsMainThread()) return false;
    // Windows are drawn with cairo alone. Without GL turned off, GDK asks GLX for its visuals as
    // the display opens, which loads the system's GL driver (with Mesa's software one, some
    // 50 MiB of LLVM) into the process for nothing. GDK reads the variable only here, and the
    // programs the updater starts keep their GL; a GDK_GL of the user's own is kept.
    const bool ownGl = g_getenv("GDK_GL") == nullptr;
    if (ownGl) g_setenv("GDK_GL", "disable", TRUE);
    // Returns false when no display can be opened, where gtk_init would end the process.
    const bool opened = gtk_init_check(nullptr, nullptr);
    if (ownGl) g_unsetenv("GDK_GL");
    if (!opened) return false;
    static GtkBackend backend;
    SetBackend(&backend);
    return true;
  }();
  return ok;
}

// Gives 0 for a window without a Native, for one not yet realized, and on a display other than
// X11.
unsigned long NativeWindowId(HWND hwnd) {
  Native* n = NativeOf(hwnd);
  if (!n) return 0;
  GdkWindow* w = gtk_widget_get_window(n->topLevel ? n->window : n->fixed);
  if (!w || !GDK_IS_X11_WINDOW(w)) return 0;
  return gdk_x11_window_get_xid(w);
}

void* NativeWidget(HWND hwnd) {
  Native* n = NativeOf(hwnd);
  // The surface, for top-level windows too, so that a widget put into it lies in the window's own
  // coordinates.
  return n ? n->fixed : nullptr;
}

// Gives GTK valid UTF-8 whatever bytes come in. The result points into text or into storage, so it
// lasts only as long as both stay alive and unchanged.
const char* ToolkitText(const std::string& text, std::string& storage) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr) &&
      text.find('\0') == std::string::npos)
    return text.c_str();
  gsize written = 0;
  // Text that is not UTF-8 is read as Windows-1252: a lone byte E9 becomes é, the bytes C3 A9. If
  // the conversion fails, the result is an empty string.
  gchar* converted = g_convert_with_fallback(text.data(), static_cast<gssize>(text.size()), "UTF-8",
                                             "WINDOWS-1252", "?", nullptr, &written, nullptr);
  storage = converted ? std::string(converted, written) : std::string();
  g_free(converted);
  return storage.c_str();
}

} // namespace ui
