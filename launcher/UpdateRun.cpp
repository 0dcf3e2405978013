// The update run: the options chain, the updater's replacement of itself, the news page, the
// patch list, and then the check of every listed file with the download, verification and
// swap of those that differ. One call of TFormMain::UpdateRun is one run; its state lives in a
// TUpdateRun made for that call, and every way out of the run passes through FinishRun once.
#include "launcher/Main.h"

#include "engine/DecompressThread.h"
#include "engine/DownloadThread.h"
#include "engine/Options.h"
#include "engine/PatchItem.h"
#include "engine/Worker.h"
#include "launcher/Startup.h"
#include "platform/os/CodeSignature.h"
#include "platform/os/File.h"
#include "platform/os/Registry.h"
#include "platform/ui/Dialogs.h"
#include "platform/vcl/DateUtils.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Strings.h"
#include "platform/vcl/TrayIcon.h"
#include "support/ProcessUtils.h"
#include "support/RegistryUtils.h"
#include "support/StringHash.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

// What the status line says.
constexpr const char* StatusLoadingOptions = "Downloading options...";
constexpr const char* StatusOptionsNotLoaded = "Error while loading options";
constexpr const char* StatusOptionsNotRead = "Error while reading options";
constexpr const char* StatusSelfUpdate = "Checking for self-update...";
constexpr const char* StatusLoadingList = "Downloading patchlist...";
constexpr const char* StatusListNotLoaded = "Error while loading patchlist";
constexpr const char* StatusListNotRead = "Error while reading patchlist";
constexpr const char* StatusCheckingFiles = "Checking files...";
constexpr const char* StatusChecking = "Checking %s";
constexpr const char* StatusDownloading = "Downloading %s";
constexpr const char* StatusUnpacking = "Unpacking %s";
constexpr const char* StatusBadArchive = "Error while checking patch for %s";
constexpr const char* StatusCancelledByUser = "Check cancelled by user";
constexpr const char* StatusCancelledByError = "Check cancelled due to an error";
constexpr const char* StatusSomeFailed =
    "One or more files could not be updated. Please Check files again";
constexpr const char* StatusAllChecked = "All files have been checked";

// The message boxes of the file loop: Retry and Cancel with the error icon.
constexpr ui::UINT BoxFlags = ui::MB_RETRYCANCEL | ui::MB_ICONERROR;
constexpr const char* BoxCheckFailed = "Error while checking %s. Error code: %s";
constexpr const char* BoxDownloadFailed = "Error while downloading patch for %s";
constexpr const char* BoxGameRunning = "Please, close running  %s to proceed";
// An unanswered download-failure box retries by itself after this long.
constexpr ui::DWORD DownloadBoxTimeout = 30000;

constexpr const char* NewExeExtension = ".new.exe";
constexpr const char* BackupExtension = ".veskbak";
constexpr const char* UnpackedExtension = ".vesknew";
constexpr const char* CacheSubkey = "\\PatchList\\";

// Relative names list their folders with backslashes; the home directory ends with a slash.
bool IsDelimiter(char C) {
  return C == '\\' || C == '/';
}

// Path with the extension of its last component (from its last dot on) replaced by Ext, or
// Ext appended when that component has no dot.
std::string ChangeFileExt(const std::string& Path, const std::string& Ext) {
  size_t at = Path.size();
  while (at > 0 && !IsDelimiter(Path[at - 1]) && Path[at - 1] != '.')
    --at;
  if (at > 0 && Path[at - 1] == '.') return Path.substr(0, at - 1) + Ext;
  return Path + Ext;
}

// The folder part of a path, without its last delimiter.
std::string ExtractFileDir(const std::string& Path) {
  const size_t at = Path.find_last_of("/\\");
  return at == std::string::npos ? std::string() : Path.substr(0, at);
}

std::string ExtractFileName(const std::string& Path) {
  const size_t at = Path.find_last_of("/\\");
  return at == std::string::npos ? Path : Path.substr(at + 1);
}

// Whether a listed name stays inside the home directory: not empty, not absolute, no drive or
// stream colon, and no ".." component between either kind of delimiter.
bool IsInsideHome(const std::string& RelName) {
  if (RelName.empty() || IsDelimiter(RelName[0])) return false;
  if (RelName.find(':') != std::string::npos) return false;
  size_t start = 0;
  while (start <= RelName.size()) {
    size_t end = start;
    while (end < RelName.size() && !IsDelimiter(RelName[end]))
      ++end;
    if (RelName.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return true;
}

// The name on the status line: short names whole, long ones by their last 41 characters.
std::string ShownNameOf(const std::string& RelName) {
  if (RelName.size() <= 40) return RelName;
  return "..." + RelName.substr(RelName.size() - 41);
}

// What the check-failure box reports: the checksum worker only says that it failed, so the
// file is opened once more as the worker opens it and the system's reason for refusing is
// shown (a sharing conflict, no access, a missing file); 0 when it opens now.
int CheckErrorCode(const std::string& FileName) {
  errno = 0;
  os::File probe = os::File::Open(FileName, os::GENERIC_READ,
                                  os::FILE_SHARE_READ | os::FILE_SHARE_WRITE, os::OPEN_EXISTING);
  return probe.IsOpen() ? 0 : errno;
}

// Gives a file the run bits of its read bits, as a downloaded program needs.
bool MakeExecutable(const std::string& FileName) {
  const std::string path = os::NativePath(FileName);
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
  const mode_t mode = st.st_mode & 07777;
  return ::chmod(path.c_str(), mode | ((mode & 0444) >> 2)) == 0;
}

// The permission bits of a regular file; -1 when there is none under that name.
int PermissionBits(const std::string& FileName) {
  const std::string path = os::NativePath(FileName);
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int>(st.st_mode & 0777);
}

// Threads that look files up ahead of the check: a few, leaving a processor to the run.
unsigned LookAheadThreads() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 1 ? std::min(8u, cores - 1) : 0u;
}

int ShowBox(const std::string& Text) {
  return ui::MessageBoxA(nullptr, Text, vcl::Application->Title, BoxFlags);
}

class TUpdateRun {
public:
  explicit TUpdateRun(TFormMain& Form) : F(Form), O(UpdaterOptions()) {}
  TUpdateRun(const TUpdateRun&) = delete;
  TUpdateRun& operator=(const TUpdateRun&) = delete;

  void Execute(vcl::TObject* Sender);
  // For a failure that none of the run's own steps expects (resources running out): the run
  // still ends through FinishRun, and the window does not stay busy.
  void EndAfterUnexpectedError() {
    if (!FFinished) EarlyEnd(StatusCancelledByError);
  }

private:
  // How the file loop goes on with the current entry.
  enum class TStep { Next, Again, Stop };

  void SetStatus(const std::string& Text) { F.Info->SetCaption(Text); }
  static void ProcessMessages() { vcl::Application->ProcessMessages(); }
  TWorkerProgressEvent Progress() {
    return [&form = F](const std::string& Name, int64_t Current, int64_t Total) {
      return form.WorkerProgress(Name, Current, Total);
    };
  }
  std::string CacheKey() const { return O.RegistryKey() + CacheSubkey; }

  // The waiting part of every worker step. The pumped wait may return with progress messages
  // of the job still queued; they are handled now, so that none of them moves a bar after
  // the run has set it.
  static void WaitFor(TWaitingThread& Worker) {
    Worker.WaitProcessingMessages();
    ProcessMessages();
  }

  void ResetBars();
  void FinishRun(bool ResetTheBars);
  void StepTotalProgress();
  // The status becomes Text and the run ends, writing nothing to the registry.
  void EarlyEnd(const std::string& Text) {
    SetStatus(Text);
    FinishRun(true);
  }

  // Each returns false when the run has ended.
  bool RunOptionsChain();
  bool RunSelfUpdate();
  void ShowNews();
  bool LoadPatchList();
  bool CheckFiles();
  bool IsCurrentByLookAhead();
  TStep CheckEntry();
  TStep ReplaceFile(const std::string& RelName, const std::string& ShownName);
  void EndOfRun();

  // Installs the downloaded updater and starts it; false (with the new file deleted by the
  // caller) when it may not or cannot be.
  bool InstallNewUpdater();

  TFormMain& F;
  TUpdaterOptions& O;
  bool FFinished = false;

  // The run state.
  bool IsStartup = false;
  std::string GameExe;
  std::string LastOptionsUrl;
  std::unique_ptr<vcl::TMemoryStream> DownloadStream;
  std::string NewExeName;
  std::unique_ptr<vcl::TFileStream> NewExeFile;
  std::unique_ptr<tStringHash> PatchMap;
  std::unique_ptr<tStrHashIterator> PatchIterator;
  vcl::TDateTime ListDate = 0;
  bool NewList = false;
  TPatchItem* CurrentPatch = nullptr;
  TFileItem* CurrentFile = nullptr;
  int32_t DoneCount = 0;
  int32_t TotalCount = 0;
  // The file loop's state.
  std::string BaseUrl;
  std::string Home;
  bool DatesChanged = false;
  bool AnyFailed = false;
  // The sizes and dates of the listed files, looked up ahead of the loop; the entry's place in
  // the map's order is its index there.
  std::optional<os::StatusLookAhead> LookAhead;
  size_t EntryIndex = 0;
  bool EntryActed = false; // the entry did more than look at its file
};

void TUpdateRun::ResetBars() {
  F.ProgressBarTotal->SetPosition(0);
  F.ProgressBar->SetPosition(0);
}

void TUpdateRun::FinishRun(bool ResetTheBars) {
  FFinished = true;
  DownloadStream.reset();
  NewExeFile.reset();
  // The iterator goes before the map it walks.
  PatchIterator.reset();
  LookAhead.reset();
  if (PatchMap) {
    PatchMap->ClearAndFreeValues();
    PatchMap.reset();
  }
  CurrentPatch = nullptr;
  CurrentFile = nullptr;
  if (ResetTheBars) ResetBars();
  F.SetBusy(false);
  F.SetCancelRequested(false);
  F.UpdateButtons();
}

void TUpdateRun::StepTotalProgress() {
  ++DoneCount;
  progressbar::TALProgressBar& bar = *F.ProgressBarTotal;
  const double scaled =
      std::nearbyint(bar.Max() * (static_cast<double>(DoneCount) / static_cast<double>(TotalCount)));
  const int position = scaled > bar.Max() ? bar.Max() : static_cast<int>(scaled);
  if (position != bar.Position()) bar.SetPosition(position);
}

void TUpdateRun::Execute(vcl::TObject* Sender) {
  // The start timer fires once.
  if (auto* timer = dynamic_cast<vcl::TTimer*>(Sender)) {
    IsStartup = true;
    timer->SetEnabled(false);
    vcl::Free(timer);
  }
  // Taken before the options chain can change the program.
  GameExe = O.HomeDir() + O.FProgramName;
  // A run entered while another one is busy leaves that run alone: ending this call
  //    through FinishRun would mark the window idle in the middle of the other run.
  if (F.Busy()) return;
  if (F.CancelRequested()) {
    FinishRun(false);
    return;
  }
  F.SetBusy(true);
  F.UpdateButtons();
  LastOptionsUrl.clear();
  SetStatus("");
  ProcessMessages();
  DownloadStream = std::make_unique<vcl::TMemoryStream>();

  if (!RunOptionsChain()) return;
  if (IsStartup && IsHttpUrl(O.FUpdaterUrl) && !RunSelfUpdate()) return;
  ShowNews();
  if (!LoadPatchList()) return;
  if (!CheckFiles()) return;
  EndOfRun();
}

bool TUpdateRun::RunOptionsChain() {
  if (!IsHttpUrl(O.FOptionsUrl)) return true;
  // Documents that name each other in a circle would be fetched for ever, and the options
  // download cannot be cancelled: a URL that comes back ends the chain as a document that
  // names its own URL does, with every document of the circle read once.
  std::set<std::string> fetched;
  while (O.FOptionsUrl != LastOptionsUrl && fetched.count(O.FOptionsUrl) == 0) {
    LastOptionsUrl = O.FOptionsUrl;
    fetched.insert(LastOptionsUrl);
    SetStatus(StatusLoadingOptions);
    TDownloadResult result;
    {
      auto worker = TDownloadThread::CreateForStream(LastOptionsUrl, *DownloadStream, 0, nullptr,
                                                     Progress());
      WaitFor(*worker);
      result = worker->FResult;
    }
    if (result != drComplete) {
      EarlyEnd(StatusOptionsNotLoaded);
      return false;
    }
    try {
      DownloadStream->SetPosition(0);
      O.LoadFromStream(*DownloadStream);
    } catch (const std::exception&) {
      EarlyEnd(StatusOptionsNotRead);
      return false;
    }
    DownloadStream->Clear();
  }
  return true;
}

bool TUpdateRun::RunSelfUpdate() {
  SetStatus(StatusSelfUpdate);
  const std::string running = ParamStr(0);
  NewExeName = ChangeFileExt(running, NewExeExtension);
  TDownloadResult result;
  vcl::TDateTime serverDate = 0;
  {
    auto worker = TDownloadThread::CreateForStream(O.FUpdaterUrl, *DownloadStream, ExeFileDate,
                                                   F.CancelEvent(), Progress());
    WaitFor(*worker);
    result = worker->FResult;
    if (result == drComplete) serverDate = worker->FLastModified;
  }
  if (result == drComplete) ExeFileDate = serverDate;
  SetStatus("");
  ProcessMessages();

  // A copy that came without a server date would be stamped 0, found older than the server's
  // at every start, and replace the updater every time: it is not installed.
  // The started copy replaces this program: the run has ended and the window closes.
  if (result == drComplete && serverDate != 0 && InstallNewUpdater()) return false;
  DownloadStream->Clear();
  os::DeleteFile(NewExeName);
  return true;
}

bool TUpdateRun::InstallNewUpdater() {
  try {
    NewExeFile = std::make_unique<vcl::TFileStream>(NewExeName, vcl::fmCreate);
    NewExeFile->WriteBuffer(DownloadStream->Memory(), DownloadStream->Size());
    NewExeFile.reset();
    SetFileModifiedTime(NewExeName, ExeFileDate);
    MakeExecutable(NewExeName);
    // Downloaded code runs only with a valid signature by a signer this installation trusts.
    if (os::CheckCodeSignature(NewExeName) != os::SignatureCheck::Trusted) return false;
    // Closing the window for a copy that did not start would end the updater without an
    // update, at every start: the run goes on instead.
    if (!RunProgram(NewExeName, "/update \"" + ParamStr(0) + "\"", ExtractFileDir(NewExeName)))
      return false;
  } catch (const std::exception&) {
    NewExeFile.reset();
    return false;
  }
  FinishRun(true);
  F.Close();
  return true;
}

void TUpdateRun::ShowNews() {
  // The panel shows the page once it has loaded; the run does not wait for it.
  if (IsHttpUrl(O.FNewsUrl)) F.ShowNews(O.FNewsUrl);
}

bool TUpdateRun::LoadPatchList() {
  PatchMap = std::make_unique<tStringHash>(false, 10);
  ListDate = O.LastUpdate();
  NewList = false;
  if (F.CancelRequested() || !IsHttpUrl(O.FPatchListUrl)) return true;

  SetStatus(StatusLoadingList);
  if ((O.IsFullCheckDue() || F.FullCheckRequested()) && O.ReloadPatchList()) ListDate = 0;
  TDownloadResult result;
  {
    auto worker = TDownloadThread::CreateForStream(O.FPatchListUrl, *DownloadStream, ListDate,
                                                   F.CancelEvent(), Progress());
    WaitFor(*worker);
    result = worker->FResult;
    ListDate = worker->FLastModified;
  }
  SetStatus("");
  ProcessMessages();

  switch (result) {
  case drFailed:
    if (!F.CancelRequested()) {
      EarlyEnd(StatusListNotLoaded);
      return false;
    }
    break;
  case drComplete:
    try {
      DownloadStream->SetPosition(0);
      ReadPatchListXml(*DownloadStream, *PatchMap);
    } catch (const std::exception&) {
      EarlyEnd(StatusListNotRead);
      return false;
    }
    NewList = true;
    // The last-update date tells which list the cache holds, so it goes with the cache: were
    // it kept while a failed file, an early end or a kill leaves no new cache, a later run
    // could find the list unchanged and take the empty cache for it.
    {
      os::RegistryBatch discard;
      DeleteRegistryKey(O.FRootKey, CacheKey());
      O.SetLastUpdate(0);
    }
    break;
  case drCancelled:
  case drNotModified:
    // A cached value with a malformed number is reported as an unreadable list is; the run
    // ends there rather than going on with part of the list.
    try {
      LoadPatchListCache(O.FRootKey, CacheKey(), *PatchMap);
    } catch (const std::exception&) {
      EarlyEnd(StatusListNotRead);
      return false;
    }
    break;
  }
  DownloadStream.reset();
  return true;
}

bool TUpdateRun::CheckFiles() {
  // Dates that must not be trusted this time.
  if (!F.CancelRequested()) {
    const bool fullCheck = F.FullCheckRequested() || O.IsFullCheckDue();
    for (auto it = PatchMap->GetIterator(); it->Value() != nullptr; it->Next()) {
      TFileItem& file = *static_cast<TPatchItem*>(it->Value())->FFileItem;
      if (fullCheck || O.IsHardCheckFile(file.FFileName)) file.FFileDate = 0;
    }
  }
  const int32_t slash = LastCharPos('/', O.FPatchListUrl);
  BaseUrl = O.FPatchListUrl.substr(0, static_cast<size_t>(slash));
  DoneCount = 0;
  TotalCount = PatchMap->Count();
  Home = O.HomeDir();
  DatesChanged = false;
  AnyFailed = false;
  ResetBars();
  SetStatus(StatusCheckingFiles);
  ProcessMessages();
  {
    std::vector<std::string_view> names;
    names.reserve(static_cast<size_t>(TotalCount));
    for (auto it = PatchMap->GetIterator(); it->Value() != nullptr; it->Next()) {
      const std::string& name = static_cast<TPatchItem*>(it->Value())->FFileItem->FFileName;
      names.push_back(IsInsideHome(name) ? std::string_view(name) : std::string_view());
    }
    LookAhead.emplace(Home, std::move(names), LookAheadThreads());
  }
  EntryIndex = 0;
  PatchIterator = PatchMap->GetIterator();
  // An entry is counted once it is done with; Again handles it once more from the start.
  while (PatchIterator->Value() != nullptr) {
    if (F.CancelRequested()) break;
    if (IsCurrentByLookAhead()) {
      StepTotalProgress();
      PatchIterator->Next();
      ++EntryIndex;
      continue;
    }
    EntryActed = false;
    const TStep step = CheckEntry();
    // The run has ended, and what it held is gone.
    if (step == TStep::Stop) return false;
    // An entry that read, replaced or deleted files, or waited, may have changed files and
    // folders or let time pass: what was looked up before it is looked up again.
    if (EntryActed) LookAhead->Invalidate();
    if (step == TStep::Next) {
      StepTotalProgress();
      PatchIterator->Next();
      ++EntryIndex;
    } // Again: the same entry once more

  }
  return true;
}

// Whether the entry's file was found, ahead of the loop, with the size and date recorded for
// it: the check would take it for current, and it is done with. Anything else (a different
// size or date, no file, no answer yet) is left to CheckEntry, which looks for itself.
bool TUpdateRun::IsCurrentByLookAhead() {
  const auto* patch = static_cast<const TPatchItem*>(PatchIterator->Value());
  const TFileItem& file = *patch->FFileItem;
  bool found = false;
  os::FileStatus status;
  return LookAhead->Take(EntryIndex, found, status) && found && status.size == file.FSize &&
         PackedFileDate(status) == file.FFileDate;
}

TUpdateRun::TStep TUpdateRun::CheckEntry() {
  CurrentPatch = static_cast<TPatchItem*>(PatchIterator->Value());
  CurrentFile = CurrentPatch->FFileItem.get();
  const std::string RelName = CurrentFile->FFileName;
  const std::string ShownName = ShownNameOf(RelName);
  int32_t LocalDate = 0;
  uint32_t LocalCrc = 0;
  if (!IsInsideHome(RelName)) {
    AnyFailed = true;
    return TStep::Next;
  }
  const std::string FileName = Home + RelName;

  // Whether the file is there, its size and its date, from one look at it: an unchanged
  // installation costs nothing more per file.
  int64_t LocalSize = 0;
  if (GetFileSizeAndDate(FileName, LocalSize, LocalDate)) {
    if (CurrentFile->FSize == LocalSize && CurrentFile->FFileDate == LocalDate) {
      LocalCrc = CurrentFile->FCrc;
    } else if (O.IsSoftCheckFile(RelName)) {
      LocalCrc = CurrentFile->FCrc;
    } else {
      EntryActed = true;
      SetStatus(vcl::Format(StatusChecking, {ShownName}));
      bool failed;
      {
        TChecksumThread worker(FileName, F.CancelEvent(), Progress());
        WaitFor(worker);
        LocalCrc = worker.FCrc;
        failed = worker.FFailed;
      }
      if (F.CancelRequested()) {
        EarlyEnd(StatusCancelledByUser);
        return TStep::Stop;
      }
      if (failed) {
        const std::string code = vcl::IntToStr(CheckErrorCode(FileName));
        if (ShowBox(vcl::Format(BoxCheckFailed, {RelName, code})) == ui::IDRETRY)
          return TStep::Again;
        EarlyEnd(StatusCancelledByError);
        return TStep::Stop;
      }
      // A run stopped after a swap and before its clean-up leaves the archive and the backup
      // beside a file that is current now; its date then no longer matches the one recorded,
      // so it is read here, and what it no longer needs goes.
      if (LocalCrc == CurrentFile->FCrc) {
        os::DeleteFile(Home + CurrentPatch->FFileName);
        os::DeleteFile(Home + ChangeFileExt(RelName, BackupExtension));
      }
    }
  }

  if (CurrentFile->FCrc == LocalCrc && CurrentFile->FFileDate != LocalDate) {
    CurrentFile->FFileDate = LocalDate;
    if (!O.IsHardCheckFile(RelName)) DatesChanged = true;
  }
  if (CurrentFile->FCrc != LocalCrc) {
    EntryActed = true;
    return ReplaceFile(RelName, ShownName);
  }
  return TStep::Next;
}

TUpdateRun::TStep TUpdateRun::ReplaceFile(const std::string& RelName,
                                          const std::string& ShownName) {
  const std::string FileName = Home + RelName;
  const std::string ArchiveName = Home + CurrentPatch->FFileName;
  os::ForceDirectories(ExtractFileDir(FileName));
  SetStatus(vcl::Format(StatusDownloading, {ShownName}));
  uint32_t ArchiveCrc = ~CurrentPatch->FCrc;
  // An archive left by an earlier run is used when it is whole.
  if (os::FileExists(ArchiveName)) {
    {
      TChecksumThread worker(ArchiveName, F.CancelEvent(), nullptr);
      WaitFor(worker);
      ArchiveCrc = worker.FCrc;
    }
    if (F.CancelRequested()) {
      EarlyEnd(StatusCancelledByUser);
      return TStep::Stop;
    }
    if (ArchiveCrc != CurrentPatch->FCrc) os::DeleteFile(ArchiveName);
  }
  if (ArchiveCrc != CurrentPatch->FCrc) {
    std::string path;
    BackslashesToSlashes(CurrentPatch->FFileName, path);
    // A ".part" file that cannot be opened or created (held by another program, no access)
    // fails this download like any other failure, and the box offers to try again.
    TDownloadResult result = drFailed;
    try {
      auto worker = TDownloadThread::CreateForFile(BaseUrl + path, ArchiveName, 0,
                                                   F.CancelEvent(), Progress());
      WaitFor(*worker);
      // The CRC of the whole file is final once the thread has ended.
      worker->WaitFor();
      result = worker->FResult;
      ArchiveCrc = worker->FCrc;
    } catch (const vcl::Exception&) {
      result = drFailed;
    }
    if (F.CancelRequested()) {
      EarlyEnd(StatusCancelledByUser);
      return TStep::Stop;
    }
    if (result != drComplete) {
      const int answer =
          ui::MessageBoxTimeoutA(nullptr, vcl::Format(BoxDownloadFailed, {RelName}),
                                 vcl::Application->Title, BoxFlags, 0, DownloadBoxTimeout);
      if (answer == ui::IDRETRY || answer == ui::MB_TIMEDOUT) return TStep::Again;
      EarlyEnd(StatusCancelledByError);
      return TStep::Stop;
    }
  }
  SetStatus(vcl::Format(StatusUnpacking, {ShownName}));
  // A damaged download is deleted, so that the next run fetches it whole.
  if (ArchiveCrc != CurrentPatch->FCrc) {
    SetStatus(vcl::Format(StatusBadArchive, {RelName}));
    os::DeleteFile(ArchiveName);
    FinishRun(true);
    return TStep::Stop;
  }
  // The game must not run while its files are swapped.
  while (FindProcessByFileName(GameExe) != 0) {
    if (ShowBox(vcl::Format(BoxGameRunning, {ExtractFileName(GameExe)})) == ui::IDCANCEL) {
      EarlyEnd(StatusCancelledByUser);
      return TStep::Stop;
    }
  }
  // The old file becomes the backup, and the unpacked one takes its name.
  const std::string BakName = Home + ChangeFileExt(RelName, BackupExtension);
  const std::string NewName = Home + ChangeFileExt(RelName, UnpackedExtension);
  // The new copy keeps the modes of the old one: the file's own, or the backup's when that is
  // the only old copy.
  const int OldMode = PermissionBits(os::FileExists(FileName) ? FileName : BakName);
  // A backup beside a file that is there is left from a run stopped after its swap: it is out
  // of date, and would keep every later update of the file from its backup name. Without the
  // file, the backup may be the only old copy, and it stays until the new file is in.
  if (os::FileExists(FileName)) os::DeleteFile(BakName);
  os::MoveFile(FileName, BakName);
  os::DeleteFile(NewName);
  bool unpackFailed;
  {
    TDecompressThread worker(ArchiveName, NewName, Progress());
    WaitFor(worker);
    unpackFailed = worker.FFailed;
  }
  // The old file goes back; the archive stays for the next run.
  if (unpackFailed) {
    AnyFailed = true;
    os::DeleteFile(NewName);
    os::MoveFile(BakName, FileName);
    return TStep::Next;
  }
  // The modes are set before the file takes its name, so that it never shows without them;
  // the game program can be started once it is in. The program is the one the options name
  // now: a document of the chain may have named it after the run began.
  if (OldMode >= 0) ::chmod(os::NativePath(NewName).c_str(), static_cast<mode_t>(OldMode));
  if (os::NativePath(FileName) == os::NativePath(O.HomeDir() + O.FProgramName))
    MakeExecutable(NewName);
  if (os::MoveFile(NewName, FileName)) {
    os::DeleteFile(ArchiveName);
    os::DeleteFile(BakName);
    CurrentFile->FFileDate = GetFileDate(FileName);
    if (!O.IsHardCheckFile(RelName)) DatesChanged = true;
  } else {
    AnyFailed = true;
  }
  return TStep::Next;
}

void TUpdateRun::EndOfRun() {
  PatchIterator.reset();
  // Only a run without a failed file moves the cache and the last-update date.
  if ((NewList || DatesChanged) && !AnyFailed) {
    // One commit: a kill in between must not leave the date of the list beside an emptied
    // cache, which the next run would take for that list.
    os::RegistryBatch store;
    DeleteRegistryKey(O.FRootKey, CacheKey());
    SavePatchListCache(O.FRootKey, CacheKey(), *PatchMap);
    O.SetLastUpdate(ListDate);
  }
  if (!F.CancelRequested() && IsHttpUrl(O.FPatchListUrl) &&
      (O.IsFullCheckDue() || F.FullCheckRequested()))
    O.SetLastFullCheck(vcl::Now());
  const bool hasEntries = PatchMap->Count() > 0;
  if (!hasEntries) {
    ResetBars();
    SetStatus("");
  } else if (!F.CancelRequested()) {
    F.ProgressBar->SetPosition(F.ProgressBar->Max());
    F.ProgressBarTotal->SetPosition(F.ProgressBarTotal->Max());
    SetStatus(AnyFailed ? StatusSomeFailed : StatusAllChecked);
  } else {
    ResetBars();
    SetStatus(AnyFailed ? StatusSomeFailed : StatusCancelledByUser);
  }
  // Hidden in the tray, the window tells the result in a balloon.
  if (hasEntries && !F.Visible()) {
    F.FTrayIcon->SetBalloonTitle("Progress");
    F.FTrayIcon->SetBalloonHint(F.Info->Caption());
    F.FTrayIcon->ShowBalloonHint();
  }
  FinishRun(false);
  ProcessMessages();
}

} // namespace

void TFormMain::UpdateRun(vcl::TObject* Sender) {
  TUpdateRun run(*this);
  try {
    run.Execute(Sender);
  } catch (const std::exception&) {
    run.EndAfterUnexpectedError();
  }
}
