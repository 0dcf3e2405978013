/*
 * Sets up a private world for each update-run test and drives the real main window inside it.
 * SetUp redirects the registry and configuration to a scratch folder, starts the server, fills in
 * the options and then starts a 15 ms timer. While a run or PumpUntil handles messages, that timer
 * calls the test's OnTick and OnBox, which lets a test act during a run that is blocking it. The
 * static Current pointer leads the plain timer callback to its fixture, so one fixture can be
 * active at a time. Afterwards the registry and the server's log are read back to show what the
 * run stored and fetched.
 */
#include "tests/launcher/updaterun/RunKit.h"

#include "platform/ui/Dialogs.h"
#include "platform/ui/Gtk.h"
#include "platform/ui/Queue.h"
#include "platform/ui/Timers.h"
#include "platform/vcl/Forms.h"
#include "launcher/Startup.h"
#include "support/Crc32.h"
#include "support/ProcessUtils.h"
#include "support/RegistryUtils.h"
#include "support/StringHash.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace runtest {

// A file that can't be opened reads as an empty string, so tests that must tell missing from empty
// also ask Exists.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteAll(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  // The unnamed stream is closed at the end of the statement, so a caller can set the file's date
  // straight afterwards without a late write changing it.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

bool Exists(const std::string& path) {
  std::error_code ec;
  // The link itself is examined, so a dangling symbolic link counts as existing. Errors such as a
  // missing parent folder give false instead of throwing.
  return fs::exists(fs::symlink_status(path, ec));
}

void SetMtime(const std::string& path, time_t mtime) {
  const timespec times[2] = {{0, UTIME_OMIT}, {mtime, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

time_t Mtime(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

std::string Noise(size_t size, uint32_t seed) {
  std::string s(size, '\0');
  // The same seed gives the same bytes, so a test can call Noise again for the expected contents.
  // Adding 7 starts seed 0 at 7; from a state of 0 the shifts below would yield nothing but zeros.
  uint32_t x = seed * 2654435761u + 7;
  for (char& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

uint32_t Crc32Of(const std::string& bytes) {
  return FinishCrc32(UpdateCrc32(0xFFFFFFFFu, bytes.data(), static_cast<int32_t>(bytes.size())));
}

namespace {

std::string Slashes(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

} // namespace

veskpublish::ListedFile& PatchSet::Add(const std::string& name, const std::string& contents) {
  // The plain file lies beside the served root, not in it, and is removed once it has been packed.
  const std::string source = FServer.Root() + "/../source-" + std::to_string(FFiles.size());
  WriteAll(source, contents);
  const std::string target = ArchivePath(name);
  fs::create_directories(fs::path(target).parent_path());
  veskpublish::ListedFile entry;
  std::string error;
  EXPECT_TRUE(veskpublish::WriteArchive(source, target, 0, entry, error)) << error;
  entry.name = name;
  fs::remove(source);
  // A name already listed keeps its place in the list and gets the new numbers.
  for (auto& f : FFiles)
    if (f.name == name) return f = entry;
  FFiles.push_back(entry);
  // The reference points into the vector, and a later Add or ListOnly may move the entries.
  // Changes through it, such as a flipped archiveCrc, belong before the next such call.
  return FFiles.back();
}

void PatchSet::ListOnly(const std::string& name, uint32_t crc, int64_t size) {
  // The second checksum is the complement of the first, so the two differ whatever crc is. Unlike
  // Add, this appends even when the name is already listed.
  FFiles.push_back({name, size, crc, ~crc});
}

veskpublish::ListedFile& PatchSet::Entry(const std::string& name) {
  for (auto& f : FFiles)
    if (f.name == name) return f;
  ADD_FAILURE() << "not listed: " << name;
  return FFiles.front();
}

std::string PatchSet::ArchivePath(const std::string& name) const {
  // For example, data\b.bin is kept at files/data/b.bin.lzma under the root.
  return FServer.Root() + "/files/" + Slashes(name) + ".lzma";
}

void PatchSet::Publish(time_t mtime) {
  // The list is written as it stands now; later changes to the entries reach the server only with
  // another Publish.
  FServer.PutFile("files/patchlist.xml", veskpublish::PatchListXml(FFiles), mtime);
}

RunTest* RunTest::Current = nullptr;

void RunTest::SetUp() {
  // mkdtemp writes the final name into this array, so it can't be a pointer to a literal.
  char tmpl[] = "/tmp/vesk-run-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  Scratch = tmpl;
  Home = Scratch + "/home";
  fs::create_directories(Home);
  // The variables are set before the toolkit and the options are touched, so that whatever reads
  // them from here on finds the scratch paths.
  setenv("VESK_REGISTRY", (Scratch + "/registry.db").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (Scratch + "/config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", Scratch.c_str(), 1);

  Server = std::make_unique<vesktest::NginxServer>();
  Set = std::make_unique<PatchSet>(*Server);

  ASSERT_TRUE(ui::InitGtk());
  vcl::Application->Initialize();
  vcl::Application->Title = "Run Test";

  Options = &UpdaterOptions();
  // The process id keeps test processes that run side by side from sharing a uid.
  Options->FUid = "run-test-" + std::to_string(getpid());
  Options->FFlags.Include(ofRestoreHomeDir);
  Options->SetHomeDir(Home);
  Options->FPatchListUrl = Set->ListUrl();
  Options->FProgramName = "bin/game";

  // Current must be set before the timer starts, as TimerProc does nothing without it.
  Current = this;
  FTimer = ui::SetTimer(nullptr, 0, 15, &RunTest::TimerProc);
  ASSERT_NE(FTimer, 0u);
}

void RunTest::TearDown() {
  // The timer goes first, so no callback can reach members that are being torn down. The null
  // tests matter because TearDown also runs after a SetUp that failed halfway.
  if (FTimer) ui::KillTimer(nullptr, FTimer);
  Game.reset();
  Scripted.reset();
  Current = nullptr;
  // The window is freed before the options and the server that it works with.
  if (Form) vcl::Free(Form);
  Form = nullptr;
  FreeUpdaterOptions();
  Server.reset();
  std::error_code ec;
  fs::remove_all(Scratch, ec);
}

void RunTest::TimerProc(ui::HWND, ui::UINT, ui::ULONG_PTR, ui::DWORD) {
  RunTest* self = Current;
  // A script may itself handle messages, for instance by calling UpdateRun, and the timer can then
  // fire again. The flag makes that inner call return at once.
  if (!self || self->FInScript) return;
  self->FInScript = true;
  if (self->OnTick) self->OnTick();
  // The open box, if any: its text and title, without answering it yet.
  Box box;
  GtkDialog* open = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* l = windows; l && !open; l = l->next)
    if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
      open = GTK_DIALOG(l->data);
      // The extra reference keeps the dialog valid while OnBox runs, even if the box is closed
      // meanwhile.
      g_object_ref(open);
    }
  g_list_free(windows);
  if (open) {
    gchar* text = nullptr;
    g_object_get(open, "text", &text, nullptr);
    box.Text = text ? text : "";
    g_free(text);
    const char* title = gtk_window_get_title(GTK_WINDOW(open));
    box.Title = title ? title : "";
    // Numbers start at 1 and count answered boxes, so a box left open with answer 0 is offered
    // again under the same number.
    const size_t number = self->Boxes.size() + 1;
    // Without a script the box is cancelled, so an unexpected one can't hang the run.
    box.Answer = self->OnBox ? self->OnBox(box, number) : ui::IDCANCEL;
    if (box.Answer != 0) {
      self->Boxes.push_back(box);
      // As a user's click on the button would.
      gtk_dialog_response(open, box.Answer);
    }
    g_object_unref(open);
  }
  self->FInScript = false;
}

std::string RunTest::HomePath(const std::string& relName) const {
  return Home + "/" + Slashes(relName);
}

void RunTest::CreateWindow() {
  Form = vcl::Application->CreateForm<TFormMain>();
  Form->Show();
}

namespace {

bool HasTimer(vcl::TComponent* owner) {
  for (int i = 0; i < owner->ComponentCount(); ++i)
    if (dynamic_cast<vcl::TTimer*>(owner->Components(i))) return true;
  return false;
}

} // namespace

bool RunTest::PumpUntil(const std::function<bool()>& done, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // The condition is tested before the deadline, so one that already holds succeeds even with ms
  // at 0. A run started by a message stays inside ProcessMessages, and the deadline is looked at
  // only after it returns.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    ui::MsgWaitForMultipleObjects(0, nullptr, false, 10, ui::QS_ALLINPUT);
    vcl::Application->ProcessMessages();
  }
  return true;
}

void RunTest::RunStartup(const std::function<void()>& beforeRun) {
  CreateWindow();
  // The window is already shown, but its start timer has yet to be served by the pump below, so
  // beforeRun can still change what the first run meets.
  if (beforeRun) beforeRun();
  // The start timer is freed when its run begins, and the run is over once the pump returns.
  ASSERT_TRUE(PumpUntil([this] { return !HasTimer(Form) && !Form->Busy(); }, 60000))
      << "the first run did not end; status: " << Status();
}

void RunTest::StartGame() {
  const std::string game = Home + "/" + Options->FProgramName;
  fs::create_directories(fs::path(game).parent_path());
  // A copy under the options' program path is needed because the running game is looked up by its
  // file name.
  fs::copy_file(OS_HOLDER_PATH, game, fs::copy_options::overwrite_existing);
  Game = std::make_unique<vesktest::ChildProcess>(
      std::vector<std::string>{game, "mutex", "game-" + Options->FUid});
  ASSERT_EQ(Game->ReadLine(), "created");
  ASSERT_NE(FindProcessByFileName(game), 0u);
}

void RunTest::EndGame() {
  const std::string game = Home + "/" + Options->FProgramName;
  Game.reset();
  // Waits up to 5 seconds (500 times 10 ms) for the process to vanish, so that a run retried right
  // afterwards doesn't still find the game.
  for (int i = 0; i < 500 && FindProcessByFileName(game) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

std::map<std::string, std::vector<std::string>> RunTest::Cache() const {
  const std::string key = Options->RegistryKey() + "\\PatchList\\";
  std::vector<std::string> names;
  std::map<std::string, std::vector<std::string>> result;
  // A missing key and an empty one both give an empty map; CacheExists tells them apart.
  if (!EnumRegistryValueNames(HKEY_CURRENT_USER, key, names)) return result;
  for (const std::string& name : names) {
    std::string text;
    ReadRegistryString(HKEY_CURRENT_USER, key + name, text);
    std::vector<std::string> parts;
    SplitByChar('|', text, parts);
    // Fields count from 1, so the six in "archive|a.dat|00000000|00000001|1|0" need a size of 7,
    // which also makes [6] valid for callers. Shorter values are skipped.
    if (parts.size() >= 7) result[parts[2]] = parts;
  }
  return result;
}

bool RunTest::CacheExists() const {
  std::vector<std::string> names;
  return EnumRegistryValueNames(HKEY_CURRENT_USER, Options->RegistryKey() + "\\PatchList\\",
                                names);
}

std::vector<std::string> RunTest::Requests(const std::string& part, size_t minLines) const {
  std::istringstream log(Server->AccessLog(minLines));
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);)
    if (line.find(part) != std::string::npos) lines.push_back(line);
  return lines;
}

size_t RunTest::AccessLogLines() const {
  const std::string log = Server->AccessLog();
  return static_cast<size_t>(std::count(log.begin(), log.end(), '\n'));
}

} // namespace runtest

// Start-up's entry point creates the main window through this; the tests create theirs
// themselves.
void CreateMainForm() {
  vcl::Application->CreateForm<TFormMain>();
}
