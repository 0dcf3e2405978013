#include "support/ProcessUtils.h"

#include "platform/os/Process.h"
#include "tests/platform/os/OsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <dirent.h>
#include <sys/vfs.h>

namespace {

using ostest::Child;
using ostest::Record;
using ostest::ScopedEnv;
using ostest::TempDir;
using ostest::WriteFile;

time_t Utc(int y, int mo, int d, int h, int mi, int s) {
  tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  return timegm(&t);
}

bool SetMtime(const std::string& path, time_t utc) {
  const timespec times[2] = {{0, UTIME_OMIT}, {utc, 0}};
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

time_t Mtime(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mtim.tv_sec : -1;
}

// ---- single instance

class ProcessUtilsInstance : public ::testing::Test {
protected:
  TempDir FRuntime;
  ScopedEnv FEnv{"XDG_RUNTIME_DIR", FRuntime.Path()};
};

TEST_F(ProcessUtilsInstance, AnotherProcessHoldingTheNameIsSeenUntilItEnds) {
  auto first =
      std::make_unique<Child>(std::vector<std::string>{PROCESSUTILS_INSTANCE_PATH, "Game-7"});
  ASSERT_EQ(first->ReadLine(), "first");

  os::NamedMutex mutex;
  ASSERT_FALSE(IsAlreadyRunning(mutex, "Other"));
  ASSERT_FALSE(mutex.IsNull());
  EXPECT_TRUE(IsAlreadyRunning(mutex, "Game-7"));
  // TRUE leaves the handle alone: it still holds "Other".
  EXPECT_FALSE(mutex.IsNull());
  EXPECT_EQ(Child({PROCESSUTILS_INSTANCE_PATH, "Other"}).ReadLine(), "running");
  // The name is used unchanged: another case is another name.
  os::NamedMutex otherCase;
  EXPECT_FALSE(IsAlreadyRunning(otherCase, "game-7"));

  first->Finish();
  os::NamedMutex again;
  EXPECT_FALSE(IsAlreadyRunning(again, "Game-7"));
  EXPECT_FALSE(again.IsNull());
  EXPECT_EQ(Child({PROCESSUTILS_INSTANCE_PATH, "Game-7"}).ReadLine(), "running");
}

TEST_F(ProcessUtilsInstance, AnEmptyNameNeverReportsAnotherInstance) {
  Child other({PROCESSUTILS_INSTANCE_PATH, ""});
  ASSERT_EQ(other.ReadLine(), "first");
  os::NamedMutex a, b;
  EXPECT_FALSE(IsAlreadyRunning(a, ""));
  EXPECT_FALSE(IsAlreadyRunning(b, ""));
}

TEST_F(ProcessUtilsInstance, AMutexThatCannotBeHadCountsAsNoOtherInstance) {
  os::NamedMutex mutex;
  ASSERT_FALSE(IsAlreadyRunning(mutex, "before"));
  ASSERT_FALSE(mutex.IsNull());
  TempDir broken;
  ASSERT_EQ(symlink("/", (broken / "VeskUpdater").c_str()), 0);
  ScopedEnv env("XDG_RUNTIME_DIR", broken.Path());
  EXPECT_FALSE(IsAlreadyRunning(mutex, "after"));
  EXPECT_TRUE(mutex.IsNull());
}

// ---- processes

// The process ids of /proc in the order in which the system lists them.
std::vector<pid_t> ListingOrder() {
  std::vector<pid_t> order;
  if (DIR* proc = opendir("/proc")) {
    while (dirent* e = readdir(proc))
      if (e->d_name[0] >= '1' && e->d_name[0] <= '9') order.push_back(std::atoi(e->d_name));
    closedir(proc);
  }
  return order;
}

TEST(ProcessUtils, FindProcessByFileName) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  const std::string folder = dir / "Bin\xC9x";
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  const std::string program = folder + "/sleepy";
  std::filesystem::copy_file("/bin/sleep", program);
  pid_t a = 0, b = 0;
  ASSERT_TRUE(os::StartProcess(program, {program, "30"}, "", &a));
  ASSERT_TRUE(os::StartProcess(program, {program, "30"}, "", &b));
  ASSERT_TRUE(ostest::WaitUntil([&] {
    return std::filesystem::read_symlink("/proc/" + std::to_string(b) + "/exe") == program;
  }));
  // A process whose program file cannot be read any more, listed after both.
  const pid_t zombie = fork();
  if (zombie == 0) _exit(0);
  ASSERT_TRUE(ostest::WaitUntil([&] { return ostest::ProcessState(zombie) == 'Z'; }));

  const std::vector<pid_t> order = ListingOrder();
  const auto posA = std::find(order.begin(), order.end(), a);
  const auto posB = std::find(order.begin(), order.end(), b);
  ASSERT_NE(posA, order.end());
  ASSERT_NE(posB, order.end());
  const uint32_t later = static_cast<uint32_t>(posA > posB ? a : b);
  ASSERT_GT(std::find(order.begin(), order.end(), zombie), std::max(posA, posB));

  std::string upper = program; // 'a'..'z' only; the byte 0xC9 stays
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; });
  std::string otherLetterCase = program;
  otherLetterCase[otherLetterCase.find('\xC9')] = '\xE9';
  std::string backslashes = program;
  std::replace(backslashes.begin(), backslashes.end(), '/', '\\');
  struct Case {
    std::string fileName;
    uint32_t pid;
  } const cases[] = {
      {program, later},
      {upper, 0}, // another letter case names another file
      {otherLetterCase, 0},
      {backslashes, later},
      {program + "x", 0},
      {program.substr(0, program.size() - 1), 0},
      {folder + "/./sleepy", later}, // the same file
      {folder + "/../" + std::filesystem::path(folder).filename().string() + "/sleepy", later},
      {dir / "missing", 0},
      {"", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FindProcessByFileName(c.fileName), c.pid) << c.fileName;

  kill(a, SIGKILL);
  kill(b, SIGKILL);
  int status;
  waitpid(zombie, &status, 0);
  EXPECT_TRUE(ostest::WaitUntil([&] { return FindProcessByFileName(program) == 0; }));
}

// Starts argv[0] (a path, not looked up) in folder, in a process group of its own, so that
// whatever it starts in turn ends with it.
class GroupProcess {
public:
  explicit GroupProcess(const std::vector<std::string>& argv, const std::string& folder = "") {
    std::vector<char*> args;
    for (const std::string& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    FPid = fork();
    if (FPid == 0) {
      setpgid(0, 0);
      if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(127);
      execv(args[0], args.data());
      _exit(127);
    }
    if (FPid > 0) setpgid(FPid, FPid);
  }
  ~GroupProcess() {
    if (FPid <= 0) return;
    kill(-FPid, SIGKILL);
    int status;
    waitpid(FPid, &status, 0);
  }
  GroupProcess(const GroupProcess&) = delete;
  GroupProcess& operator=(const GroupProcess&) = delete;
  uint32_t Pid() const { return static_cast<uint32_t>(FPid); }

private:
  pid_t FPid = -1;
};

// A program started through a symbolic link is found by the link and by the folder links on
// its way; a "#!" script is found through the interpreter process that runs it, whichever way
// its "#!" line names the interpreter and however the script's path was given to it. A
// process that merely has the script among its arguments is no interpreter running it.
TEST(ProcessUtils, FindProcessByFileNameResolvesLinksAndFindsScripts) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  const std::string real = dir / "Real";
  ASSERT_TRUE(std::filesystem::create_directory(real));
  std::filesystem::create_directory_symlink(real, dir / "linked");
  std::filesystem::copy_file("/bin/sleep", real + "/sleepy");
  std::filesystem::create_symlink(real + "/sleepy", dir / "alias");
  // The interpreter keeps running the script: a command after sleep stops the shell from
  // handing itself over to it.
  const std::string body = "sleep 30\nexit 0\n";
  struct Script {
    const char* name;
    std::string firstLine;
  } const scripts[] = {
      {"plain.sh", "#!/bin/sh"},
      {"option.sh", "#! /bin/sh -e  "},
      {"env.sh", "#!/usr/bin/env sh"},
      {"idle.sh", "#!/bin/sh"}, // never started
  };
  for (const Script& s : scripts) {
    const std::string path = real + "/" + s.name;
    WriteFile(path, s.firstLine + "\n" + body);
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
  }
  std::filesystem::create_symlink(real + "/plain.sh", dir / "start.sh");

  GroupProcess viaLink({dir / "alias", "30"});
  GroupProcess plain({dir / "start.sh"});                  // the link's path in its arguments
  GroupProcess option({dir / "linked/option.sh"});         // a folder link in it
  GroupProcess env({"./env.sh"}, real);                    // relative to the interpreter's folder
  Child holder({OS_HOLDER_PATH, "open", real + "/idle.sh", "r", "rw", "3"});
  ASSERT_EQ(holder.ReadLine(), "ok");
  struct Case {
    std::string fileName;
    uint32_t pid;
  } const found[] = {
      {dir / "alias", viaLink.Pid()},
      {real + "/sleepy", viaLink.Pid()},
      {dir / "linked/sleepy", viaLink.Pid()},
      {real + "/plain.sh", plain.Pid()},
      {dir / "start.sh", plain.Pid()},
      {real + "/option.sh", option.Pid()},
      {real + "/env.sh", env.Pid()},
      {dir / "linked/env.sh", env.Pid()},
  };
  for (const Case& c : found)
    EXPECT_TRUE(ostest::WaitUntil([&] { return FindProcessByFileName(c.fileName) == c.pid; }))
        << c.fileName << " found " << FindProcessByFileName(c.fileName) << ", not " << c.pid;

  // All of them run by now; the holder has the idle script open and among its arguments.
  const std::string upper = dir / "REAL/plain.sh";
  const std::string lower = dir / "real/sleepy";
  for (const std::string& none : {real + "/idle.sh", upper, lower, dir / "Linked/option.sh"})
    EXPECT_EQ(FindProcessByFileName(none), 0u) << none;
}

// Runs os_holder through RunProgram and reads what it was started with.
struct HolderRun {
  bool started = false;
  Record record;
};

HolderRun RunHolder(const std::string& params, const std::string& dir,
                    const std::string& recordFile, const std::string& exe = OS_HOLDER_PATH) {
  HolderRun run;
  run.started = RunProgram(exe, params, dir);
  if (run.started) {
    EXPECT_TRUE(ostest::AwaitRecord(recordFile, run.record));
  }
  return run;
}

void ReleaseHolder(const std::string& recordFile, pid_t pid) {
  WriteFile(recordFile + ".release", "");
  EXPECT_TRUE(ostest::WaitUntil([&] { return ostest::ProcessState(pid) == 0; }));
}

TEST(ProcessUtils, RunProgramBuildsTheArgumentsFromTheCommandLine) {
  using Args = std::vector<std::string>;
  struct Case {
    std::string params;       // $OUT stands for the record file
    Args args;                // after the program itself
    bool backslashes = false; // the program named with backslashes, as home folder + name gives
  } const cases[] = {
      {"", {}}, // only the quoted program: no arguments at all
      {"record $OUT", {"record", "$OUT"}},
      {"record \"$OUT\" plain \"two words\" \"\"x y\"z",
       {"record", "$OUT", "plain", "two words", "x", "yz"}},
      {"record $OUT /delete \"C:\\Games\\B.new.exe\" ",
       {"record", "$OUT", "/delete", "C:\\Games\\B.new.exe"}},
      // The program sees its own name as the system path it was started from; the
      // arguments stay as they were given.
      {"record $OUT a\\b", {"record", "$OUT", "a\\b"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string out = dir / "record";
    ScopedEnv env("OS_HOLDER_RECORD", out);
    auto expand = [&](std::string s) {
      const size_t at = s.find("$OUT");
      return at == std::string::npos ? s : s.replace(at, 4, out);
    };
    Args expected{OS_HOLDER_PATH};
    for (const std::string& arg : c.args)
      expected.push_back(expand(arg));
    std::string exe = OS_HOLDER_PATH;
    if (c.backslashes) std::replace(exe.begin(), exe.end(), '/', '\\');
    HolderRun run = RunHolder(expand(c.params), "", out, exe);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.record.Args, expected);
    ReleaseHolder(out, run.record.Pid);
  }
}

TEST(ProcessUtils, RunProgramReturnsWhileTheProgramRunsInItsFolder) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  ASSERT_TRUE(std::filesystem::create_directory(dir / "game"));
  const int leaked = open("/dev/null", O_RDONLY); // inheritable, yet not to be inherited
  ASSERT_GE(leaked, 0);
  char* cwd = getcwd(nullptr, 0);
  const std::string ourFolder = cwd;
  std::free(cwd);
  struct Case {
    std::string dir, expectedCwd;
  } const cases[] = {{dir / "game", dir / "game"}, {"", ourFolder}};
  for (const Case& c : cases) {
    const std::string out = dir / "record";
    std::filesystem::remove(out);
    std::filesystem::remove(out + ".release");
    HolderRun run = RunHolder("record \"" + out + "\"", c.dir, out);
    ASSERT_TRUE(run.started);
    EXPECT_TRUE(ostest::Running(run.record.Pid));
    EXPECT_EQ(run.record.Cwd, c.expectedCwd);
    EXPECT_EQ(run.record.Fds, "");
    ReleaseHolder(out, run.record.Pid);
  }
  close(leaked);
}

TEST(ProcessUtils, RunProgramFailsWhenNothingCanBeStarted) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  struct Case {
    std::string exe, params, dir;
  } const cases[] = {
      {dir / "missing.exe", "", ""},
      {dir / "missing.exe", "/update x", dir.Path()},
      {OS_HOLDER_PATH, "", dir / "no such folder"},
      {dir.Path(), "", ""},
      {"", "", ""},
      {"sleep", "1", ""}, // no search of PATH
  };
  for (const Case& c : cases)
    EXPECT_FALSE(RunProgram(c.exe, c.params, c.dir)) << c.exe << " in " << c.dir;
  EXPECT_FALSE(ostest::Exists(dir / "no such folder"));
}

// ---- file size and dates

TEST(ProcessUtils, GetFileSize64) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  WriteFile(dir / "empty", "");
  WriteFile(dir / "five", "12345");
  WriteFile(dir / "big", "");
  std::filesystem::resize_file(dir / "big", (uint64_t(5) << 30) + 3); // sparse: nothing written
  struct Case {
    std::string path;
    int64_t size;
  } const cases[] = {
      {dir / "empty", 0},
      {dir / "five", 5},
      {dir / "big", (int64_t(5) << 30) + 3},
      {dir.Path(), -1},
      {dir / "missing", -1},
      {dir.Path() + "\\five", 5}, // backslashes reach the system as slashes
  };
  for (const Case& c : cases)
    EXPECT_EQ(GetFileSize64(c.path), c.size) << c.path;
}

TEST(ProcessUtils, GetFileDatePacksTheLocalLastWrite) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  const std::string path = dir / "f";
  WriteFile(path, "x");
  struct Case {
    const char* zone;
    time_t utc;
    int32_t packed;
  } const cases[] = {
      {"UTC0", Utc(2023, 12, 21, 14, 23, 37), 0x579572F2},  // 14:23:37 packs as 14:23:36
      {"XST-3", Utc(2023, 12, 21, 14, 23, 37), 0x57958AF2}, // local is 17:23:37
      {"UTC0", Utc(1980, 1, 1, 0, 0, 0), 0x00210000},
      {"UTC0", Utc(1979, 12, 31, 23, 59, 59), -1},
      {"XST-3", Utc(1979, 12, 31, 21, 0, 0), 0x00210000}, // 1980 in local time
      {"UTC0", Utc(2044, 1, 1, 0, 0, 0), static_cast<int32_t>(0x80210000u)},
      {"UTC0", Utc(2107, 12, 31, 23, 59, 59), static_cast<int32_t>(0xFF9FBF7Du)},
      {"UTC0", Utc(2108, 1, 1, 0, 0, 0), -1},
  };
  for (const Case& c : cases) {
    ScopedEnv tz("TZ", c.zone);
    ASSERT_TRUE(SetMtime(path, c.utc));
    EXPECT_EQ(GetFileDate(path), c.packed) << c.zone << " " << c.utc;
  }
  EXPECT_LT(GetFileDate(path + ""), 0); // 2108 still set
  EXPECT_EQ(GetFileDate(dir / "missing"), -1);
  EXPECT_EQ(GetFileDate(dir.Path()), -1);
}

TEST(ProcessUtils, LocalTimeUsesTheOffsetInForceNowNotThatOfTheDate) {
  ScopedEnv tz("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
  const time_t now = time(nullptr);
  tm t{};
  localtime_r(&now, &t);
  const long offsetNow = t.tm_gmtoff;
  // Whichever of January and July has the other offset than today.
  time_t utc = Utc(2023, 1, 15, 12, 0, 0);
  localtime_r(&utc, &t);
  if (t.tm_gmtoff == offsetNow) utc = Utc(2023, 7, 15, 12, 0, 0);
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  const std::string path = dir / "f";
  WriteFile(path, "x");
  ASSERT_TRUE(SetMtime(path, utc));
  const double expected = static_cast<double>(utc + offsetNow) / 86400.0 + 25569.0;
  EXPECT_DOUBLE_EQ(GetFileModifiedTime(path), expected);
  EXPECT_EQ((GetFileDate(path) >> 11) & 31, 12 + offsetNow / 3600);
  ASSERT_TRUE(SetFileModifiedTime(path, expected));
  EXPECT_EQ(Mtime(path), utc);
}

TEST(ProcessUtils, AFileOpenForWritingElsewhereHasASizeButNoDate) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  const std::string path = dir / "in-use";
  WriteFile(path, "1234567");
  ASSERT_TRUE(SetMtime(path, Utc(2020, 5, 5, 5, 5, 5)));
  struct Case {
    const char* access;
    const char* share;
    bool dated;    // GetFileDate and GetFileModifiedTime answer
    bool settable; // SetFileModifiedTime may write
  } const cases[] = {
      {"w", "rw", false, false}, // someone is writing, even though sharing everything
      {"r", "-", false, false},  // exclusive reader
      {"r", "w", false, true},   // a reader that denies reading but lets others write
      {"r", "r", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.access) + "/" + c.share);
    Child holder({OS_HOLDER_PATH, "open", path, c.access, c.share, "3"});
    ASSERT_EQ(holder.ReadLine(), "ok");
    EXPECT_EQ(GetFileSize64(path), 7);
    EXPECT_EQ(GetFileDate(path) != -1, c.dated);
    EXPECT_EQ(GetFileModifiedTime(path) != -1.0, c.dated);
    EXPECT_EQ(SetFileModifiedTime(path, 45000.0), c.settable);
    EXPECT_EQ(Mtime(path) != Utc(2020, 5, 5, 5, 5, 5), c.settable);
    ASSERT_TRUE(SetMtime(path, Utc(2020, 5, 5, 5, 5, 5)));
  }
  EXPECT_NE(GetFileDate(path), -1);
  EXPECT_TRUE(SetFileModifiedTime(path, 45000.0));
}

// A folder on a file system that keeps times back to 1601, or empty.
std::string WideTimeRangeBase() {
  struct statfs fs {};
  return statfs("/dev/shm", &fs) == 0 && fs.f_type == 0x01021994 /* tmpfs */ ? "/dev/shm" : "";
}

TEST(ProcessUtils, ModifiedTimeRoundTrip) {
  ScopedEnv tz("TZ", "XST-3");
  const std::string base = WideTimeRangeBase();
  if (base.empty()) GTEST_SKIP() << "no tmpfs at /dev/shm to hold dates before 1901";
  TempDir dir(base);
  ASSERT_TRUE(dir.Ok());
  const std::string path = dir / "f";
  WriteFile(path, "x");
  const double time142337 = (14 * 3600 + 23 * 60 + 37) / 86400.0;
  struct Case {
    double set, read;
  } const cases[] = {
      {45281.0 + time142337, 45281.0 + time142337},
      {45281.5 + 0.3 / 86400.0, 45281.5}, // the fraction of a second goes
      {45281.5 + 0.7 / 86400.0, 45281.5},
      {25569.0, 25569.0},
      {0.0, 0.0},     // 30 December 1899, 00:00
      {-1.25, -1.25}, // 29 December 1899, 06:00
      {60000.0, 60000.0},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(SetFileModifiedTime(path, c.set)) << c.set;
    EXPECT_DOUBLE_EQ(GetFileModifiedTime(path), c.read) << c.set;
  }
  // Local 30 December 1899 00:00 is 21:00 UTC the day before at +3.
  ASSERT_TRUE(SetFileModifiedTime(path, 0.0));
  EXPECT_EQ(Mtime(path), Utc(1899, 12, 29, 21, 0, 0));
}

TEST(ProcessUtils, SetFileModifiedTimeFailures) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  const std::string path = dir / "f";
  WriteFile(path, "x");
  ASSERT_TRUE(SetMtime(path, Utc(2020, 1, 1, 0, 0, 0)));
  for (double bad : {-110000.0 /* 1598 */, std::nan(""), 3e6})
    EXPECT_FALSE(SetFileModifiedTime(path, bad)) << bad;
  EXPECT_EQ(Mtime(path), Utc(2020, 1, 1, 0, 0, 0));

  EXPECT_FALSE(SetFileModifiedTime(dir / "missing", 45000.0));
  EXPECT_FALSE(ostest::Exists(dir / "missing"));
  EXPECT_EQ(GetFileModifiedTime(dir / "missing"), -1.0);
  EXPECT_FALSE(SetFileModifiedTime(dir.Path(), 45000.0));
}

TEST(ProcessUtils, ADateTheFileSystemCannotHoldIsAFailure) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  const std::string path = dir / "f";
  WriteFile(path, "x");
  // Only where the file system clamps such a date (ext4 keeps nothing before December 1901).
  if (!SetMtime(path, Utc(1899, 12, 30, 0, 0, 0)) || Mtime(path) == Utc(1899, 12, 30, 0, 0, 0))
    GTEST_SKIP() << "this file system holds 1899";
  ScopedEnv tz("TZ", "UTC0");
  // The failed call changes nothing: the time before it, to the nanosecond, is back.
  const timespec before[2] = {{0, UTIME_OMIT}, {Utc(2020, 1, 1, 0, 0, 0), 123456789}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), before, 0), 0);
  EXPECT_FALSE(SetFileModifiedTime(path, 0.0));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, Utc(2020, 1, 1, 0, 0, 0));
  EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
  EXPECT_TRUE(SetFileModifiedTime(path, 45000.0));
  EXPECT_DOUBLE_EQ(GetFileModifiedTime(path), 45000.0);
}

} // namespace
