#include "launcher/Startup.h"

#include "engine/Options.h"
#include "platform/os/File.h"
#include "platform/os/Process.h"
#include "platform/ui/Broadcast.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Gtk.h"
#include "platform/ui/Queue.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Resources.h"
#include "platform/vcl/Streams.h"
#include "platform/vcl/Strings.h"
#include "support/ProcessUtils.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

os::NamedMutex InstanceMutex;
vcl::TDateTime ExeFileDate = 0;
ui::UINT CloseMessage = 0;
ui::UINT FocusMessage = 0;

const char* const BuiltInTitle = "VeskUpdater - game updater";

namespace {

// Five lines joined by a carriage return alone; the date goes in for %s.
const char* const HelpText = "VeskUpdater ZQ v1.0\r"
                             "version date: %s\r"
                             "\r"
                             "/? - Display command line parameters.\r"
                             "/clean - Clean updater settings from registry.";

constexpr int RetryBudgetMs = 5000;
constexpr int RetryPauseMs = 133;

// The process's arguments after the program name, as the system passed them.
const std::vector<std::string>& Arguments() {
  static const std::vector<std::string> args = [] {
    std::vector<std::string> list;
    FILE* in = std::fopen("/proc/self/cmdline", "rb");
    if (!in) return list;
    std::string all;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
      all.append(buffer, n);
    std::fclose(in);
    // NUL-terminated entries; the first is the program name.
    size_t at = 0;
    bool first = true;
    while (at < all.size()) {
      size_t end = all.find('\0', at);
      if (end == std::string::npos) end = all.size();
      if (!first) list.push_back(all.substr(at, end - at));
      first = false;
      at = end + 1;
    }
    return list;
  }();
  return args;
}

std::string DirectoryOf(const std::string& Path) {
  const size_t slash = Path.find_last_of('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : Path.substr(0, slash);
}

void LoadOptions() {
  try {
    const std::string FileName = OptionsFileName(ParamStr(0));
    if (os::FileExists(FileName)) {
      // A file that is there but cannot be opened or read leaves the defaults: the built-in
      // document is only for an installation without an options file.
      vcl::TFileStream Stream(FileName, vcl::fmOpenRead | vcl::fmShareDenyWrite);
      UpdaterOptions().LoadFromStream(Stream);
    } else if (const std::string_view* Resource = vcl::FindResource("OPTIONS")) {
      vcl::TMemoryStream Stream;
      Stream.WriteBuffer(Resource->data(), static_cast<int64_t>(Resource->size()));
      Stream.SetPosition(0);
      UpdaterOptions().LoadFromStream(Stream);
    }
  } catch (...) {
    // A broken options document is not the user's business at start-up.
  }
}

void ShowHelp() {
  const std::string Text =
      vcl::Format(HelpText, {vcl::DateTimeToStr(ExeFileDate, OptionsFormatSettings)});
  ui::MessageBoxA(nullptr, Text, vcl::Application->Title, ui::MB_OK | ui::MB_ICONINFORMATION);
}

// Stage two of replacing the updater: this copy goes over the target, which then starts again
// and deletes this copy.
void UpdateTarget() {
  const std::string Target = ParamStr(2);
  if (!os::FileExists(Target)) return;
  const std::string Self = ParamStr(0);
  RetryLoop([&] {
    if (!ReplaceWholeFile(Self, Target)) return false;
    RunProgram(Target, "/delete \"" + Self + "\" " + ParamStr(3), DirectoryOf(Target));
    return true;
  });
}

// Stage three: the copy that did the replacing is deleted. True when the process is to end.
bool DeleteFileAndTestExit() {
  const std::string FileName = ParamStr(2);
  const std::string Next = NormalizeSwitch(ParamStr(3));
  if (os::FileExists(FileName)) RetryLoop([&] { return os::DeleteFile(FileName); });
  return Next == "/exit";
}

// Copies everything of Source into To.
bool CopyContents(os::File& Source, os::File& To) {
  std::vector<char> Buffer(256 * 1024);
  for (;;) {
    const int64_t n = Source.Read(Buffer.data(), static_cast<int64_t>(Buffer.size()));
    if (n < 0) return false;
    if (n == 0) return true;
    if (To.Write(Buffer.data(), n) != n) return false;
  }
}

// A new, empty file in Dir under a name of its own made from Name, stored in TempName.
os::File CreateTempBeside(const std::string& Dir, const std::string& Name, std::string& TempName) {
  const std::string Prefix = (Dir == "/" ? "" : Dir) + "/." + Name + ".replacing-" +
                             std::to_string(getpid()) + "-";
  for (int Tries = 0; Tries < 100; ++Tries) {
    TempName = Prefix + std::to_string(Tries);
    os::File Temp = os::File::Open(TempName, os::GENERIC_WRITE, os::FILE_SHARE_NONE,
                                   os::CREATE_NEW);
    if (Temp.IsOpen() || errno != EEXIST) return Temp;
  }
  return os::File();
}

} // namespace

std::string ParamStr(int Index) {
  if (Index == 0) return os::OwnExePath();
  const std::vector<std::string>& Args = Arguments();
  if (Index < 0 || static_cast<size_t>(Index) > Args.size()) return {};
  return Args[static_cast<size_t>(Index) - 1];
}

std::string OptionsFileName(const std::string& ExePath) {
  const size_t Slash = ExePath.find_last_of("/\\");
  const size_t NameStart = Slash == std::string::npos ? 0 : Slash + 1;
  const size_t Dot = ExePath.find_last_of('.');
  if (Dot == std::string::npos || Dot < NameStart) return ExePath + ".xml";
  return ExePath.substr(0, Dot) + ".xml";
}

std::string NormalizeSwitch(const std::string& Text) {
  return vcl::LowerCase(vcl::Trim(Text));
}

bool RetryLoop(const std::function<bool()>& Action) {
  int Budget = RetryBudgetMs;
  for (;;) {
    if (Action()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(RetryPauseMs));
    Budget -= RetryPauseMs;
    if (Budget <= 0) return false;
  }
}

bool ReplaceWholeFile(const std::string& Source, const std::string& Target) {
  const std::string NativeTarget = os::NativePath(Target);
  if (NativeTarget.empty()) {
    errno = EINVAL;
    return false;
  }
  // Opening the target for writing is what tells whether it may be replaced yet: a program
  // still running from it refuses ("text file busy"), as does an open elsewhere that denies
  // writing. Holding this open until the new file is in place also keeps anyone from starting
  // the old program in between. The old contents are never written: the new file is complete
  // and on disk under a name of its own before one rename puts it in place, so a crash at any
  // moment leaves either the old program or the new one.
  os::File Probe = os::File::Open(Target, os::GENERIC_WRITE,
                                  os::FILE_SHARE_READ | os::FILE_SHARE_WRITE, os::OPEN_EXISTING);
  if (!Probe.IsOpen()) return false;
  // Kernels that let a running program's file be written give no "text file busy"; the list
  // of processes still tells.
  if (FindProcessByFileName(NativeTarget) != 0) {
    errno = ETXTBSY;
    return false;
  }
  struct stat TargetStat {};
  if (fstat(Probe.Handle(), &TargetStat) != 0) return false;

  os::File From = os::File::Open(Source, os::GENERIC_READ, os::FILE_SHARE_READ, os::OPEN_EXISTING);
  struct stat SourceStat {};
  if (!From.IsOpen() || fstat(From.Handle(), &SourceStat) != 0) return false;
  if (SourceStat.st_dev == TargetStat.st_dev && SourceStat.st_ino == TargetStat.st_ino) {
    errno = EINVAL;
    return false;
  }

  const size_t Slash = NativeTarget.find_last_of('/');
  const std::string Dir = Slash == std::string::npos ? std::string(".") : DirectoryOf(NativeTarget);
  const std::string Name = NativeTarget.substr(Slash == std::string::npos ? 0 : Slash + 1);
  std::string TempName;
  os::File Temp = CreateTempBeside(Dir, Name, TempName);
  if (!Temp.IsOpen()) return false;
  const bool Written = CopyContents(From, Temp) &&
                       fchmod(Temp.Handle(), TargetStat.st_mode & 0777) == 0 &&
                       Temp.SetLastWriteTime(SourceStat.st_mtim) && fsync(Temp.Handle()) == 0;
  const int WriteError = errno;
  Temp.Close();
  if (!Written || ::rename(TempName.c_str(), NativeTarget.c_str()) != 0) {
    const int Saved = Written ? errno : WriteError;
    ::unlink(TempName.c_str());
    errno = Saved;
    return false;
  }
  // The rename itself reaches the disk with the folder.
  const int DirFd = ::open(Dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (DirFd >= 0) {
    fsync(DirFd);
    ::close(DirFd);
  }
  return true;
}

bool ProcessStartup() {
  bool Result = false;

  LoadOptions();
  ExeFileDate = GetFileModifiedTime(ParamStr(0));
  CloseMessage = ui::RegisterWindowMessage("CLOSE==" + UpdaterOptions().FUid);
  FocusMessage = ui::RegisterWindowMessage("FOCUS==" + UpdaterOptions().FUid);

  const std::string Switch = NormalizeSwitch(ParamStr(1));
  if (Switch == "/?") {
    ShowHelp();
    Result = true;
  } else if (Switch == "/update") {
    UpdateTarget();
    Result = true;
  } else if (Switch == "/delete") {
    Result = DeleteFileAndTestExit();
  } else if (Switch == "/clean") {
    UpdaterOptions().ClearRegistry();
    Result = true;
  }

  // Every start ends here, whatever the switch decided.
  if (IsAlreadyRunning(InstanceMutex, UpdaterOptions().FUid)) {
    ui::PostMessage(ui::HWND_BROADCAST, FocusMessage, 0, 0);
    Result = true;
  }
  return Result;
}

int MainProgram() {
  try {
    ui::InitGtk();
    vcl::Application->Initialize();
    vcl::Application->Title = BuiltInTitle;
    vcl::Application->Hint = BuiltInTitle;
    if (!ProcessStartup()) {
      if (!UpdaterOptions().FTitle.empty()) vcl::Application->Title = UpdaterOptions().FTitle;
      CreateMainForm();
      vcl::Application->Run();
    }
  } catch (...) {
    // Whatever went wrong, the program ends quietly through the exit sequence below.
  }
  InstanceMutex.Release();
  FreeUpdaterOptions();
  // The class library's shut-down: the main window goes with the application object.
  try {
    vcl::DoneApplication();
  } catch (...) {
  }
  return 0;
}
