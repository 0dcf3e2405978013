// Between the browser control and the WebKit view that shows its pages. The view lives in a
// module of its own, which the program carries inside itself and loads from memory as the first
// page is navigated to, so that a program that never shows a page never
// maps WebKit and its eighty libraries (some 36 MiB resident). Plain types only: the module and
// the program share no toolkit headers here.
#pragma once

#include <cstdint>
#include <string>

namespace browser {

// What the control's settings ask of the view.
struct TViewSettings {
  std::string UserAgent; // empty: WebKit's own
  bool Images = true;
  bool Media = true;           // videos or sounds
  bool SoundsPlayAlone = true; // media starts without the user
  bool NoCache = false;
  bool Silent = false;
  bool NoTextSelect = false;
  bool NoScrollBars = false;
  bool NoDrop = false;
};

// The control's side: WebKit's events as the control reports them. Every call returns normally
// (a handler's exception goes to the application, as those of window messages do).
class TViewHost {
public:
  // Before a frame takes the document at URL; true keeps the frame's present document.
  virtual bool BeforeNavigate(bool Top, const std::string& URL) = 0;
  // A frame has its document: the top frame (Id 0), else an inner frame by its id.
  virtual void NavigateComplete(bool Top, uint64_t Id, const std::string& URL) = 0;
  // A page asks for a new window; true blocks it (the control's S_FALSE).
  virtual bool NewWindowBlocked(const std::string& URL) = 0;
  // Whether the context menu of this kind (a TMenuContext) is answered as handled.
  virtual bool MenuDisabled(int Kind) = 0;
  // Pointer input over the page, as the window-system message Msg at the screen point (X, Y):
  // true when a mouse hook swallowed it.
  virtual bool PointerSwallowed(unsigned Msg, long X, long Y) = 0;

protected:
  ~TViewHost() = default;
};

class TWebView {
public:
  virtual ~TWebView() = default;
  virtual void Navigate(const std::string& URL) = 0;
  // Puts the view into the toolkit container Host (a GtkContainer), or takes it out.
  virtual void Attach(void* Host, int Width, int Height) = 0;
  virtual void Detach() = 0;
  virtual void Resize(int Width, int Height) = 0;
  virtual void Apply(const TViewSettings& Settings) = 0;
  virtual bool HasDocument() const = 0;
};

// The module's one entry point, looked up by name.
using TCreateWebView = TWebView* (*)(TViewHost* Host, const TViewSettings* Settings);
constexpr char kCreateWebView[] = "vesk_create_web_view";

} // namespace browser
