// The updater replacing itself from its first run, in real processes: a copy of veskupdater in
// an installation folder of the test's, a newer copy on a private server, and the trust file
// that decides whether the downloaded copy may run. Only a copy signed by a trusted signer and
// dated by the server is started; it then puts itself in place of the old program through the
// start-up's "/update" and "/delete" stages, and the restarted program finds nothing newer.
#include "tests/launcher/updaterun/RunKit.h"

#include "platform/os/CodeSignature.h"
#include "platform/os/Process.h"
#include "platform/ui/Broadcast.h"
#include "platform/ui/Queue.h"
#include "tests/tools/ChildProcess.h"
#include "tests/tools/HttpTestServer.h"
#include "tools/publish/Publish.h"
#include "tools/sign/Signing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sys/wait.h>
#include <thread>

using namespace runtest;
namespace fs = std::filesystem;

namespace {

constexpr time_t InstalledTime = 1577934245; // 2020, the program as installed
constexpr time_t ServerTime = 1700000000;    // 2023, the newer copy on the server

bool WaitUntil(const std::function<bool()>& done, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::vector<uint32_t> ProcessesOf(const std::string& exe) {
  std::vector<uint32_t> pids;
  os::FindProgramProcesses(exe, pids);
  return pids;
}

enum class Copy { Trusted, Untrusted, Unsigned };

struct Offer {
  const char* Name;
  Copy Kind;
  bool ServerDate; // the reply carries Last-Modified
  bool Installed;
};

void PrintTo(const Offer& o, std::ostream* os) {
  *os << o.Name;
}

class SelfUpdateRun : public ::testing::TestWithParam<Offer> {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vesk-selfupdate-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    Scratch = tmpl;
    App = Scratch + "/app";
    fs::create_directories(App);
    fs::create_directories(Scratch + "/config/VeskUpdater");
    setenv("VESK_REGISTRY", (Scratch + "/registry.db").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (Scratch + "/config").c_str(), 1);
    Uid = "selfupdate-" + std::to_string(getpid());
    Server = std::make_unique<vesktest::NginxServer>();
    // An empty patch list: its request tells that the run got past the self-update.
    Server->PutFile("files/patchlist.xml", veskpublish::PatchListXml({}));

    ASSERT_TRUE(os::GenerateSecretKey(Trusted));
    ASSERT_TRUE(os::GenerateSecretKey(Stranger));
    WriteAll(Scratch + "/config/VeskUpdater/trusted-keys",
             vesksign::TrustLine(Trusted.Public()) + "\n");

    Program = App + "/veskupdater";
    fs::copy_file(std::string(VESK_BINARY_DIR) + "/veskupdater", Program);
    fs::permissions(Program, fs::perms(0755));
    SetMtime(Program, InstalledTime);
    Original = ReadAll(Program);
  }

  void TearDown() override {
    // The programs that the updater started itself, ended by their ids.
    for (const std::string& exe : {Program, App + "/veskupdater.new.exe"})
      for (uint32_t pid : ProcessesOf(exe))
        kill(static_cast<pid_t>(pid), SIGKILL);
    if (First) {
      First->Kill();
      First->Wait();
    }
    Scripted.reset();
    Server.reset();
    std::error_code ec;
    fs::remove_all(Scratch, ec);
  }

  // The newer program: the installed one with bytes of its own after it, signed as asked.
  std::string MakeCopy(Copy kind) {
    const std::string path = Scratch + "/newer";
    WriteAll(path, Original + "a newer build of the updater");
    if (kind != Copy::Unsigned) {
      std::string error;
      EXPECT_TRUE(vesksign::SignFile(path, path, kind == Copy::Trusted ? Trusted : Stranger, error))
          << error;
    }
    return ReadAll(path);
  }

  void WriteOptions(const std::string& updaterUrl) {
    veskpublish::OptionsDocument o;
    o.uid = Uid;
    o.updaterUrl = updaterUrl;
    o.patchListUrl = Server->Url("files/patchlist.xml");
    WriteAll(App + "/veskupdater.xml", veskpublish::OptionsXml(o));
  }

  void Start() { First = std::make_unique<vesktest::ChildProcess>(std::vector<std::string>{Program}); }

  size_t ListRequests() const {
    const std::string log = Server->AccessLog();
    size_t n = 0;
    for (size_t at = log.find("patchlist.xml"); at != std::string::npos;
         at = log.find("patchlist.xml", at + 1))
      ++n;
    return n;
  }

  // Closes every updater window of the uid, as a second start's CLOSE message does, and waits
  // until no copy of the program runs any more.
  bool CloseAll() {
    ui::PostMessage(ui::HWND_BROADCAST, ui::RegisterWindowMessage("CLOSE==" + Uid), 0, 0);
    return WaitUntil([this] { return ProcessesOf(Program).empty(); }, 10000);
  }

  std::string Scratch, App, Program, Original, Uid;
  os::SecretKey Trusted, Stranger;
  std::unique_ptr<vesktest::NginxServer> Server;
  std::unique_ptr<vesktest::HttpTestServer> Scripted;
  std::unique_ptr<vesktest::ChildProcess> First;
};

TEST_P(SelfUpdateRun, OnlyATrustedDatedCopyReplacesTheProgram) {
  const Offer& offer = GetParam();
  const std::string newer = MakeCopy(offer.Kind);
  if (offer.ServerDate) {
    Server->PutFile("updater/veskupdater", newer, ServerTime);
    WriteOptions(Server->Url("updater/veskupdater"));
  } else {
    Scripted = std::make_unique<vesktest::HttpTestServer>();
    vesktest::HttpReply reply;
    reply.Body = newer;
    Scripted->SetReply(reply);
    WriteOptions(Scripted->Url("/updater/veskupdater"));
  }

  Start();

  if (offer.Installed) {
    // The first program ends; the new one takes its place and starts again as the updater.
    ASSERT_TRUE(WaitUntil([&] { return ReadAll(Program) == newer; }, 30000));
    EXPECT_EQ(First->Wait(), 0);
    First.reset();
    ASSERT_TRUE(WaitUntil([&] { return !Exists(App + "/veskupdater.new.exe"); }, 15000));
    // The restarted program stamps nothing new: its own date is the server's now, so the
    // same copy counts as unchanged and the run goes on to the list.
    ASSERT_TRUE(WaitUntil([&] { return ListRequests() >= 1; }, 30000)) << Server->AccessLog();
    EXPECT_EQ(Mtime(Program), ServerTime);
    EXPECT_EQ(ReadAll(Program), newer);
    EXPECT_EQ(ProcessesOf(Program).size(), 1u);
  } else {
    ASSERT_TRUE(WaitUntil([&] { return ListRequests() >= 1; }, 30000)) << Server->AccessLog();
    // Downloaded, found wanting, deleted; the program stays as it was and nothing else runs.
    EXPECT_FALSE(Exists(App + "/veskupdater.new.exe"));
    EXPECT_EQ(ReadAll(Program), Original);
    EXPECT_EQ(Mtime(Program), InstalledTime);
    EXPECT_EQ(ProcessesOf(Program).size(), 1u);
    if (Scripted) {
      EXPECT_EQ(Scripted->Requests().size(), 1u);
    } else {
      EXPECT_EQ(Server->AccessLog(2).find("GET /updater/veskupdater") != std::string::npos, true);
    }
  }
  EXPECT_TRUE(CloseAll());
  if (First) {
    EXPECT_EQ(First->Wait(), 0);
    First.reset();
  }
}

const Offer Offers[] = {
    {"TrustedCopyIsInstalled", Copy::Trusted, true, true},
    {"UntrustedSignerIsRefused", Copy::Untrusted, true, false},
    {"UnsignedCopyIsRefused", Copy::Unsigned, true, false},
    {"CopyWithoutServerDateIsNotInstalled", Copy::Trusted, false, false},
};

INSTANTIATE_TEST_SUITE_P(Offers, SelfUpdateRun, ::testing::ValuesIn(Offers),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
