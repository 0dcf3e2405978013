#include "support/ProcessUtils.h"

#include "platform/os/File.h"
#include "platform/os/Process.h"
#include "platform/os/Time.h"

#include <vector>

namespace {

// A file's times are read as by an open for reading that lets others only read meanwhile, so a
// file that someone is still writing reports no date.
bool LastWriteLocal(const std::string& FileName, os::CalendarTime& local) {
  timespec utc{};
  return os::ReadableLastWriteTime(FileName, utc) && os::UtcToLocal(utc, local);
}

int32_t PackedLocal(const timespec& utc) {
  os::CalendarTime local;
  return os::UtcToLocal(utc, local) ? os::PackDosDateTime(local) : -1;
}

} // namespace

bool IsAlreadyRunning(os::NamedMutex& Mutex, const std::string& Name) {
  // Without a name there is nothing another instance could hold.
  if (Name.empty()) {
    Mutex = os::NamedMutex();
    return false;
  }
  os::NamedMutex created;
  switch (os::NamedMutex::Create(Name, created)) {
  case os::NamedMutex::Created:
    Mutex = std::move(created);
    return false;
  case os::NamedMutex::AlreadyExists:
    return true;
  case os::NamedMutex::Failed:
    break;
  }
  Mutex = os::NamedMutex();
  return false;
}

uint32_t FindProcessByFileName(const std::string& FileName) {
  // Program paths from the system have slashes; the caller's may still have backslashes.
  const std::string wanted = os::NativePath(FileName);
  std::vector<uint32_t> pids;
  if (wanted.empty() || !os::FindProgramProcesses(wanted, pids) || pids.empty()) return 0;
  return pids.back();
}

int64_t GetFileSize64(const std::string& FileName) {
  return os::FileSizeByName(FileName);
}

int32_t GetFileDate(const std::string& FileName) {
  timespec utc{};
  return os::ReadableLastWriteTime(FileName, utc) ? PackedLocal(utc) : -1;
}

int32_t PackedFileDate(const os::FileStatus& Status) {
  return Status.dated ? PackedLocal(Status.lastWrite) : -1;
}

bool GetFileSizeAndDate(const std::string& FileName, int64_t& Size, int32_t& Date) {
  os::FileStatus status;
  if (!os::StatusByName(FileName, status)) return false;
  Size = status.size;
  Date = PackedFileDate(status);
  return true;
}

vcl::TDateTime GetFileModifiedTime(const std::string& FileName) {
  os::CalendarTime local;
  if (!LastWriteLocal(FileName, local)) return -1.0;
  local.Millisecond = 0;
  vcl::TDateTime result;
  if (!os::EncodeDateTime(local, result)) return -1.0;
  return result;
}

bool SetFileModifiedTime(const std::string& FileName, vcl::TDateTime DateTime) {
  os::File file =
      os::File::Open(FileName, os::GENERIC_WRITE, os::FILE_SHARE_READ, os::OPEN_EXISTING);
  os::CalendarTime local;
  if (!file.IsOpen() || !os::DecodeDateTime(DateTime, local)) return false;
  local.Millisecond = 0;
  timespec utc{};
  timespec previous{};
  if (!os::LocalToUtc(local, utc) || !file.GetLastWriteTime(previous) ||
      !file.SetLastWriteTime(utc))
    return false;
  // Some file systems clamp a time outside their range without a word (ext4 turns 1899 into
  // 1901): read it back, allowing for the 2-second steps of FAT. A call that fails leaves the
  // file as it found it, so the clamped time is replaced by the one before.
  timespec stored{};
  const bool kept = file.GetLastWriteTime(stored) && stored.tv_sec - utc.tv_sec > -2 &&
                    stored.tv_sec - utc.tv_sec < 2;
  if (!kept) file.SetLastWriteTime(previous);
  return kept;
}

bool RunProgram(const std::string& Exe, const std::string& Params, const std::string& Dir) {
  if (Exe.empty()) return false;
  std::string commandLine = "\"" + Exe + "\"";
  if (!Params.empty()) commandLine += " " + Params;
  // The program's own name is Exe itself, whatever quoting inside it did to the first token,
  // in the system's spelling: a program that finds its files beside its own name must not see
  // the backslashes of a home folder joined with a relative name.
  std::vector<std::string> tokens = os::SplitCommandLine(commandLine);
  std::vector<std::string> args{os::NativePath(Exe)};
  if (!tokens.empty()) args.insert(args.end(), tokens.begin() + 1, tokens.end());
  return os::StartProcess(Exe, args, Dir);
}
