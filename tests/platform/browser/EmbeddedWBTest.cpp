// The embedded browser with the real WebKit on a private X server, showing pages that a test
// server on 127.0.0.1 serves and that report back what they saw: the document test and top-frame
// navigation, the three events and their frames, the settings as requests and pages see them,
// pointer input through the window system's hooks, and pages kept away from local files, dialogs
// and new windows.
#include "platform/browser/EmbeddedWB.h"
#include "platform/ui/Gtk.h"
#include "platform/ui/Hooks.h"
#include "platform/ui/Window.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "tests/platform/browser/BrowserTestKit.h"

// After the class library's headers: the X headers define short macros.
#include "tests/platform/ui/Interact.h"

#include <gtk/gtk.h>

#include <fstream>
#include <string>
#include <vector>

using namespace browser;
using browsertest::kLogScript;

namespace {

// This is a plain function so that it can be handed as the pump callback to the uitest helpers and
// to uitest::Pointer. It turns the form's message loop, in which the browser's events reach the
// handlers that SetUp installs.
void ProcessMessages() {
  vcl::Application->ProcessMessages();
}
// Runs the message loop until done() holds or the limit in milliseconds passes. The tests wrap it
// in ASSERT_TRUE, so a condition that never comes ends the test as a failure after ten seconds by
// default.
bool PumpUntil(const std::function<bool()>& done, int ms = 10000) {
  return uitest::PumpUntil(ProcessMessages, done, ms);
}
// A fixed wait, for the places where nothing signals the end: letting a window settle, or giving
// something that must not happen the time to happen.
void PumpFor(int ms) {
  uitest::PumpFor(ProcessMessages, ms);
}

// One navigation event as the browser reported it.
struct Seen {
  std::string event; // "before" or "complete"
  // True when the event's pDisp was the browser itself; for an inner frame pDisp is another
  // object, a TWebFrame.
  bool top;
  std::string url;
};

// One form, panel and browser per test, with a site of its own, so logs and requests start empty.
// A test puts pages on SiteOf, sets options, navigates, and then pumps messages until SiteOf or
// Events shows the result. The two navigation handlers append to Events in the order in which the
// browser calls them.
struct BrowserTest : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(ui::InitGtk());
    vcl::Application->Initialize();
    Form = vcl::Application->CreateForm<vcl::TForm>();
    Form->SetBounds(100, 100, 660, 400);
    Panel = new vcl::TPanel(Form);
    Panel->SetParent(Form);
    Panel->SetBounds(10, 18, 637, 358);
    Browser = new TEmbeddedWB(Form);
    Browser->SetParent(Panel);
    Browser->SetAlign(vcl::alClient);
    // The sender is the browser for every frame; pDisp tells which frame it was. Anything other
    // than the browser itself has to be a TWebFrame.
    Browser->OnNavigateComplete2 = [this](vcl::TObject* sender, vcl::TObject* pDisp,
                                          const std::string& url) {
      EXPECT_EQ(sender, Browser);
      Events.push_back({"complete", pDisp == Browser, url});
      if (pDisp != Browser) {
        EXPECT_NE(dynamic_cast<TWebFrame*>(pDisp), nullptr);
      }
    };
    // A navigation goes ahead unless the handler sets cancel, which has to arrive as false. The
    // event is recorded before the decision, so a refused navigation still leaves a "before" entry
    // in Events.
    Browser->OnBeforeNavigate2 = [this](vcl::TObject* sender, vcl::TObject* pDisp,
                                        const std::string& url, bool& cancel) {
      EXPECT_EQ(sender, Browser);
      EXPECT_FALSE(cancel);
      Events.push_back({"before", pDisp == Browser, url});
      // With CancelTop set, the first page still loads because HasDocument() is false until the
      // top frame has one. Top-frame navigations after that are refused, while those of inner
      // frames go through.
      cancel = CancelTop && pDisp == Browser && Browser->HasDocument();
    };
    Form->Show();
    PumpFor(50);
  }
  // The form is freed while the fixture's members still exist, which matters because the handlers
  // on Browser write to Events through the captured this.
  void TearDown() override { vcl::Free(Form); }

  // Looks through the whole of Events, so an entry from an earlier load also counts. A test that
  // loads several pages has to clear Events before each one, or the wait in Load ends at once.
  bool TopCompletes() const {
    return std::any_of(Events.begin(), Events.end(),
                       [](const Seen& s) { return s.event == "complete" && s.top; });
  }
  // Navigates and waits for the top frame's "complete" event, not for the page's scripts or
  // pictures; tests wait for those through the site's log. A failed ASSERT here returns from Load
  // only, and the calling test runs on with the failure recorded.
  void Load(const std::string& path) {
    Browser->Navigate(SiteOf.Url(path));
    ASSERT_TRUE(PumpUntil([&] { return TopCompletes(); }))
        << "no page for " << path << ", requests: " << ::testing::PrintToString(Targets());
  }
  // The paths of all requests so far, "/log?" ones included, for failure messages that show how
  // far a page got.
  std::vector<std::string> Targets() const {
    std::vector<std::string> targets;
    for (const std::string& head : SiteOf.AllRequests())
      targets.push_back(browsertest::RequestTarget(head));
    return targets;
  }

  browsertest::Site SiteOf;
  vcl::TForm* Form = nullptr;
  vcl::TPanel* Panel = nullptr;
  TEmbeddedWB* Browser = nullptr;
  std::vector<Seen> Events;
  // Read by the OnBeforeNavigate2 handler at each navigation, so a test can set it before its
  // first Load without stopping that load.
  bool CancelTop = false;
};

TEST_F(BrowserTest, HoldsNoDocumentUntilTheTopFrameHasOne) {
  SiteOf.Put("/news.html", std::string(kLogScript) + "<p>News</p><script>log('ran')</script>");
  EXPECT_FALSE(Browser->HasDocument());
  Browser->Navigate(SiteOf.Url("/news.html"));
  // Navigation returns at once: the page arrives later.
  EXPECT_FALSE(Browser->HasDocument());
  // The handlers have not run inside Navigate either; the first events come once messages are
  // pumped.
  EXPECT_TRUE(Events.empty());
  ASSERT_TRUE(PumpUntil([&] { return Browser->HasDocument(); }));
  ASSERT_TRUE(PumpUntil([&] { return SiteOf.HasLogged("ran"); }));
  // Only the first two entries are compared, so this guards the indexing below and leaves room for
  // later events.
  ASSERT_GE(Events.size(), 2u);
  EXPECT_EQ(Events[0].event, "before");
  EXPECT_TRUE(Events[0].top);
  EXPECT_EQ(Events[0].url, SiteOf.Url("/news.html"));
  EXPECT_EQ(Events[1].event, "complete");
  EXPECT_TRUE(Events[1].top);
  EXPECT_EQ(Events[1].url, SiteOf.Url("/news.html"));
}

TEST_F(BrowserTest, PicturesAndMediaLoadAsTheDownloadOptionsSay) {
  struct Case {
    TDownloadControlOptions options;
    bool picture, media;
  } cases[] = {
      {DownloadImages | DownloadVideos | DownloadBGSounds, true, true},
      {DownloadImages, true, false},
      {DownloadVideos, false, true},
      {0, false, false},
  };
  // Each round has its own file names, such as "/pic1.gif" and "/pic2.gif". A request can then be
  // told apart by round, and no copy cached in an earlier round can stand in for a missing one.
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const std::string n = std::to_string(++round);
    Browser->SetDownloadOptions(c.options);
    SiteOf.Put("/pic" + n + ".gif", "GIF89a", "image/gif");
    SiteOf.Put("/clip" + n + ".webm", "not really a clip", "video/webm");
    // The page logs "done-" only after 800 ms, which gives the picture and the clip time to be
    // asked for. The rounds that expect no request need this wait, since nothing else marks the
    // moment when one would have come.
    SiteOf.Put("/news" + n + ".html",
               std::string(kLogScript) + "<img src='/pic" + n +
                   ".gif'><video preload=auto src='/clip" + n +
                   ".webm'></video><script>setTimeout(function(){log('done-" + n +
                   "')},800)</script>");
    Events.clear();
    Load("/news" + n + ".html");
    ASSERT_TRUE(PumpUntil([&] { return SiteOf.HasLogged("done-" + n); }));
    // What counts is whether the request was made, not whether the file could be decoded. With
    // DownloadImages alone the picture's list is not empty, so true meets true, and the clip's
    // list is empty, so false meets false.
    EXPECT_EQ(!SiteOf.RequestsFor("/pic" + n + ".gif").empty(), c.picture);
    EXPECT_EQ(!SiteOf.RequestsFor("/clip" + n + ".webm").empty(), c.media);
  }
}

TEST_F(BrowserTest, InnerFramesNavigateAsFramesOfTheirOwn) {
  // The inner frame moves on by script, once before the top frame has its document and once
  // well after; the top frame is reported once, and only as the top frame.
  SiteOf.Put("/news.html", "<p>News</p><iframe src='/frame1.html'></iframe>");
  // The first script replaces its frame as soon as it runs, and the second waits 500 ms. That
  // gives one move while the outer page is still loading and one after it.
  SiteOf.Put("/frame1.html", "<script>location.replace('/frame2.html')</script>");
  SiteOf.Put("/frame2.html",
             "<script>setTimeout(function(){location='/frame3.html'},500)</script>");
  SiteOf.Put("/frame3.html", "<p>third</p>");
  Browser->Navigate(SiteOf.Url("/news.html"));
  ASSERT_TRUE(PumpUntil([&] {
    return std::any_of(Events.begin(), Events.end(), [&](const Seen& e) {
      return e.event == "complete" && e.url == SiteOf.Url("/frame3.html");
    });
  }));
  // Leaves time for a stray or repeated event after the last expected one, which the exact counts
  // below would then catch.
  PumpFor(200);
  std::vector<Seen> frames;
  int topCompletes = 0;
  for (const Seen& e : Events) {
    if (e.top) {
      EXPECT_EQ(e.url, SiteOf.Url("/news.html")) << e.event;
      topCompletes += e.event == "complete";
    } else if (e.url != "about:blank") {
      // Frame events for about:blank are left out, so the list holds just the navigations to the
      // site's own pages.
      frames.push_back(e);
    }
  }
  EXPECT_EQ(topCompletes, 1);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"before", "/frame1.html"},   {"complete", "/frame1.html"}, {"before", "/frame2.html"},
      {"complete", "/frame2.html"}, {"before", "/frame3.html"},   {"complete", "/frame3.html"}};
  // Has to be an ASSERT: the loop below indexes frames by the size of expected.
  ASSERT_EQ(frames.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(frames[i].event, expected[i].first) << i;
    EXPECT_EQ(frames[i].url, SiteOf.Url(expected[i].second)) << i;
  }
}

TEST_F(BrowserTest, CancelledTopFrameNavigationKeepsThePage) {
  CancelTop = true;
  // The page tries to leave at 200 ms and logs at 900 ms. The log arriving shows that its timers
  // kept running for 700 ms after the refused navigation.
  SiteOf.Put("/news.html", std::string(kLogScript) +
                               "<script>setTimeout(function(){location='/elsewhere.html'},200);"
                               "setTimeout(function(){log('still-here')},900)</script>");
  SiteOf.Put("/elsewhere.html", std::string(kLogScript) + "<script>log('elsewhere')</script>");
  Load("/news.html");
  ASSERT_TRUE(PumpUntil([&] { return SiteOf.HasLogged("still-here"); }));
  EXPECT_FALSE(SiteOf.HasLogged("elsewhere"));
  // Exactly one top "complete" shows that the refusal was not reported as a finished page, and
  // askedElsewhere shows that the handler was really asked, so the page did not stay merely
  // because its script never tried.
  int topCompletes = 0;
  bool askedElsewhere = false;
  for (const Seen& e : Events) {
    topCompletes += e.top && e.event == "complete";
    askedElsewhere |= e.top && e.event == "before" && e.url == SiteOf.Url("/elsewhere.html");
  }
  EXPECT_EQ(topCompletes, 1);
  EXPECT_TRUE(askedElsewhere);
}

TEST_F(BrowserTest, EveryRequestCarriesTheUserAgentAndAsksForAFreshCopy) {
  Browser->SetUserAgentMode(uaInternal);
  Browser->SetUserAgent("VeskUpdater/1.0");
  Browser->SetDownloadOptions(DownloadImages | DownloadVideos | DownloadBGSounds |
                              DownloadAndIgnoreCache | DownloadInSilentMode);
  // A picture the server lets caches keep for an hour, a frame and a script's own request.
  const std::string gif("GIF89a\x01\0\x01\0\x80\0\0\0\0\0\xff\xff\xff!\xf9\x04\x01\0\0\0\0,"
                        "\0\0\0\0\x01\0\x01\0\0\x02\x02D\x01\0;",
                        43);
  // The hour's max-age would allow the second round to be answered from a cache. With
  // DownloadAndIgnoreCache set, each round has to bring a new request instead.
  SiteOf.Put("/pic.gif", gif, "image/gif", {"Cache-Control: max-age=3600"});
  SiteOf.Put("/frame.html", "<p>frame</p>", "text/html", {"Cache-Control: max-age=3600"});
  SiteOf.Put("/news.html",
             std::string(kLogScript) +
                 "<img src='/pic.gif' onload=\"log('picture-'+this.naturalWidth)\">"
                 "<iframe src='/frame.html'></iframe>"
                 "<script>log('agent-'+navigator.userAgent)</script>",
             "text/html", {"Cache-Control: max-age=3600"});
  for (int round = 1; round <= 2; ++round) {
    Events.clear();
    Load("/news.html");
    // Waits for one picture request after the first round and two after the second. If the second
    // load took the picture from a cache, the count would stay at 1 and the wait would run out.
    ASSERT_TRUE(PumpUntil([&] { return SiteOf.RequestsFor("/pic.gif").size() == size_t(round); }))
        << "round " << round << ", requests: " << ::testing::PrintToString(Targets());
  }
  ASSERT_TRUE(PumpUntil([&] { return SiteOf.RequestsFor("/frame.html").size() == 2; }));
  EXPECT_TRUE(SiteOf.HasLogged("picture-1"));
  EXPECT_TRUE(SiteOf.HasLogged("agent-VeskUpdater/1.0"));
  EXPECT_EQ(SiteOf.RequestsFor("/news.html").size(), 2u);
  const auto all = SiteOf.AllRequests();
  // Three files asked for in two rounds make at least six. The pages' own "/log?" requests are in
  // the list too, so the header checks below also cover a script's fetch.
  ASSERT_GE(all.size(), 6u);
  for (const std::string& head : all) {
    SCOPED_TRACE(head);
    EXPECT_EQ(browsertest::HeaderValue(head, "User-Agent"), "VeskUpdater/1.0");
    EXPECT_EQ(browsertest::HeaderValue(head, "Pragma"), "no-cache");
    EXPECT_EQ(browsertest::HeaderValue(head, "Cache-Control"), "no-cache");
  }
}

// The fixed div fills the window, so a press anywhere lands on the page, with a large link in its
// top left corner. The logs carry the DOM's button numbers, 0 left, 1 middle and 2 right, while
// uitest::Pointer is given 1, 2 and 3 for the same buttons.
const char* kMousePage =
    "<body style='margin:0'><div style='position:fixed;left:0;top:0;right:0;bottom:0'>"
    "<a href='/link.html' style='font-size:40px'>a link</a></div><script>"
    "['mousedown','mouseup','contextmenu'].forEach(function(n){"
    "document.addEventListener(n,function(e){log(n+'-'+e.button)})})</script>";

// Whether a menu is on the screen; closes it.
bool MenuShownAndClosed() {
  bool shown = false;
  GList* windows = gtk_window_list_toplevels();
  for (GList* l = windows; l; l = l->next) {
    GtkWidget* w = GTK_WIDGET(l->data);
    // GTK shows a menu inside a popup toplevel of its own, so ordinary windows and hidden popups
    // are passed over.
    if (!gtk_widget_get_visible(w) || gtk_window_get_window_type(GTK_WINDOW(w)) != GTK_WINDOW_POPUP)
      continue;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(w));
    if (child && GTK_IS_MENU(child)) {
      shown = true;
      // The menu is taken down here so that it does not catch the pointer input that follows. The
      // loop goes on afterwards and closes further menus as well.
      gtk_menu_popdown(GTK_MENU(child));
    }
  }
  // The list belongs to the caller but the windows in it do not, so only the list is freed.
  g_list_free(windows);
  return shown;
}

// The mouse messages the window system's hook chain saw for the document window.
std::vector<ui::UINT> gHookSaw;
// The hook is a plain function and cannot capture a test's state, so the window it watches and the
// messages it saw are globals. This one has to be set before the hook is installed, or the hook
// matches nothing of the page.
ui::HWND gDocument = nullptr;

// Records button messages for the document window and leaves out moves, whose number is not fixed.
// A nonzero result keeps a right press or release from the window. Everything else,
// WM_RBUTTONDBLCLK included, is passed along the chain.
ui::LRESULT SwallowRightButton(int code, ui::WPARAM wParam, ui::LPARAM lParam) {
  const auto* info = reinterpret_cast<const ui::MOUSEHOOKSTRUCT*>(lParam);
  if (code == ui::HC_ACTION && info->hwnd == gDocument && wParam != ui::WM_MOUSEMOVE) {
    gHookSaw.push_back(static_cast<ui::UINT>(wParam));
    if (wParam == ui::WM_RBUTTONDOWN || wParam == ui::WM_RBUTTONUP) return 2;
  }
  return ui::CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST_F(BrowserTest, PointerInputPassesTheHooksBeforeThePageSeesIt) {
  // With all context menus disabled, a right press that does get through to the page opens no menu
  // that would take the pointer.
  Browser->SetDisabledPopupMenus(MenuContexts(rcmAll));
  SiteOf.Put("/news.html", std::string(kLogScript) + kMousePage);
  Load("/news.html");
  PumpFor(300);
  gDocument = Browser->DocumentHandle();
  ui::HHOOK hook = ui::SetWindowsHookEx(ui::WH_MOUSE, &SwallowRightButton, nullptr, 0);
  ASSERT_NE(hook, nullptr);
  ui::RECT r;
  ui::GetWindowRect(gDocument, &r);
  uitest::Pointer pointer(ProcessMessages);
  const int x = r.left + 300, y = r.top + 250;
  pointer.Click(x, y, 1);
  pointer.Click(x + 20, y, 2);
  pointer.Click(x + 40, y, 3);
  // Waits for the middle button's release, the last event the page should get. The right click
  // that follows it must leave no log, so a further fixed wait is needed before the whole list is
  // compared.
  ASSERT_TRUE(PumpUntil([&] { return SiteOf.HasLogged("mouseup-1"); }));
  PumpFor(300);
  const std::vector<std::string> page = {"mousedown-0", "mouseup-0", "mousedown-1", "mouseup-1"};
  EXPECT_EQ(SiteOf.Logged(), page);
  const std::vector<ui::UINT> hooks = {ui::WM_LBUTTONDOWN, ui::WM_LBUTTONUP,   ui::WM_MBUTTONDOWN,
                                       ui::WM_MBUTTONUP,   ui::WM_RBUTTONDOWN, ui::WM_RBUTTONUP};
  EXPECT_EQ(gHookSaw, hooks);

  // A double click's second press is a double-click message, which the hook lets through.
  gHookSaw.clear();
  // Moves away from the previous right click; both presses then fall on one spot and make the
  // double click.
  pointer.MoveTo(x + 60, y);
  pointer.Button(3, true);
  pointer.Button(3, false);
  pointer.Button(3, true);
  pointer.Button(3, false);
  ASSERT_TRUE(PumpUntil([&] { return SiteOf.HasLogged("mousedown-2"); }));
  PumpFor(300);
  const std::vector<ui::UINT> twice = {ui::WM_RBUTTONDOWN, ui::WM_RBUTTONUP, ui::WM_RBUTTONDBLCLK,
                                       ui::WM_RBUTTONUP};
  EXPECT_EQ(gHookSaw, twice);
  // Of the four right-button messages the page gets one: the first press and both releases are
  // swallowed, and the double-click message arrives as a mousedown. Hence one "mousedown-2" and no
  // "mouseup-2".
  const auto logged = SiteOf.Logged();
  EXPECT_EQ(std::count(logged.begin(), logged.end(), "mousedown-2"), 1);
  EXPECT_EQ(std::count(logged.begin(), logged.end(), "mouseup-2"), 0);
  EXPECT_FALSE(MenuShownAndClosed());
  // The hook would otherwise go on swallowing right clicks in this process after the test.
  ui::UnhookWindowsHookEx(hook);
}

TEST_F(BrowserTest, DisabledContextMenusNeverShow) {
  SiteOf.Put("/news.html", std::string(kLogScript) + kMousePage);
  Load("/news.html");
  PumpFor(300);
  ui::RECT r;
  ui::GetWindowRect(Browser->DocumentHandle(), &r);
  const int linkX = r.left + 40, linkY = r.top + 25, plainX = r.left + 300, plainY = r.top + 250;
  // The menu is expected unless the place under the pointer falls in the disabled set: rcmAnchor
  // alone stops it over the link and leaves it over plain text, while rcmAll stops it in both
  // places.
  struct Case {
    TMenuContexts disabled;
    bool overLink;
    bool menu;
  } cases[] = {
      {0, false, true},
      {0, true, true},
      {MenuContexts(rcmAll), false, false},
      {MenuContexts(rcmAll), true, false},
      {MenuContexts(rcmAnchor), true, false},
      {MenuContexts(rcmAnchor), false, true},
      {MenuContexts(rcmDefault, rcmImage, rcmControl, rcmTable, rcmSelText, rcmAnchor, rcmUnKnown,
                    rcmImageArt, rcmImgDynSrc, rcmDebug, rcmAll),
       false, false},
  };
  uitest::Pointer pointer(ProcessMessages);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.disabled) + (c.overLink ? " over the link" : " over text"));
    Browser->SetDisabledPopupMenus(c.disabled);
    // The press alone makes two logs, mousedown and contextmenu, so the wait below is for two more
    // than this count, whether or not a menu opens.
    const size_t before = SiteOf.Logged().size();
    pointer.MoveTo(c.overLink ? linkX : plainX, c.overLink ? linkY : plainY);
    pointer.Button(3, true);
    // The page sees the click in every case.
    ASSERT_TRUE(PumpUntil([&] { return SiteOf.Logged().size() >= before + 2; }));
    PumpFor(300);
    // Checked while the button is still down, since the menu comes with the press. Closing it here
    // also clears the screen for the next case.
    EXPECT_EQ(MenuShownAndClosed(), c.menu);
    pointer.Button(3, false);
    // Gives the release's own log time to arrive, so that the next case counts it in before and
    // not as one of its two new logs.
    PumpFor(100);
  }
}

TEST_F(BrowserTest, NewWindowsAreAskedForAndNeverOpened) {
  // A link aimed at a new window and a script's window, blocked by the event or left to
  // WebKit's own rules: no new window either way, and the page that asked stays.
  for (const HRESULT answer : {S_FALSE, E_FAIL}) {
    SCOPED_TRACE(answer);
    std::vector<std::string> asked;
    // The result comes in as E_FAIL, so the round that answers E_FAIL leaves it as it was, and the
    // S_FALSE round changes it.
    Browser->OnEvaluateNewWindow = [&](vcl::TObject* sender, const std::string& url,
                                       HRESULT& rezult) {
      EXPECT_EQ(sender, Browser);
      EXPECT_EQ(rezult, E_FAIL);
      asked.push_back(url);
      rezult = answer;
    };
    // The answer's number goes into the page's path and its log texts, which keeps a log of the
    // first round from satisfying the second.
    const std::string round = std::to_string(answer);
    const std::string page = "/news" + round + ".html";
    SiteOf.Put(page, std::string(kLogScript) +
                         "<a id=l target=_blank href='/popup2.html'>x</a><script>"
                         "document.getElementById('l').click();var w=window.open('/popup.html');"
                         "log('opened-" +
                         round +
                         "-'+(w?'window':'none'));"
                         "setTimeout(function(){log('still-here-" +
                         round + "')},500)</script>");
    SiteOf.Put("/popup.html", std::string(kLogScript) + "<script>log('popup')</script>");
    SiteOf.Put("/popup2.html", std::string(kLogScript) + "<script>log('popup')</script>");
    Events.clear();
    Load(page);
    // What is checked comes three ways that keep no order between them: the page's logs as
    // requests to the site, the script's window from WebKit's question while window.open runs,
    // and the link's window from its new-window policy question, which the web process sends
    // on without waiting and which may reach this process after the page's later logs. So the
    // wait is for every one of them, and the page stays half a second for any popup to load.
    const std::string opened = "opened-" + round + "-";
    // Matches the prefix only, so the wait ends whether window.open gave a window or none. A wrong
    // outcome then fails at the exact check below instead of as a timeout.
    const auto openedLogged = [&] {
      const auto l = SiteOf.Logged();
      return std::any_of(l.begin(), l.end(),
                         [&](const std::string& t) { return t.rfind(opened, 0) == 0; });
    };
    ASSERT_TRUE(PumpUntil([&] {
      return asked.size() >= 2 && openedLogged() && SiteOf.HasLogged("still-here-" + round);
    })) << "asked: " << ::testing::PrintToString(asked)
        << ", logged: " << ::testing::PrintToString(SiteOf.Logged());
    // The two questions may come in either order, so they are sorted before comparing.
    // "/popup.html" goes first because '.' sorts before '2'.
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked,
              (std::vector<std::string>{SiteOf.Url("/popup.html"), SiteOf.Url("/popup2.html")}));
    EXPECT_TRUE(SiteOf.HasLogged("opened-" + round + "-none"));
    EXPECT_FALSE(SiteOf.HasLogged("popup"));
    EXPECT_TRUE(SiteOf.RequestsFor("/popup.html").empty());
    EXPECT_TRUE(SiteOf.RequestsFor("/popup2.html").empty());
    // Counts every GTK toplevel in the process, so a window left over from another test would fail
    // this too.
    GList* windows = gtk_window_list_toplevels();
    EXPECT_EQ(g_list_length(windows), 1u) << "only the form's own window";
    g_list_free(windows);
  }
}

TEST_F(BrowserTest, PagesGetNothingOfLocalFiles) {
  // mkdtemp writes the chosen name into its argument, so this has to be a writable array and not a
  // pointer to a literal.
  char dir[] = "/tmp/vesk-browser-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string secret = std::string(dir) + "/secret.txt";
  std::ofstream(secret) << "SECRET-7d1f";
  const std::string picture = std::string(dir) + "/picture.gif";
  std::ofstream(picture) << "GIF89a";
  const std::string file = "file://" + secret;
  // The page tries the files as a picture, a frame, a fetch, an XMLHttpRequest and, after 500 ms,
  // as its own next address. Whatever text it can read goes into a log, so a leak shows up as a
  // logged "SECRET".
  SiteOf.Put("/news.html",
             std::string(kLogScript) + "<img src='file://" + picture +
                 "' onload=\"log('img-loaded')\" onerror=\"log('img-refused')\">"
                 "<iframe id=f src='" +
                 file +
                 "'></iframe><script>"
                 "fetch('" +
                 file +
                 "').then(function(r){return r.text()})"
                 ".then(function(t){log('fetch-'+t)},function(){log('fetch-refused')});"
                 "var x=new XMLHttpRequest();"
                 "x.onload=function(){log('xhr-'+x.responseText)};x.onerror=function(){log('xhr-"
                 "refused')};"
                 "try{x.open('GET','" +
                 file +
                 "');x.send()}catch(e){log('xhr-refused')}"
                 "setTimeout(function(){var t='none';try{t=document.getElementById('f')"
                 ".contentDocument.body.innerText}catch(e){t='refused'}log('frame-'+t);"
                 "location='" +
                 file +
                 "'},500);"
                 "setTimeout(function(){log('still-here')},1200);"
                 "log('bridge-'+typeof window.webkit+'-'+typeof window.external)</script>");
  Load("/news.html");
  // This log is due 700 ms after the page tried to go to the file, so its arrival also shows that
  // the page was not replaced.
  ASSERT_TRUE(PumpUntil([&] { return SiteOf.HasLogged("still-here"); }));
  PumpFor(200);
  for (const char* expected :
       {"img-refused", "fetch-refused", "xhr-refused", "bridge-undefined-undefined"})
    EXPECT_TRUE(SiteOf.HasLogged(expected)) << expected;
  // Covers the frame's result too, which may be empty, "none" or "refused" and is therefore not
  // among the exact texts above.
  for (const std::string& l : SiteOf.Logged()) {
    EXPECT_EQ(l.find("SECRET"), std::string::npos) << l;
    EXPECT_NE(l, "img-loaded");
  }
  for (const Seen& e : Events)
    EXPECT_EQ(e.url.rfind("file:", 0), std::string::npos) << e.event << " " << e.url;
  std::filesystem::remove_all(dir);
}

TEST_F(BrowserTest, ScriptDialogsAnswerAtOnceWithoutShowing) {
  // A dialog that waited for the user would hold up the script and the later logs would never
  // come. The expected answers are those of a dismissed dialog: confirm gives false and prompt
  // gives null, logged as "prompt-null".
  SiteOf.Put("/news.html", std::string(kLogScript) +
                               "<script>alert('a');log('after-alert');log('confirm-'+confirm('b'));"
                               "log('prompt-'+prompt('c','d'))</script>");
  Load("/news.html");
  ASSERT_TRUE(PumpUntil([&] { return SiteOf.Logged().size() >= 3; }));
  // Each log is a request of its own, and they may reach the site in any order.
  auto logged = SiteOf.Logged();
  std::sort(logged.begin(), logged.end());
  const std::vector<std::string> expected = {"after-alert", "confirm-false", "prompt-null"};
  EXPECT_EQ(logged, expected);
}

TEST_F(BrowserTest, FailedFirstLoadLeavesAnEmptyDocumentWhenSilent) {
  // A port that nothing listens on any more.
  std::string dead;
  {
    vesktest::HttpTestServer gone;
    dead = gone.Url("/news.html");
  }
  // Adds the silent flag to the options already set and leaves the others as they are.
  Browser->SetDownloadOptions(Browser->DownloadOptions() | DownloadInSilentMode);
  Browser->Navigate(dead);
  ASSERT_TRUE(PumpUntil([&] { return TopCompletes(); }));
  EXPECT_TRUE(Browser->HasDocument());
  std::vector<std::string> completed;
  for (const Seen& e : Events)
    if (e.event == "complete") completed.push_back((e.top ? "top " : "frame ") + e.url);
  // The one completion is for the empty document; the dead address must not be reported as
  // complete, for the top frame or any other.
  EXPECT_EQ(completed, std::vector<std::string>{"top about:blank"});
}

TEST_F(BrowserTest, FailedFirstLoadShowsWebKitsErrorPageOtherwise) {
  std::string dead;
  {
    vesktest::HttpTestServer gone;
    dead = gone.Url("/news.html");
  }
  Browser->Navigate(dead);
  ASSERT_TRUE(PumpUntil([&] { return TopCompletes(); }));
  EXPECT_TRUE(Browser->HasDocument());
  // The completion carries the address that was asked for, although what the browser shows there
  // is WebKit's error page.
  for (const Seen& e : Events) {
    if (e.event == "complete") {
      EXPECT_EQ(e.url, dead);
    }
  }
}

TEST_F(BrowserTest, TextSelectionAndScrollingFollowTheirOptions) {
  // A double click selects a word, the wheel scrolls a tall page: each only where its option
  // leaves it.
  SiteOf.Put("/news.html",
             std::string(kLogScript) +
                 "<body style='margin:0'><p style='font-size:40px;margin:0'>Newsword</p>"
                 "<div style='height:5000px'></div><script>"
                 "document.addEventListener('dblclick',function(){"
                 "log('selected-'+getSelection().toString())});"
                 "document.addEventListener('mousedown',function(e){if(e.button==1)"
                 "setTimeout(function(){log('scrolled-'+(window.scrollY>0))},600)})</script>");
  // With text selection disabled the double click still reaches the page, so the log comes but has
  // nothing after "selected-". That lets every case wait for a log and compare its text.
  struct Case {
    TUserInterfaceOptions options;
    const char* selected;
    const char* scrolled;
  } cases[] = {
      {0, "selected-Newsword", "scrolled-true"},
      {DisableTextSelect, "selected-", "scrolled-true"},
      {DontUseScrollBars, "selected-Newsword", "scrolled-false"},
      {DisableTextSelect | DontUseScrollBars, "selected-", "scrolled-false"},
  };
  ui::RECT r;
  ui::GetWindowRect(Browser->DocumentHandle(), &r);
  uitest::Pointer pointer(ProcessMessages);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    Browser->SetUserInterfaceOptions(c.options);
    // The same address is loaded in each round, so without this Load would return on the previous
    // round's completion and the pointer would act on the old page.
    Events.clear();
    Load("/news.html");
    PumpFor(300);
    const size_t before = SiteOf.Logged().size();
    pointer.MoveTo(r.left + 60, r.top + 25);
    for (int i = 0; i < 2; ++i) {
      pointer.Button(1, true);
      pointer.Button(1, false);
    }
    ASSERT_TRUE(PumpUntil([&] { return SiteOf.Logged().size() > before; }));
    // The left presses log nothing themselves, as the page's mousedown handler answers only the
    // middle button. The newest entry is therefore the double click's.
    EXPECT_EQ(SiteOf.Logged().back(), c.selected);
    pointer.MoveTo(r.left + 300, r.top + 200);
    // Button 5 is how X reports one step of the wheel downwards.
    for (int i = 0; i < 5; ++i) {
      pointer.Button(5, true);
      pointer.Button(5, false);
    }
    // The middle click asks the page for its scroll position. The page reads it 600 ms later, so a
    // scroll that is still under way has time to take effect.
    pointer.Click(r.left + 300, r.top + 200, 2);
    ASSERT_TRUE(PumpUntil([&] { return SiteOf.Logged().size() > before + 1; }));
    EXPECT_EQ(SiteOf.Logged().back(), c.scrolled);
  }
}

// The lines of /proc/self/maps that name any of the files.
std::vector<std::string> Mapped(std::initializer_list<const char*> files) {
  std::ifstream maps("/proc/self/maps");
  std::vector<std::string> found;
  // A line that contains two of the names is added twice; the callers only ask whether the list is
  // empty.
  for (std::string line; std::getline(maps, line);)
    for (const char* file : files)
      if (line.find(file) != std::string::npos) found.push_back(line);
  return found;
}

TEST_F(BrowserTest, WebKitIsLoadedWithTheFirstPageOnly) {
  // A program that shows no page never maps WebKit and its libraries.
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer build links WebKit into the program (browser.cmake says why)";
#endif
  // Options set before any page are only kept by the browser; none of these calls may bring WebKit
  // in. Libraries mapped earlier in the process would count as well, so this check needs a process
  // that has shown no page yet.
  Browser->SetDownloadOptions(DownloadImages | DownloadAndIgnoreCache | DownloadInSilentMode);
  Browser->SetUserInterfaceOptions(DisableTextSelect | DontUseScrollBars);
  Browser->SetDropHandlingType(ddtNo);
  PumpFor(100);
  EXPECT_FALSE(Browser->HasDocument());
  EXPECT_EQ(Mapped({"libwebkit2gtk", "libjavascriptcoregtk"}), std::vector<std::string>{});
  SiteOf.Put("/news.html", "<p>News</p>");
  Load("/news.html");
  EXPECT_TRUE(Browser->HasDocument());
  EXPECT_FALSE(Mapped({"libwebkit2gtk"}).empty());
}

TEST_F(BrowserTest, PagesShowWithoutAnyGlDriverInThisProcess) {
  // The page is drawn by the web process and painted here with cairo: no GL driver (Mesa's
  // software one brings 50 MiB of LLVM) is mapped into the program, and the switches that keep
  // it out do not reach the programs it starts.
  SiteOf.Put("/news.html", std::string(kLogScript) +
                               "<body style='background:#0a0'><script>"
                               "requestAnimationFrame(function(){log('painted')})</script>");
  Load("/news.html");
  // An animation frame callback runs just before the page is drawn, so the short wait after it
  // lets that drawing reach this process before the mappings are read.
  ASSERT_TRUE(PumpUntil([&] { return SiteOf.HasLogged("painted"); }));
  PumpFor(200);
  EXPECT_EQ(Mapped({"_dri.so", "libLLVM", "libgallium", "libEGL_mesa", "libGLX_mesa"}),
            std::vector<std::string>{});
  // Programs started from here inherit this environment by default, so the variables have to be
  // unset again once the page is showing.
  EXPECT_EQ(g_getenv("GDK_GL"), nullptr);
  EXPECT_EQ(g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), nullptr);
  EXPECT_EQ(g_getenv("WEBKIT_WEB_RENDER_DEVICE_FILE"), nullptr);
}

TEST_F(BrowserTest, PageSurvivesItsWindowsBeingMadeAgain) {
  // A new parent re-creates the browser's windows; the page goes on and takes input there.
  SiteOf.Put("/news.html", std::string(kLogScript) + kMousePage +
                               "<script>var n=0;setInterval(function(){log('tick-'+(++n))},200)"
                               "</script>");
  Load("/news.html");
  ASSERT_TRUE(PumpUntil([&] { return SiteOf.HasLogged("tick-1"); }));
  auto* other = new vcl::TPanel(Form);
  other->SetParent(Form);
  other->SetBounds(20, 30, 400, 300);
  Browser->SetParent(other);
  // The new document window has to exist as soon as SetParent returns, before any message is
  // pumped. Its grandparent is the new panel, with the browser's own window in between.
  ASSERT_NE(Browser->DocumentHandle(), nullptr);
  EXPECT_EQ(ui::GetParent(ui::GetParent(Browser->DocumentHandle())), other->Handle());
  // At least three more logs have to arrive after the move, so ticks already on their way when the
  // window changed are not enough by themselves.
  const size_t ticks = SiteOf.Logged().size();
  ASSERT_TRUE(PumpUntil([&] { return SiteOf.Logged().size() > ticks + 2; }));
  PumpFor(300);
  ui::RECT r;
  ui::GetWindowRect(Browser->DocumentHandle(), &r);
  // The browser fills its parent, so its width goes from the first panel's 637 to the new panel's
  // 400.
  EXPECT_EQ(r.right - r.left, 400);
  uitest::Pointer pointer(ProcessMessages);
  pointer.Click(r.left + 200, r.top + 200, 1);
  ASSERT_TRUE(PumpUntil([&] { return SiteOf.HasLogged("mouseup-0"); }));
  EXPECT_TRUE(Browser->HasDocument());
}

// Called when the drop target asks for the data. The length of -1 means that the text ends at its
// null byte.
void OnDragDataGet(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
  gtk_selection_data_set_text(data, "dragged words", -1);
}

TEST_F(BrowserTest, DroppingFollowsTheDropHandling) {
  // Text dragged from another window of the program onto the page with the real pointer.
  SiteOf.Put("/news.html",
             std::string(kLogScript) +
                 "<body style='margin:0;width:600px;height:300px'><script>"
                 "document.addEventListener('dragover',function(e){e.preventDefault()});"
                 "document.addEventListener('drop',function(e){e.preventDefault();"
                 "log('dropped-'+e.dataTransfer.getData('text/plain'))});log('ready')</script>");
  // The source window stands at x 900, to the right of the form, which ends at 100 + 660 = 760, so
  // the two do not overlap. The label sits in an event box because it has no window of its own to
  // receive the press.
  GtkWidget* source = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(box), gtk_label_new("drag me"));
  gtk_container_add(GTK_CONTAINER(source), box);
  gtk_window_move(GTK_WINDOW(source), 900, 100);
  gtk_window_resize(GTK_WINDOW(source), 200, 100);
  GtkTargetEntry text = {const_cast<gchar*>("text/plain"), 0, 0};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, &text, 1, GDK_ACTION_COPY);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(OnDragDataGet), nullptr);
  gtk_widget_show_all(source);
  ui::RECT r;
  ui::GetWindowRect(Browser->DocumentHandle(), &r);
  uitest::Pointer pointer(ProcessMessages);
  long round = 0;
  // Starts with dropping allowed, turns it off and then on again, so the setting is seen to work
  // in both directions on a live browser.
  for (const TDragDropHandlingType handling : {ddtMS, ddtNo, ddtMS}) {
    SCOPED_TRACE(handling == ddtNo ? "ddtNo" : "ddtMS");
    Browser->SetDropHandlingType(handling);
    Events.clear();
    Load("/news.html");
    ++round;
    // Each load logs the same "ready", so the count has to equal the round; merely finding the
    // text would be satisfied by an earlier load.
    ASSERT_TRUE(PumpUntil([&] {
      const auto l = SiteOf.Logged();
      return std::count(l.begin(), l.end(), "ready") == round;
    }));
    const size_t before = SiteOf.Logged().size();
    pointer.MoveTo(1000, 150);
    pointer.Button(1, true);
    // Moves in twenty steps, as a drag starts and is followed by motion. If r.left were 110, x
    // would go from 1000 to 966 at the first step and end at 310, which is r.left + 200; y ends at
    // r.top + 150.
    for (int i = 1; i <= 20; ++i)
      pointer.MoveTo(1000 + (r.left + 200 - 1000) * i / 20, 150 + (r.top + 150 - 150) * i / 20);
    PumpFor(300);
    pointer.Button(1, false);
    // A refused drop gives no sign to wait for, so every round waits a full second before it looks
    // at the log.
    PumpFor(1000);
    const auto logged = SiteOf.Logged();
    // Searches only the entries added since before, so the first round's drop cannot count for the
    // ddtNo round.
    const bool dropped = std::find(logged.begin() + static_cast<long>(before), logged.end(),
                                   "dropped-dragged words") != logged.end();
    EXPECT_EQ(dropped, handling == ddtMS);
  }
  // The form does not own this window, so it is destroyed by hand; left open, it would upset a
  // later count of toplevels.
  gtk_widget_destroy(source);
}

} // namespace
