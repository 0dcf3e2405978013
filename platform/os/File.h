// Files as the updater's callers expect them from the operating system: opened with an access
// and a share mode that bind every process that opens files through this layer, last-write
// times, and the few whole-file operations (rename that never replaces, delete, copy, folders).
//
// Paths are 8-bit texts; backslashes become slashes on the way to the system, and a path with a
// NUL byte fails cleanly. Nothing here throws: failures are results, with errno left set.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace os {

// Access wanted by an open, as bits.
enum : unsigned { GENERIC_READ = 0x80000000u, GENERIC_WRITE = 0x40000000u };
// What an open still allows others to do meanwhile.
enum : unsigned { FILE_SHARE_NONE = 0, FILE_SHARE_READ = 1u, FILE_SHARE_WRITE = 2u };
// What an open does when the file exists or not.
enum Disposition { CREATE_NEW = 1, CREATE_ALWAYS = 2, OPEN_EXISTING = 3, OPEN_ALWAYS = 4 };

// The system path of an updater path: backslashes turned into slashes. Empty for a path
// holding a NUL byte, which no call below accepts.
std::string NativePath(const std::string& path);

// An open file. Move-only; closing releases its share-mode locks.
class File {
public:
  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // Opens or creates path. Fails (IsOpen() false, errno set; EBUSY for a sharing conflict)
  // when the file is missing or exists as the disposition forbids, when the system refuses,
  // or when another open through this layer conflicts with access or share.
  // A folder fails with EISDIR. CREATE_ALWAYS empties an existing file only once the share
  // check has passed, and counts as writing in that check whatever access is asked for.
  static File Open(const std::string& path, unsigned access, unsigned share, Disposition how);

  bool IsOpen() const noexcept { return FFd >= 0; }
  int Handle() const noexcept { return FFd; }
  void Close() noexcept;

  // Byte counts, or -1 on failure. Read returns 0 at the end of the file.
  int64_t Read(void* buffer, int64_t count) noexcept;
  int64_t Write(const void* buffer, int64_t count) noexcept; // all of it, or -1
  int64_t Seek(int64_t offset, int whence) noexcept;         // SEEK_SET/CUR/END; new position
  int64_t Size() const noexcept;
  bool SetSize(int64_t size) noexcept;
  bool GetLastWriteTime(timespec& utc) const noexcept;
  bool SetLastWriteTime(const timespec& utc) noexcept; // other times stay

private:
  File(int fd, unsigned access) : FFd(fd), FAccess(access) {}
  int FFd = -1;
  unsigned FAccess = 0; // what the open asked for; the descriptor itself may allow more
};

// Size of a file that is not a folder, found without opening it; -1 otherwise.
int64_t FileSizeByName(const std::string& path) noexcept;
// What one look at a file by name tells: its size, and its last-write time where
// File::Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING) would succeed. Not dated
// while another open is writing it or keeps others from reading it (errno EBUSY), or when this
// user may not read it (EACCES).
struct FileStatus {
  int64_t size = -1;
  bool dated = false;
  timespec lastWrite{};
};
// False, with status untouched, for a file that is missing or a folder. Cheaper than the open
// it stands for: it takes no locks.
bool StatusByName(const std::string& path, FileStatus& status) noexcept;

// StatusByName of many files, looked up ahead of their use by a few threads of its own, in
// steps of a few hundred files and at most a few thousand files beyond the last one taken;
// every file is looked up once. Relative names are looked up below the base folder, opened
// once a step, so that the system does not walk the base's path for every file. The names
// stay the caller's and must outlive it.
class StatusLookAhead {
public:
  // File i is base + names[i]; an empty name is never looked up. With no threads, Take
  // looks up each step as it comes to it.
  StatusLookAhead(std::string base, std::vector<std::string_view> names, unsigned threads);
  ~StatusLookAhead(); // stops the threads and waits for them
  StatusLookAhead(const StatusLookAhead&) = delete;
  StatusLookAhead& operator=(const StatusLookAhead&) = delete;

  // StatusByName's result for file index (found) and its status. When no thread has looked
  // it up yet, it waits for the one looking, or looks up that step itself. False for an index
  // beyond the names and for an answer looked up before the last Invalidate: the caller then
  // looks for itself.
  bool Take(size_t index, bool& found, FileStatus& status);
  // Answers looked up before now are not given: for a caller that has changed files, moved
  // folders, or waited long enough for the answers to be old.
  void Invalidate();

private:
  struct Impl;
  std::unique_ptr<Impl> FImpl;
};

// The last-write time as StatusByName gives it; false when there is none.
bool ReadableLastWriteTime(const std::string& path, timespec& utc) noexcept;
bool FileExists(const std::string& path) noexcept; // exists and is not a folder
bool DirectoryExists(const std::string& path) noexcept;
// Renames; fails when the target exists.
bool MoveFile(const std::string& from, const std::string& to) noexcept;
bool DeleteFile(const std::string& path) noexcept;
// Copies contents and last-write time; replaces an existing target only when failIfExists is
// false. Fails while the target is held open through this layer without sharing writes.
bool CopyFile(const std::string& from, const std::string& to, bool failIfExists) noexcept;
// Creates a folder and every missing folder above it; true when it exists afterwards.
bool ForceDirectories(const std::string& path) noexcept;

// Local time is UTC plus the offset from UTC in force now, whatever date is converted.
long CurrentUtcOffsetSeconds() noexcept;

} // namespace os
