// The class library's streams: the abstract TStream with its position, size and whole-buffer
// helpers, streams over an open file (THandleStream, TFileStream with its open and share modes,
// TBufferedFileStream for long sequential runs) and the growable TMemoryStream.
#pragma once

#include "platform/os/File.h"
#include "platform/vcl/SysUtils.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vcl {

enum TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

// Open modes of TFileStream: one access value, or'ed with one share value; fmCreate may be
// or'ed with a share value too.
enum : uint16_t {
  fmOpenRead = 0x0000,
  fmOpenWrite = 0x0001,
  fmOpenReadWrite = 0x0002,
  fmShareCompat = 0x0000, // as exclusive: nobody else may open the file meanwhile
  fmShareExclusive = 0x0010,
  fmShareDenyWrite = 0x0020,
  fmShareDenyRead = 0x0030,
  fmShareDenyNone = 0x0040,
  fmCreate = 0xFF00, // create new or empty an existing file, for reading and writing
};

class TStream : public TObject {
public:
  // Read and Write move at most Count bytes and return how many they moved (0 at the end or on
  // failure); they never raise for a short transfer. ReadBuffer and WriteBuffer do.
  virtual int64_t Read(void* Buffer, int64_t Count) = 0;
  virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
  // Returns the new position.
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t Pos) { Seek(Pos, soBeginning); }
  virtual int64_t Size();
  virtual void SetSize(int64_t NewSize);

  // Exactly Count bytes or EReadError / EWriteError.
  void ReadBuffer(void* Buffer, int64_t Count);
  void WriteBuffer(const void* Buffer, int64_t Count);
  // Copies Count bytes from Source's position; Count 0 copies all of Source from its start.
  // Returns the number of bytes copied.
  int64_t CopyFrom(TStream& Source, int64_t Count);
};

// A stream over a file descriptor that it borrows.
class THandleStream : public TStream {
public:
  explicit THandleStream(int AHandle) : FHandle(AHandle) {}
  int Handle() const noexcept { return FHandle; }

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override;
  // Raises EOSError when the system refuses.
  void SetSize(int64_t NewSize) override;

protected:
  THandleStream() = default;
  int FHandle = -1;
};

// A stream over a named file that it opens and owns. Sharing binds every process that opens
// files through the os layer. Raises EFOpenError ("Cannot open file "%s". %s") or
// EFCreateError ("Cannot create file "%s". %s") with the system's reason.
class TFileStream : public THandleStream {
public:
  TFileStream(const std::string& AFileName, uint16_t Mode);
  ~TFileStream() override;
  const std::string& FileName() const noexcept { return FFileName; }

private:
  std::string FFileName;
  os::File FFile;
};

// A file stream that gathers small reads and writes into one buffer, so that a job reading or
// writing a file front to back in small pieces still talks to the system in large ones. Reads
// and writes at least as large as the buffer pass straight through. FlushBuffer writes what is
// gathered and raises EWriteError when the system refuses; the destructor flushes too, but can
// only drop a failure, so callers that must know call FlushBuffer first.
class TBufferedFileStream : public TFileStream {
public:
  static constexpr int64_t DefaultBufferSize = 64 * 1024;

  TBufferedFileStream(const std::string& AFileName, uint16_t Mode,
                      int64_t BufferSize = DefaultBufferSize);
  ~TBufferedFileStream() override;

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override;
  void SetSize(int64_t NewSize) override;
  void FlushBuffer();

private:
  void DropReadBuffer();

  std::unique_ptr<char[]> FBuffer;
  int64_t FBufferSize;
  int64_t FBufferStart = 0; // file offset of FBuffer[0]
  int64_t FBufferLen = 0;   // valid bytes (read) or pending bytes (write)
  int64_t FBufferIdx = 0;   // next byte to hand out (read)
  bool FWriting = false;    // the buffer holds bytes not yet written
};

// A stream kept in memory, growing as it is written.
class TMemoryStream : public TStream {
public:
  TMemoryStream() = default;
  ~TMemoryStream() override = default;

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override { return FSize; }
  // Grows (new bytes unspecified) or shortens; a position beyond the new end moves to the end.
  void SetSize(int64_t NewSize) override;

  void* Memory() noexcept { return FMemory.get(); }
  const void* Memory() const noexcept { return FMemory.get(); }
  void Clear();

  // The whole of Stream, from its start; the position here stays where it was.
  void LoadFromStream(TStream& Stream);
  void LoadFromFile(const std::string& FileName);
  // Everything held, written at Stream's position.
  void SaveToStream(TStream& Stream);
  void SaveToFile(const std::string& FileName);

private:
  void SetCapacity(int64_t NewCapacity);

  std::unique_ptr<char[]> FMemory;
  int64_t FSize = 0;
  int64_t FPosition = 0;
  int64_t FCapacity = 0;
};

} // namespace vcl
