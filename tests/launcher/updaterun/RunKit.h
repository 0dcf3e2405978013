// What the update-run tests share: a game's home folder and a private registry in a scratch
// folder, a private nginx serving a patch set that the test publishes (archives, patch list,
// options documents), the real main window on the test's X server, runs of it, and a script
// that answers the window's message boxes and acts while a run is under way.
#pragma once

#include "engine/Options.h"
#include "launcher/Main.h"
#include "tests/tools/ChildProcess.h"
#include "tests/tools/HttpTestServer.h"
#include "tests/tools/Nginx.h"
#include "tools/publish/Publish.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace runtest {

std::string ReadAll(const std::string& path);
void WriteAll(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);
// Sets a file's last write (seconds since 1970, UTC).
void SetMtime(const std::string& path, time_t mtime);
time_t Mtime(const std::string& path);
// Bytes that pack poorly (so archives are about as large as the files), by seed.
std::string Noise(size_t size, uint32_t seed);
uint32_t Crc32Of(const std::string& bytes);

// A patch set on the server: files published under "files/" beside the patch list.
class PatchSet {
public:
  explicit PatchSet(vesktest::NginxServer& server) : FServer(server) {}
  // Adds or replaces the file listed as name (backslashes) with contents, and its archive.
  veskpublish::ListedFile& Add(const std::string& name, const std::string& contents);
  // Lists a name with made-up numbers and no archive on the server.
  void ListOnly(const std::string& name, uint32_t crc = 0x12345678, int64_t size = 10);
  veskpublish::ListedFile& Entry(const std::string& name);
  // The archive's path on the server's disk.
  std::string ArchivePath(const std::string& name) const;
  // Writes the patch list, dated mtime (0: now).
  void Publish(time_t mtime);
  std::string ListUrl() const { return FServer.Url("files/patchlist.xml"); }

private:
  vesktest::NginxServer& FServer;
  std::vector<veskpublish::ListedFile> FFiles;
};

// What a box of the run looked like, and what the script answered.
struct Box {
  std::string Text, Title;
  int Answer = 0;
};

// The fixture's members are open to the tables of scenarios that the tests run on it.
class RunTest : public ::testing::Test {
public:
  void SetUp() override;
  void TearDown() override;

  // The home folder's path of a listed name (backslashes become slashes).
  std::string HomePath(const std::string& relName) const;
  // Creates the window (its start timer runs the first run), calls beforeRun, and waits until
  // that run is over.
  void RunStartup(const std::function<void()>& beforeRun = nullptr);
  // A run from the Check button (a full check), and a run as the timer's, but not the first.
  void RunCheck() { Form->CheckButtonClick(Form); }
  void RunAgain() { Form->UpdateRun(Form); }
  // Handles the main thread's messages until done() holds; false when ms passed first.
  bool PumpUntil(const std::function<bool()>& done, int ms);
  // Creates the window without waiting for its first run.
  void CreateWindow();

  std::string Status() const { return Form->Info->Caption(); }
  int FileBar() const { return Form->ProgressBar->Position(); }
  int TotalBar() const { return Form->ProgressBarTotal->Position(); }
  // The cached patch list: file name to the value's fields ([1] "archive", [2] the name, [3]
  // and [4] the CRCs, [5] the size, [6] the date), and whether the key exists.
  std::map<std::string, std::vector<std::string>> Cache() const;
  bool CacheExists() const;
  // Requests of the access log whose line holds part, once the log has minLines lines.
  std::vector<std::string> Requests(const std::string& part, size_t minLines = 0) const;
  size_t AccessLogLines() const;

  // The game program (a copy of os_holder at the options' program path) running, and ended.
  void StartGame();
  void EndGame();

  // Called for each message box while the run shows it; returns the answer, or 0 to leave the
  // box open for now (the script is asked again shortly).
  std::function<int(const Box&, size_t number)> OnBox;
  // Called every few milliseconds while the main thread handles messages during a run.
  std::function<void()> OnTick;
  std::vector<Box> Boxes;

  std::string Scratch, Home;
  std::unique_ptr<vesktest::NginxServer> Server;
  std::unique_ptr<PatchSet> Set;
  TFormMain* Form = nullptr;
  TUpdaterOptions* Options = nullptr;
  std::unique_ptr<vesktest::ChildProcess> Game;
  // For replies that nginx would not give: a stall, a drop.
  std::unique_ptr<vesktest::HttpTestServer> Scripted;

private:
  static void TimerProc(ui::HWND, ui::UINT, ui::ULONG_PTR, ui::DWORD);
  static RunTest* Current;
  ui::ULONG_PTR FTimer = 0;
  bool FInScript = false;
};

} // namespace runtest
