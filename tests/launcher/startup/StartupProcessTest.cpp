// The updater program in real processes on a private X server: its switches, the rule of one
// instance per uid with the focus broadcast, the help box, and what the options file decides
// before the main window is created (seen through the probe program's window).
#include "tests/launcher/startup/StartupKit.h"

#include "support/RegistryUtils.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <time.h>

using namespace startuptest;

namespace {

// What the probe's window reports with the defaults: the built-in title and no uid.
const std::string kDefault = std::string(BuiltInTitle) + "|";

const std::string kHelpTail = "\\r\\r/? - Display command line parameters.\\r"
                              "/clean - Clean updater settings from registry.";

class StartupProcess : public Installation {
protected:
  std::string StateValue() const {
    return "Software\\Quenmoor\\VeskUpdater\\" + FUid + "\\HomeDir";
  }
  void PutState() {
    ASSERT_TRUE(WriteRegistryString(HKEY_CURRENT_USER, StateValue(), "/games/vesk/"));
  }
  bool StateKept() const {
    std::string value;
    return ReadRegistryString(HKEY_CURRENT_USER, StateValue(), value) && value == "/games/vesk/";
  }
  // Waits for a process that should have ended without showing a window.
  void ExpectEndsWithoutWindow(Started& run) {
    bool sawWindow = false;
    std::optional<int> code;
    WaitUntil([&] {
      sawWindow = sawWindow || !WindowsOf(run.Pid()).empty();
      return (code = run.ExitWithin(0)).has_value();
    });
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(sawWindow);
  }
};

struct SwitchCase {
  const char* name;
  std::vector<std::string> args;
  bool clears;
};
void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }

class SecondStart : public StartupProcess, public ::testing::WithParamInterface<SwitchCase> {};

// With another instance holding the uid, every start ends without a window and brings that
// instance forward; "/clean" (in any letter case, blanks around it) first deletes the state.
TEST_P(SecondStart, FocusesTheFirstInstanceAndEnds) {
  const std::string exe = Install(Updater(), "veskupdater", OptionsWithUid());
  PutState();
  FirstInstance first(FUid);
  ASSERT_TRUE(first.HoldsUid());
  std::vector<std::string> args{exe};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  Started run(args);
  ExpectEndsWithoutWindow(run);
  EXPECT_EQ(first.FocusCount(5000), 1);
  EXPECT_EQ(first.LastWParam, 0u);
  EXPECT_EQ(first.LastLParam, 0);
  EXPECT_EQ(StateKept(), !GetParam().clears);
}

INSTANTIATE_TEST_SUITE_P(
    Switches, SecondStart,
    ::testing::Values(SwitchCase{"NoSwitch", {}, false},
                      SwitchCase{"Clean", {"/clean"}, true},
                      SwitchCase{"CleanMixedCase", {"/Clean"}, true},
                      SwitchCase{"CleanQuotedWithBlanks", {" /CLEAN\t"}, true},
                      SwitchCase{"LongerWordIsNoSwitch", {"/cleanup"}, false},
                      SwitchCase{"DeleteWithoutExitGoesOn", {"/delete", "/nonexistent/x"}, false},
                      SwitchCase{"UnknownSwitch", {"/run"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartupProcess, CleanWithoutAnotherInstanceDeletesTheStateAndEnds) {
  const std::string exe = Install(Updater(), "veskupdater", OptionsWithUid());
  PutState();
  Started run({exe, "/Clean"});
  ExpectEndsWithoutWindow(run);
  EXPECT_FALSE(StateKept());
  // The mutex went with the process.
  EXPECT_FALSE(UidTaken(FUid));
}

TEST_F(StartupProcess, HelpBoxComesFirstThenTheFirstInstanceIsFocused) {
  const std::string exe =
      Install(Updater(), "veskupdater", OptionsWithUid("<title>Options Title</title>"));
  FirstInstance first(FUid);
  ASSERT_TRUE(first.HoldsUid());
  Started run({exe, "/?"});
  std::vector<unsigned long> box;
  ASSERT_TRUE(WaitUntil([&] { return !(box = WindowsOf(run.Pid())).empty(); }));
  ASSERT_EQ(box.size(), 1u);
  EXPECT_EQ(WindowTitle(box[0]), BuiltInTitle);
  // Nothing is broadcast while the box is open.
  EXPECT_EQ(first.FocusCount(300), 0);
  EXPECT_FALSE(run.ExitWithin(0).has_value());
  PressEscape(box[0]);
  EXPECT_EQ(run.ExitWithin(5000), 0);
  EXPECT_EQ(first.FocusCount(5000), 1);
}

TEST_F(StartupProcess, StartWithoutSwitchShowsTheWindowAndHoldsTheUid) {
  const std::string exe =
      Install(Updater(), "veskupdater", OptionsWithUid("<title>Options Title</title>"));
  Started run({exe});
  std::vector<unsigned long> windows;
  ASSERT_TRUE(WaitUntil([&] { return !(windows = WindowsOf(run.Pid())).empty(); }, 10000));
  // The window has no caption of its own, so the desktop lists it by the options' title.
  EXPECT_EQ(WindowTitle(windows[0]), "Options Title");
  EXPECT_TRUE(UidTaken(FUid));
  // A second start now finds it.
  Started second({exe});
  EXPECT_EQ(second.ExitWithin(5000), 0);
}

// The probe's window shows that the focus broadcast reaches the running instance's window, and
// that the exit sequence lets go of the uid.
TEST_F(StartupProcess, FirstInstanceWindowReceivesTheFocusOfASecondStart) {
  const std::string exe = Install(Probe(), "veskupdater", OptionsWithUid());
  Started first({exe});
  ASSERT_EQ(first.ReadLine(), std::string("window ") + BuiltInTitle + "|" + FUid);
  Started second({exe, "/Clean"});
  EXPECT_EQ(second.ReadLine(), "ended");
  EXPECT_EQ(first.ReadLine(), "focus 0 0");
  BroadcastClose(FUid);
  EXPECT_EQ(first.ReadLine(), "ended");
  EXPECT_EQ(first.ExitWithin(5000), 0);
  EXPECT_FALSE(UidTaken(FUid));
}

// Without a uid there is no mutex to find, so instances do not meet, "CLOSE==" alone closes
// them, and "/clean" has no installation key to delete.
TEST_F(StartupProcess, EmptyUidNamesNoInstanceAndCleansNothing) {
  const std::string exe = Install(Probe(), "veskupdater", "<options><uid></uid></options>");
  // The key that every installation's key lives in, which an empty uid would name.
  const std::string shared = "Software\\Quenmoor\\VeskUpdater\\HomeDir";
  ASSERT_TRUE(WriteRegistryString(HKEY_CURRENT_USER, shared, "kept"));
  Started clean({exe, "/clean"});
  EXPECT_EQ(clean.ReadLine(), "ended");
  std::string value;
  EXPECT_TRUE(ReadRegistryString(HKEY_CURRENT_USER, shared, value));

  Started first({exe});
  EXPECT_EQ(first.ReadLine(), "window " + kDefault);
  Started second({exe});
  EXPECT_EQ(second.ReadLine(), "window " + kDefault);
  BroadcastClose("");
  EXPECT_EQ(first.ReadLine(), "ended");
  EXPECT_EQ(second.ReadLine(), "ended");
}

// The probe runs the same start-up with a built-in options document of its own (uid
// "builtin-uid", title "Built-in Title"); its window reports the title and uid it was created
// with.
struct OptionsCase {
  const char* name;
  const char* file; // nullptr: no options file
  const char* title;
  const char* uid;
};
void PrintTo(const OptionsCase& c, std::ostream* os) { *os << c.name; }

class OptionsFile : public StartupProcess, public ::testing::WithParamInterface<OptionsCase> {};

TEST_P(OptionsFile, DecidesTitleAndUidBeforeTheWindow) {
  const std::string exe = Install(Probe(), "probe");
  if (GetParam().file) WriteFile(OptionsFileName(exe), GetParam().file);
  Started run({exe});
  EXPECT_EQ(run.ReadLine(), std::string("window ") + GetParam().title + "|" + GetParam().uid);
  BroadcastClose(GetParam().uid);
  EXPECT_EQ(run.ReadLine(), "ended");
  EXPECT_EQ(run.ExitWithin(5000), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Documents, OptionsFile,
    ::testing::Values(
        OptionsCase{"NoFileReadsTheBuiltInDocument", nullptr, "Built-in Title", "builtin-uid"},
        OptionsCase{"TitleAndUidFromTheFile",
                    "<options><uid>file-uid</uid><title>File Title</title></options>",
                    "File Title", "file-uid"},
        OptionsCase{"EmptyTitleKeepsTheBuiltInTitle",
                    "<options><uid>file-uid</uid><title></title></options>", BuiltInTitle,
                    "file-uid"},
        // A broken file leaves the defaults and is not replaced by the built-in document.
        OptionsCase{"MalformedFileIsIgnored", "<options><uid>file-uid</uid><title>T",
                    BuiltInTitle, ""},
        OptionsCase{"EmptyFileIsIgnored", "", BuiltInTitle, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartupProcess, OptionsFileThatCannotBeOpenedLeavesTheDefaults) {
  const std::string exe = Install(Probe(), "probe");
  const std::string options = OptionsFileName(exe);
  WriteFile(options, "<options><uid>file-uid</uid></options>");
  // Someone writing the file keeps it from being opened for reading that denies writes.
  vesktest::ChildProcess writer({std::string(OS_HOLDER_PATH), "open", options, "rw", "rw", "3"});
  ASSERT_EQ(writer.ReadLine(), "ok");
  Started run({exe});
  EXPECT_EQ(run.ReadLine(), "window " + kDefault);
  BroadcastClose("");
  EXPECT_EQ(run.ReadLine(), "ended");
}

TEST_F(StartupProcess, OptionsFolderInPlaceOfTheFileFallsBackToTheBuiltInDocument) {
  const std::string exe = Install(Probe(), "probe");
  fs::create_directory(OptionsFileName(exe));
  Started run({exe});
  EXPECT_EQ(run.ReadLine(), "window Built-in Title|builtin-uid");
  BroadcastClose("builtin-uid");
  EXPECT_EQ(run.ReadLine(), "ended");
}

// The help box: the built-in title whatever the options say, the information icon, and the
// program file's date with the time left out at midnight.
struct HelpCase {
  const char* name;
  int hour, minute, second;
  const char* date;
};
void PrintTo(const HelpCase& c, std::ostream* os) { *os << c.name; }

class HelpBox : public StartupProcess, public ::testing::WithParamInterface<HelpCase> {};

TEST_P(HelpBox, ShowsTheProgramsDate) {
  const std::string exe = Install(Probe(), "probe", "<options><title>Options Title</title></options>");
  tm local{};
  local.tm_year = 2021 - 1900;
  local.tm_mon = 2;
  local.tm_mday = 4;
  local.tm_hour = GetParam().hour;
  local.tm_min = GetParam().minute;
  local.tm_sec = GetParam().second;
  local.tm_isdst = -1;
  const timespec times[2] = {{0, UTIME_OMIT}, {mktime(&local), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, exe.c_str(), times, 0), 0);
  Started run({exe, "/?"});
  EXPECT_EQ(run.ReadLine(), std::string("box ") + BuiltInTitle +
                                "|information|VeskUpdater ZQ v1.0\\rversion date: " +
                                GetParam().date + kHelpTail);
  EXPECT_EQ(run.ReadLine(), "ended");
  EXPECT_EQ(run.ExitWithin(5000), 0);
}

INSTANTIATE_TEST_SUITE_P(Dates, HelpBox,
                         ::testing::Values(HelpCase{"Midnight", 0, 0, 0, "04.03.2021"},
                                           HelpCase{"OneSecondPast", 0, 0, 1,
                                                    "04.03.2021 00:00:01"},
                                           HelpCase{"Afternoon", 15, 6, 7, "04.03.2021 15:06:07"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
