// The class library over a recording backend, without a display: what the windows ask the
// backend to show, and the tray icon's click and failures, which go to the application.
#include "platform/ui/Queue.h"
#include "platform/ui/Window.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/TrayIcon.h"
#include "tests/tools/RecordingBackend.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace vcl;

namespace {

// Puts a recording backend under the class library for one test and takes it away again. The
// backend is a member, so it outlives the test body and TearDown.
struct HeadlessTest : ::testing::Test {
  void SetUp() override {
    ui::SetBackend(&backend);
    Application->Initialize();
  }
  void TearDown() override {
    // Runs what the test left queued while the recording backend is still set.
    ui::ProcessPendingMessages();
    // Application outlives the test, and a handler set there may hold references to the test's
    // locals.
    Application->OnException = nullptr;
    ui::SetBackend(nullptr);
  }
  vesktest::RecordingBackend backend;
};

TEST_F(HeadlessTest, AFormIsMirroredAsItIsCreatedShownMovedAndFreed) {
  auto* form = new TForm(Application);
  // The form is made with new, not through CreateForm, so this step is called by hand.
  form->AfterConstruction();
  const ui::HWND hwnd = form->Handle();
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(backend.CallsFor(hwnd).front(), "created");
  backend.calls.clear();
  form->Show();
  form->SetBounds(10, 20, 200, 100);
  form->Hide();
  auto calls = backend.CallsFor(hwnd);
  // Exactly one "shown" is required, "moved" may come any number of times, and "hidden" must be
  // last.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "shown"), 1);
  EXPECT_NE(std::find(calls.begin(), calls.end(), "moved"), calls.end());
  EXPECT_EQ(calls.back(), "hidden");
  backend.calls.clear();
  Free(form);
  EXPECT_EQ(backend.CallsFor(hwnd), (std::vector<std::string>{"destroyed"}));
}

TEST_F(HeadlessTest, TrayClicksRunFromTheQueueAndTheirFailuresReachTheApplication) {
  Application->Title = std::string(200, 't');
  auto icon = std::make_unique<TTrayIcon>(nullptr);
  EXPECT_TRUE(backend.trays.empty()) << "an icon is made only once it is shown";
  icon->SetVisible(true);
  ASSERT_EQ(backend.trays.size(), 1u);
  auto* tray = backend.trays[0];
  EXPECT_TRUE(tray->visible);
  // The 200 characters of the title are cut to 127.
  EXPECT_EQ(tray->tooltip, std::string(127, 't'));

  int clicks = 0;
  std::string failure;
  icon->OnClick = [&](TObject* sender) {
    EXPECT_EQ(sender, icon.get());
    // The count goes up before the throw, so the failing second click still leaves clicks at 2.
    if (++clicks == 2) throw std::runtime_error("click failed");
  };
  Application->OnException = [&](TObject* sender, const std::exception& e) {
    EXPECT_EQ(sender, icon.get());
    failure = e.what();
  };
  tray->clicked();
  EXPECT_EQ(clicks, 0) << "the click ran inside the toolkit's callback";
  ui::ProcessPendingMessages();
  EXPECT_EQ(clicks, 1);
  tray->clicked();
  ui::ProcessPendingMessages();
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(failure, "click failed");

  // A click still queued when the icon goes is dropped.
  tray->clicked();
  // The tray leaves the backend's list here, so the tray pointer is not used after this.
  icon.reset();
  EXPECT_TRUE(backend.trays.empty());
  ui::ProcessPendingMessages();
  EXPECT_EQ(clicks, 2);
}

} // namespace
