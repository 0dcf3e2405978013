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

void ProcessMessages() {
  vcl::Application->ProcessMessages();
}
bool PumpUntil(const std::function<bool()>& done, int ms = 10000) {
  return uitest::PumpUntil(ProcessMessages, done, ms);
}
void PumpFor(int ms) {
  uitest::PumpFor(ProcessMessages, ms);
}

// One navigation event as the browser reported it.
struct Seen {
  std::string event; // "before" or "complete"
  bool top;
  std::string url;
};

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
    Browser->OnNavigateComplete2 = [this](vcl::TObject* sender, vcl::TObject* pDisp,
                                          const std::string& url) {
      EXPECT_EQ(sender, Browser);
      Events.push_back({"complete", pDisp == Browser, url});
      if (pDisp != Browser) {
        EXPECT_NE(dynamic_cast<TWebFrame*>(pDisp), nullptr);
      }
    };
    Browser->OnBeforeNavigate2 = [this](vcl::TObject* sender, vcl::TObject* pDisp,
                                        const std::string& url, bool& cancel) {
      EXPECT_EQ(sender, Browser);
      EXPECT_FALSE(cancel);
      Events.push_back({"before", pDisp == Browser, url});
      cancel = CancelTop && pDisp == Browser && Browser->HasDocument();
    };
    Form->Show();
    PumpFor(50);
  }
  void TearDown() override { vcl::Free(Form); }

  bool TopCompletes() const {
    return std::any_of(Events.begin(), Events.end(),
                       [](const Seen& s) { return s.event == "complete" && s.top; });
  }
  void Load(const std::string& path) {
    Browser->Navigate(SiteOf.Url(path));
    ASSERT_TRUE(PumpUntil([&] { return TopCompletes(); })) << "no page for " << path;
  }

  browsertest::Site SiteOf;
  vcl::TForm* Form = nullptr;
  vcl::TPanel* Panel = nullptr;
  TEmbeddedWB* Browser = nullptr;
  std::vector<Seen> Events;
  bool CancelTop = false;
};

TEST_F(BrowserTest, HoldsNoDocumentUntilTheTopFrameHasOne) {
  SiteOf.Put("/news.html", std::string(kLogScript) + "<p>News</p><script>log('ran')</script>");
  EXPECT_FALSE(Browser->HasDocument());
  Browser->Navigate(SiteOf.Url("/news.html"));
  // Navigation returns at once: the page arrives later.
  EXPECT_FALSE(Browser->HasDocument());
  EXPECT_TRUE(Events.empty());
  ASSERT_TRUE(PumpUntil([&] { return Browser->HasDocument(); }));
  ASSERT_TRUE(PumpUntil([&] { return SiteOf.HasLogged("ran"); }));
  ASSERT_GE(Events.size(), 2u);
  EXPECT_EQ(Events[0].event, "before");
  EXPECT_TRUE(Events[0].top);
  EXPECT_EQ(Events[0].url, SiteOf.Url("/news.html"));
  EXPECT_EQ(Events[1].event, "complete");
  EXPECT_TRUE(Events[1].top);
  EXPECT_EQ(Events[1].url, SiteOf.Url("/news.html"));
}

TEST_F(BrowserTest, InnerFramesNavigateAsFramesOfTheirOwn) {
  // The inner frame moves on by script, once before the top frame has its document and once
  // well after; the top frame is reported once, and only as the top frame.
  SiteOf.Put("/news.html", "<p>News</p><iframe src='/frame1.html'></iframe>");
  SiteOf.Put("/frame1.html", "<script>location.replace('/frame2.html')</script>");
  SiteOf.Put("/frame2.html", "<script>setTimeout(function(){location='/frame3.html'},500)</script>");
  SiteOf.Put("/frame3.html", "<p>third</p>");
  Browser->Navigate(SiteOf.Url("/news.html"));
  ASSERT_TRUE(PumpUntil([&] {
    return std::any_of(Events.begin(), Events.end(), [&](const Seen& e) {
      return e.event == "complete" && e.url == SiteOf.Url("/frame3.html");
    });
  }));
  PumpFor(200);
  std::vector<Seen> frames;
  int topCompletes = 0;
  for (const Seen& e : Events) {
    if (e.top) {
      EXPECT_EQ(e.url, SiteOf.Url("/news.html")) << e.event;
      topCompletes += e.event == "complete";
    } else if (e.url != "about:blank") {
      frames.push_back(e);
    }
  }
  EXPECT_EQ(topCompletes, 1);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"before", "/frame1.html"}, {"complete", "/frame1.html"}, {"before", "/frame2.html"},
      {"complete", "/frame2.html"}, {"before", "/frame3.html"}, {"complete", "/frame3.html"}};
  ASSERT_EQ(frames.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(frames[i].event, expected[i].first) << i;
    EXPECT_EQ(frames[i].url, SiteOf.Url(expected[i].second)) << i;
  }
}

TEST_F(BrowserTest, CancelledTopFrameNavigationKeepsThePage) {
  CancelTop = true;
  SiteOf.Put("/news.html", std::string(kLogScript) +
                               "<script>setTimeout(function(){location='/elsewhere.html'},200);"
                               "setTimeout(function(){log('still-here')},900)</script>");
  SiteOf.Put("/elsewhere.html", std::string(kLogScript) + "<script>log('elsewhere')</script>");
  Load("/news.html");
  ASSERT_TRUE(PumpUntil([&] { return SiteOf.HasLogged("still-here"); }));
  EXPECT_FALSE(SiteOf.HasLogged("elsewhere"));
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
    ASSERT_TRUE(PumpUntil([&] { return SiteOf.RequestsFor("/pic.gif").size() == size_t(round); }))
        << "round " << round;
  }
  ASSERT_TRUE(PumpUntil([&] { return SiteOf.RequestsFor("/frame.html").size() == 2; }));
  EXPECT_TRUE(SiteOf.HasLogged("picture-1"));
  EXPECT_TRUE(SiteOf.HasLogged("agent-VeskUpdater/1.0"));
  EXPECT_EQ(SiteOf.RequestsFor("/news.html").size(), 2u);
  const auto all = SiteOf.AllRequests();
  ASSERT_GE(all.size(), 6u);
  for (const std::string& head : all) {
    SCOPED_TRACE(head);
    EXPECT_EQ(browsertest::HeaderValue(head, "User-Agent"), "VeskUpdater/1.0");
    EXPECT_EQ(browsertest::HeaderValue(head, "Pragma"), "no-cache");
    EXPECT_EQ(browsertest::HeaderValue(head, "Cache-Control"), "no-cache");
  }
}

} // namespace
