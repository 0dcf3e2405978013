// TEmbeddedWB: the embedded web browser, a windowed control of the class library that shows web
// pages in a WebKit view. It tells whether it holds a document, navigates its top frame, reports
// navigations (before a frame takes a new document, and once it has one) and the new windows a
// page asks for, and maps its settings (user agent, what is loaded, caching, the page's own user
// interface, scroll bars, text selection, dropping, context menus) onto WebKit. Pages are outside
// input: they never reach local files, start programs or call into the program, and they raise
// no dialogs of their own. Main thread only.
#pragma once

#include "platform/browser/DocumentWindow.h"
#include "platform/ui/Types.h"
#include "platform/vcl/Controls.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace browser {

// Answers to the new-window question.
using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;                                // no new window
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u); // the browser's own rules decide

enum TUserAgentMode { uaDefault, uaInternal };

// What the browser loads and how (flags of TDownloadControlOptions).
enum TDownloadControlOption : unsigned {
  DownloadImages = 1u << 0,
  DownloadVideos = 1u << 1,
  DownloadBGSounds = 1u << 2,       // sounds play without the user starting them
  DownloadAndIgnoreCache = 1u << 3, // every page and resource fetched anew
  DownloadInSilentMode = 1u << 4,   // no user interface of its own while loading, no error pages
};
using TDownloadControlOptions = unsigned;

// How the page looks and behaves (flags of TUserInterfaceOptions). WebKit draws no border, help
// menu, themes or ratings and opens no windows of its own, so DisableHelpMenu, DontUse3DBorders,
// ForceFlatScrollBars, ForceSameWindowNavigation, DisableThemes and DisablePicsRatings hold
// whether set or not; pages never reach schemes other than http, https, about, data and blob,
// DisableUntrustedProtocol or not.
enum TUserInterfaceOption : unsigned {
  DisableTextSelect = 1u << 0,
  DisableHelpMenu = 1u << 1,
  DontUse3DBorders = 1u << 2,
  DontUseScrollBars = 1u << 3,
  ForceFlatScrollBars = 1u << 4,
  ForceSameWindowNavigation = 1u << 5,
  DisableThemes = 1u << 6,
  DisablePicsRatings = 1u << 7,
  DisableUntrustedProtocol = 1u << 8,
};
using TUserInterfaceOptions = unsigned;

enum TDragDropHandlingType { ddtMS, ddtNo };

// The kinds of context menu; a set of them is TMenuContexts (MenuContexts(...)).
enum TMenuContext {
  rcmDefault,
  rcmImage,
  rcmControl,
  rcmTable,
  rcmSelText,
  rcmAnchor,
  rcmUnKnown,
  rcmImageArt,
  rcmImgDynSrc,
  rcmDebug,
  rcmAll
};
using TMenuContexts = unsigned;
constexpr TMenuContexts MenuContexts(TMenuContext kind) {
  return 1u << kind;
}
template <class... More> constexpr TMenuContexts MenuContexts(TMenuContext kind, More... more) {
  return MenuContexts(kind) | MenuContexts(more...);
}

// A frame inside the page, as the navigation events name it; the top frame is named by the
// browser object itself. Valid while the event runs.
class TWebFrame : public vcl::TObject {
public:
  uint64_t Id = 0; // 0 when the browser cannot tell which inner frame it is
  std::string URL;
};

// pDisp is the browser itself for the top frame, a TWebFrame for a frame inside the page.
using TNavigateComplete2Event =
    std::function<void(vcl::TObject* ASender, vcl::TObject* pDisp, const std::string& URL)>;
// Before a frame takes the document at URL (its server has answered); Cancel keeps the frame's
// present document.
using TBeforeNavigate2Event = std::function<void(vcl::TObject* ASender, vcl::TObject* pDisp,
                                                 const std::string& URL, bool& Cancel)>;
// A page asks for a new window showing pszUrl; Rezult starts as E_FAIL, S_FALSE blocks it.
using TEvaluateNewWindowEvent =
    std::function<void(vcl::TObject* Sender, const std::string& pszUrl, HRESULT& Rezult)>;

struct TViewSettings; // WebView.h

class TEmbeddedWB : public vcl::TWinControl {
public:
  explicit TEmbeddedWB(vcl::TComponent* AOwner);
  ~TEmbeddedWB() override;

  // Whether the top frame holds a document: false until the first navigation has one.
  bool HasDocument() const;
  // Navigates the top frame to URL and returns at once; the events report the rest. Does
  // nothing without a display.
  void Navigate(const std::string& URL);

  TUserAgentMode UserAgentMode() const { return FUserAgentMode; }
  void SetUserAgentMode(TUserAgentMode Value);
  // The whole user-agent text of every request in uaInternal mode.
  const std::string& UserAgent() const { return FUserAgent; }
  void SetUserAgent(const std::string& Value);
  TDownloadControlOptions DownloadOptions() const { return FDownloadOptions; }
  void SetDownloadOptions(TDownloadControlOptions Value);
  TUserInterfaceOptions UserInterfaceOptions() const { return FUserInterfaceOptions; }
  void SetUserInterfaceOptions(TUserInterfaceOptions Value);
  TDragDropHandlingType DropHandlingType() const { return FDropHandlingType; }
  void SetDropHandlingType(TDragDropHandlingType Value);
  // The context menus answered as handled, so none of them shows.
  TMenuContexts DisabledPopupMenus() const { return FDisabledPopupMenus; }
  void SetDisabledPopupMenus(TMenuContexts Value);

  TNavigateComplete2Event OnNavigateComplete2;
  TBeforeNavigate2Event OnBeforeNavigate2;
  TEvaluateNewWindowEvent OnEvaluateNewWindow;

  // The document window (class DocumentWindowClass), which shows the page and takes its
  // pointer input; its pointer input passes the window system's mouse hooks first.
  ui::HWND DocumentHandle();

  struct Impl;

private:
  void ApplySettings();
  TViewSettings ViewSettings() const;
  TUserAgentMode FUserAgentMode = uaDefault;
  std::string FUserAgent;
  TDownloadControlOptions FDownloadOptions = DownloadImages | DownloadVideos | DownloadBGSounds;
  TUserInterfaceOptions FUserInterfaceOptions = 0;
  TDragDropHandlingType FDropHandlingType = ddtMS;
  TMenuContexts FDisabledPopupMenus = 0;
  std::unique_ptr<Impl> FImpl;
};

} // namespace browser
