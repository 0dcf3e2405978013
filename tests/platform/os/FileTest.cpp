/*
 * Tests file opening, sharing, dates, status look-ups, moves, copies, folder creation and the UTC
 * offset against real files in temporary folders. A sharing conflict with another process comes
 * from a helper program that opens the path and prints a line once it is done. A test reads that
 * line before its own attempt, and ends the helper before it expects the conflict to be gone.
 * Where an error code matters, errno is set to 0 first, so a value left by an earlier call cannot
 * satisfy the check.
 */
#include "platform/os/File.h"

#include "tests/platform/os/OsTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace {

using ostest::Child;
using ostest::Exists;
using ostest::ReadFile;
using ostest::TempDir;
using ostest::WriteFile;

// Short names keep the case tables readable. A plain 0 in a table means no access, or nothing
// shared.
constexpr unsigned R = os::GENERIC_READ, W = os::GENERIC_WRITE;
constexpr unsigned SR = os::FILE_SHARE_READ, SW = os::FILE_SHARE_WRITE;

// Turns a mask into the helper's argument, which the traces also print: both bits give "rw", the
// write bit alone "w", and no bits "-", so the argument is never an empty string.
std::string Letters(unsigned bits, unsigned read, unsigned write) {
  std::string s = (bits & read ? "r" : "");
  s += (bits & write ? "w" : "");
  return s.empty() ? "-" : s;
}

// Another process holding path open with the given access and share mode.
std::unique_ptr<Child> Holder(const std::string& path, unsigned access, unsigned share,
                              os::Disposition how = os::OPEN_EXISTING) {
  // The arguments are positional, and the disposition travels as a decimal number. The helper has
  // to parse the same order and use the same enum values.
  return std::make_unique<Child>(
      std::vector<std::string>{OS_HOLDER_PATH, "open", path, Letters(access, R, W),
                               Letters(share, SR, SW), std::to_string(static_cast<int>(how))});
}

// An open succeeds when each side's access is covered by the other side's share mode. With {W, SR,
// R, SR | SW} the newcomer reads, which the holder shares, and the holder writes, which the
// newcomer shares, so it opens. With {R, SR, W, SR | SW} the newcomer writes, which the holder
// does not share, so it fails. A side with access 0 asks nothing of the other's share mode, but
// its own share mode still binds.
TEST(OsFile, ShareModesBindOtherProcesses) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  const std::string path = dir / "shared.bin";
  WriteFile(path, "data");
  struct Case {
    unsigned heldAccess, heldShare, access, share;
    bool opens;
  } const cases[] = {
      {R, SR, R, SR, true},
      {R, SR, W, SR | SW, false}, // the holder denies writing
      {R, SR | SW, W, SR | SW, true},
      {W, SR | SW, R, SR, false}, // the newcomer denies writing to a writer
      {W, SR, R, SR | SW, true},
      {W, SR, W, SR | SW, false},
      {R, 0, R, SR | SW, false},
      {R, SW, R, SR | SW, false}, // the holder denies reading
      {R, SW, W, SR | SW, true},
      {R, SR | SW, R, SW, false}, // the newcomer denies reading to a reader
      {0, 0, R, SR | SW, false},  // no access, but the holder still denies both
      {0, SR | SW, R | W, 0, true},
      {R | W, SR | SW, R | W, SR | SW, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("held " + Letters(c.heldAccess, R, W) + "/" + Letters(c.heldShare, SR, SW) +
                 ", opening " + Letters(c.access, R, W) + "/" + Letters(c.share, SR, SW));
    auto holder = Holder(path, c.heldAccess, c.heldShare);
    // Waits until the helper has the file open. Without this the open below could run first and
    // succeed where a conflict is expected.
    ASSERT_EQ(holder->ReadLine(), "ok");
    errno = 0;
    os::File file = os::File::Open(path, c.access, c.share, os::OPEN_EXISTING);
    EXPECT_EQ(file.IsOpen(), c.opens);
    if (!c.opens) {
      EXPECT_EQ(errno, EBUSY);
    }
    // Closed before the same request is repeated, or this open would count as a holder itself: in
    // the case {0, SR | SW, R | W, 0} it shares nothing and would refuse the second attempt.
    file.Close();
    // The holder's locks go with its process.
    holder->Finish();
    // The same request now succeeds in each case, which shows that a refusal above came from the
    // holder and not from the combination of flags.
    EXPECT_TRUE(os::File::Open(path, c.access, c.share, os::OPEN_EXISTING).IsOpen());
  }
}

// Share modes belong to each open and not to the process, so two opens here conflict just as two
// processes would. The unnamed File objects in the checks close at the end of their statement,
// leaving only the named ones as holders.
TEST(OsFile, ShareModesBindOpensInOneProcess) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  const std::string path = dir / "f";
  WriteFile(path, "x");
  os::File reader = os::File::Open(path, R, SR, os::OPEN_EXISTING);
  ASSERT_TRUE(reader.IsOpen());
  EXPECT_FALSE(os::File::Open(path, W, SR | SW, os::OPEN_EXISTING).IsOpen());
  EXPECT_TRUE(os::File::Open(path, R, SR, os::OPEN_EXISTING).IsOpen());
  // A moved-from File holds nothing; the moved-to one keeps the locks.
  os::File moved = std::move(reader);
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_FALSE(os::File::Open(path, W, SR | SW, os::OPEN_EXISTING).IsOpen());
  // The moved-from object is still in scope here, so the next open succeeds only if closing the
  // new owner releases everything.
  moved.Close();
  EXPECT_TRUE(os::File::Open(path, W, SR | SW, os::OPEN_EXISTING).IsOpen());
}

// Reading a date by name answers as a reading open that shares reads would, and the date is
// the file's own, to the nanosecond.
TEST(OsFile, ReadableLastWriteTimeFailsWhereAReadingOpenWould) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  const std::string path = dir / "dated";
  WriteFile(path, "data");
  // The first entry is the access time, which UTIME_OMIT leaves alone; the second is the
  // modification time. Its fraction has nine significant digits, so a date cut to microseconds
  // would fail the comparison.
  const timespec set[2] = {{0, UTIME_OMIT}, {1600000000, 123456789}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), set, 0), 0);
  // The expected answer follows from treating the query as an open with access R and share SR: the
  // holder must share reading and must not be writing. {0, SR} passes because it has no write
  // access and shares reads, while {R, SW} fails because it does not share reads.
  struct Case {
    unsigned heldAccess, heldShare;
    bool dated;
  } const cases[] = {
      {R, SR, true},       {R, SR | SW, true},    {0, SR, true},
      {W, SR | SW, false}, // a writer, however much it shares
      {W, SR, false},      {R, SW, false},        // denies reading
      {R, 0, false},       {0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("held " + Letters(c.heldAccess, R, W) + "/" + Letters(c.heldShare, SR, SW));
    auto holder = Holder(path, c.heldAccess, c.heldShare);
    ASSERT_EQ(holder->ReadLine(), "ok");
    // Starts from zero for each case, so a date left by an earlier case cannot pass for this one.
    timespec t{};
    errno = 0;
    EXPECT_EQ(os::ReadableLastWriteTime(path, t), c.dated);
    if (c.dated) {
      EXPECT_EQ(t.tv_sec, 1600000000);
      EXPECT_EQ(t.tv_nsec, 123456789);
    } else {
      EXPECT_EQ(errno, EBUSY);
    }
    holder->Finish();
  }
  // In one process the same: the other open is another holder.
  {
    // Lives only in this block. Its closing at the brace is what lets the next query succeed.
    os::File writer = os::File::Open(path, W, SR | SW, os::OPEN_EXISTING);
    ASSERT_TRUE(writer.IsOpen());
    timespec t{};
    EXPECT_FALSE(os::ReadableLastWriteTime(path, t));
  }
  timespec t{};
  EXPECT_TRUE(os::ReadableLastWriteTime(path, t));
  // An open that denies reading and writing succeeds: the date reads left no open behind.
  EXPECT_TRUE(os::File::Open(path, R | W, 0, os::OPEN_EXISTING).IsOpen());
  // A missing name and a folder both fail, but errno tells them apart.
  errno = 0;
  EXPECT_FALSE(os::ReadableLastWriteTime(dir / "missing", t));
  EXPECT_EQ(errno, ENOENT);
  errno = 0;
  EXPECT_FALSE(os::ReadableLastWriteTime(dir.Path(), t));
  EXPECT_EQ(errno, EISDIR);
  EXPECT_FALSE(os::ReadableLastWriteTime(std::string("dated\0", 7), t));
}

// The sharing check has to come before the file is emptied. If the open cut the file first and
// looked for conflicts afterwards, it would still fail, but "precious" would be gone.
TEST(OsFile, CreateAlwaysKeepsContentsThatAHolderProtects) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  const std::string path = dir / "kept";
  WriteFile(path, "precious");
  auto holder = Holder(path, R, SR);
  ASSERT_EQ(holder->ReadLine(), "ok");
  EXPECT_FALSE(os::File::Open(path, W, SR | SW, os::CREATE_ALWAYS).IsOpen());
  // A plain reading open with this share mode would get along with the holder, which shares reads.
  // It is refused because CREATE_ALWAYS empties the file, and that counts as writing.
  EXPECT_FALSE(os::File::Open(path, R, SR | SW, os::CREATE_ALWAYS).IsOpen());
  EXPECT_EQ(ReadFile(path), "precious");
}

// Each row runs once with read and once with write access, since the disposition alone decides
// what happens to the file: CREATE_ALWAYS turns "old" into "" even when only reading is asked for.
TEST(OsFile, Dispositions) {
  struct Case {
    os::Disposition how;
    bool existsBefore;
    bool opens;
    // 0 means that errno is not checked, as a successful call may leave any value in it.
    int error;
    const char* contentsAfter; // nullptr: no file
  } const cases[] = {
      {os::OPEN_EXISTING, true, true, 0, "old"},
      {os::OPEN_EXISTING, false, false, ENOENT, nullptr},
      {os::CREATE_NEW, true, false, EEXIST, "old"},
      {os::CREATE_NEW, false, true, 0, ""},
      {os::CREATE_ALWAYS, true, true, 0, ""},
      {os::CREATE_ALWAYS, false, true, 0, ""},
      {os::OPEN_ALWAYS, true, true, 0, "old"},
      {os::OPEN_ALWAYS, false, true, 0, ""},
  };
  for (const Case& c : cases) {
    for (unsigned access : {R, W}) {
      SCOPED_TRACE(std::to_string(c.how) + (c.existsBefore ? " existing" : " missing") +
                   (access == R ? " read" : " write"));
      // A new folder for each combination, because several rows create the file. In a shared
      // folder the "missing" rows would find it there on their second pass.
      TempDir dir;
      ASSERT_TRUE(dir.Ok());
      const std::string path = dir / "f";
      if (c.existsBefore) WriteFile(path, "old");
      errno = 0;
      os::File file = os::File::Open(path, access, SR, c.how);
      EXPECT_EQ(file.IsOpen(), c.opens);
      if (c.error) {
        EXPECT_EQ(errno, c.error);
      }
      file.Close();
      EXPECT_EQ(Exists(path), c.contentsAfter != nullptr);
      if (c.contentsAfter) {
        EXPECT_EQ(ReadFile(path), c.contentsAfter);
      }
    }
  }
}

// A backslash is an ordinary character in a Linux file name. Unconverted, these calls would make
// one entry with backslashes in its name, and reading back through "sub/deeper/f.txt" would fail.
TEST(OsFile, PathsReachTheSystemWithSlashes) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  ASSERT_TRUE(os::ForceDirectories(dir.Path() + "\\sub\\deeper"));
  os::File file = os::File::Open(dir.Path() + "\\sub\\deeper\\f.txt", W, SR, os::CREATE_NEW);
  ASSERT_TRUE(file.IsOpen());
  EXPECT_EQ(file.Write("hi", 2), 2);
  file.Close();
  EXPECT_EQ(ReadFile(dir / "sub/deeper/f.txt"), "hi");
  // A separator at the end is converted as well and not dropped.
  EXPECT_EQ(os::NativePath("a\\b/c\\"), "a/b/c/");
}

TEST(OsFile, BadNamesFailCleanly) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  // The explicit length keeps the NUL byte inside the string. A system call given its c_str()
  // would see only the part up to "/a".
  const std::string withNul = dir.Path() + std::string("/a\0b", 4);
  errno = 0;
  EXPECT_FALSE(os::File::Open(withNul, W, 0, os::CREATE_ALWAYS).IsOpen());
  EXPECT_EQ(errno, EINVAL);
  // With the name cut at the NUL, CREATE_ALWAYS would have made a file called "a".
  EXPECT_FALSE(Exists(dir / "a"));
  EXPECT_EQ(os::NativePath(withNul), "");
  EXPECT_FALSE(os::File::Open("", R, SR, os::OPEN_EXISTING).IsOpen());
  EXPECT_EQ(os::FileSizeByName(withNul), -1);
  EXPECT_FALSE(os::ForceDirectories(withNul));
  EXPECT_FALSE(os::CopyFile(withNul, dir / "c", false));
  // A folder is not a file.
  errno = 0;
  // Linux lets a folder be opened for reading, so the refusal and its EISDIR need a check beyond
  // the plain system call.
  EXPECT_FALSE(os::File::Open(dir.Path(), R, SR, os::OPEN_EXISTING).IsOpen());
  EXPECT_EQ(errno, EISDIR);
}

// One handle's rights are tested at a time. The writer shares nothing, so it sits in its own block
// and must be closed before the reader can open the file.
TEST(OsFile, ReadWriteSeekAndSizeFollowTheAccessAskedFor) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  const std::string path = dir / "rw";
  {
    os::File writer = os::File::Open(path, W, 0, os::CREATE_NEW);
    ASSERT_TRUE(writer.IsOpen());
    EXPECT_EQ(writer.Write("0123456789", 10), 10);
    char c;
    EXPECT_EQ(writer.Read(&c, 1), -1); // opened for writing only
    // Cuts "0123456789" down to "012345". The reader below starts at offset 2 and so gets the four
    // bytes "2345", though it asks for sixteen.
    EXPECT_TRUE(writer.SetSize(6));
    EXPECT_EQ(writer.Size(), 6);
  }
  os::File reader = os::File::Open(path, R, SR, os::OPEN_EXISTING);
  ASSERT_TRUE(reader.IsOpen());
  EXPECT_EQ(reader.Write("x", 1), -1);
  EXPECT_FALSE(reader.SetSize(0));
  EXPECT_EQ(reader.Seek(2, SEEK_SET), 2);
  char buffer[16] = {};
  EXPECT_EQ(reader.Read(buffer, sizeof buffer), 4);
  EXPECT_EQ(std::string(buffer, 4), "2345");
  // The end of the file gives 0, which callers can tell from the -1 of a refused read.
  EXPECT_EQ(reader.Read(buffer, sizeof buffer), 0);
}

TEST(OsFile, LastWriteTimeIsSetAloneAndKeepsNanoseconds) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  const std::string path = dir / "t";
  WriteFile(path, "t");
  // Access time first, then modification time. They differ, so a call that overwrites the access
  // time is noticed at the end.
  const timespec before[2] = {{1000000000, 5}, {1100000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), before, 0), 0);
  {
    // Shares writing, because it is still open when the writer below opens the same file. That
    // writer must share reading for the same reason.
    os::File reader = os::File::Open(path, R, SR | SW, os::OPEN_EXISTING);
    EXPECT_FALSE(reader.SetLastWriteTime({1200000000, 0})); // a change of times is a write
    os::File file = os::File::Open(path, W, SR, os::OPEN_EXISTING);
    ASSERT_TRUE(file.SetLastWriteTime({1300000000, 123456789}));
    timespec read{};
    ASSERT_TRUE(file.GetLastWriteTime(read));
    EXPECT_EQ(read.tv_sec, 1300000000);
    EXPECT_EQ(read.tv_nsec, 123456789);
  }
  // Asks the system by name after both handles are closed, so the result does not depend on
  // GetLastWriteTime, and closing must not have changed the date.
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
  EXPECT_EQ(st.st_mtim.tv_sec, 1300000000);
}

TEST(OsFile, LookupsByName) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  WriteFile(dir / "five", "12345");
  EXPECT_EQ(os::FileSizeByName(dir / "five"), 5);
  // A folder gets the same -1 as a missing name. Callers that need to know which it is must ask
  // FileExists or DirectoryExists, each of which answers false for the other kind.
  EXPECT_EQ(os::FileSizeByName(dir.Path()), -1);
  EXPECT_EQ(os::FileSizeByName(dir / "missing"), -1);
  EXPECT_TRUE(os::FileExists(dir / "five"));
  EXPECT_FALSE(os::FileExists(dir.Path()));
  EXPECT_FALSE(os::FileExists(dir / "missing"));
  EXPECT_TRUE(os::DirectoryExists(dir.Path()));
  EXPECT_FALSE(os::DirectoryExists(dir / "five"));
}

// The look-ahead gives what StatusByName gives, for every kind of name, with threads and
// without, in lists longer than a step of it.
TEST(OsFile, LookAheadAnswersAsStatusByName) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / "sub/deeper").c_str(), 0755), 0);
  WriteFile(dir / "sub/held", "being written");
  // Stays open for the whole test, so the list holds one file that an open for reading with share
  // SR would be refused.
  os::File writer = os::File::Open(dir / "sub/held", W, SR | SW, os::OPEN_EXISTING);
  ASSERT_TRUE(writer.IsOpen());
  // Names as the updater lists them, with backslashes, and the odd ones.
  std::vector<std::string> names = {"sub\\held", "sub",     "missing", "sub\\missing",
                                    "sub/",        "sub\\deeper", "",        std::string("a\0b", 3)};
  // File number i is i bytes long, so an answer delivered for the wrong index shows up as a wrong
  // size. With the eight names above the list has 708 entries, which spans three steps of 256, the
  // step size the next test relies on.
  for (int i = 0; i < 700; ++i) {
    const std::string name = "sub\\deeper\\f" + std::to_string(i);
    WriteFile(dir / ("sub/deeper/f" + std::to_string(i)), std::string(static_cast<size_t>(i), 'x'));
    names.push_back(name);
  }
  const timespec set[2] = {{0, UTIME_OMIT}, {1600000000, 5}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "sub/deeper/f7").c_str(), set, 0), 0);
  for (const std::string& base : {dir.Path() + "/", dir.Path() + "\\"}) {
    for (unsigned threads : {0u, 3u}) {
      SCOPED_TRACE(base.back() + std::to_string(threads) + " threads");
      // The views point into the strings of names, so that vector must not change while they are
      // in use.
      std::vector<std::string_view> views(names.begin(), names.end());
      os::StatusLookAhead ahead(base, views, threads);
      for (size_t i = 0; i < names.size(); ++i) {
        os::FileStatus expected, got;
        // An empty name must come back as not found. Joined to the base it would give the folder
        // itself, which is why it is not passed to StatusByName.
        const bool wanted = !names[i].empty() && os::StatusByName(base + names[i], expected);
        // Starts as true so that Take has to write false for a missing name. Its return value says
        // something else: whether it has an answer at all.
        bool found = true;
        ASSERT_TRUE(ahead.Take(i, found, got)) << i;
        ASSERT_EQ(found, wanted) << names[i];
        if (!found) continue;
        EXPECT_EQ(got.size, expected.size) << names[i];
        EXPECT_EQ(got.dated, expected.dated) << names[i];
        EXPECT_EQ(got.lastWrite.tv_sec, expected.lastWrite.tv_sec) << names[i];
        EXPECT_EQ(got.lastWrite.tv_nsec, expected.lastWrite.tv_nsec) << names[i];
      }
      bool found = false;
      os::FileStatus status;
      // An index just past the end gets no answer.
      EXPECT_FALSE(ahead.Take(names.size(), found, status));
    }
  }
  os::FileStatus seven;
  ASSERT_TRUE(os::StatusByName(dir / "sub/deeper/f7", seven));
  // Checks StatusByName against the date set above, since the comparisons in the loop would also
  // pass if both sides were wrong in the same way.
  EXPECT_EQ(seven.lastWrite.tv_sec, 1600000000);
}

// After Invalidate, no answer looked up before it is given: a file deleted before the call is
// never reported as there, and the caller is told to look for itself where it must.
TEST(OsFile, LookAheadGivesNoAnswerFromBeforeInvalidate) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  std::vector<std::string> names;
  for (int i = 0; i < 2000; ++i) {
    names.push_back("f" + std::to_string(i));
    WriteFile(dir / names.back(), "x");
  }
  const std::vector<std::string_view> views(names.begin(), names.end());
  for (unsigned threads : {0u, 2u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    os::StatusLookAhead ahead(dir.Path() + "/", views, threads);
    bool found = false;
    os::FileStatus status;
    // Taking the first entry makes sure its step, entries 0 to 255, has been looked up before the
    // files are deleted.
    ASSERT_TRUE(ahead.Take(0, found, status));
    EXPECT_TRUE(found);
    // The first step was looked up before the change: from now on it gives no answer.
    ASSERT_EQ(unlink((dir / names[1]).c_str()), 0);
    ASSERT_EQ(unlink((dir / names[1500]).c_str()), 0);
    ahead.Invalidate();
    // This entry was looked up while its file still existed, so an answer kept from then would
    // wrongly report it as found.
    EXPECT_FALSE(ahead.Take(1, found, status));
    // A later step answers from after the change, or leaves it to the caller. Without threads
    // no later step was looked up before it, so every one answers.
    for (size_t i = 2; i < names.size(); ++i) {
      found = false;
      const bool answered = ahead.Take(i, found, status);
      if (threads == 0) {
        // Without threads the split is exact: entries 2 to 255 belong to the discarded step and
        // 256 onwards are looked up afresh. With threads it depends on how far they had got, so
        // only the answers that are given get checked.
        EXPECT_EQ(answered, i >= 256) << i;
      }
      if (answered) {
        EXPECT_EQ(found, i != 1500) << i;
      }
    }
    // Puts both files back, because the next pass uses the same folder and expects them to exist
    // at first.
    WriteFile(dir / names[1], "x");
    WriteFile(dir / names[1500], "x");
  }
}

// The system's plain rename silently replaces an existing target, so MoveFile has to refuse that
// case itself, with both files left as they were.
TEST(OsFile, MoveNeverReplaces) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  WriteFile(dir / "a", "A");
  WriteFile(dir / "b", "B");
  errno = 0;
  EXPECT_FALSE(os::MoveFile(dir / "a", dir / "b"));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(ReadFile(dir / "a"), "A");
  EXPECT_EQ(ReadFile(dir / "b"), "B");
  EXPECT_TRUE(os::MoveFile(dir / "a", dir / "c"));
  EXPECT_FALSE(Exists(dir / "a"));
  EXPECT_EQ(ReadFile(dir / "c"), "A");
  EXPECT_FALSE(os::MoveFile(dir / "missing", dir / "d"));
}

// A second delete of the same name fails, so true means that this call removed the file. An empty
// folder is refused too and stays in place.
TEST(OsFile, DeleteRemovesFilesOnly) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  WriteFile(dir / "f", "x");
  ASSERT_TRUE(os::ForceDirectories(dir / "sub"));
  EXPECT_TRUE(os::DeleteFile(dir / "f"));
  EXPECT_FALSE(Exists(dir / "f"));
  EXPECT_FALSE(os::DeleteFile(dir / "f"));
  EXPECT_FALSE(os::DeleteFile(dir / "sub"));
  EXPECT_TRUE(os::DirectoryExists(dir / "sub"));
}

TEST(OsFile, CopyReplacesOnlyWhenAllowed) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  const std::string source = dir / "source", target = dir / "target";
  WriteFile(source, std::string(200000, 's'));
  // The execute bits are not normally set on a newly created file, so finding 0750 on the target
  // shows that the mode was copied.
  ASSERT_EQ(chmod(source.c_str(), 0750), 0);
  const timespec times[2] = {{UTIME_OMIT, 0}, {1234567890, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, source.c_str(), times, 0), 0);

  EXPECT_TRUE(os::CopyFile(source, target, true));
  EXPECT_EQ(ReadFile(target), ReadFile(source));
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1234567890);
  EXPECT_EQ(st.st_mode & 0777, 0750u);

  WriteFile(target, "older and longer than nothing");
  // The last argument set to true means that an existing target makes the copy fail, with its
  // contents untouched.
  EXPECT_FALSE(os::CopyFile(source, target, true));
  EXPECT_EQ(ReadFile(target), "older and longer than nothing");
  WriteFile(source, "short");
  // The target held 29 bytes and the source has 5, so the old contents must be cut off; otherwise
  // their tail would follow "short".
  EXPECT_TRUE(os::CopyFile(source, target, false));
  EXPECT_EQ(ReadFile(target), "short");

  // The source has to be opened before the target is created, or a failed copy would leave an
  // empty file behind.
  EXPECT_FALSE(os::CopyFile(dir / "missing", dir / "never", false));
  EXPECT_FALSE(Exists(dir / "never"));
  // Onto itself, also by another name of the same file: the contents must survive.
  ASSERT_EQ(link(source.c_str(), (dir / "alias").c_str()), 0);
  // Emptying the target before reading would destroy the source here. The hard link has a
  // different path but is the same file, so comparing names is not enough to detect it.
  EXPECT_FALSE(os::CopyFile(source, source, false));
  EXPECT_FALSE(os::CopyFile(source, dir / "alias", false));
  EXPECT_EQ(ReadFile(source), "short");
}

// The copy counts as a writer of the target, so the holder's share mode decides: SR alone refuses
// it before any byte changes, SR | SW lets it through.
TEST(OsFile, CopyFailsWhileAnotherProcessDeniesWritingTheTarget) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  WriteFile(dir / "source", "new");
  WriteFile(dir / "target", "in use");
  {
    auto holder = Holder(dir / "target", R, SR);
    ASSERT_EQ(holder->ReadLine(), "ok");
    EXPECT_FALSE(os::CopyFile(dir / "source", dir / "target", false));
    EXPECT_EQ(ReadFile(dir / "target"), "in use");
  }
  {
    // The first holder ended with its block. Were it still running, this copy would be refused as
    // well.
    auto holder = Holder(dir / "target", R, SR | SW);
    ASSERT_EQ(holder->ReadLine(), "ok");
    EXPECT_TRUE(os::CopyFile(dir / "source", dir / "target", false));
    EXPECT_EQ(ReadFile(dir / "target"), "new");
  }
}

// Mixed and trailing separators are accepted, and folders that already exist count as success. A
// file in the way fails both as the last part and in the middle of the path.
TEST(OsFile, ForceDirectories) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  EXPECT_TRUE(os::ForceDirectories(dir / "a/b\\c/"));
  EXPECT_TRUE(os::DirectoryExists(dir / "a/b/c"));
  EXPECT_TRUE(os::ForceDirectories(dir / "a/b"));
  WriteFile(dir / "file", "x");
  EXPECT_FALSE(os::ForceDirectories(dir / "file"));
  EXPECT_FALSE(os::ForceDirectories(dir / "file/sub"));
  EXPECT_FALSE(os::ForceDirectories(""));
}

// In a TZ string the sign is reversed: "XST-3" lies three hours east of UTC, so the offset is
// +10800, and "YST+5:30" gives -19800.
TEST(OsFile, CurrentUtcOffsetFollowsTheZoneInForceNow) {
  struct Case {
    const char* zone;
    long offset;
  } const cases[] = {{"UTC0", 0}, {"XST-3", 3 * 3600}, {"YST+5:30", -(5 * 3600 + 1800)}};
  for (const Case& c : cases) {
    ostest::ScopedEnv tz("TZ", c.zone);
    EXPECT_EQ(os::CurrentUtcOffsetSeconds(), c.offset) << c.zone;
  }
  // An unset TZ is the system's zone and an empty one is UTC, whatever was asked just before.
  const time_t now = time(nullptr);
  tm local{};
  {
    ostest::ScopedEnv tz("TZ", std::nullopt);
    // localtime_r is not required to read TZ again by itself, so the change is applied first.
    tzset();
    ASSERT_NE(localtime_r(&now, &local), nullptr);
  }
  // Here nullopt removes the variable and "" sets it to an empty value. The order puts different
  // zones next to each other, so an offset remembered from the previous step would be caught.
  struct Step {
    std::optional<std::string> zone;
    long offset;
  } const steps[] = {{"XST-3", 3 * 3600},
                     {std::nullopt, local.tm_gmtoff},
                     {"XST-3", 3 * 3600},
                     {"", 0},
                     {"YST+5:30", -(5 * 3600 + 1800)},
                     {std::nullopt, local.tm_gmtoff}};
  for (const Step& s : steps) {
    ostest::ScopedEnv tz("TZ", s.zone);
    EXPECT_EQ(os::CurrentUtcOffsetSeconds(), s.offset) << (s.zone ? *s.zone : "(unset)");
  }
}

} // namespace
