// Replacing the updater with a newer copy across real processes: the copy started with
// "/update" waits while the old program runs, puts itself in its place whole or not at all and
// starts it with "/delete", which removes the copy and goes on (or ends on "/exit").
#include "tests/launcher/startup/StartupKit.h"

#include "platform/os/Process.h"

#include <gtest/gtest.h>

#include <climits>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace startuptest;

namespace {

struct Event {
  uint32_t mask;
  std::string name; // for a folder's watch
};

// Waits up to ms for inotify events on fd and returns what has arrived.
std::vector<Event> NextEvents(int fd, int ms) {
  std::vector<Event> events;
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return events;
  alignas(inotify_event) char buffer[8192];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  for (ssize_t at = 0; at < n;) {
    const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
    events.push_back({e->mask, e->len ? e->name : ""});
    at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
  }
  return events;
}

pid_t ProcessRunning(const std::string& exe) {
  std::vector<os::ProcessEntry> list;
  if (!os::ListProcesses(list)) return 0;
  for (const auto& p : list)
    if (p.HasPath && p.ExePath == exe) return static_cast<pid_t>(p.Pid);
  return 0;
}

class SelfUpdate : public Installation {
protected:
  // A newer updater: the program with bytes of its own after it, dated in the past.
  std::string NewCopy(const std::string& name, size_t padding = 64) {
    const std::string path = Install(Updater(), name);
    std::string pad(padding, '\0');
    for (size_t i = 0; i < padding; ++i)
      pad[i] = static_cast<char>('a' + i % 26);
    std::ofstream(path, std::ios::binary | std::ios::app) << pad;
    const timespec times[2] = {{0, UTIME_OMIT}, {1577934245, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
    return path;
  }
  void TearDown() override {
    // Processes that the programs started themselves, ended by their id.
    for (const std::string& exe : {FHome + "/veskupdater", FHome + "/veskupdater.new.exe"})
      if (const pid_t pid = ProcessRunning(exe)) kill(pid, SIGKILL);
    Installation::TearDown();
  }
};

// A spelling that did not match would start normally and keep its window open.
TEST_F(SelfUpdate, UpdateToAMissingTargetStartsNothingAndEnds) {
  const std::string b = NewCopy("veskupdater.new.exe");
  const std::string missing = FHome + "/veskupdater";
  for (const char* spelling : {"/update", "/UPDATE", " /Update\t"}) {
    Started run({b, spelling, missing});
    EXPECT_EQ(run.ExitWithin(5000), 0) << spelling;
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_TRUE(fs::exists(b));
  }
}

// The target is held so that two copies fail; the third goes through, after which the target
// runs with "/delete" and removes the copy.
TEST_F(SelfUpdate, CopySucceedsOnTheThirdTry) {
  const std::string p = Install(Updater(), "veskupdater");
  const std::string b = NewCopy("veskupdater.new.exe");
  const std::string wanted = ReadFile(b);
  vesktest::ChildProcess holder({std::string(OS_HOLDER_PATH), "open", p, "r", "r", "3"});
  ASSERT_EQ(holder.ReadLine(), "ok");
  const int watch = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, p.c_str(), IN_OPEN | IN_MODIFY), 0);

  Started run({b, "/update", p, "/exit"});
  int opens = 0, writes = 0;
  const auto count = [&](int ms) {
    const auto events = NextEvents(watch, ms);
    for (const Event& e : events) {
      opens += (e.mask & IN_OPEN) != 0;
      writes += (e.mask & IN_MODIFY) != 0;
    }
    return !events.empty();
  };
  while (opens < 2)
    ASSERT_TRUE(count(5000)) << "the copy was tried " << opens << " times";
  EXPECT_EQ(opens, 2);
  EXPECT_NE(ReadFile(p), wanted);
  holder.Finish();
  EXPECT_EQ(run.ExitWithin(5000), 0);
  while (count(200)) {
  }
  close(watch);
  EXPECT_EQ(opens, 3);
  // The old file itself was never written: the new one took its name.
  EXPECT_EQ(writes, 0);
  EXPECT_EQ(ReadFile(p), wanted);
  // The target ran with "/delete" and the copy's path and "/exit": it removed the copy.
  EXPECT_TRUE(WaitUntil([&] { return !fs::exists(b); }));
  EXPECT_TRUE(WaitUntil([&] { return ProcessRunning(p) == 0; }));
}

struct DeleteCase {
  const char* name;
  std::vector<std::string> next;
  bool ends;
};
void PrintTo(const DeleteCase& c, std::ostream* os) { *os << c.name; }

class DeleteSwitch : public SelfUpdate, public ::testing::WithParamInterface<DeleteCase> {};

// Run with the probe, whose window reports itself and closes on the first close message.
TEST_P(DeleteSwitch, DeletesThenEndsOnlyOnExit) {
  const std::string exe = Install(Probe(), "veskupdater", OptionsWithUid());
  const std::string doomed = FHome + "/old copy \"quoted\".new.exe";
  WriteFile(doomed, "old");
  std::vector<std::string> args{exe, "/delete", doomed};
  args.insert(args.end(), GetParam().next.begin(), GetParam().next.end());
  Started run(args);
  if (GetParam().ends) {
    EXPECT_EQ(run.ReadLine(), "ended");
  } else {
    EXPECT_EQ(run.ReadLine(), std::string("window ") + BuiltInTitle + "|" + FUid);
    EXPECT_FALSE(fs::exists(doomed)) << "deleted before the window";
    EXPECT_TRUE(UidTaken(FUid));
    BroadcastClose(FUid);
    EXPECT_EQ(run.ReadLine(), "ended");
  }
  EXPECT_EQ(run.ExitWithin(5000), 0);
  EXPECT_FALSE(fs::exists(doomed));
}

INSTANTIATE_TEST_SUITE_P(
    NextWord, DeleteSwitch,
    ::testing::Values(DeleteCase{"Exit", {"/exit"}, true},
                      DeleteCase{"ExitInCapitalsWithBlanks", {" /EXIT "}, true},
                      DeleteCase{"Nothing", {}, false},
                      DeleteCase{"OtherWord", {"/exitnow"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SelfUpdate, DeleteOfAMissingFileEndsOnExitAtOnce) {
  const std::string exe = Install(Updater(), "veskupdater");
  Started run({exe, "/delete", FHome + "/missing", "/exit"});
  EXPECT_EQ(run.ExitWithin(3000), 0);
}

// A, the running updater P, starts its newer copy B as the update run does; B waits while A
// runs, replaces P once A has ended, and starts P again as C, which deletes B and stays up.
// The folder's name has blanks and bytes above 127, and the path is long.
TEST_F(SelfUpdate, ThreeProcessesEndWithTheProgramReplacedAndRunningAgain) {
  FHome = FDir + "/Vesk Game \xE9\xFF " + std::string(180, 'd') + "/" + std::string(200, 'e');
  fs::create_directories(FHome);
  const std::string p = Install(Updater(), "veskupdater", OptionsWithUid());
  const std::string b = NewCopy("veskupdater.new.exe", 4096);
  const std::string wanted = ReadFile(b);

  Started a({p});
  ASSERT_TRUE(WaitUntil([&] { return !WindowsOf(a.Pid()).empty(); }, 10000));
  ASSERT_TRUE(RunProgram(b, "/update \"" + p + "\"", FHome));
  // B cannot replace P while A runs from it.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_NE(ProcessRunning(b), 0);
  EXPECT_NE(ReadFile(p), wanted);

  // However A ends (its window may be busy with its first update run), B goes on.
  kill(a.Pid(), SIGKILL);
  a.ExitWithin(5000);
  ASSERT_TRUE(WaitUntil([&] { return !fs::exists(b); }, 10000)) << "C did not delete B";
  EXPECT_EQ(ReadFile(p), wanted);
  struct stat st {};
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1577934245) << "the new program keeps its own date";
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(ProcessRunning(b), 0);
  pid_t c = 0;
  ASSERT_TRUE(WaitUntil([&] { return (c = ProcessRunning(p)) != 0; }));
  EXPECT_TRUE(WaitUntil([&] { return !WindowsOf(c).empty(); }, 10000));
  EXPECT_TRUE(UidTaken(FUid));
}

// B killed in the middle of writing its copy leaves the old program whole and runnable.
TEST_F(SelfUpdate, KilledHalfWayLeavesTheOldProgram) {
  const std::string p = Install(Updater(), "veskupdater");
  const std::string old = ReadFile(p);
  const std::string b = NewCopy("veskupdater.new.exe", 96u << 20);
  const int watch = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, FHome.c_str(), IN_CREATE), 0);

  Started run({b, "/update", p});
  bool killed = false;
  while (!killed) {
    const auto created = NextEvents(watch, 5000);
    ASSERT_FALSE(created.empty()) << "no new file beside the program";
    for (const Event& e : created)
      if (!killed && e.name.rfind(".veskupdater.", 0) == 0) killed = kill(run.Pid(), SIGKILL) == 0;
  }
  close(watch);
  EXPECT_EQ(run.ExitWithin(5000), -1);
  EXPECT_TRUE(ReadFile(p) == old) << "the program was changed";
  Started again({p, "/update", FHome + "/missing"});
  EXPECT_EQ(again.ExitWithin(5000), 0);
}

} // namespace
