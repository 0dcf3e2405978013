/*
 * Moves bytes between callers and a file descriptor, a file buffer or heap memory. The virtual
 * Read and Write report a short transfer by its count, and ReadBuffer, WriteBuffer and CopyFrom
 * build on them to raise instead. TFileStream opens a file and then works through the inherited
 * descriptor calls. TBufferedFileStream puts one buffer in between, which serves either reading or
 * writing at a time, so a change of direction must first write out pending bytes or move the file
 * position back to the logical one.
 */
#include "platform/vcl/Streams.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <unistd.h>

namespace vcl {

namespace {

// The system's reason for the last failure, as the class library's texts quote it. A sharing
// conflict of the os layer is the case users meet most, so it reads as they know it.
std::string SysErrorMessage(int code) {
  if (code == EBUSY)
    return "The process cannot access the file because it is being used by another process.";
  return std::strerror(code);
}

// Turns what the mode denies to others into what they are still allowed: denying writes leaves
// them reading. A bare fmCreate (0xFF00) has no bits under the 0xF0 mask and so shares nothing.
unsigned ShareFromMode(uint16_t mode) {
  switch (mode & 0xF0) {
  case fmShareDenyWrite:
    return os::FILE_SHARE_READ;
  case fmShareDenyRead:
    return os::FILE_SHARE_WRITE;
  case fmShareDenyNone:
    return os::FILE_SHARE_READ | os::FILE_SHARE_WRITE;
  default: // compat and exclusive both share nothing
    return os::FILE_SHARE_NONE;
  }
}

unsigned AccessFromMode(uint16_t mode) {
  switch (mode & 0x03) {
  case fmOpenWrite:
    return os::GENERIC_WRITE;
  case fmOpenReadWrite:
    return os::GENERIC_READ | os::GENERIC_WRITE;
  default:
    return os::GENERIC_READ;
  }
}

} // namespace

// --- TStream

int64_t TStream::Size() {
  // Measures by seeking to the end, so the old position has to be saved first and restored
  // afterwards.
  const int64_t pos = Seek(0, soCurrent);
  const int64_t size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

// The base ignores the request without an error; streams that can be resized override this.
void TStream::SetSize(int64_t) {}

void TStream::ReadBuffer(void* Buffer, int64_t Count) {
  // On a short read the bytes that did arrive are already in Buffer and the position has moved
  // past them.
  if (Count != 0 && Read(Buffer, Count) != Count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* Buffer, int64_t Count) {
  if (Count != 0 && Write(Buffer, Count) != Count) throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& Source, int64_t Count) {
  if (Count == 0) {
    Source.SetPosition(0);
    Count = Source.Size();
  }
  const int64_t result = Count;
  const int64_t bufSize = std::min<int64_t>(Count, 64 * 1024);
  // Covers an empty source as well as a negative Count, for which the loop below would never reach
  // zero.
  if (bufSize <= 0) return 0;
  auto buffer = std::make_unique<char[]>(static_cast<size_t>(bufSize));
  while (Count != 0) {
    // The last piece may be smaller: 150000 bytes go as 65536, 65536 and 18928. A source that ends
    // early raises EReadError, after the earlier pieces have been written.
    const int64_t n = std::min(Count, bufSize);
    Source.ReadBuffer(buffer.get(), n);
    WriteBuffer(buffer.get(), n);
    Count -= n;
  }
  return result;
}

// --- THandleStream

int64_t THandleStream::Read(void* Buffer, int64_t Count) {
  char* p = static_cast<char*>(Buffer);
  int64_t done = 0;
  while (done < Count) {
    // The system may deliver fewer bytes than asked for, so the loop goes on until Count is
    // reached, the end of file or an error. A signal interruption is retried; an error after some
    // progress returns the bytes moved so far.
    const ssize_t n = ::read(FHandle, p + done, static_cast<size_t>(Count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t THandleStream::Write(const void* Buffer, int64_t Count) {
  const char* p = static_cast<const char*>(Buffer);
  int64_t done = 0;
  while (done < Count) {
    const ssize_t n = ::write(FHandle, p + done, static_cast<size_t>(Count - done));
    if (n < 0 && errno == EINTR) continue;
    // Stopping on zero as well keeps the loop from spinning when the system accepts nothing.
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t THandleStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  const int whence = Origin == soCurrent ? SEEK_CUR : Origin == soEnd ? SEEK_END : SEEK_SET;
  return ::lseek(FHandle, Offset, whence);
}

int64_t THandleStream::Size() {
  // Calls lseek directly, not the virtual Seek: TBufferedFileStream::Seek calls Size for soEnd,
  // and its Size ends up here, so going through Seek would recurse without end.
  const int64_t pos = ::lseek(FHandle, 0, SEEK_CUR);
  const int64_t size = ::lseek(FHandle, 0, SEEK_END);
  ::lseek(FHandle, pos, SEEK_SET);
  return size;
}

void THandleStream::SetSize(int64_t NewSize) {
  if (NewSize < 0 || ::ftruncate(FHandle, NewSize) != 0)
    throw EOSError(SysErrorMessage(NewSize < 0 ? EINVAL : errno));
  // The position follows the end when it would lie beyond it, as the class library does.
  if (::lseek(FHandle, 0, SEEK_CUR) > NewSize) ::lseek(FHandle, NewSize, SEEK_SET);
}

// --- TFileStream

TFileStream::TFileStream(const std::string& AFileName, uint16_t Mode) : FFileName(AFileName) {
  // Compares all the high bits, so a share value or'ed into the low byte does not hide fmCreate.
  if ((Mode & fmCreate) == fmCreate) {
    FFile = os::File::Open(AFileName, os::GENERIC_READ | os::GENERIC_WRITE, ShareFromMode(Mode),
                           os::CREATE_ALWAYS);
    if (!FFile.IsOpen())
      throw EFCreateError("Cannot create file \"" + AFileName + "\". " + SysErrorMessage(errno));
  } else {
    FFile = os::File::Open(AFileName, AccessFromMode(Mode), ShareFromMode(Mode), os::OPEN_EXISTING);
    if (!FFile.IsOpen())
      throw EFOpenError("Cannot open file \"" + AFileName + "\". " + SysErrorMessage(errno));
  }
  // FHandle is only a copy of the descriptor for the inherited calls; FFile remains its owner.
  FHandle = FFile.Handle();
}

TFileStream::~TFileStream() = default;

// --- TBufferedFileStream

TBufferedFileStream::TBufferedFileStream(const std::string& AFileName, uint16_t Mode,
                                         int64_t BufferSize)
    : TFileStream(AFileName, Mode), FBufferSize(std::max<int64_t>(BufferSize, 1)) {
  FBuffer = std::make_unique<char[]>(static_cast<size_t>(FBufferSize));
  // The qualified call asks the system for the real position. The overridden Seek would answer
  // from the buffer fields, which this line is only now setting up.
  FBufferStart = THandleStream::Seek(0, soCurrent);
}

TBufferedFileStream::~TBufferedFileStream() {
  try {
    // The file is still open here, because the TFileStream base is destroyed after this body.
    FlushBuffer();
  } catch (const EWriteError&) {
    // Nothing can be reported from here; callers that care have flushed already.
  }
}

void TBufferedFileStream::FlushBuffer() {
  if (!FWriting) return;
  // The buffer state is reset before the write, so after a failure the pending bytes are given up
  // and a later flush, such as the destructor's, does not try them again.
  const int64_t pending = FBufferLen;
  FWriting = false;
  FBufferLen = 0;
  FBufferIdx = 0;
  if (THandleStream::Write(FBuffer.get(), pending) != pending)
    throw EWriteError("Stream write error");
  FBufferStart += pending;
}

// The file's own position stays at the end of what was read into the buffer; moving it back to
// the logical position lets the next direct read or write start at the right byte.
void TBufferedFileStream::DropReadBuffer() {
  // While writing, FBufferLen counts pending bytes, which must not be discarded; only FlushBuffer
  // may clear them.
  if (FWriting) return;
  if (FBufferLen != 0) {
    FBufferStart += FBufferIdx;
    THandleStream::Seek(FBufferStart, soBeginning);
  }
  FBufferLen = 0;
  FBufferIdx = 0;
}

int64_t TBufferedFileStream::Read(void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  // Pending writes go out first, both to free the buffer for reading and so that the file holds
  // them before it is read.
  FlushBuffer();
  char* out = static_cast<char*>(Buffer);
  int64_t done = 0;
  while (done < Count) {
    if (FBufferIdx < FBufferLen) {
      const int64_t n = std::min(Count - done, FBufferLen - FBufferIdx);
      std::memcpy(out + done, FBuffer.get() + FBufferIdx, static_cast<size_t>(n));
      FBufferIdx += n;
      done += n;
      continue;
    }
    // The buffer is used up: move past it, then either read straight into the caller's memory
    // or refill.
    FBufferStart += FBufferLen;
    FBufferLen = FBufferIdx = 0;
    if (Count - done >= FBufferSize) {
      const int64_t n = THandleStream::Read(out + done, Count - done);
      FBufferStart += n;
      done += n;
      // THandleStream::Read already loops until Count, the end or an error, so there is nothing to
      // gain from another round.
      break;
    }
    const int64_t n = THandleStream::Read(FBuffer.get(), FBufferSize);
    if (n <= 0) break;
    FBufferLen = n;
  }
  return done;
}

int64_t TBufferedFileStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  DropReadBuffer();
  FWriting = true;
  const char* in = static_cast<const char*>(Buffer);
  // With a 65536-byte buffer holding 60000 bytes, a write of 10000 flushes the 60000 and then
  // gathers the 10000 from the start of the buffer. A block of 65536 or more goes straight to the
  // file after the flush, which keeps the bytes in order.
  if (FBufferLen + Count > FBufferSize) {
    FlushBuffer();
    if (Count >= FBufferSize) {
      const int64_t n = THandleStream::Write(in, Count);
      FBufferStart += n;
      return n;
    }
    FWriting = true;
  }
  std::memcpy(FBuffer.get() + FBufferLen, in, static_cast<size_t>(Count));
  FBufferLen += Count;
  return Count;
}

int64_t TBufferedFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  // The logical position: behind the pending bytes when writing, at the next byte to hand out when
  // reading.
  const int64_t current = FBufferStart + (FWriting ? FBufferLen : FBufferIdx);
  if (Origin == soCurrent && Offset == 0) return current;
  int64_t target;
  if (Origin == soBeginning)
    target = Offset;
  else if (Origin == soCurrent)
    target = current + Offset;
  else
    target = Size() + Offset;
  // A target inside the read buffer only moves the index: with 400 bytes buffered from offset
  // 1000, seeking to 1100 sets FBufferIdx to 100. Offset 1400 is accepted too and makes the next
  // Read refill.
  if (!FWriting && target >= FBufferStart && target <= FBufferStart + FBufferLen &&
      FBufferLen != 0) {
    FBufferIdx = target - FBufferStart;
    return target;
  }
  FlushBuffer();
  FBufferLen = FBufferIdx = 0;
  const int64_t pos = THandleStream::Seek(target, soBeginning);
  if (pos >= 0)
    FBufferStart = pos;
  else
    THandleStream::Seek(FBufferStart, soBeginning);
  return pos;
}

int64_t TBufferedFileStream::Size() {
  // Pending bytes may extend the file, so they must be written before it is measured.
  FlushBuffer();
  DropReadBuffer();
  return THandleStream::Size();
}

void TBufferedFileStream::SetSize(int64_t NewSize) {
  FlushBuffer();
  DropReadBuffer();
  THandleStream::SetSize(NewSize);
  // Shortening the file may have pulled the position back, so the buffer's offset is read afresh.
  FBufferStart = THandleStream::Seek(0, soCurrent);
}

// --- TMemoryStream

int64_t TMemoryStream::Read(void* Buffer, int64_t Count) {
  if (FPosition < 0 || Count <= 0 || FPosition >= FSize) return 0;
  const int64_t n = std::min(Count, FSize - FPosition);
  std::memcpy(Buffer, FMemory.get() + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count) {
  if (FPosition < 0 || Count <= 0) return 0;
  // Rejects a Count that would overflow the end offset computed next.
  if (Count > std::numeric_limits<int64_t>::max() - FPosition) return 0;
  const int64_t end = FPosition + Count;
  if (end > FSize) {
    if (end > FCapacity) SetCapacity(end);
    // A write past the end leaves a gap that reads back as zeros.
    if (FPosition > FSize)
      std::memset(FMemory.get() + FSize, 0, static_cast<size_t>(FPosition - FSize));
    FSize = end;
  }
  std::memcpy(FMemory.get() + FPosition, Buffer, static_cast<size_t>(Count));
  FPosition = end;
  return Count;
}

// The position is not clamped. Beyond the end, Read returns 0 and Write fills the gap; at a
// negative position both return 0.
int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  switch (Origin) {
  case soBeginning:
    FPosition = Offset;
    break;
  case soCurrent:
    FPosition += Offset;
    break;
  case soEnd:
    FPosition = FSize + Offset;
    break;
  }
  return FPosition;
}

void TMemoryStream::SetSize(int64_t NewSize) {
  if (NewSize < 0) throw EStreamError("Invalid stream size");
  if (NewSize > FCapacity) SetCapacity(NewSize);
  FSize = NewSize;
  if (FPosition > NewSize) FPosition = NewSize;
}

// Capacity grows by half again at least, in whole 8 KiB blocks, so that a stream written in
// many pieces is copied only a logarithmic number of times.
void TMemoryStream::SetCapacity(int64_t NewCapacity) {
  if (NewCapacity == 0) {
    FMemory.reset();
    FCapacity = 0;
    return;
  }
  // Asking for 8193 bytes at a capacity of 8192 gives max(8193, 12288) = 12288, rounded up to
  // 16384. Only FSize bytes are carried over, so callers raise FSize after this call. The old
  // block is released once the new one is filled, so a failed allocation leaves the stream as it
  // was.
  int64_t capacity = std::max(NewCapacity, FCapacity + FCapacity / 2);
  capacity = (capacity + 0x1FFF) & ~int64_t{0x1FFF};
  auto memory = std::unique_ptr<char[]>(new char[static_cast<size_t>(capacity)]);
  if (FSize > 0) std::memcpy(memory.get(), FMemory.get(), static_cast<size_t>(FSize));
  FMemory = std::move(memory);
  FCapacity = capacity;
}

void TMemoryStream::Clear() {
  SetCapacity(0);
  FSize = 0;
  FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& Stream) {
  Stream.SetPosition(0);
  const int64_t count = Stream.Size();
  // Sets the exact size before the memory is filled directly. A negative count, as from a
  // descriptor that cannot seek, raises EStreamError here.
  SetSize(count);
  if (count != 0) Stream.ReadBuffer(FMemory.get(), count);
}

void TMemoryStream::LoadFromFile(const std::string& FileName) {
  TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file);
}

void TMemoryStream::SaveToStream(TStream& Stream) {
  if (FSize != 0) Stream.WriteBuffer(FMemory.get(), FSize);
}

void TMemoryStream::SaveToFile(const std::string& FileName) {
  TFileStream file(FileName, fmCreate);
  SaveToStream(file);
}

} // namespace vcl
