// The news panel of the real main window, with the real WebKit on a private X server: pages
// served on 127.0.0.1 by the test and reporting back what they saw, real pointer input, what the X
// server shows of the panel and the window, and a stand-in for the user's default browser that
// records what the browse-URL action opens.
#include "engine/DownloadThread.h"
#include "launcher/BrowserHook.h"
#include "platform/browser/EmbeddedWB.h"
#include "platform/png/PngImage.h"
#include "platform/vcl/AppEvnts.h"
#include "tests/launcher/shaper/XProbe.h"
#include "tests/platform/browser/BrowserTestKit.h"
// Last: the X headers define short macros.
#include "tests/launcher/mainwin/MainTestKit.h"

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using browsertest::kLogScript;
using namespace mainwintest;

// The start-up library asks the program for its main window; these tests make their own.
void CreateMainForm() {
  vcl::Application->CreateForm<TFormMain>();
}

namespace {

// One recorder for the process: the desktop's handlers are looked up once.
browsertest::UrlRecorder& Recorder() {
  static browsertest::UrlRecorder recorder;
  return recorder;
}

class NewsPanelTest : public MainWindowTest {
protected:
  void SetUp() override {
    Recorder();
    MainWindowTest::SetUp();
    OpenedBefore = Recorder().Opened().size();
  }

  // What the default browser was handed since the test began.
  std::vector<std::string> Opened() const {
    auto all = Recorder().Opened();
    return {all.begin() + static_cast<long>(std::min(OpenedBefore, all.size())), all.end()};
  }
  bool PanelShown() { return Form->PanelWeb->Visible(); }
  // The window, shown, with the news page loaded into the panel.
  void ShowPage(const std::string& path) {
    CreateWindow();
    Form->ShowNews(Site.Url(path));
    ASSERT_TRUE(PumpUntil([&] { return PanelShown(); }, 10000));
  }
  // A point of the panel on the screen.
  vcl::TPoint InPanel(int x, int y) { return Form->PanelWeb->ClientToScreen(vcl::TPoint{x, y}); }

  browsertest::Site Site;
  size_t OpenedBefore = 0;
};

TEST_F(NewsPanelTest, PanelAppearsWithTheFirstPageAndStays) {
  // The server takes its time over the page; the inner frame moves on by itself, at once and
  // much later.
  Site.Put("/news.html",
           std::string(kLogScript) + "<p>News</p><iframe src='/frame1.html'></iframe>");
  Site.Put("/frame1.html", "<script>location.replace('/frame2.html')</script>");
  Site.Put("/frame2.html",
           std::string(kLogScript) +
               "<script>setTimeout(function(){location='/frame3.html'},800)</script>");
  Site.Put("/frame3.html", std::string(kLogScript) + "<script>log('frame3')</script>");
  CreateWindow();
  EXPECT_FALSE(PanelShown());
  EXPECT_FALSE(Form->FBrowser->HasDocument());
  ASSERT_EQ(Form->FBrowser->Parent(), Form->PanelWeb);
  EXPECT_EQ(Form->FBrowser->Width(), Form->PanelWeb->ClientWidth());
  EXPECT_EQ(Form->FBrowser->Height(), Form->PanelWeb->ClientHeight());
  Form->ShowNews(Site.Url("/news.html"));
  EXPECT_FALSE(PanelShown());
  ASSERT_TRUE(PumpUntil([&] { return PanelShown(); }, 10000));
  EXPECT_TRUE(Form->FBrowser->HasDocument());
  ASSERT_TRUE(PumpUntil([&] { return Site.HasLogged("frame3"); }, 10000));
  PumpFor(300);
  EXPECT_TRUE(PanelShown());
  EXPECT_TRUE(Opened().empty());
  // Every request of the page, its frames and its scripts carries the updater's user agent and
  // asks for a fresh copy.
  const auto requests = Site.AllRequests();
  ASSERT_GE(requests.size(), 5u);
  for (const std::string& head : requests) {
    SCOPED_TRACE(head);
    EXPECT_EQ(browsertest::HeaderValue(head, "User-Agent"), "VeskUpdater/1.0");
    EXPECT_EQ(browsertest::HeaderValue(head, "Pragma"), "no-cache");
    EXPECT_EQ(browsertest::HeaderValue(head, "Cache-Control"), "no-cache");
  }
}

TEST_F(NewsPanelTest, PanelStaysHiddenWhileThePageIsOnItsWay) {
  vesktest::HttpTestServer server;
  vesktest::HttpReply reply;
  reply.Headers = {"Content-Type: text/html"};
  reply.Body = "<p>late news</p>";
  reply.HeadDelay = std::chrono::milliseconds(1500);
  server.SetReply(reply);
  CreateWindow();
  Form->ShowNews(server.Url("/news.html"));
  ASSERT_TRUE(PumpUntil([&] { return !server.Requests().empty(); }, 10000));
  PumpFor(700);
  EXPECT_FALSE(PanelShown());
  EXPECT_FALSE(Form->FBrowser->HasDocument());
  ASSERT_TRUE(PumpUntil([&] { return PanelShown(); }, 10000));
}

// A page that reports that it is running, with a large element to click at the panel's top
// left corner.
std::string NewsPage(const std::string& body) {
  return std::string(kLogScript) +
         "<body style='margin:0'>"
         "<style>#hit a,#hit span{display:block;width:300px;height:100px}</style>"
         "<div id=hit "
         "style='position:fixed;left:0;top:0;width:300px;height:100px;font-size:40px'>" +
         body +
         "</div><script>var n=0;setInterval(function(){log('tick-'+(++n))},250);"
         "log('ready')</script>";
}

struct Trigger {
  const char* name;
  std::string body; // of the element at the top left, or a script
  bool click;       // the test clicks the element
  bool opens;       // the default browser gets /target.html
};

void PrintTo(const Trigger& t, std::ostream* out) {
  *out << t.name;
}

class NewsPanelNavigationTest : public NewsPanelTest,
                                public ::testing::WithParamInterface<Trigger> {};

TEST_P(NewsPanelNavigationTest, TopFrameNavigationsGoToTheDefaultBrowser) {
  const Trigger& t = GetParam();
  Site.Put("/news.html", NewsPage(t.body));
  Site.Put("/target.html", std::string(kLogScript) + "<script>log('target-shown')</script>");
  Site.Put("/inner-top.html", "<body style='margin:0'><a target=_top href='/target.html' "
                              "style='display:block;width:300px;height:100px'>out</a>");
  ShowPage("/news.html");
  ASSERT_TRUE(PumpUntil([&] { return Site.HasLogged("ready"); }, 10000));
  PumpFor(300);
  if (t.click) {
    const vcl::TPoint p = InPanel(50, 50);
    uitest::Pointer pointer(Pump);
    pointer.Click(p.X, p.Y, 1);
  }
  const std::vector<std::string> expected =
      t.opens ? std::vector<std::string>{Site.Url("/target.html")} : std::vector<std::string>{};
  if (t.opens) {
    ASSERT_TRUE(PumpUntil([&] { return !Opened().empty(); }, 10000));
  } else {
    PumpFor(2000);
  }
  // The page goes on in the panel: it still ticks, and nothing replaced it.
  const size_t logged = Site.Logged().size();
  ASSERT_TRUE(PumpUntil([&] { return Site.Logged().size() > logged + 2; }));
  EXPECT_EQ(Opened(), expected);
  EXPECT_FALSE(Site.HasLogged("target-shown"));
  EXPECT_TRUE(PanelShown());
}

const Trigger kTriggers[] = {
    {"Link", "<a href='/target.html'>news link</a>", true, true},
    {"BlankTargetLink", "<a href='/target.html' target=_blank>news link</a>", true, true},
    {"ScriptRedirect", "<script>setTimeout(function(){location.href='/target.html'},400)</script>",
     false, true},
    {"TimedRedirect", "<meta http-equiv=refresh content='1;url=/target.html'>", false, true},
    {"WindowOpenOnClick", "<span onclick=\"window.open('/target.html')\">open</span>", true, true},
    {"WindowOpenByScript",
     "<script>setTimeout(function(){window.open('/target.html')},400)</script>", false, true},
    // An inner frame's link aimed at the top frame.
    {"InnerFrameLinkToTheTop",
     "<iframe src='/inner-top.html' style='border:0;width:300px;height:100px'></iframe>", true,
     true},
    // Local files and other schemes go nowhere.
    {"FileLink", "<a href='file:///etc/hostname'>file</a>", true, false},
    {"MailLink", "<a href='mailto:news@example.com'>mail</a>", true, false},
};

INSTANTIATE_TEST_SUITE_P(Triggers, NewsPanelNavigationTest, ::testing::ValuesIn(kTriggers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NewsPanelTest, InnerFrameLinkNavigatesInPlace) {
  Site.Put("/news.html", NewsPage("<iframe src='/inner.html' style='border:0;width:300px;"
                                  "height:100px'></iframe>"));
  Site.Put("/inner.html", std::string(kLogScript) +
                              "<body style='margin:0'><a href='/inner2.html' "
                              "style='display:block;width:300px;height:100px'>inner</a>");
  Site.Put("/inner2.html", std::string(kLogScript) + "<script>log('inner2')</script>");
  ShowPage("/news.html");
  ASSERT_TRUE(PumpUntil([&] { return Site.HasLogged("ready"); }, 10000));
  PumpFor(500);
  const vcl::TPoint p = InPanel(50, 50);
  uitest::Pointer pointer(Pump);
  pointer.Click(p.X, p.Y, 1);
  ASSERT_TRUE(PumpUntil([&] { return Site.HasLogged("inner2"); }, 10000));
  EXPECT_TRUE(Opened().empty());
}

TEST_F(NewsPanelTest, RightClicksNeverReachThePage) {
  InstallBrowserMouseHook();
  Site.Put("/news.html", NewsPage("news") +
                             "<script>['mousedown','mouseup','contextmenu'].forEach(function(n){"
                             "document.addEventListener(n,function(e){log(n+'-'+e.button)})})"
                             "</script>");
  ShowPage("/news.html");
  ASSERT_TRUE(PumpUntil([&] { return Site.HasLogged("ready"); }, 10000));
  PumpFor(300);
  // The window sees a right click elsewhere: on its status line.
  std::vector<ui::UINT> formSaw;
  auto* events = new vcl::TApplicationEvents(Form);
  events->OnMessage = [&](ui::MSG& m, bool&) {
    if (m.hwnd == Form->Handle() &&
        (m.message == ui::WM_RBUTTONDOWN || m.message == ui::WM_RBUTTONUP))
      formSaw.push_back(m.message);
  };
  const vcl::TPoint p = InPanel(150, 200);
  uitest::Pointer pointer(Pump);
  pointer.Click(p.X, p.Y, 3);
  pointer.Click(p.X + 10, p.Y, 1);
  pointer.Click(p.X + 20, p.Y, 2);
  ASSERT_TRUE(PumpUntil([&] { return Site.HasLogged("mouseup-1"); }, 5000))
      << ::testing::PrintToString(Site.Logged());
  PumpFor(300);
  std::vector<std::string> mouse;
  for (const std::string& l : Site.Logged())
    if (l.rfind("tick", 0) != 0 && l != "ready") mouse.push_back(l);
  const std::vector<std::string> expected = {"mousedown-0", "mouseup-0", "mousedown-1",
                                             "mouseup-1"};
  EXPECT_EQ(mouse, expected);
  Form->Info->SetCaption("Checking files");
  PumpFor(100);
  const vcl::TPoint label = CentreOf(Form->Info);
  pointer.Click(label.X, label.Y, 3);
  ASSERT_TRUE(PumpUntil([&] { return formSaw.size() == 2; }));
  EXPECT_EQ(formSaw, (std::vector<ui::UINT>{ui::WM_RBUTTONDOWN, ui::WM_RBUTTONUP}));
}

TEST_F(NewsPanelTest, LaterRunsLeaveThePanelAlone) {
  Site.Put("/news.html", NewsPage("first"));
  Site.Put("/other.html", NewsPage("other"));
  ShowPage("/news.html");
  Form->ShowNews(Site.Url("/other.html"));
  PumpFor(1000);
  EXPECT_TRUE(Site.RequestsFor("/other.html").empty());
  EXPECT_EQ(Site.RequestsFor("/news.html").size(), 1u);
}

TEST_F(NewsPanelTest, NewsUrlIsPercentEncodedAsRequestsAre) {
  // A blank, an underscore and a percent sign are encoded (the percent sign again, once);
  // letters, digits and "/:&=." stay.
  const std::string given = "/News dir/a_b%20c.html?x=1&y=Z.9";
  EXPECT_EQ(TDownloadThread::EscapeUrl(Site.Url(given)),
            Site.Url("/News%20dir/a%5Fb%2520c.html?x=1&y=Z.9"));
  // WebKit sends an encoded underscore as the underscore itself: the same address.
  const std::string wire = "/News%20dir/a_b%2520c.html?x=1&y=Z.9";
  Site.Put(wire, NewsPage("encoded"));
  CreateWindow();
  Form->ShowNews(Site.Url(given));
  ASSERT_TRUE(PumpUntil([&] { return PanelShown(); }, 10000));
  ASSERT_FALSE(Site.AllRequests().empty());
  EXPECT_EQ(browsertest::RequestTarget(Site.AllRequests().front()), wire);
}

TEST_F(NewsPanelTest, UnreachableNewsShowsAnEmptyPanelAndIsNotTriedAgain) {
  std::string dead;
  {
    vesktest::HttpTestServer gone;
    dead = gone.Url("/news.html");
  }
  CreateWindow();
  Form->ShowNews(dead);
  ASSERT_TRUE(PumpUntil([&] { return PanelShown(); }, 10000));
  EXPECT_TRUE(Form->FBrowser->HasDocument());
  Site.Put("/news.html", NewsPage("back"));
  Form->ShowNews(Site.Url("/news.html"));
  PumpFor(800);
  EXPECT_TRUE(Site.AllRequests().empty());
}

TEST_F(NewsPanelTest, BeforeThePanelShowsEverythingStaysWithTheBrowser) {
  // Until the first page is there, the handlers leave navigations and new windows alone; inner
  // frames are never the handlers' business.
  CreateWindow();
  ASSERT_FALSE(PanelShown());
  bool cancel = false;
  Form->EmbeddedWBBeforeNavigate2(Form->FBrowser, Form->FBrowser, Site.Url("/a.html"), cancel);
  EXPECT_FALSE(cancel);
  int32_t rezult = browser::E_FAIL;
  Form->EmbeddedWBEvaluateNewWindowEvent(Form->FBrowser, Site.Url("/b.html"), rezult);
  EXPECT_EQ(rezult, browser::E_FAIL);
  browser::TWebFrame frame;
  Form->EmbeddedWBNavigateComplete2(Form->FBrowser, &frame, Site.Url("/c.html"));
  EXPECT_FALSE(PanelShown());
  Form->EmbeddedWBNavigateComplete2(Form->FBrowser, Form->FBrowser, Site.Url("/c.html"));
  EXPECT_TRUE(PanelShown());
  Form->EmbeddedWBBeforeNavigate2(Form->FBrowser, &frame, Site.Url("/d.html"), cancel);
  EXPECT_FALSE(cancel);
  PumpFor(500);
  EXPECT_TRUE(Opened().empty());
}

// The colour value of an RGB triple, 0x00BBGGRR, as the screen grabs give them.
constexpr uint32_t RGB(int r, int g, int b) {
  return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16;
}

// The size of the X window that shows a window, as the X server has it.
std::pair<unsigned, unsigned> ServerSize(ui::HWND hwnd) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return {0, 0};
  Window root;
  int x = 0, y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  if (!XGetGeometry(display, ui::NativeWindowId(hwnd), &root, &x, &y, &width, &height, &border,
                    &depth))
    width = height = 0;
  XCloseDisplay(display);
  return {width, height};
}

TEST_F(NewsPanelTest, ThePageFillsThePanelAndTheWindowKeepsItsSize) {
  // A web view asks for more room than the panel has; the window and the panel must not grow
  // for it, and the page must be what the panel shows.
  const uint32_t page = RGB(30, 100, 200);
  Site.Put("/news.html", std::string(kLogScript) +
                             "<body style='margin:0;background:#1e64c8'>"
                             "<script>onload=function(){log('loaded')}</script>");
  CreateWindow();
  ASSERT_EQ(ServerSize(Form->Handle()), std::make_pair(670u, 503u));
  Form->ShowNews(Site.Url("/news.html"));
  ASSERT_TRUE(PumpUntil([&] { return PanelShown(); }, 10000));
  ASSERT_TRUE(PumpUntil([&] { return Site.HasLogged("loaded"); }, 10000));
  xprobe::Server server;
  ASSERT_TRUE(server.Connected());
  const vcl::TPoint centre = InPanel(318, 179);
  PumpUntil([&] { return server.PixelAt(centre.X, centre.Y) == page; }, 5000);
  PumpFor(300);

  const ui::RECT r = WindowRect();
  EXPECT_EQ(r.right - r.left, 670);
  EXPECT_EQ(r.bottom - r.top, 503);
  EXPECT_EQ(ServerSize(Form->Handle()), std::make_pair(670u, 503u));
  const vcl::TRect panel = Form->PanelWeb->BoundsRect();
  EXPECT_EQ(std::make_tuple(panel.Left, panel.Top, panel.Width(), panel.Height()),
            std::make_tuple(10, 18, 637, 358));

  // The page's colour over the whole panel, edges included, and the background image just
  // outside it.
  const std::vector<uint32_t> shot = server.Grab(r.left, r.top, 670, 503);
  ASSERT_EQ(shot.size(), size_t(670 * 503));
  auto at = [&](int x, int y) { return shot[size_t(y) * 670 + x]; };
  png::TPngImage background;
  background.LoadFromResourceName("BACKGROUND");
  int notPage = 0;
  for (int y = 18; y < 18 + 358; y += (y == 18 || y >= 18 + 356) ? 1 : 7)
    for (int x = 10; x < 10 + 637; x += (x == 10 || x >= 10 + 635) ? 1 : 7)
      notPage += at(x, y) != page;
  EXPECT_EQ(notPage, 0);
  int notBackground = 0;
  for (int x = 9; x <= 647; ++x)
    for (int y : {17, 376})
      notBackground += at(x, y) != uint32_t(background.Pixel(x, y));
  for (int y = 17; y <= 376; ++y)
    for (int x : {9, 647})
      notBackground += at(x, y) != uint32_t(background.Pixel(x, y));
  EXPECT_EQ(notBackground, 0);
}

} // namespace
