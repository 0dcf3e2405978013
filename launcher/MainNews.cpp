// The news panel of the main window: the browser in PanelWeb, set up for the news page, and its
// three handlers. The panel appears with the first document of the browser's top frame; from
// then on the page stays, and links, redirects and new windows of the top frame go to the
// user's default browser.
#include "engine/DownloadThread.h"
#include "launcher/Main.h"
#include "platform/browser/EmbeddedWB.h"
#include "platform/vcl/ExtActns.h"

namespace {

// Hands URL to the desktop's default browser through a browse-URL action of its own; an
// address it refuses (anything but http and https) is dropped without a word.
void OpenOutside(const std::string& URL) {
  vcl::TBrowseURL action(nullptr);
  action.URL = URL;
  action.Execute();
}

} // namespace

void TFormMain::CreateBrowser() {
  using namespace browser;
  FBrowser = new TEmbeddedWB(this);
  FBrowser->SetParent(PanelWeb);
  FBrowser->SetAlign(vcl::alClient);
  FBrowser->SetUserAgentMode(uaInternal);
  FBrowser->SetUserAgent("VeskUpdater/1.0");
  FBrowser->SetDownloadOptions(DownloadImages | DownloadVideos | DownloadBGSounds |
                               DownloadAndIgnoreCache | DownloadInSilentMode);
  FBrowser->SetUserInterfaceOptions(DisableTextSelect | DisableHelpMenu | DontUse3DBorders |
                                    DontUseScrollBars | ForceFlatScrollBars |
                                    ForceSameWindowNavigation | DisableThemes | DisablePicsRatings |
                                    DisableUntrustedProtocol);
  FBrowser->SetDropHandlingType(ddtNo);
  FBrowser->SetDisabledPopupMenus(MenuContexts(rcmDefault, rcmImage, rcmControl, rcmTable,
                                               rcmSelText, rcmAnchor, rcmUnKnown, rcmImageArt,
                                               rcmImgDynSrc, rcmDebug, rcmAll));
  FBrowser->OnNavigateComplete2 = [this](vcl::TObject* ASender, vcl::TObject* pDisp,
                                         const std::string& URL) {
    EmbeddedWBNavigateComplete2(ASender, pDisp, URL);
  };
  FBrowser->OnBeforeNavigate2 = [this](vcl::TObject* ASender, vcl::TObject* pDisp,
                                       const std::string& URL, bool& Cancel) {
    EmbeddedWBBeforeNavigate2(ASender, pDisp, URL, Cancel);
  };
  FBrowser->OnEvaluateNewWindow = [this](vcl::TObject* Sender, const std::string& pszUrl,
                                         browser::HRESULT& Rezult) {
    EmbeddedWBEvaluateNewWindowEvent(Sender, pszUrl, Rezult);
  };
}

void TFormMain::ShowNews(const std::string& NewsUrl) {
  if (!FBrowser || FBrowser->HasDocument()) return;
  FBrowser->Navigate(TDownloadThread::EscapeUrl(NewsUrl));
}

void TFormMain::EmbeddedWBNavigateComplete2(vcl::TObject*, vcl::TObject* pDisp,
                                            const std::string&) {
  if (pDisp == FBrowser) PanelWeb->Show();
}

void TFormMain::EmbeddedWBBeforeNavigate2(vcl::TObject*, vcl::TObject* pDisp,
                                          const std::string& URL, bool& Cancel) {
  if (pDisp != FBrowser || !PanelWeb->Visible()) return;
  OpenOutside(URL);
  Cancel = true;
}

void TFormMain::EmbeddedWBEvaluateNewWindowEvent(vcl::TObject*, const std::string& pszUrl,
                                                 int32_t& Rezult) {
  if (!PanelWeb->Visible()) return;
  OpenOutside(pszUrl);
  Rezult = browser::S_FALSE;
}
