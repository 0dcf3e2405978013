// The start-up's own routines inside the test process: the options file's name, switch
// matching, the retry loop's tries and pauses, and replacing a file whole or not at all.
#include "launcher/Startup.h"

#include "tests/launcher/startup/StartupKit.h"
#include "tests/tools/ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace startuptest;

// Only the last dot after the last slash starts an extension. It gives way to .xml with all that
// follows it, so veskupdater.new.exe keeps ".new", while .hidden, whose only dot comes first,
// shrinks to plain .xml.
TEST(StartupNames, OptionsFileTakesTheExecutablesNameWithXml) {
  struct Case {
    const char* exe;
    const char* options;
  } cases[] = {
      {"/opt/game/veskupdater", "/opt/game/veskupdater.xml"},
      {"/opt/game/veskupdater.exe", "/opt/game/veskupdater.xml"},
      {"/opt/game/veskupdater.new.exe", "/opt/game/veskupdater.new.xml"},
      // A dot in a folder's name is no extension of the file's.
      {"/opt/game.d/veskupdater", "/opt/game.d/veskupdater.xml"},
      {"/opt/game/.hidden", "/opt/game/.xml"},
      {"/opt/game/name.", "/opt/game/name.xml"},
      {"veskupdater", "veskupdater.xml"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(OptionsFileName(c.exe), c.options) << c.exe;
}

// Trimming takes control characters such as \x01 as well as blanks, but only at the two ends: "/
// clean" keeps its inner blank. "/cleanup" must come back whole, so that it can't be taken for
// "/clean".
TEST(StartupNames, SwitchIsTrimmedAndLowerCasedInAsciiOnly) {
  struct Case {
    std::string text;
    std::string normalized;
  } cases[] = {
      {"/UPDATE", "/update"},
      {" \t/Clean\r\n", "/clean"},
      {std::string("\x01/?\x20", 4), "/?"},
      {"/cleanup", "/cleanup"},
      // Bytes above 127 are no letters to fold, nor blanks to trim.
      {"\xC9/CLEAN\xA0", "\xC9/clean\xA0"},
      {"/ clean", "/ clean"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NormalizeSwitch(c.text), c.normalized) << c.text;
}

TEST(StartupRetry, SucceedsOnTheThirdTryAfterTwoPauses) {
  int tries = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(RetryLoop([&] { return ++tries == 3; }));
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  EXPECT_EQ(tries, 3);
  // Each of the two failed tries is followed by a pause of at least 133 ms, so 266 ms is the
  // floor. There is no ceiling, since a busy machine may sleep longer.
  EXPECT_GE(elapsed.count(), 2 * 133);
}

TEST(StartupRetry, GivesUpAfterThirtyEightTries) {
  int tries = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(RetryLoop([&] {
    ++tries;
    return false;
  }));
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  EXPECT_EQ(tries, 38);
  // The pause follows the last failed try too: 38 pauses, not 37, make 5054 ms. This test
  // therefore takes about five seconds.
  EXPECT_GE(elapsed.count(), 38 * 133);
}

class ReplaceFileTest : public Installation {
protected:
  void SetUp() override {
    Installation::SetUp();
    source = FHome + "/source";
    target = FHome + "/target";
    WriteFile(source, "new program");
    // The old text is the longer one, so a copy written over it without truncation would leave a
    // tail that the content check notices.
    WriteFile(target, "old program, longer than the new one");
    // The two modes differ so that a test can tell which file the result took its mode from.
    chmod(source.c_str(), 0644);
    chmod(target.c_str(), 0750);
    // UTIME_OMIT leaves the access time alone; only the last write is set.
    const timespec times[2] = {{0, UTIME_OMIT}, {1577934245, 0}}; // 2020-01-02 03:04:05 UTC
    utimensat(AT_FDCWD, source.c_str(), times, 0);
  }
  // Names in the folder other than source and target.
  std::vector<std::string> Leftovers() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(FHome))
      if (e.path().filename() != "source" && e.path().filename() != "target" &&
          e.path().filename() != "registry.db")
        names.push_back(e.path().filename());
    return names;
  }
  std::string source, target;
};

TEST_F(ReplaceFileTest, NewContentsWithTheSourcesDateAndTheTargetsMode) {
  struct stat before {};
  ASSERT_EQ(stat(target.c_str(), &before), 0);
  // Writing into the old file would show on its inode; the new file must arrive by rename.
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // The watch belongs to the old inode, not to the name, so it must be in place before the
  // replacement and goes on reporting after the name has passed to the new file.
  ASSERT_GE(inotify_add_watch(watch, target.c_str(), IN_MODIFY), 0);

  ASSERT_TRUE(ReplaceWholeFile(source, target));

  EXPECT_EQ(ReadFile(target), "new program");
  struct stat after {};
  ASSERT_EQ(stat(target.c_str(), &after), 0);
  // The old file still exists while the new one is made, so the two can't share an inode number.
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0750u);
  EXPECT_EQ(after.st_mtim.tv_sec, 1577934245);
  alignas(inotify_event) char events[4096];
  // With no events waiting, the non-blocking read returns -1 and the loop below is skipped. Events
  // that weren't asked for, such as IN_IGNORED when the old inode goes, can still arrive, so each
  // mask is tested.
  const ssize_t n = read(watch, events, sizeof events);
  for (ssize_t at = 0; at < n;) {
    const auto* e = reinterpret_cast<const inotify_event*>(events + at);
    EXPECT_FALSE(e->mask & IN_MODIFY) << "the old file was written";
    // Records vary in length: a fixed header, then len bytes of name.
    at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
  }
  close(watch);
  EXPECT_TRUE(Leftovers().empty());
  EXPECT_EQ(ReadFile(source), "new program");
}

TEST_F(ReplaceFileTest, RefusedWhileAnotherProcessDeniesWriting) {
  vesktest::ChildProcess holder(
      {std::string(OS_HOLDER_PATH), "open", target, "r", "r", "3"});
  // Waiting for the child's "ok" makes sure that it holds the file before the replacement is
  // tried.
  ASSERT_EQ(holder.ReadLine(), "ok");
  EXPECT_FALSE(ReplaceWholeFile(source, target));
  EXPECT_EQ(ReadFile(target), "old program, longer than the new one");
  EXPECT_TRUE(Leftovers().empty());
  holder.Finish();
  // The same call now succeeds, which shows that the holder alone caused the refusal.
  EXPECT_TRUE(ReplaceWholeFile(source, target));
  EXPECT_EQ(ReadFile(target), "new program");
}

TEST_F(ReplaceFileTest, RefusedWhileTheTargetRunsAsAProgram) {
  Install(std::string(OS_HOLDER_PATH), "target");
  const std::string old = ReadFile(target);
  {
    // The inner block ends the child's lifetime before the second attempt, which needs the program
    // to have stopped.
    vesktest::ChildProcess running({target, "mutex", "startup-replace-" + FUid});
    ASSERT_EQ(running.ReadLine(), "created");
    EXPECT_FALSE(ReplaceWholeFile(source, target));
    // errno is tested before ReadFile, whose own system calls could change it.
    EXPECT_EQ(errno, ETXTBSY);
    EXPECT_EQ(ReadFile(target), old);
  }
  EXPECT_TRUE(ReplaceWholeFile(source, target));
  EXPECT_EQ(ReadFile(target), "new program");
}

TEST_F(ReplaceFileTest, RefusesAFileOverItselfAndAMissingTarget) {
  // A hard link gives one file two different paths, so comparing the path strings would not reveal
  // that source and target are the same.
  ASSERT_EQ(link(target.c_str(), (FHome + "/same").c_str()), 0);
  EXPECT_FALSE(ReplaceWholeFile(FHome + "/same", target));
  EXPECT_EQ(ReadFile(target), "old program, longer than the new one");
  EXPECT_FALSE(ReplaceWholeFile(source, FHome + "/missing"));
  EXPECT_FALSE(fs::exists(FHome + "/missing"));
}
