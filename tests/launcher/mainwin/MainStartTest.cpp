// The main window with the rest of the installation: the Start button and the game program,
// the home folder it takes at creation, a stored date that does not read, and a second start of
// the updater bringing the window back.
#include "platform/os/Registry.h"
#include "platform/ui/Broadcast.h"
#include "support/ProcessUtils.h"
#include "support/RegistryUtils.h"

#include <csignal>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>

extern char** environ;

// Last: it brings the X headers.
#include "tests/launcher/mainwin/MainTestKit.h"
#include "tests/tools/TrayArea.h"

using namespace mainwintest;

// The start-up library asks every program for its main window; the tests create theirs
// themselves.
void CreateMainForm() {
  vcl::Application->CreateForm<TFormMain>();
}

namespace {

pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0].c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// ---- Start

struct StartCase {
  const char* name;
  bool allowMultipleRun;
  bool closeUpdater;
  bool programThere;
  bool gameRunning;
  int starts;  // copies the click starts
  bool closes; // the window closes
};

void PrintTo(const StartCase& c, std::ostream* os) {
  *os << c.name;
}

class StartTest : public MainWindowTest, public ::testing::WithParamInterface<StartCase> {
protected:
  void TearDown() override {
    // Every copy of the game writes its process id first.
    for (const std::string& line : Lines(ReadAll(Runs())))
      if (!line.empty()) kill(std::stoi(line.substr(0, line.find('|'))), SIGTERM);
    if (Running > 0) {
      kill(Running, SIGTERM);
      waitpid(Running, nullptr, 0);
    }
    MainWindowTest::TearDown();
  }
  std::string Runs() const { return Dir + "/runs"; }
  std::string Program() const { return Home + "/bin/game.sh"; }
  pid_t Running = -1;
};

} // namespace

TEST_P(StartTest, StartsTheGameUnlessItRunsAndClosesWhenAsked) {
  const StartCase& c = GetParam();
  TUpdaterOptions& options = UpdaterOptions();
  options.FProgramName = "bin\\game.sh";
  options.FParams = "one \"two three\"";
  options.FFlags = TOptionFlags{};
  if (c.allowMultipleRun) options.FFlags.Include(ofAllowMultipleRun);
  if (c.closeUpdater) options.FFlags.Include(ofCloseUpdater);
  CreateWindow();
  options.SetHomeDir(Home);
  fs::create_directory(Home + "/bin");
  // Records each start (its process id, folder and arguments), then stays until ended.
  WriteAll(Program(), "#!/bin/sh\necho \"$$|$(pwd)|$#|$1|$2\" >> '" + Runs() +
                          "'\nwhile :; do sleep 0.2; done\n");
  fs::permissions(Program(), fs::perms::owner_all);
  if (c.gameRunning) {
    Running = Spawn({Program()});
    ASSERT_GT(Running, 0);
    ASSERT_TRUE(PumpUntil([&] { return Lines(ReadAll(Runs())).size() == 1; }));
    ASSERT_NE(FindProcessByFileName(Home + "/bin\\game.sh"), 0u);
  }
  const size_t before = Lines(ReadAll(Runs())).size();
  EndRun("All files have been checked");
  ASSERT_TRUE(Form->StartButton->Enabled());
  // A program that went away after the run looked for it.
  if (!c.programThere) fs::remove(Program());

  uitest::Pointer pointer(Pump);
  const vcl::TPoint p = CentreOf(Form->StartButton);
  pointer.Click(p.X, p.Y, 1);
  if (c.starts > 0)
    PumpUntil([&] { return Lines(ReadAll(Runs())).size() >= before + c.starts; });
  else
    PumpFor(500);
  const std::vector<std::string> runs = Lines(ReadAll(Runs()));
  ASSERT_EQ(runs.size(), before + c.starts);
  if (c.starts > 0) {
    // In the program's own folder, with the parameters of the options.
    const std::string& run = runs.back();
    EXPECT_EQ(run.substr(run.find('|')), "|" + Home + "/bin|2|one|two three");
  }
  EXPECT_EQ(Closed(), c.closes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartTest,
    ::testing::Values(StartCase{"StartsTheGame", false, false, true, false, 1, false},
                      StartCase{"StartsAndCloses", false, true, true, false, 1, true},
                      StartCase{"GameRunningDoesNothing", false, true, true, true, 0, false},
                      StartCase{"GameRunningSeveralAllowed", true, false, true, true, 1, false},
                      StartCase{"MissingProgramCloses", false, true, false, false, 0, true},
                      StartCase{"MissingProgramStaysOpen", false, false, false, false, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the home folder

struct HomeCase {
  const char* name;
  bool restoreHomeDir;
  bool storedExists;
  bool keepsStored;
};

void PrintTo(const HomeCase& c, std::ostream* os) {
  *os << c.name;
}

class HomeDirTest : public MainWindowTest, public ::testing::WithParamInterface<HomeCase> {};

TEST_P(HomeDirTest, StoredFolderOnlyWhenRestoredAndStillThere) {
  const HomeCase& c = GetParam();
  TUpdaterOptions& options = UpdaterOptions();
  if (c.restoreHomeDir) options.FFlags.Include(ofRestoreHomeDir);
  const std::string stored = c.storedExists ? Home + "/" : Dir + "/gone/";
  const std::string value = options.RegistryKey() + "\\HomeDir";
  ASSERT_TRUE(WriteRegistryString(os::HKEY_CURRENT_USER, value, stored));
  CreateWindow(false);
  const std::string expected = c.keepsStored ? stored : OwnFolder() + "/";
  EXPECT_EQ(options.HomeDir(), expected);
  std::string inRegistry;
  ASSERT_TRUE(ReadRegistryString(os::HKEY_CURRENT_USER, value, inRegistry));
  EXPECT_EQ(inRegistry, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, HomeDirTest,
                         ::testing::Values(HomeCase{"RestoredAndThere", true, true, true},
                                           HomeCase{"RestoredButGone", true, false, false},
                                           HomeCase{"NotRestored", false, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a stored date that does not read

class BadDateTest : public MainWindowTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(BadDateTest, ShowsTheErrorAndLeavesTheWindowWithoutARun) {
  TUpdaterOptions& options = UpdaterOptions();
  options.FPatchListUrl = "http://example.test/list.xml";
  ASSERT_TRUE(WriteRegistryString(os::HKEY_CURRENT_USER, options.RegistryKey() + "\\" + GetParam(),
                                  "31.02.2020 x"));
  std::string text, title;
  bool answered = false;
  ui::QueueMainThreadCall([&] { answered = uitest::AnswerBox(ui::IDOK, &text, &title); });
  CreateWindow();
  EXPECT_TRUE(answered);
  EXPECT_EQ(text, "'31.02.2020 x' is not a valid date and time.");
  EXPECT_EQ(title, "Main Window Test");
  // The rest of the creation did not run: no home folder, no start timer, so no run, and
  // Start and Check stay disabled.
  EXPECT_FALSE(StartTimerSeen);
  EXPECT_EQ(options.HomeDir(), "");
  PumpFor(600);
  EXPECT_FALSE(Form->StartButton->Enabled());
  EXPECT_FALSE(Form->CheckButton->Enabled());
  EXPECT_FALSE(Form->Busy());
  EXPECT_TRUE(Form->Visible());
  EXPECT_FALSE(Closed());
}

INSTANTIATE_TEST_SUITE_P(Values, BadDateTest, ::testing::Values("LastUpdate", "LastFullCheck"));

// ---- a second start

TEST_F(MainWindowTest, ASecondStartOfTheUpdaterBringsTheHiddenWindowBack) {
  vesktest::TrayArea tray; // hiding to the tray needs a notification area
  ASSERT_TRUE(tray.Ready());
  const std::string uid = "mainwin-focus";
  UpdaterOptions().FUid = uid;
  FocusMessage = ui::RegisterWindowMessage("FOCUS==" + uid);
  // This process is the first instance: it holds the uid.
  ASSERT_FALSE(IsAlreadyRunning(InstanceMutex, uid));
  const std::string app = Dir + "/app";
  fs::create_directory(app);
  fs::copy_file(std::string(VESK_BINARY_DIR) + "/veskupdater", app + "/veskupdater");
  WriteAll(app + "/veskupdater.xml", "<options><uid>" + uid + "</uid></options>");

  CreateWindow();
  Form->MinimizeButtonClick(Form->MinimizeButton);
  ASSERT_FALSE(Form->Visible());
  ASSERT_TRUE(Form->FTrayIcon->Visible());

  const pid_t second = Spawn({app + "/veskupdater"});
  ASSERT_GT(second, 0);
  EXPECT_TRUE(PumpUntil([&] { return Form->Visible(); }, 10000));
  int status = -1;
  waitpid(second, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_TRUE(ui::IsWindowVisible(Form->Handle()));
  EXPECT_FALSE(Form->FTrayIcon->Visible());
  EXPECT_EQ(ui::GetForegroundWindow(), Form->Handle());
}
