#include "platform/os/Process.h"

#include "platform/os/File.h"
#include "tests/platform/os/OsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

namespace {

using ostest::Record;
using ostest::TempDir;

TEST(OsProcess, SplitCommandLine) {
  using Args = std::vector<std::string>;
  struct Case {
    std::string line;
    Args args;
  } const cases[] = {
      {"", {}},
      {"   \t ", {}},
      {"prog a b", {"prog", "a", "b"}},
      {" \x01prog\ta\x1F\x20"
       "b\n",
       {"prog", "a", "b"}}, // codes 1 to 32 all separate
      {"\"C:\\Program Files\\g.exe\" /x", {"C:\\Program Files\\g.exe", "/x"}},
      {"a\"b c\"d e", {"ab cd", "e"}}, // a quoted stretch inside an argument
      {"\"open to the end", {"open to the end"}},
      {"\"\" a", {"a"}}, // a pair where an argument begins is skipped
      {"\"\"\"\"a", {"a"}},
      {"\"\"\"x y\" z", {"x y", "z"}},
      {"a \"\"", {"a"}},
      {"a\"\"b", {"ab"}},                        // inside an argument it is an empty stretch
      {"x \"", {"x"}},                           // a lone quote at the end adds nothing
      {"\xE9t\xE9 \x7F", {"\xE9t\xE9", "\x7F"}}, // bytes above 32 belong to arguments
      {std::string("a\0b c", 5), {"a"}},         // the line ends at a NUL byte
      {"/delete \"/tmp/B.new.exe\" ", {"/delete", "/tmp/B.new.exe"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(os::SplitCommandLine(c.line), c.args) << '[' << c.line << ']';
}

// Starts os_holder in record mode with extra arguments and reads what it saw.
struct Started {
  bool ok = false;
  pid_t pid = 0;
  Record record;
};

Started StartRecorder(const TempDir& dir, const std::string& program,
                      const std::vector<std::string>& extra, const std::string& folder) {
  Started s;
  const std::string out = dir / "record";
  std::vector<std::string> args{"name-it-sees", "record", out};
  args.insert(args.end(), extra.begin(), extra.end());
  s.ok = os::StartProcess(program, args, folder, &s.pid);
  if (s.ok) {
    EXPECT_TRUE(ostest::AwaitRecord(out, s.record));
  }
  return s;
}

void Release(const TempDir& dir, pid_t pid) {
  ostest::WriteFile(dir / "record.release", "");
  // Nobody waits for the child, yet it must not stay behind as a zombie.
  EXPECT_TRUE(ostest::WaitUntil([&] { return ostest::ProcessState(pid) == 0; }));
}

TEST(OsProcess, StartsWithArgumentsInAFolderWithoutOurDescriptors) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  ASSERT_TRUE(os::ForceDirectories(dir / "work dir"));
  // A descriptor that some library left inheritable must not reach the program.
  const int leaked = open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);
  Started s = StartRecorder(dir, OS_HOLDER_PATH, {"two words", "", "\"q\""}, dir / "work dir");
  close(leaked);
  ASSERT_TRUE(s.ok);
  EXPECT_EQ(s.record.Pid, s.pid);
  EXPECT_EQ(s.record.Args, (std::vector<std::string>{"name-it-sees", "record", dir / "record",
                                                     "two words", "", "\"q\""}));
  EXPECT_EQ(s.record.Cwd, dir / "work dir");
  EXPECT_EQ(s.record.Fds, "");
  EXPECT_TRUE(ostest::Running(s.pid)); // started, not waited for
  Release(dir, s.pid);
}

TEST(OsProcess, RelativeProgramIsFoundFromOurFolderNotTheNewOne) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  const std::string holder = OS_HOLDER_PATH;
  const std::string holderDir = holder.substr(0, holder.rfind('/'));
  char* cwd = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(holderDir.c_str()), 0);
  Started s = StartRecorder(dir, "./" + holder.substr(holder.rfind('/') + 1), {}, dir.Path());
  EXPECT_EQ(chdir(cwd), 0);
  std::free(cwd);
  ASSERT_TRUE(s.ok);
  EXPECT_EQ(s.record.Cwd, dir.Path());
  Release(dir, s.pid);
}

TEST(OsProcess, StartFailuresAreReported) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  ostest::WriteFile(dir / "plain", "#!/bin/sh\nexit 0\n"); // not executable
  struct Case {
    std::string program, folder;
    int error;
  } const cases[] = {
      {dir / "missing", "", ENOENT},
      {dir / "plain", "", EACCES},
      {dir.Path(), "", EACCES},
      {OS_HOLDER_PATH, dir / "no such folder", ENOENT},
      {"sh", "", ENOENT}, // no search of PATH
      {"", "", ENOENT},
  };
  for (const Case& c : cases) {
    errno = 0;
    pid_t pid = 0;
    EXPECT_FALSE(os::StartProcess(c.program, {c.program}, c.folder, &pid)) << c.program;
    EXPECT_EQ(errno, c.error) << c.program;
    EXPECT_EQ(pid, 0);
  }
}

TEST(OsProcess, ListShowsProgramFiles) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  Started s = StartRecorder(dir, OS_HOLDER_PATH, {}, "");
  ASSERT_TRUE(s.ok);
  std::vector<os::ProcessEntry> list;
  ASSERT_TRUE(os::ListProcesses(list));
  auto find = [&](pid_t pid) {
    return std::find_if(list.begin(), list.end(),
                        [&](const os::ProcessEntry& e) { return e.Pid == uint32_t(pid); });
  };
  auto child = find(s.pid), self = find(getpid());
  ASSERT_NE(child, list.end());
  ASSERT_NE(self, list.end());
  EXPECT_TRUE(child->HasPath);
  EXPECT_EQ(child->ExePath, std::filesystem::canonical(OS_HOLDER_PATH).string());
  EXPECT_EQ(self->ExePath, os::OwnExePath());
  EXPECT_EQ(os::OwnExePath().substr(os::OwnExePath().rfind('/')), "/os_process_test");
  Release(dir, s.pid);
}

} // namespace
