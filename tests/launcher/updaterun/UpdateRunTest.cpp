// Runs of the real main window against a private nginx: installing, skipping and replacing
// game files, resuming and verifying downloads, the masks, names that leave the home folder,
// the three message boxes, cancelling, the options chain and how every run ends.
#include "tests/launcher/updaterun/RunKit.h"

#include "platform/os/Registry.h"
#include "platform/ui/Dialogs.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Strings.h"
#include "support/ProcessUtils.h"
#include "support/RegistryUtils.h"
#include "tests/tools/ChildProcess.h"
#include "tests/tools/TrayArea.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <thread>

using namespace runtest;
namespace fs = std::filesystem;

namespace {

constexpr const char* AllChecked = "All files have been checked";
constexpr const char* SomeFailed = "One or more files could not be updated. Please Check files again";
constexpr const char* ByUser = "Check cancelled by user";
constexpr const char* ByError = "Check cancelled due to an error";

// A date well in the past, for server files whose date a test compares.
constexpr time_t ListTime = 1700000000;

// What a run leaves beside a game file.
std::vector<std::string> LeftoversIn(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    const std::string name = e.path().string();
    for (const char* ext : {".lzma", ".part", ".veskbak", ".vesknew"})
      if (name.size() > strlen(ext) && name.compare(name.size() - strlen(ext), strlen(ext), ext) == 0)
        found.push_back(name.substr(folder.size()));
  }
  return found;
}

void PublishOneFile(RunTest& t) {
  t.Set->Add("a.dat", "new a");
  t.Set->Publish(ListTime);
}

using UpdateRun = RunTest;

TEST_F(UpdateRun, FreshInstallPutsEveryFileInItsFolderAndRecordsIt) {
  const std::string big = Noise(300 * 1024, 1);
  Set->Add("readme.txt", "hello\n");
  Set->Add("data\\maps\\a.map", Noise(5000, 2));
  Set->Add("data\\b.bin", big);
  Set->Publish(ListTime);

  RunStartup();

  EXPECT_EQ(Status(), AllChecked);
  EXPECT_EQ(FileBar(), 327);
  EXPECT_EQ(TotalBar(), 327);
  EXPECT_FALSE(Form->Busy());
  EXPECT_TRUE(Form->CheckButton->Enabled());
  EXPECT_EQ(ReadAll(HomePath("readme.txt")), "hello\n");
  EXPECT_EQ(ReadAll(HomePath("data\\maps\\a.map")), Noise(5000, 2));
  EXPECT_EQ(ReadAll(HomePath("data\\b.bin")), big);
  EXPECT_EQ(LeftoversIn(Home), std::vector<std::string>{});

  // The cache holds every file with the date it was found with; the list's date is stored.
  const auto cache = Cache();
  ASSERT_EQ(cache.size(), 3u);
  for (const char* name : {"readme.txt", "data\\maps\\a.map", "data\\b.bin"}) {
    ASSERT_TRUE(cache.count(name)) << name;
    EXPECT_EQ(cache.at(name)[6], std::to_string(GetFileDate(HomePath(name)))) << name;
  }
  EXPECT_EQ(cache.at("data\\b.bin")[5], std::to_string(big.size()));
  EXPECT_NEAR(Options->LastUpdate(), GetFileModifiedTime(Server->Root() + "/files/patchlist.xml"),
              1.0 / 86400);
  EXPECT_EQ(Requests(".lzma", 4).size(), 3u);
}

TEST_F(UpdateRun, UnchangedRunReadsNoFileUntilAFullCheck) {
  Set->Add("data\\a.dat", "original contents");
  Set->Add("b.dat", "other file");
  Set->Publish(ListTime);
  RunStartup();
  ASSERT_EQ(Status(), AllChecked);
  const size_t requestsAfterFirst = AccessLogLines();

  // Same size, same date, other bytes: only a run that reads the file can tell.
  const std::string path = HomePath("data\\a.dat");
  const time_t date = Mtime(path);
  WriteAll(path, "tampered contents");
  SetMtime(path, date);

  RunAgain();
  EXPECT_EQ(Status(), AllChecked);
  EXPECT_EQ(ReadAll(path), "tampered contents");
  // The list was asked for and found unchanged; no archive was fetched.
  EXPECT_EQ(Requests("patchlist.xml", requestsAfterFirst + 1).size(), 2u);
  EXPECT_EQ(Requests(".lzma").size(), 2u);

  // A full check trusts no recorded date.
  RunCheck();
  EXPECT_EQ(Status(), AllChecked);
  EXPECT_EQ(ReadAll(path), "original contents");
  EXPECT_EQ(ReadAll(HomePath("b.dat")), "other file");
  EXPECT_EQ(Requests("a.dat.lzma", requestsAfterFirst + 3).size(), 2u);
  EXPECT_EQ(Requests("b.dat.lzma").size(), 1u);
  EXPECT_GT(Options->LastFullCheck(), 0);
}

// Hundreds of files are looked up ahead of the loop, a few hundred at a time: the ones that
// differ among them are still found, whichever part of the list they are in, and the others
// are neither read nor fetched.
TEST_F(UpdateRun, AmongManyCurrentFilesTheChangedOnesAreFound) {
  constexpr int kFiles = 700;
  auto name = [](int i) { return "data\\d" + std::to_string(i % 7) + "\\f" + std::to_string(i) + ".dat"; };
  auto contents = [](int i) { return "file number " + std::to_string(i); };
  for (int i = 0; i < kFiles; ++i) {
    Set->Add(name(i), contents(i));
    WriteAll(HomePath(name(i)), contents(i));
  }
  Set->Publish(ListTime);
  // The first run reads every file, finds it current and records its date.
  RunStartup();
  ASSERT_EQ(Status(), AllChecked);
  ASSERT_EQ(Requests(".lzma").size(), 0u);
  ASSERT_EQ(Cache().size(), static_cast<size_t>(kFiles));

  // One file gone, one longer, one of the same size and date with other bytes (taken for
  // current, as dates are trusted), one with a new date and its old bytes (read, kept, and
  // its date recorded).
  fs::remove(HomePath(name(3)));
  WriteAll(HomePath(name(250)), "a longer text than before");
  const time_t date = Mtime(HomePath(name(500)));
  WriteAll(HomePath(name(500)), "file number 0xx");
  SetMtime(HomePath(name(500)), date);
  SetMtime(HomePath(name(650)), ListTime);

  RunAgain();
  EXPECT_EQ(Status(), AllChecked);
  EXPECT_EQ(ReadAll(HomePath(name(3))), contents(3));
  EXPECT_EQ(ReadAll(HomePath(name(250))), contents(250));
  EXPECT_EQ(ReadAll(HomePath(name(500))), "file number 0xx");
  EXPECT_EQ(ReadAll(HomePath(name(650))), contents(650));
  std::vector<std::string> fetched;
  for (const std::string& line : Requests(".lzma"))
    fetched.push_back(line.substr(0, line.find(' ', 4)));
  std::sort(fetched.begin(), fetched.end());
  EXPECT_EQ(fetched, (std::vector<std::string>{"GET /files/data/d3/f3.dat.lzma",
                                               "GET /files/data/d5/f250.dat.lzma"}));
  const auto cache = Cache();
  ASSERT_EQ(cache.size(), static_cast<size_t>(kFiles));
  for (int i : {3, 250, 650})
    EXPECT_EQ(cache.at(name(i))[6], std::to_string(GetFileDate(HomePath(name(i))))) << i;
}

TEST_F(UpdateRun, ChangedServerFilesAreReplacedAndTheNewListStored) {
  Set->Add("a.dat", "version one of a");
  Set->Add("data\\b.dat", "version one of b");
  Set->Publish(ListTime);
  RunStartup();
  ASSERT_EQ(Status(), AllChecked);

  Set->Add("data\\b.dat", "version two of b, longer");
  Set->Publish(ListTime + 3600);
  RunAgain();

  EXPECT_EQ(Status(), AllChecked);
  EXPECT_EQ(ReadAll(HomePath("a.dat")), "version one of a");
  EXPECT_EQ(ReadAll(HomePath("data\\b.dat")), "version two of b, longer");
  EXPECT_EQ(Requests("a.dat.lzma").size(), 1u);
  EXPECT_EQ(Requests("b.dat.lzma").size(), 2u);
  EXPECT_EQ(Cache().at("data\\b.dat")[5], "24");
  EXPECT_NEAR(Options->LastUpdate(), GetFileModifiedTime(Server->Root() + "/files/patchlist.xml"),
              1.0 / 86400);
  EXPECT_EQ(LeftoversIn(Home), std::vector<std::string>{});
}

TEST_F(UpdateRun, InterruptedDownloadResumesFromItsPartFile) {
  const std::string contents = Noise(100 * 1024, 3);
  Set->Add("data\\big.bin", contents);
  Set->Publish(ListTime);
  const std::string archive = ReadAll(Set->ArchivePath("data\\big.bin"));
  ASSERT_GT(archive.size(), 40000u);
  WriteAll(HomePath("data\\big.bin.lzma.part"), archive.substr(0, 30000));

  RunStartup();

  EXPECT_EQ(Status(), AllChecked);
  EXPECT_EQ(ReadAll(HomePath("data\\big.bin")), contents);
  const auto requests = Requests("big.bin.lzma", 2);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].find(" 206 "), std::string::npos) << requests[0];
  EXPECT_NE(requests[0].find("bytes=21808-"), std::string::npos) << requests[0];
  EXPECT_EQ(LeftoversIn(Home), std::vector<std::string>{});
}

// The CRC-32 of no bytes is 0, which is also what a missing file counts as.
TEST_F(UpdateRun, ListedEmptyFileCountsAsCurrentEvenWhenMissing) {
  Set->ListOnly("empty.dat", 0, 0);
  Set->Publish(ListTime);
  RunStartup();
  EXPECT_EQ(Status(), AllChecked);
  EXPECT_FALSE(Exists(HomePath("empty.dat")));
  EXPECT_EQ(Requests("", 1).size(), 1u); // the list alone
}

TEST_F(UpdateRun, ArchiveWithTheWrongCrcEndsTheRunAndIsDeleted) {
  Set->Add("first.dat", "fine");
  Set->Add("data\\b.bin", Noise(2000, 4)).archiveCrc ^= 1;
  Set->Publish(ListTime);

  RunStartup();

  EXPECT_EQ(Status(), "Error while checking patch for data\\b.bin");
  EXPECT_EQ(FileBar(), 0);
  EXPECT_EQ(TotalBar(), 0);
  EXPECT_FALSE(Exists(HomePath("data\\b.bin")));
  EXPECT_FALSE(Exists(HomePath("data\\b.bin.lzma")));
  // A fresh list discards the cache; an early end writes no new one.
  EXPECT_FALSE(CacheExists());
  EXPECT_EQ(Options->LastUpdate(), 0);
}

// Box B: a failed download asks Retry or Cancel; Retry starts the entry again.
TEST_F(UpdateRun, FailedDownloadRetriesOnRetryAndEndsOnCancel) {
  Set->Add("data\\b.dat", "contents of b");
  Set->Publish(ListTime);
  const std::string archive = Set->ArchivePath("data\\b.dat");
  const std::string bytes = ReadAll(archive);
  fs::remove(archive);

  OnBox = [&](const Box&, size_t) {
    WriteAll(archive, bytes); // the next try finds it
    return static_cast<int>(ui::IDRETRY);
  };
  RunStartup();
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Text, "Error while downloading patch for data\\b.dat");
  EXPECT_EQ(Boxes[0].Title, "Run Test");
  EXPECT_EQ(Status(), AllChecked);
  EXPECT_EQ(ReadAll(HomePath("data\\b.dat")), "contents of b");

  // Missing again, on a full check of a changed file: Cancel ends the run.
  fs::remove(archive);
  WriteAll(HomePath("data\\b.dat"), "changed locally");
  Boxes.clear();
  OnBox = [](const Box&, size_t) { return static_cast<int>(ui::IDCANCEL); };
  RunCheck();
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Status(), ByError);
  EXPECT_EQ(TotalBar(), 0);
  EXPECT_EQ(ReadAll(HomePath("data\\b.dat")), "changed locally");
}

// A ".part" file that another program holds cannot be resumed: the download fails as any
// other does, and the box lets the user try again once it is free.
TEST_F(UpdateRun, PartFileHeldByAnotherProgramAsksToRetry) {
  Set->Add("data\\b.dat", "contents of b");
  Set->Publish(ListTime);
  const std::string part = HomePath("data\\b.dat.lzma.part");
  WriteAll(part, "");
  auto holder = std::make_unique<vesktest::ChildProcess>(
      std::vector<std::string>{OS_HOLDER_PATH, "open", part, "rw", "-", "3"});
  ASSERT_EQ(holder->ReadLine(), "ok");
  OnBox = [&](const Box&, size_t) {
    holder.reset();
    return static_cast<int>(ui::IDRETRY);
  };
  RunStartup();
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Text, "Error while downloading patch for data\\b.dat");
  EXPECT_EQ(Status(), AllChecked);
  EXPECT_EQ(ReadAll(HomePath("data\\b.dat")), "contents of b");
}

// Box A: a file that cannot be read; the box names the system's reason for it.
TEST_F(UpdateRun, UnreadableFileAsksAndIsCheckedAgainOnRetry) {
  Set->Add("data\\a.dat", "the new contents");
  Set->Publish(ListTime);
  const std::string path = HomePath("data\\a.dat");
  WriteAll(path, "old");
  auto holder = std::make_unique<vesktest::ChildProcess>(
      std::vector<std::string>{OS_HOLDER_PATH, "open", path, "rw", "-", "3"});
  ASSERT_EQ(holder->ReadLine(), "ok");

  OnBox = [&](const Box&, size_t number) {
    if (number == 1) {
      holder.reset(); // lets go of the file
      return static_cast<int>(ui::IDRETRY);
    }
    return static_cast<int>(ui::IDCANCEL);
  };
  RunStartup();
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Text, "Error while checking data\\a.dat. Error code: 16"); // EBUSY
  EXPECT_EQ(Boxes[0].Title, "Run Test");
  EXPECT_EQ(Status(), AllChecked);
  EXPECT_EQ(ReadAll(path), "the new contents");
}

TEST_F(UpdateRun, UnreadableFileEndsTheRunOnCancel) {
  Set->Add("a.dat", "the new contents");
  Set->Publish(ListTime);
  WriteAll(HomePath("a.dat"), "old");
  vesktest::ChildProcess holder({OS_HOLDER_PATH, "open", HomePath("a.dat"), "rw", "-", "3"});
  ASSERT_EQ(holder.ReadLine(), "ok");
  OnBox = [](const Box&, size_t) { return static_cast<int>(ui::IDCANCEL); };
  RunStartup();
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Status(), ByError);
  EXPECT_EQ(ReadAll(HomePath("a.dat")), "old");
  EXPECT_FALSE(CacheExists());
}

// Box C: the game program holds up the swap while it runs.
using GameRunning = RunTest;

TEST_F(GameRunning, BoxComesBackUntilTheGameHasEnded) {
  Set->Add("data\\a.dat", "new a");
  Set->Publish(ListTime);
  WriteAll(HomePath("data\\a.dat"), "old a");
  StartGame();
  OnBox = [&](const Box&, size_t number) {
    if (number == 2) EndGame();
    return static_cast<int>(number == 1 ? ui::IDRETRY : ui::IDOK);
  };
  RunStartup();
  ASSERT_EQ(Boxes.size(), 2u);
  EXPECT_EQ(Boxes[0].Text, "Please, close running  game to proceed");
  EXPECT_EQ(Boxes[1].Text, Boxes[0].Text);
  EXPECT_EQ(Status(), AllChecked);
  EXPECT_EQ(ReadAll(HomePath("data\\a.dat")), "new a");
}

TEST_F(GameRunning, CancelLeavesTheOldFileAndTheArchive) {
  Set->Add("data\\a.dat", "new a");
  Set->Publish(ListTime);
  WriteAll(HomePath("data\\a.dat"), "old a");
  StartGame();
  OnBox = [](const Box&, size_t) { return static_cast<int>(ui::IDCANCEL); };
  RunStartup();
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Status(), ByUser);
  EXPECT_EQ(ReadAll(HomePath("data\\a.dat")), "old a");
  // The verified archive waits for the next run.
  EXPECT_TRUE(Exists(HomePath("data\\a.dat.lzma")));
}

// What a run stopped in the middle of a swap leaves beside a file, and how the next run takes it.
struct LeftBackup {
  const char* Name;
  bool FileThere;     // the old file is still under its name
  bool BackupIsFolder; // something the run cannot delete holds the backup name
  bool ArchiveUnpacks;
  std::string File;   // afterwards
  bool BackupLeft;
  const char* Status;
};

void PrintTo(const LeftBackup& b, std::ostream* os) {
  *os << b.Name;
}

class StaleBackup : public RunTest, public ::testing::WithParamInterface<LeftBackup> {};

TEST_P(StaleBackup, OnlyKeepsAFileFromItsUpdateWhileItCannotGo) {
  const LeftBackup& b = GetParam();
  auto& a = Set->Add("data\\a.dat", "new a");
  if (!b.ArchiveUnpacks) {
    const std::string garbage(200, 'x');
    WriteAll(Set->ArchivePath("data\\a.dat"), garbage);
    a.archiveCrc = Crc32Of(garbage);
  }
  Set->Add("b.dat", "new b");
  Set->Publish(ListTime);
  if (b.FileThere) WriteAll(HomePath("data\\a.dat"), "old a");
  if (b.BackupIsFolder)
    WriteAll(HomePath("data\\a.veskbak\\keep"), "kept");
  else
    WriteAll(HomePath("data\\a.veskbak"), "stale backup");

  RunStartup();

  EXPECT_EQ(Status(), b.Status);
  EXPECT_EQ(Exists(HomePath("data\\a.dat")) ? ReadAll(HomePath("data\\a.dat")) : "(missing)", b.File);
  EXPECT_EQ(Exists(HomePath("data\\a.veskbak")), b.BackupLeft);
  EXPECT_EQ(ReadAll(HomePath("b.dat")), "new b");
  const bool replaced = b.File == "new a";
  EXPECT_EQ(Exists(HomePath("data\\a.dat.lzma")), !replaced);
  EXPECT_EQ(CacheExists(), replaced);
  if (replaced) {
    EXPECT_FALSE(Exists(HomePath("data\\a.vesknew")));
    // Converged: the next run finds everything current.
    RunAgain();
    EXPECT_EQ(Status(), AllChecked);
  }
}

const LeftBackup LeftBackups[] = {
    // Stopped after the new file took its name: the backup is out of date and gives way.
    {"OutOfDateBackupGivesWay", true, false, true, "new a", false, AllChecked},
    // Stopped between the two renames: the backup is the only old copy until the new one is in.
    {"OnlyCopyStaysUntilTheNewFileIsIn", false, false, true, "new a", false, AllChecked},
    {"OnlyCopyComesBackAfterAFailedUnpack", false, false, false, "stale backup", false, SomeFailed},
    // A name the run cannot free: the old file stays, unpacked beside it, and counts as failed.
    {"BackupNameHeldByAFolder", true, true, true, "old a", true, SomeFailed},
};

INSTANTIATE_TEST_SUITE_P(Left, StaleBackup, ::testing::ValuesIn(LeftBackups),
                         [](const auto& info) { return std::string(info.param.Name); });

// A run stopped after the new file took its name, before it deleted the archive and the backup:
// the next run finds the file current and clears both away; it downloads nothing. The file's
// next change on the server then replaces it.
TEST_F(UpdateRun, StopAfterTheSwapLeavesNothingBehindTheNextRun) {
  Set->Add("data\\a.dat", "new a");
  Set->Publish(ListTime);
  WriteAll(HomePath("data\\a.dat"), "new a");
  WriteAll(HomePath("data\\a.dat.lzma"), ReadAll(Set->ArchivePath("data\\a.dat")));
  WriteAll(HomePath("data\\a.veskbak"), "old a");

  RunStartup();

  EXPECT_EQ(Status(), AllChecked);
  EXPECT_EQ(ReadAll(HomePath("data\\a.dat")), "new a");
  EXPECT_EQ(LeftoversIn(Home), std::vector<std::string>{});
  EXPECT_TRUE(Requests(".lzma", 1).empty()) << Server->AccessLog();
  EXPECT_TRUE(CacheExists());

  Set->Add("data\\a.dat", "newer a");
  Set->Publish(ListTime + 3600);
  RunAgain();

  EXPECT_EQ(Status(), AllChecked);
  EXPECT_EQ(ReadAll(HomePath("data\\a.dat")), "newer a");
  EXPECT_EQ(LeftoversIn(Home), std::vector<std::string>{});
}

// The modes a file gets when the run puts it in: a replaced file keeps those of the old one
// (also when a stopped swap left the old one only as the backup), and the game program can
// run wherever it can be read. The run works under a umask of 022 here.
struct ModeCase {
  const char* Name;
  const char* File;
  int OldMode;       // -1: not there before
  const char* OldAt; // where the old copy lies, when not under the file's name
  int Mode;          // afterwards
};

void PrintTo(const ModeCase& c, std::ostream* os) {
  *os << c.Name;
}

class InstalledModes : public RunTest, public ::testing::WithParamInterface<ModeCase> {
public:
  void SetUp() override {
    FOldUmask = umask(022);
    RunTest::SetUp();
  }
  void TearDown() override {
    RunTest::TearDown();
    umask(FOldUmask);
  }

private:
  mode_t FOldUmask = 0;
};

int ModeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

TEST_P(InstalledModes, FollowTheOldFileAndTheProgram) {
  const ModeCase& c = GetParam();
  // The game program named by the options is bin/game.
  Set->Add(c.File, "new contents");
  Set->Publish(ListTime);
  if (c.OldMode >= 0) {
    const std::string old = HomePath(c.OldAt ? c.OldAt : c.File);
    WriteAll(old, "old");
    ASSERT_EQ(chmod(old.c_str(), static_cast<mode_t>(c.OldMode)), 0);
  }

  RunStartup();

  ASSERT_EQ(Status(), AllChecked);
  EXPECT_EQ(ReadAll(HomePath(c.File)), "new contents");
  EXPECT_EQ(ModeOf(HomePath(c.File)), c.Mode) << std::oct << ModeOf(HomePath(c.File));
  EXPECT_EQ(LeftoversIn(Home), std::vector<std::string>{});
}

const ModeCase ModeCases[] = {
    {"NewProgramCanRun", "bin\\game", -1, nullptr, 0755},
    {"NewDataFileCannot", "data\\a.dat", -1, nullptr, 0644},
    {"ReplacedFileKeepsItsModes", "data\\a.dat", 0750, nullptr, 0750},
    {"ReplacedPrivateFileStaysPrivate", "data\\a.dat", 0600, nullptr, 0600},
    {"ReplacedProgramRunsWhereItIsRead", "bin\\game", 0640, nullptr, 0750},
    {"BackupGivesItsModesWhenItIsTheOnlyOldCopy", "data\\a.dat", 0750, "data\\a.veskbak", 0750},
};

INSTANTIATE_TEST_SUITE_P(Modes, InstalledModes, ::testing::ValuesIn(ModeCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The program may be named only by the server's options document, read after the run began.
TEST_F(UpdateRun, AProgramNamedByTheServersOptionsGetsItsRunBits) {
  const mode_t oldUmask = umask(022);
  Set->Add("bin\\served", "#!/bin/sh\n");
  Set->Publish(ListTime);
  veskpublish::OptionsDocument o;
  o.patchListUrl = Set->ListUrl();
  o.program = "bin\\served";
  Server->PutFile("options/a.xml", veskpublish::OptionsXml(o));
  Options->FPatchListUrl.clear();
  Options->FProgramName.clear();
  Options->FOptionsUrl = Server->Url("options/a.xml");

  RunStartup();
  umask(oldUmask);

  ASSERT_EQ(Status(), AllChecked);
  EXPECT_EQ(ModeOf(HomePath("bin\\served")), 0755) << std::oct << ModeOf(HomePath("bin\\served"));
}

TEST_F(UpdateRun, FailedUnpackPutsTheOldFileBack) {
  Set->Add("b.dat", "new b");
  auto& a = Set->Add("data\\a.dat", "new a");
  // An archive that is whole on the server but no LZMA data.
  const std::string garbage(200, 'x');
  WriteAll(Set->ArchivePath("data\\a.dat"), garbage);
  a.archiveCrc = Crc32Of(garbage);
  Set->Publish(ListTime);
  WriteAll(HomePath("data\\a.dat"), "old a");

  RunStartup();

  EXPECT_EQ(Status(), SomeFailed);
  EXPECT_EQ(ReadAll(HomePath("data\\a.dat")), "old a");
  EXPECT_FALSE(Exists(HomePath("data\\a.veskbak")));
  EXPECT_FALSE(Exists(HomePath("data\\a.vesknew")));
  EXPECT_EQ(ReadAll(HomePath("data\\a.dat.lzma")), garbage);
  EXPECT_EQ(ReadAll(HomePath("b.dat")), "new b");
  EXPECT_FALSE(CacheExists());
}

// Names that lead out of the home folder are never touched and count as failed files.
TEST_F(UpdateRun, NamesLeavingTheHomeFolderAreNotTouched) {
  const std::vector<std::string> names = {
      "",           "..\\outside.txt",      "\\rooted.txt",   "/rooted2.txt", "C:\\drive.txt",
      "c:drive.txt", "data\\..\\..\\up.txt", "data/../../up2.txt", "data\\..",  "..",
  };
  Set->Add("ok.txt", "fine");
  for (const std::string& name : names)
    Set->ListOnly(name);
  Set->Publish(ListTime);

  RunStartup();

  EXPECT_EQ(Status(), SomeFailed);
  EXPECT_EQ(ReadAll(HomePath("ok.txt")), "fine");
  for (const char* outside : {"outside.txt", "up.txt", "up2.txt"})
    EXPECT_FALSE(Exists(Scratch + "/" + outside)) << outside;
  // Only the list and the one good archive were asked for.
  EXPECT_EQ(Requests("", 2).size(), 2u) << Server->AccessLog();
  EXPECT_FALSE(CacheExists());
  EXPECT_EQ(Options->LastUpdate(), 0);
}

TEST_F(UpdateRun, SoftCheckFilesOnlyHaveToExistAndHardCheckFilesAreAlwaysRead) {
  Options->FSoftCheckMasks.Add(new TMaskPair("*.ini"));
  Options->FHardCheckMasks.Add(new TMaskPair("hard*"));
  Set->Add("config.ini", "server defaults");
  Set->Add("user.ini", "user defaults");
  Set->Add("hard.dat", "hard contents");
  Set->Add("normal.dat", "normal contents");
  Set->Publish(ListTime);
  WriteAll(HomePath("config.ini"), "the user's own settings");

  RunStartup();
  ASSERT_EQ(Status(), AllChecked);
  EXPECT_EQ(ReadAll(HomePath("config.ini")), "the user's own settings");
  EXPECT_EQ(ReadAll(HomePath("user.ini")), "user defaults"); // missing: fetched
  EXPECT_EQ(Requests("config.ini.lzma", 4).size(), 0u);
  const std::string hardDate = Cache().at("hard.dat")[6];

  // Other bytes of the same size under the same date: only the hard-check file is read.
  for (const char* name : {"hard.dat", "normal.dat"}) {
    const time_t date = Mtime(HomePath(name));
    std::string bytes = ReadAll(HomePath(name));
    bytes[0] = '#';
    WriteAll(HomePath(name), bytes);
    SetMtime(HomePath(name), date);
  }
  RunAgain();
  EXPECT_EQ(Status(), AllChecked);
  EXPECT_EQ(ReadAll(HomePath("hard.dat")), "hard contents");
  EXPECT_EQ(ReadAll(HomePath("normal.dat")), "#ormal contents");

  // A hard-check file's new date alone does not rewrite the cache.
  SetMtime(HomePath("hard.dat"), ListTime);
  RunAgain();
  EXPECT_EQ(Status(), AllChecked);
  EXPECT_EQ(Cache().at("hard.dat")[6], hardDate);
  EXPECT_NE(hardDate, std::to_string(GetFileDate(HomePath("hard.dat"))));
}

// ---- The options chain ----

struct Chain {
  const char* Name;
  // The options URL each document names, by document ("" names none).
  std::map<std::string, std::string> Next;
  std::string ListFrom; // the document that names the patch list
};

class OptionsChain : public RunTest, public ::testing::WithParamInterface<Chain> {};

TEST_P(OptionsChain, EveryDocumentIsFetchedOnceAndTheLastOneCounts) {
  const Chain& c = GetParam();
  Set->Add("a.dat", "contents");
  Set->Publish(ListTime);
  for (const auto& [doc, next] : c.Next) {
    veskpublish::OptionsDocument o;
    if (!next.empty()) o.optionsUrl = Server->Url("options/" + next);
    o.title = "read " + doc;
    if (doc == c.ListFrom) o.patchListUrl = Set->ListUrl();
    Server->PutFile("options/" + doc, veskpublish::OptionsXml(o));
  }
  Options->FPatchListUrl.clear();
  Options->FOptionsUrl = Server->Url("options/a.xml");

  RunStartup();

  EXPECT_EQ(Status(), AllChecked);
  EXPECT_EQ(ReadAll(HomePath("a.dat")), "contents");
  for (const auto& [doc, next] : c.Next)
    EXPECT_EQ(Requests("/options/" + doc, c.Next.size() + 2).size(), 1u) << doc;
  EXPECT_EQ(Options->FPatchListUrl, Set->ListUrl());
}

const Chain Chains[] = {
    {"TwoDocumentsTheSecondNamingItself", {{"a.xml", "b.xml"}, {"b.xml", "b.xml"}}, "b.xml"},
    {"TwoDocumentsTheSecondNamingNone", {{"a.xml", "b.xml"}, {"b.xml", ""}}, "b.xml"},
    // A circle ends once a URL comes back; the run goes on with what the documents said.
    {"TwoDocumentsNamingEachOther", {{"a.xml", "b.xml"}, {"b.xml", "a.xml"}}, "a.xml"},
    {"ThreeDocumentsInACircle", {{"a.xml", "b.xml"}, {"b.xml", "c.xml"}, {"c.xml", "b.xml"}},
     "c.xml"},
};

INSTANTIATE_TEST_SUITE_P(Documents, OptionsChain, ::testing::ValuesIn(Chains),
                         [](const auto& info) { return std::string(info.param.Name); });

// Only the run of the start timer looks for a newer updater.
TEST_F(UpdateRun, RunsAfterTheFirstNeverLookForANewUpdater) {
  PublishOneFile(*this);
  RunStartup();
  ASSERT_EQ(Status(), AllChecked);
  Server->PutFile("updater/veskupdater", "a newer updater", ListTime);
  Options->FUpdaterUrl = Server->Url("updater/veskupdater");
  RunCheck();
  RunAgain();
  EXPECT_EQ(Status(), AllChecked);
  EXPECT_EQ(Requests("patchlist.xml", 3).size(), 3u);
  EXPECT_EQ(Requests("/updater/").size(), 0u);
}

// ---- The news page ----

// The browser asks for the escaped URL, and the run goes on without waiting for the page.
TEST_F(UpdateRun, NewsPageIsAskedForEscapedAndNotWaitedFor) {
  PublishOneFile(*this);
  Scripted = std::make_unique<vesktest::HttpTestServer>();
  vesktest::HttpReply never;
  never.Body = std::string(1000, 'x');
  never.SendLimit = 0;
  never.Then = vesktest::HttpReply::End::Stall;
  Scripted->SetReply(never);
  // A browser left to itself would turn the backslash into a slash.
  Options->FNewsUrl = Scripted->Url("/news/top news\\day.html");

  RunStartup();

  EXPECT_EQ(Status(), AllChecked);
  ASSERT_TRUE(PumpUntil([this] { return !Scripted->Requests().empty(); }, 20000));
  EXPECT_EQ(Scripted->Requests()[0].rfind("GET /news/top%20news%5Cday.html ", 0), 0u)
      << Scripted->Requests()[0];
  EXPECT_FALSE(Form->PanelWeb->Visible());
}

// Once the browser holds the page, later runs leave it there.
TEST_F(UpdateRun, NewsPageIsLoadedOncePerWindow) {
  PublishOneFile(*this);
  Server->PutFile("news/index.html", "<html><body>News of the day</body></html>");
  Options->FNewsUrl = Server->Url("news/index.html");

  RunStartup();
  ASSERT_TRUE(PumpUntil([this] { return Form->PanelWeb->Visible(); }, 20000));
  RunAgain();
  RunCheck();
  EXPECT_EQ(Status(), AllChecked);
  EXPECT_EQ(Requests("/news/index.html", 4).size(), 1u) << Server->AccessLog();
}

// ---- The patch list's date ----

TEST_F(UpdateRun, ReloadOptionFetchesTheListWhateverItsDateOnAFullCheck) {
  Set->Add("server.dat", "from the server");
  Set->Publish(ListTime);
  // The list as last applied, and a cache that differs from it.
  Options->SetLastUpdate(GetFileModifiedTime(Server->Root() + "/files/patchlist.xml"));
  WriteRegistryString(HKEY_CURRENT_USER, Options->RegistryKey() + "\\PatchList\\1",
                      "archive|..\\cached.dat|00000000|00000001|1|0");

  RunStartup();
  EXPECT_EQ(Status(), SomeFailed); // the cached list, unchanged on the server
  RunCheck();
  EXPECT_EQ(Status(), SomeFailed);
  EXPECT_FALSE(Exists(HomePath("server.dat")));

  Options->FFlags.Include(ofReloadPatchList);
  RunCheck();
  EXPECT_EQ(Status(), AllChecked);
  EXPECT_EQ(ReadAll(HomePath("server.dat")), "from the server");
  EXPECT_EQ(Cache().count("..\\cached.dat"), 0u);
}

// ---- The window while a run is under way ----

// A fresh list discards the cache; a run that then stores none (a failed file, an early end, a
// kill) must not leave the date of the list behind, or the next run would find the list
// unchanged, take the empty cache for it and check nothing.
TEST_F(UpdateRun, DiscardedCacheTakesTheListDateWithIt) {
  Set->Add("a.dat", "new a");
  Set->Publish(ListTime);
  RunStartup();
  ASSERT_EQ(Status(), AllChecked);
  ASSERT_TRUE(CacheExists());

  // The same date on the server; a full check that reloads the list finds a file it cannot
  // place, so it stores no cache.
  Set->ListOnly("..\\outside.dat");
  Set->Publish(ListTime);
  Options->FFlags.Include(ofReloadPatchList);
  Options->SetLastFullCheck(0);
  RunAgain();
  ASSERT_EQ(Status(), SomeFailed);

  // No full check now: the list is fetched again, and the failing file still reported.
  RunAgain();
  EXPECT_EQ(Status(), SomeFailed);
  EXPECT_EQ(ReadAll(HomePath("a.dat")), "new a");
  EXPECT_EQ(Requests("GET /files/patchlist.xml HTTP/1.0 200", 4).size(), 3u) << Server->AccessLog();
}

// The end of a run replaces the cache and its date in one step: another reader of the store
// (or the next start after a kill at that moment) sees the old cache or the new one, never an
// empty one beside a list date that would make it count as the list.
TEST_F(UpdateRun, StoredCacheIsReplacedWhole) {
  constexpr int Files = 1000;
  const std::string key = Options->RegistryKey() + "\\PatchList\\";
  {
    os::RegistryBatch batch;
    for (int i = 0; i < Files; ++i) {
      const std::string name = "f" + std::to_string(i) + ".dat";
      const std::string bytes = "file " + std::to_string(i);
      WriteAll(HomePath(name), bytes);
      Set->ListOnly(name, Crc32Of(bytes), static_cast<int64_t>(bytes.size()));
      // Recorded with a date that no longer matches: every file is read and dated again.
      WriteRegistryString(HKEY_CURRENT_USER, key + std::to_string(i + 1),
                          "archive|" + name + "|" + vcl::IntToHex(~Crc32Of(bytes), 8) + "|" +
                              vcl::IntToHex(Crc32Of(bytes), 8) + "|" +
                              std::to_string(bytes.size()) + "|1");
    }
  }
  Set->Publish(ListTime);
  Options->SetLastUpdate(GetFileModifiedTime(Server->Root() + "/files/patchlist.xml"));

  // A reader of its own, on the store's file.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2((Scratch + "/registry.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* count = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM reg_values WHERE CAST(data AS TEXT) LIKE 'archive|%'",
                               -1, &count, nullptr),
            SQLITE_OK);
  std::atomic<bool> done{false};
  std::set<int> seen;
  std::thread reader([&] {
    while (!done) {
      if (sqlite3_step(count) == SQLITE_ROW) seen.insert(sqlite3_column_int(count, 0));
      sqlite3_reset(count);
    }
  });
  RunStartup();
  done = true;
  reader.join();
  sqlite3_finalize(count);
  sqlite3_close(db);

  EXPECT_EQ(Status(), AllChecked);
  EXPECT_EQ(seen, std::set<int>{Files});
  const auto cache = Cache();
  ASSERT_EQ(cache.size(), static_cast<size_t>(Files));
  EXPECT_NE(cache.at("f0.dat")[6], "1");
}

TEST_F(UpdateRun, HiddenWindowRepeatsTheResultInABalloon) {
  vesktest::TrayArea tray; // hiding to the tray needs a notification area
  ASSERT_TRUE(tray.Ready());
  PublishOneFile(*this);
  RunStartup([this] { Form->MinimizeButtonClick(Form); });
  EXPECT_FALSE(Form->Visible());
  EXPECT_EQ(Status(), AllChecked);
  EXPECT_EQ(Form->FTrayIcon->BalloonTitle(), "Progress");
  EXPECT_EQ(Form->FTrayIcon->BalloonHint(), AllChecked);

  // A run with an empty list shows none.
  Form->FTrayIcon->SetBalloonTitle("");
  Form->FTrayIcon->SetBalloonHint("");
  Options->FPatchListUrl.clear();
  RunAgain();
  EXPECT_EQ(Status(), "");
  EXPECT_EQ(Form->FTrayIcon->BalloonTitle(), "");
}

TEST_F(UpdateRun, RunEnteredWhileAnotherIsBusyLeavesThatRunAlone) {
  Set->ListOnly("a.dat");
  Set->Publish(ListTime);
  bool busyAfterNestedCall = false;
  std::string statusAfterNestedCall;
  OnBox = [&](const Box&, size_t) {
    Form->UpdateRun(Form);
    busyAfterNestedCall = Form->Busy();
    statusAfterNestedCall = Status();
    return static_cast<int>(ui::IDCANCEL);
  };
  RunStartup();
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_TRUE(busyAfterNestedCall);
  EXPECT_EQ(statusAfterNestedCall, "Downloading a.dat");
  EXPECT_EQ(Status(), ByError);
  EXPECT_FALSE(Form->Busy());
}

TEST_F(UpdateRun, LongNamesAreShownByTheirEnd) {
  const std::string name40 = "data\\" + std::string(35, 'n');         // 40 characters
  const std::string name41 = "data\\" + std::string(32, 'm') + ".bin"; // 41 characters
  const std::map<std::string, std::string> shownAs = {
      {"Downloading " + name40, name40},
      {"Downloading ..." + name41, name41},
  };
  std::map<std::string, std::string> archives;
  for (const std::string& name : {name40, name41}) {
    Set->Add(name, name);
    archives[name] = ReadAll(Set->ArchivePath(name));
    fs::remove(Set->ArchivePath(name));
  }
  Set->Publish(ListTime);
  std::vector<std::string> shown;
  OnBox = [&](const Box&, size_t) {
    shown.push_back(Status());
    const auto it = shownAs.find(Status());
    if (it == shownAs.end()) return static_cast<int>(ui::IDCANCEL);
    WriteAll(Set->ArchivePath(it->second), archives[it->second]);
    return static_cast<int>(ui::IDRETRY);
  };
  RunStartup();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_NE(shown[0], shown[1]);
  for (const std::string& status : shown)
    EXPECT_TRUE(shownAs.count(status)) << status;
  EXPECT_EQ(Status(), AllChecked);
}

// Box B closes itself after 30 seconds and the download is tried again.
TEST_F(UpdateRun, UnansweredDownloadBoxRetriesByItself) {
  Set->Add("a.dat", "contents");
  Set->Publish(ListTime);
  const std::string archive = Set->ArchivePath("a.dat");
  const std::string bytes = ReadAll(archive);
  fs::remove(archive);
  std::optional<std::chrono::steady_clock::time_point> shown;
  OnBox = [&](const Box&, size_t) {
    if (!shown) {
      shown = std::chrono::steady_clock::now();
      WriteAll(archive, bytes);
    }
    return 0; // nobody answers
  };
  RunStartup();
  ASSERT_TRUE(shown.has_value());
  const auto open = std::chrono::steady_clock::now() - *shown;
  EXPECT_GE(open, std::chrono::seconds(29));
  EXPECT_EQ(Status(), AllChecked);
  EXPECT_EQ(ReadAll(HomePath("a.dat")), "contents");
}

// ---- How every run ends ----

// A scripted server that serves the patch list of a set and stalls on one path, so that a
// test can act while that download hangs.
void ServeWithStall(RunTest& t, const std::string& stallPath) {
  t.Scripted = std::make_unique<vesktest::HttpTestServer>();
  const std::string root = t.Server->Root();
  t.Scripted->SetHandler([root, stallPath](const std::string& request) {
    const size_t start = request.find(' ') + 1;
    const std::string path = request.substr(start, request.find(' ', start) - start);
    vesktest::HttpReply reply;
    if (path == stallPath) {
      reply.Body = std::string(100000, 'z');
      reply.SendLimit = 5000;
      reply.Then = vesktest::HttpReply::End::Stall;
      return reply;
    }
    if (!Exists(root + path)) return vesktest::HttpReply::Status(404, "Not Found");
    reply.Body = ReadAll(root + path);
    reply.Headers = {"Last-Modified: Tue, 14 Nov 2023 22:13:20 GMT"};
    return reply;
  });
  t.Options->FPatchListUrl = t.Scripted->Url("/files/patchlist.xml");
}

// Asks the running run to cancel, as the Cancel button does, once the status line says so.
void CancelWhenStatusIs(RunTest& t, const std::string& status) {
  t.OnTick = [&t, status] {
    if (t.Form && t.Status() == status && !t.Form->CancelRequested()) t.Form->CancelButtonClick(t.Form);
  };
}

int Cancel(const Box&, size_t) {
  return ui::IDCANCEL;
}

struct Ending {
  const char* Name;
  std::function<void(RunTest&)> Prepare; // before the window exists
  std::string Status;
  bool BarsFull;    // both bars at their maximum, else both at 0
  bool CacheStored; // the end of the run stored the list and its date
  // After the first run, which then must end with an empty status: set up and run again.
  std::function<void(RunTest&)> RunAgainWith = nullptr;
};

const Ending Endings[] = {
    {"CancelPendingAtEntry", [](RunTest& t) { t.Options->FPatchListUrl.clear(); }, "before",
     false, false,
     [](RunTest& t) {
       t.Form->Info->SetCaption("before");
       t.Form->SetCancelRequested(true);
       t.RunAgain();
     }},
    {"OptionsNotLoaded",
     [](RunTest& t) { t.Options->FOptionsUrl = t.Server->Url("options/missing.xml"); },
     "Error while loading options", false, false},
    {"OptionsNotRead",
     [](RunTest& t) {
       t.Server->PutFile("options/bad.xml", "<options><title>half</title>");
       t.Options->FOptionsUrl = t.Server->Url("options/bad.xml");
     },
     "Error while reading options", false, false},
    {"ListNotLoaded", nullptr, "Error while loading patchlist", false, false},
    {"ListNotRead",
     [](RunTest& t) {
       t.Server->PutFile("files/patchlist.xml",
                         "<list><archive filename=\"a\" original=\"zz\" size=\"1\" checksum=\"0\"/></list>");
     },
     "Error while reading patchlist", false, false},
    {"CacheNotRead",
     [](RunTest& t) {
       PublishOneFile(t);
       t.Options->SetLastUpdate(GetFileModifiedTime(t.Server->Root() + "/files/patchlist.xml"));
       WriteRegistryString(HKEY_CURRENT_USER, t.Options->RegistryKey() + "\\PatchList\\1",
                           "archive|a.dat|XYZ|00000000|1|0");
     },
     "Error while reading patchlist", false, false},
    {"NoListUrl", [](RunTest& t) { t.Options->FPatchListUrl.clear(); }, "", false, false},
    {"HttpsListUrlCountsAsNone",
     [](RunTest& t) {
       PublishOneFile(t);
       t.Options->FPatchListUrl = "https" + t.Set->ListUrl().substr(4);
     },
     "", false, false},
    {"EverythingCurrent", PublishOneFile, AllChecked, true, true},
    {"AFileFailed",
     [](RunTest& t) {
       t.Set->Add("a.dat", "new a");
       t.Set->ListOnly("..\\outside.dat");
       t.Set->Publish(ListTime);
     },
     SomeFailed, true, false},
    {"ArchiveDamaged",
     [](RunTest& t) {
       t.Set->Add("a.dat", "new a").archiveCrc ^= 0x80000000u;
       t.Set->Publish(ListTime);
     },
     "Error while checking patch for a.dat", false, false},
    {"CheckFailedAndCancelled",
     [](RunTest& t) {
       PublishOneFile(t);
       WriteAll(t.HomePath("a.dat"), "held");
       t.Game = std::make_unique<vesktest::ChildProcess>(
           std::vector<std::string>{OS_HOLDER_PATH, "open", t.HomePath("a.dat"), "rw", "-", "3"});
       ASSERT_EQ(t.Game->ReadLine(), "ok");
       t.OnBox = Cancel;
     },
     ByError, false, false},
    {"DownloadFailedAndCancelled",
     [](RunTest& t) {
       t.Set->ListOnly("a.dat");
       t.Set->Publish(ListTime);
       t.OnBox = Cancel;
     },
     ByError, false, false},
    {"GameRunningAndCancelled",
     [](RunTest& t) {
       PublishOneFile(t);
       t.StartGame();
       t.OnBox = Cancel;
     },
     ByUser, false, false},
    {"CancelledDuringACheck",
     [](RunTest& t) {
       t.Set->ListOnly("big.bin", 0x12345678, 1);
       t.Set->Publish(ListTime);
       // Large and sparse: its CRC takes a while, without using the disk.
       WriteAll(t.HomePath("big.bin"), "");
       fs::resize_file(t.HomePath("big.bin"), int64_t(4) << 30);
       CancelWhenStatusIs(t, "Checking big.bin");
     },
     ByUser, false, false},
    {"CancelledDuringADownload",
     [](RunTest& t) {
       t.Set->ListOnly("big.bin", 0x12345678, 100000);
       t.Set->Publish(ListTime);
       ServeWithStall(t, "/files/big.bin.lzma");
       CancelWhenStatusIs(t, "Downloading big.bin");
     },
     ByUser, false, false},
    {"CancelledDuringTheListDownload",
     [](RunTest& t) {
       PublishOneFile(t);
       ServeWithStall(t, "/files/patchlist.xml");
       WriteRegistryString(HKEY_CURRENT_USER, t.Options->RegistryKey() + "\\PatchList\\1",
                           "archive|a.dat|00000000|00000001|1|0");
       CancelWhenStatusIs(t, "Downloading patchlist...");
     },
     ByUser, false, false},
    // A cancellation made while the game box is open is seen at the next loop test: the run
    // ends normally, and a fresh list is still stored.
    {"CancelSeenAtTheLoopTest",
     [](RunTest& t) {
       PublishOneFile(t);
       t.StartGame();
       t.OnBox = [&t](const Box&, size_t) {
         t.Form->CancelButtonClick(t.Form);
         t.EndGame();
         return static_cast<int>(ui::IDRETRY);
       };
     },
     ByUser, false, true},
    {"CancelSeenAtTheLoopTestAfterAFailedFile",
     [](RunTest& t) {
       PublishOneFile(t);
       WriteAll(t.HomePath("a.dat"), "old a");
       // The backup name is held by a folder, so the new file cannot take the old name.
       WriteAll(t.HomePath("a.veskbak\\keep"), "kept");
       t.StartGame();
       t.OnBox = [&t](const Box&, size_t) {
         t.Form->CancelButtonClick(t.Form);
         t.EndGame();
         return static_cast<int>(ui::IDRETRY);
       };
     },
     SomeFailed, false, false},
};

void PrintTo(const Ending& e, std::ostream* os) {
  *os << e.Name;
}

class RunEnding : public RunTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(RunEnding, StatusBarsAndStoredState) {
  const Ending& e = GetParam();
  if (e.Prepare) e.Prepare(*this);
  if (HasFatalFailure()) return;
  const double lastUpdate = Options->LastUpdate();
  RunStartup();
  if (e.RunAgainWith) {
    ASSERT_EQ(Status(), "") << "the first run";
    e.RunAgainWith(*this);
  }
  EXPECT_EQ(Status(), e.Status);
  EXPECT_EQ(FileBar(), e.BarsFull ? 327 : 0);
  EXPECT_EQ(TotalBar(), e.BarsFull ? 327 : 0);
  EXPECT_EQ(Options->LastUpdate() != lastUpdate, e.CacheStored);
  if (e.CacheStored) {
    EXPECT_FALSE(Cache().empty());
  }
  // Every end leaves the window idle, with no cancellation pending.
  EXPECT_FALSE(Form->Busy());
  EXPECT_FALSE(Form->CancelRequested());
  EXPECT_FALSE(Form->CancelEvent()->WaitFor(0) == vcl::wrSignaled);
  EXPECT_EQ(Form->CheckButton->Enabled(),
            IsHttpUrl(Options->FOptionsUrl) || IsHttpUrl(Options->FPatchListUrl));
}

INSTANTIATE_TEST_SUITE_P(Table, RunEnding, ::testing::ValuesIn(Endings),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
