// What the main-window tests share: a private registry store and home folder, the application
// on the test's X server, the window created as the program creates it (with the start timer
// taken away, so that the test plays the update run itself), the run's effect on the window,
// message pumping, and the pixels the X server shows.
#pragma once

#include <gtest/gtest.h>

#include "engine/Options.h"
#include "launcher/Main.h"
#include "launcher/Startup.h"
#include "platform/ui/Broadcast.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Gtk.h"
#include "platform/ui/Queue.h"
#include "platform/ui/Window.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Last: the X headers define short macros. Test files include the kit after their other headers.
#include "tests/platform/ui/Interact.h"

namespace mainwintest {

namespace fs = std::filesystem;

inline void Pump() {
  vcl::Application->ProcessMessages();
}
inline bool PumpUntil(const std::function<bool()>& done, int ms = 3000) {
  return uitest::PumpUntil(Pump, done, ms);
}
inline void PumpFor(int ms) {
  uitest::PumpFor(Pump, ms);
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
inline void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The folder of the running test program, where the window takes its home folder from.
inline std::string OwnFolder() {
  return fs::read_symlink("/proc/self/exe").parent_path().string();
}

// The timers that the window owns (the start timer, close poll timers).
inline std::vector<vcl::TTimer*> OwnedTimers(vcl::TComponent& owner) {
  std::vector<vcl::TTimer*> timers;
  for (int i = 0; i < owner.ComponentCount(); ++i)
    if (auto* t = dynamic_cast<vcl::TTimer*>(owner.Components(i))) timers.push_back(t);
  return timers;
}

class MainWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = fs::temp_directory_path().string() + "/vesk-mainwin-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    Dir = pattern;
    setenv("VESK_REGISTRY", (Dir + "/store.db").c_str(), 1);
    Home = Dir + "/home";
    fs::create_directory(Home);
    ui::InitGtk();
    vcl::Application->Initialize();
    ASSERT_TRUE(ui::HasDisplay());
    vcl::Application->Title = "Main Window Test";
    TUpdaterOptions& options = UpdaterOptions();
    options.FUid = "mainwin-test";
  }
  void TearDown() override {
    if (Form && !Freed) vcl::Free(Form);
    FreeUpdaterOptions();
    std::error_code ignored;
    fs::remove_all(Dir, ignored);
  }

  // Creates the window through the application, as the program does, and shows it as the
  // message loop would. The start timer is checked and then taken away: the test plays the run.
  TFormMain* CreateWindow(bool show = true) {
    Form = vcl::Application->CreateForm<TFormMain>();
    std::vector<vcl::TTimer*> timers = OwnedTimers(*Form);
    StartTimerSeen = timers.size() == 1 && timers[0]->Interval() == 333 && timers[0]->Enabled();
    for (vcl::TTimer* t : timers)
      vcl::Free(t);
    if (show) {
      Form->Show();
      PumpUntil([&] { return ui::IsWindowVisible(Form->Handle()) != 0; });
      PumpFor(100);
    }
    return Form;
  }

  // What the update run does to the window as it starts and as it ends.
  void BeginRun() {
    Form->SetBusy(true);
    Form->UpdateButtons();
  }
  void EndRun(const std::string& status) {
    Form->SetBusy(false);
    Form->SetCancelRequested(false);
    Form->Info->SetCaption(status);
    Form->UpdateButtons();
  }

  // A point of the window's client area on the screen.
  vcl::TPoint OnScreen(int x, int y) { return Form->ClientToScreen({x, y}); }
  vcl::TPoint CentreOf(vcl::TControl* c) {
    return OnScreen(c->Left() + c->Width() / 2, c->Top() + c->Height() / 2);
  }
  ui::RECT WindowRect() {
    ui::RECT r{};
    ui::GetWindowRect(Form->Handle(), &r);
    return r;
  }

  bool Closed() { return vcl::Application->Terminated(); }

  std::string Dir;
  std::string Home;
  TFormMain* Form = nullptr;
  bool Freed = false;
  bool StartTimerSeen = false;
};

} // namespace mainwintest
