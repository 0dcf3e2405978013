#include "platform/os/File.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <linux/close_range.h>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace os {

namespace {

static_assert(sizeof(off_t) == 8, "the share-mode bytes lie beyond 2^62");

// Share modes live in four bytes far beyond any real end of file. Every open takes a shared
// lock on the bytes that describe it; an open that would conflict finds a lock on the byte it
// cares about. The locks are open-file-description locks, so they belong to one File, not to the
// process, and go away with its descriptor or the process.
constexpr off_t kShareBytes = off_t(1) << 62;
enum ShareByte : off_t { kReading = 0, kWriting = 1, kDeniesReading = 2, kDeniesWriting = 3 };

struct flock ShareLock(short type, ShareByte byte) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = kShareBytes + byte;
  fl.l_len = 1;
  fl.l_pid = 0;
  return fl;
}

// 1 when another open holds the byte, 0 when none does, -1 when the system cannot tell.
int HeldByOthers(int fd, ShareByte byte) {
  struct flock fl = ShareLock(F_WRLCK, byte);
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return -1;
  return fl.l_type != F_UNLCK ? 1 : 0;
}

bool Hold(int fd, ShareByte byte) {
  struct flock fl = ShareLock(F_RDLCK, byte);
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// The check and the take must not interleave with another process doing the same, or two
// opens that exclude each other could both succeed. A whole-file flock of the description
// serialises them; it needs no write access, unlike an exclusive byte lock. It is held for
// microseconds, so a holder that does not let go within a few seconds is some other program's
// flock, and the open then fails as a sharing conflict instead of hanging.
class CheckGuard {
public:
  explicit CheckGuard(int fd) : FFd(fd) {
    for (int tries = 0; tries < 5000; ++tries) {
      if (flock(FFd, LOCK_EX | LOCK_NB) == 0) {
        FHeld = true;
        return;
      }
      if (errno != EWOULDBLOCK && errno != EINTR) return;
      usleep(1000);
    }
    errno = EBUSY;
  }
  ~CheckGuard() {
    if (FHeld) flock(FFd, LOCK_UN);
  }
  bool Held() const { return FHeld; }

private:
  int FFd;
  bool FHeld = false;
};

// checked is the access that the open needs others to allow (a truncation writes, whatever the
// caller asked for); access is what it holds from now on.
bool TakeShareLocks(int fd, unsigned checked, unsigned access, unsigned share) {
  CheckGuard guard(fd);
  if (!guard.Held()) return false;
  struct Rule {
    bool applies;
    ShareByte conflicting;
  } const rules[] = {
      {(checked & GENERIC_READ) != 0, kDeniesReading},
      {(checked & GENERIC_WRITE) != 0, kDeniesWriting},
      {(share & FILE_SHARE_READ) == 0, kReading},
      {(share & FILE_SHARE_WRITE) == 0, kWriting},
  };
  for (const Rule& rule : rules) {
    if (!rule.applies) continue;
    int held = HeldByOthers(fd, rule.conflicting);
    if (held < 0) return false;
    if (held > 0) {
      errno = EBUSY;
      return false;
    }
  }
  if ((access & GENERIC_READ) && !Hold(fd, kReading)) return false;
  if ((access & GENERIC_WRITE) && !Hold(fd, kWriting)) return false;
  if (!(share & FILE_SHARE_READ) && !Hold(fd, kDeniesReading)) return false;
  if (!(share & FILE_SHARE_WRITE) && !Hold(fd, kDeniesWriting)) return false;
  return true;
}

// The system path, or empty with errno set.
std::string SystemPath(const std::string& path) {
  std::string native = NativePath(path);
  if (native.empty()) errno = path.empty() ? ENOENT : EINVAL;
  return native;
}

void CloseKeepingErrno(int fd) {
  int saved = errno;
  ::close(fd);
  errno = saved;
}

} // namespace

std::string NativePath(const std::string& path) {
  if (path.find('\0') != std::string::npos) return {};
  std::string native = path;
  for (char& c : native)
    if (c == '\\') c = '/';
  return native;
}

File::File(File&& other) noexcept : FFd(other.FFd), FAccess(other.FAccess) {
  other.FFd = -1;
  other.FAccess = 0;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    FFd = other.FFd;
    FAccess = other.FAccess;
    other.FFd = -1;
    other.FAccess = 0;
  }
  return *this;
}

File::~File() {
  Close();
}

void File::Close() noexcept {
  if (FFd >= 0) CloseKeepingErrno(FFd);
  FFd = -1;
  FAccess = 0;
}

File File::Open(const std::string& path, unsigned access, unsigned share, Disposition how) {
  const std::string native = SystemPath(path);
  if (native.empty()) return File();
  // Always readable, so that the shared share-mode locks can be taken; Read() still refuses
  // when the caller did not ask for reading.
  const int flags = ((access & GENERIC_WRITE) ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY;
  int fd = -1;
  bool created = false;
  switch (how) {
  case OPEN_EXISTING:
    fd = ::open(native.c_str(), flags);
    break;
  case CREATE_NEW:
    fd = ::open(native.c_str(), flags | O_CREAT | O_EXCL, 0666);
    created = fd >= 0;
    break;
  case CREATE_ALWAYS:
  case OPEN_ALWAYS:
    // Knowing whether this open made the file decides whether it is truncated below; the
    // loop covers a file deleted or created by someone else between the two attempts.
    for (int tries = 0; tries < 100 && fd < 0; ++tries) {
      fd = ::open(native.c_str(), flags);
      if (fd >= 0 || errno != ENOENT) break;
      fd = ::open(native.c_str(), flags | O_CREAT | O_EXCL, 0666);
      created = fd >= 0;
      if (fd < 0 && errno != EEXIST) break;
    }
    break;
  default:
    errno = EINVAL;
    return File();
  }
  if (fd < 0) return File();

  struct stat st {};
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) errno = EISDIR;
    CloseKeepingErrno(fd);
    return File();
  }
  const unsigned checked = how == CREATE_ALWAYS ? access | GENERIC_WRITE : access;
  if (!TakeShareLocks(fd, checked, access, share)) {
    CloseKeepingErrno(fd);
    return File();
  }
  // Truncation waits until the share check has passed: a file that another open protects from
  // writing must keep its contents.
  if (how == CREATE_ALWAYS && !created) {
    bool truncated;
    if (access & GENERIC_WRITE) {
      truncated = ftruncate(fd, 0) == 0;
    } else {
      int writer = ::open(native.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
      truncated = writer >= 0;
      if (writer >= 0) ::close(writer);
    }
    if (!truncated) {
      CloseKeepingErrno(fd);
      return File();
    }
  }
  return File(fd, access);
}

int64_t File::Read(void* buffer, int64_t count) noexcept {
  if (FFd < 0 || !(FAccess & GENERIC_READ) || count < 0) {
    errno = EBADF;
    return -1;
  }
  for (;;) {
    ssize_t n = ::read(FFd, buffer, static_cast<size_t>(count));
    if (n >= 0) return n;
    if (errno != EINTR) return -1;
  }
}

int64_t File::Write(const void* buffer, int64_t count) noexcept {
  if (FFd < 0 || !(FAccess & GENERIC_WRITE) || count < 0) {
    errno = EBADF;
    return -1;
  }
  const char* p = static_cast<const char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    ssize_t n = ::write(FFd, p + done, static_cast<size_t>(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    done += n;
  }
  return done;
}

int64_t File::Seek(int64_t offset, int whence) noexcept {
  if (FFd < 0) {
    errno = EBADF;
    return -1;
  }
  return ::lseek(FFd, offset, whence);
}

int64_t File::Size() const noexcept {
  struct stat st {};
  if (FFd < 0 || fstat(FFd, &st) != 0) return -1;
  return st.st_size;
}

bool File::SetSize(int64_t size) noexcept {
  if (FFd < 0 || !(FAccess & GENERIC_WRITE)) {
    errno = EBADF;
    return false;
  }
  return ftruncate(FFd, size) == 0;
}

bool File::GetLastWriteTime(timespec& utc) const noexcept {
  struct stat st {};
  if (FFd < 0 || fstat(FFd, &st) != 0) return false;
  utc = st.st_mtim;
  return true;
}

bool File::SetLastWriteTime(const timespec& utc) noexcept {
  // Changing a file's times is a write, as on the system the callers were written for.
  if (FFd < 0 || !(FAccess & GENERIC_WRITE)) {
    errno = EBADF;
    return false;
  }
  const timespec times[2] = {{0, UTIME_OMIT}, utc};
  return futimens(FFd, times) == 0;
}

int64_t FileSizeByName(const std::string& path) noexcept {
  const std::string native = SystemPath(path);
  struct stat st {};
  if (native.empty() || stat(native.c_str(), &st) != 0) return -1;
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return -1;
  }
  return st.st_size;
}

namespace {

// StatusByName of name, relative to the folder descriptor dir (AT_FDCWD: the current folder).
bool StatusAt(int dir, const char* name, FileStatus& status) noexcept {
  struct stat st {};
  const int fd = ::openat(dir, name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    // A file that this user may not read still has a size, but no date to give.
    const int opened = errno;
    if (opened != EACCES || fstatat(dir, name, &st, 0) != 0 || S_ISDIR(st.st_mode)) {
      errno = opened;
      return false;
    }
    status = FileStatus{st.st_size, false, {}};
    errno = opened;
    return true;
  }
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) errno = EISDIR;
    CloseKeepingErrno(fd);
    return false;
  }
  // A reading open that shares only reads conflicts with a writer and with an open that denies
  // reading: the two bytes lie side by side, so one query covers both. Nothing is taken, so
  // no guard is needed either: the answer is that of a reading open made and closed at once.
  static_assert(kDeniesReading == kWriting + 1, "one query covers both bytes");
  struct flock fl = ShareLock(F_WRLCK, kWriting);
  fl.l_len = 2;
  bool dated = fcntl(fd, F_OFD_GETLK, &fl) == 0;
  if (dated && fl.l_type != F_UNLCK) {
    errno = EBUSY;
    dated = false;
  }
  status = FileStatus{st.st_size, dated, dated ? st.st_mtim : timespec{}};
  CloseKeepingErrno(fd);
  return true;
}

} // namespace

bool StatusByName(const std::string& path, FileStatus& status) noexcept {
  const std::string native = SystemPath(path);
  return !native.empty() && StatusAt(AT_FDCWD, native.c_str(), status);
}

// The look-ahead's state. The results of a step are written by the one thread that took the
// step and read once its stamp is set; everything else is guarded by the mutex.
struct StatusLookAhead::Impl {
  static constexpr size_t kStep = 256;       // files taken at a time
  static constexpr size_t kWindowSteps = 16; // steps looked up beyond the one being taken

  struct Result {
    bool found = false;
    FileStatus status;
  };
  struct Step {
    uint64_t stamp = 0; // the generation it was looked up in; 0 while it has not been
    bool busy = false;  // a thread is looking it up
  };
  std::string base;
  // The base folder's system path when the names are looked up below it, else empty. Each
  // step opens it for itself: a step's answers are those of its own moment, and threads do
  // not share one open folder, whose use counts they would fight over.
  std::string baseFolder;
  std::vector<std::string_view> names;
  std::vector<Result> results;
  std::vector<Step> steps;
  std::mutex mutex;
  std::condition_variable wakeThreads; // the window moved, or the end came
  std::condition_variable stepDone;
  uint64_t generation = 1;
  size_t next = 0;  // where the threads go on looking; every step is looked up once
  size_t taken = 0; // the step of the file last taken
  bool stopping = false;
  std::vector<std::thread> threads;

  // Read by the taking thread only: a step known to hold answers of this generation.
  size_t knownStep = SIZE_MAX;

  bool Untouched(size_t step) const { return !steps[step].busy && steps[step].stamp == 0; }

  // Looks the files of step up; called with the lock held, which it lets go meanwhile.
  void LookUp(size_t step, std::unique_lock<std::mutex>& lock) {
    steps[step].busy = true;
    const uint64_t stamp = generation;
    lock.unlock();
    const int folder =
        baseFolder.empty() ? -1 : ::open(baseFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const size_t end = std::min(names.size(), (step + 1) * kStep);
    std::string path;
    for (size_t i = step * kStep; i < end; ++i) {
      if (names[i].empty()) continue;
      Result& r = results[i];
      if (folder >= 0) {
        path.assign(names[i]);
        for (char& c : path)
          if (c == '\\') c = '/';
        r.found = path.find('\0') == std::string::npos && StatusAt(folder, path.c_str(), r.status);
      } else {
        path.assign(base);
        path.append(names[i]);
        r.found = StatusByName(path, r.status);
      }
    }
    if (folder >= 0) ::close(folder);
    lock.lock();
    steps[step].busy = false;
    steps[step].stamp = stamp;
    stepDone.notify_all();
  }

  void Work() {
    // A descriptor table of its own, with only the standard three (where a sanitizer's report
    // goes) left in it: the thread's opens and closes then do not wait for the process's
    // table lock, and it holds none of the process's other files open. A system without it
    // leaves the thread on the process's table, and so does ThreadSanitizer, which follows
    // descriptors by number across the process and would take the thread's for the others'.
#if !defined(__SANITIZE_THREAD__)
    ::close_range(3, ~0u, CLOSE_RANGE_UNSHARE);
#endif
    std::unique_lock lock(mutex);
    while (!stopping) {
      size_t step = std::max(next, taken);
      while (step < steps.size() && !Untouched(step))
        ++step;
      if (step >= steps.size() || step > taken + kWindowSteps) {
        wakeThreads.wait(lock);
        continue;
      }
      next = step + 1;
      LookUp(step, lock);
    }
  }
};

StatusLookAhead::StatusLookAhead(std::string base, std::vector<std::string_view> names,
                                 unsigned threads)
    : FImpl(std::make_unique<Impl>()) {
  Impl& d = *FImpl;
  d.base = std::move(base);
  d.names = std::move(names);
  // Names relative to a base that ends with a delimiter are looked up below its folder.
  bool relative = !d.base.empty() && (d.base.back() == '/' || d.base.back() == '\\');
  for (std::string_view name : d.names)
    relative = relative && (name.empty() || (name[0] != '/' && name[0] != '\\'));
  if (relative) d.baseFolder = NativePath(d.base);
  d.results.resize(d.names.size());
  d.steps.resize((d.names.size() + Impl::kStep - 1) / Impl::kStep);
  if (d.steps.size() < 2) return; // the caller's own lookups are as quick
  try {
    for (unsigned i = 0; i < threads; ++i)
      d.threads.emplace_back([&d] { d.Work(); });
  } catch (const std::system_error&) {
    // Fewer threads, or none: the caller looks up what they do not.
  }
}

StatusLookAhead::~StatusLookAhead() {
  Impl& d = *FImpl;
  {
    std::lock_guard lock(d.mutex);
    d.stopping = true;
  }
  d.wakeThreads.notify_all();
  for (std::thread& t : d.threads)
    t.join();
}

bool StatusLookAhead::Take(size_t index, bool& found, FileStatus& status) {
  Impl& d = *FImpl;
  if (index >= d.names.size()) return false;
  const size_t step = index / Impl::kStep;
  if (step != d.knownStep) {
    std::unique_lock lock(d.mutex);
    if (step != d.taken) {
      d.taken = step;
      // The window has moved on: a waiting thread may take the next step.
      d.wakeThreads.notify_all();
    }
    // A step being looked up is waited for; one that no thread has taken is looked up here.
    while (d.steps[step].busy || d.steps[step].stamp == 0) {
      if (d.steps[step].busy)
        d.stepDone.wait(lock);
      else
        d.LookUp(step, lock);
    }
    // Answers from before the last Invalidate are not given: the caller looks for itself.
    if (d.steps[step].stamp != d.generation) return false;
    d.knownStep = step;
  }
  found = d.results[index].found;
  if (found) status = d.results[index].status;
  return true;
}

void StatusLookAhead::Invalidate() {
  Impl& d = *FImpl;
  {
    std::lock_guard lock(d.mutex);
    ++d.generation;
    d.knownStep = SIZE_MAX;
  }
  d.wakeThreads.notify_all();
}

bool ReadableLastWriteTime(const std::string& path, timespec& utc) noexcept {
  FileStatus status;
  if (!StatusByName(path, status)) return false;
  if (!status.dated) return false;
  utc = status.lastWrite;
  return true;
}

bool FileExists(const std::string& path) noexcept {
  const std::string native = SystemPath(path);
  struct stat st {};
  return !native.empty() && stat(native.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) noexcept {
  const std::string native = SystemPath(path);
  struct stat st {};
  return !native.empty() && stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MoveFile(const std::string& from, const std::string& to) noexcept {
  const std::string source = SystemPath(from);
  const std::string target = SystemPath(to);
  if (source.empty() || target.empty()) return false;
  if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the no-replace flag: a hard link fails on an existing target just
  // the same, and the old name then goes. Folders cannot be moved that way.
  struct stat st {};
  if (lstat(source.c_str(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) {
    errno = EINVAL;
    return false;
  }
  if (link(source.c_str(), target.c_str()) != 0) return false;
  if (unlink(source.c_str()) != 0) {
    int saved = errno;
    unlink(target.c_str());
    errno = saved;
    return false;
  }
  return true;
}

bool DeleteFile(const std::string& path) noexcept {
  const std::string native = SystemPath(path);
  struct stat st {};
  if (native.empty() || lstat(native.c_str(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  return unlink(native.c_str()) == 0;
}

bool CopyFile(const std::string& from, const std::string& to, bool failIfExists) noexcept {
  File source = File::Open(from, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  struct stat sourceStat {};
  if (!source.IsOpen() || fstat(source.Handle(), &sourceStat) != 0) return false;
  // Only an open that denies writing keeps the target from being replaced.
  const unsigned share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  File target = File::Open(to, GENERIC_WRITE, share, CREATE_NEW);
  const bool created = target.IsOpen();
  if (!created && errno == EEXIST && !failIfExists)
    target = File::Open(to, GENERIC_WRITE, share, OPEN_EXISTING);
  struct stat targetStat {};
  if (!target.IsOpen() || fstat(target.Handle(), &targetStat) != 0) return false;
  // Copying a file onto itself would truncate the only copy of its contents.
  if (targetStat.st_dev == sourceStat.st_dev && targetStat.st_ino == sourceStat.st_ino) {
    errno = EINVAL;
    return false;
  }
  // A new copy keeps the permission bits of its source, so a copied program stays runnable.
  if (created && fchmod(target.Handle(), sourceStat.st_mode & 0777) != 0) return false;
  if (!target.SetSize(0)) return false;
  std::vector<char> buffer;
  try {
    buffer.resize(64 * 1024);
  } catch (...) {
    errno = ENOMEM;
    return false;
  }
  for (;;) {
    int64_t n = source.Read(buffer.data(), static_cast<int64_t>(buffer.size()));
    if (n < 0) return false;
    if (n == 0) break;
    if (target.Write(buffer.data(), n) != n) return false;
  }
  return target.SetLastWriteTime(sourceStat.st_mtim);
}

bool ForceDirectories(const std::string& path) noexcept {
  std::string native = SystemPath(path);
  while (native.size() > 1 && native.back() == '/')
    native.pop_back();
  if (native.empty()) return false;
  for (size_t slash = native.find('/', 1); slash != std::string::npos;
       slash = native.find('/', slash + 1)) {
    if (native[slash - 1] == '/') continue;
    const std::string level = native.substr(0, slash);
    if (mkdir(level.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  if (mkdir(native.c_str(), 0777) != 0 && errno != EEXIST) return false;
  return DirectoryExists(native);
}

long CurrentUtcOffsetSeconds() noexcept {
  // tzset() makes a changed TZ or /etc/localtime count: "now" is the offset of this moment.
  // It reads the zone file's status each time, which costs a system call for every file date
  // of a check, so within one second of the clock and under the same TZ the last answer holds.
  // The offset in force changes only at a whole second.
  struct Last {
    time_t second = -1;
    std::string zone;
    bool zoneSet = false;
    long offset = 0;
  };
  thread_local Last last;
  const time_t now = time(nullptr);
  const char* zone = getenv("TZ");
  if (now == last.second && (zone != nullptr) == last.zoneSet &&
      (zone == nullptr || last.zone == zone))
    return last.offset;
  tzset();
  tm local{};
  if (localtime_r(&now, &local) == nullptr) return 0;
  try {
    last.zone = zone != nullptr ? zone : "";
  } catch (...) {
    last.second = -1;
    return local.tm_gmtoff;
  }
  last.zoneSet = zone != nullptr;
  last.second = now;
  last.offset = local.tm_gmtoff;
  return last.offset;
}

} // namespace os
