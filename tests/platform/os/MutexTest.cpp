/*
 * Checks that a mutex name can be held only once, within a process or between two, and that the
 * runtime and configuration folders follow the environment. A helper process creates a name and
 * prints the outcome; reading that line puts the two processes in order. A name stays taken while
 * its handle is open and its process runs, so tests close the handle or finish the helper before
 * claiming it again.
 */
#include "platform/os/Mutex.h"
#include "platform/os/Paths.h"

#include "tests/platform/os/OsTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using ostest::Child;
using ostest::ScopedEnv;
using ostest::TempDir;

// Each test gets a runtime folder of its own, which children inherit through the environment.
class OsMutex : public ::testing::Test {
protected:
  // Must be declared before FEnv, whose initializer uses its path. Members are destroyed in
  // reverse order, so the variable is restored while this object still exists.
  TempDir FRuntime;
  ScopedEnv FEnv{"XDG_RUNTIME_DIR", FRuntime.Path()};
};

TEST_F(OsMutex, HeldByAnotherProcessUntilItEnds) {
  auto holder = std::make_unique<Child>(std::vector<std::string>{OS_HOLDER_PATH, "mutex", "uid-1"});
  ASSERT_EQ(holder->ReadLine(), "created");
  os::NamedMutex mine;
  EXPECT_EQ(os::NamedMutex::Create("uid-1", mine), os::NamedMutex::AlreadyExists);
  // A refused Create leaves the object null, so it can be used again for the next name.
  EXPECT_TRUE(mine.IsNull());
  EXPECT_EQ(os::NamedMutex::Create("UID-1", mine), os::NamedMutex::Created); // case counts
  holder->Finish();
  os::NamedMutex after;
  EXPECT_EQ(os::NamedMutex::Create("uid-1", after), os::NamedMutex::Created);
  EXPECT_FALSE(after.IsNull());
  EXPECT_TRUE(after.Owned());
  // And now the other way round.
  Child second({OS_HOLDER_PATH, "mutex", "uid-1"});
  // The handle in after is still open, so now the helper is the one to find the name taken.
  EXPECT_EQ(second.ReadLine(), "exists");
}

// Owning the mutex and keeping its name are separate. Release gives up ownership, and so works
// once, while the name stays taken until the handle, wherever it has been moved, is closed.
TEST_F(OsMutex, NameStaysTakenUntilTheHandleCloses) {
  os::NamedMutex first, second;
  ASSERT_EQ(os::NamedMutex::Create("n", first), os::NamedMutex::Created);
  EXPECT_EQ(os::NamedMutex::Create("n", second), os::NamedMutex::AlreadyExists);
  EXPECT_TRUE(first.Release());
  EXPECT_FALSE(first.Release());
  EXPECT_EQ(os::NamedMutex::Create("n", second), os::NamedMutex::AlreadyExists);
  os::NamedMutex moved = std::move(first);
  EXPECT_TRUE(first.IsNull());
  EXPECT_EQ(os::NamedMutex::Create("n", second), os::NamedMutex::AlreadyExists);
  moved.Close();
  EXPECT_EQ(os::NamedMutex::Create("n", second), os::NamedMutex::Created);
}

TEST_F(OsMutex, AnyBytesNameAMutex) {
  struct Case {
    std::string name;
    os::NamedMutex::Outcome outcome;
  } const cases[] = {
      {"a/../b", os::NamedMutex::Created},
      {std::string("nul\0byte", 8), os::NamedMutex::Created},
      {std::string(124, 'x'), os::NamedMutex::Created},
      {std::string(125, 'x'), os::NamedMutex::Created},
      {std::string(300, 'x'), os::NamedMutex::Created},
      {std::string(240, 'x') + "tail", os::NamedMutex::Created}, // shares the first folder
      {"", os::NamedMutex::Failed},
  };
  // Keeps the created mutexes open together. The names made of x share their beginnings, so if
  // long names were cut short, a later one would be reported as AlreadyExists.
  std::vector<os::NamedMutex> held;
  for (const Case& c : cases) {
    os::NamedMutex m;
    EXPECT_EQ(os::NamedMutex::Create(c.name, m), c.outcome) << c.name.size();
    EXPECT_EQ(m.IsNull(), c.outcome != os::NamedMutex::Created);
    held.push_back(std::move(m));
  }
  // Names that differ only after a NUL byte are different names.
  os::NamedMutex other;
  // "nul\0byte" is still held and differs only in its last byte, so Created shows that the bytes
  // after the NUL count.
  EXPECT_EQ(os::NamedMutex::Create(std::string("nul\0bytf", 8), other), os::NamedMutex::Created);
  // Nothing escaped the runtime folder.
  EXPECT_FALSE(ostest::Exists(FRuntime / "b"));
}

// An installation identifier longer than one file name allows is still one name that a second
// process sees taken, and a name that only shares its beginning is another one.
TEST_F(OsMutex, LongNamesAreHeldAcrossProcessesLikeShortOnes) {
  const std::string longName = std::string(200, 'u') + "-instance";
  auto holder =
      std::make_unique<Child>(std::vector<std::string>{OS_HOLDER_PATH, "mutex", longName});
  ASSERT_EQ(holder->ReadLine(), "created");
  os::NamedMutex mine;
  EXPECT_EQ(os::NamedMutex::Create(longName, mine), os::NamedMutex::AlreadyExists);
  // The held name has 209 bytes. One byte more, or only its first 130 bytes, must be free, so
  // neither cutting a name nor comparing beginnings would do.
  EXPECT_EQ(os::NamedMutex::Create(longName + "2", mine), os::NamedMutex::Created);
  mine.Close();
  EXPECT_EQ(os::NamedMutex::Create(longName.substr(0, 130), mine), os::NamedMutex::Created);
  mine.Close();
  holder->Finish();
  EXPECT_EQ(os::NamedMutex::Create(longName, mine), os::NamedMutex::Created);
}

TEST(OsPaths, RuntimeDirIsPrivateAndOurs) {
  TempDir base;
  ASSERT_TRUE(base.Ok());
  {
    ScopedEnv env("XDG_RUNTIME_DIR", base.Path());
    EXPECT_EQ(os::RuntimeDir(), base / "VeskUpdater");
    // lstat does not follow links, so this proves a real folder and not a link to one.
    struct stat st {};
    ASSERT_EQ(lstat((base / "VeskUpdater").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Opened up by someone: closed again.
    ASSERT_EQ(chmod((base / "VeskUpdater").c_str(), 0777), 0);
    EXPECT_EQ(os::RuntimeDir(), base / "VeskUpdater");
    ASSERT_EQ(stat((base / "VeskUpdater").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  {
    // A link planted in its place is never followed.
    TempDir other;
    ASSERT_TRUE(other.Ok());
    ASSERT_EQ(symlink(other.Path().c_str(), (other / "VeskUpdater").c_str()), 0);
    ScopedEnv env("XDG_RUNTIME_DIR", other.Path());
    EXPECT_EQ(os::RuntimeDir(), "");
  }
  // An empty or relative value is ignored in favour of a folder under /tmp, with the effective
  // user id in its name to keep users apart.
  for (const char* unusable : {"", "relative/dir"}) {
    ScopedEnv env("XDG_RUNTIME_DIR", std::string(unusable));
    const std::string fallback = "/tmp/VeskUpdater-" + std::to_string(geteuid());
    EXPECT_EQ(os::RuntimeDir(), fallback);
    struct stat st {};
    ASSERT_EQ(lstat(fallback.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, geteuid());
    // Looks only at the bits for group and others, which must all be clear.
    EXPECT_EQ(st.st_mode & 077, 0u);
  }
}

// XDG_CONFIG_HOME counts only when it is an absolute path. Unset, empty or relative, it gives way
// to .config under HOME.
TEST(OsPaths, ConfigDir) {
  struct Case {
    std::optional<std::string> config, home;
    std::string expected;
  } const cases[] = {
      {"/cfg", "/home/u", "/cfg/VeskUpdater"},
      {std::nullopt, "/home/u", "/home/u/.config/VeskUpdater"},
      {"", "/home/u", "/home/u/.config/VeskUpdater"},
      {"not/absolute", "/home/u", "/home/u/.config/VeskUpdater"},
  };
  for (const Case& c : cases) {
    ScopedEnv config("XDG_CONFIG_HOME", c.config);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(os::ConfigDir(), c.expected);
  }
}

} // namespace
