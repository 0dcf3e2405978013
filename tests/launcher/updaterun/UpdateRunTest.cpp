// Runs of the real main window against a private nginx: installing, skipping and replacing
// game files, resuming and verifying downloads, the masks, names that leave the home folder,
// the three message boxes, cancelling, the options chain and how every run ends.
#include "tests/launcher/updaterun/RunKit.h"

#include "platform/ui/Dialogs.h"
#include "platform/vcl/Forms.h"
#include "support/ProcessUtils.h"
#include "support/RegistryUtils.h"
#include "tests/tools/ChildProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <cstring>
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

} // namespace
