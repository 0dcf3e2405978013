// The decompress worker: unpacks one archive in the LZMA-alone layout (properties byte,
// 32-bit dictionary size, 64-bit unpacked size, compressed data; little-endian) into its target
// file on its own thread, reporting progress about fifty times a file.
#pragma once

#include "engine/Worker.h"

#include <cstdint>
#include <string>

// The unpacked-size field's value for "not stated: the data ends with the end-of-stream code".
constexpr uint64_t kLzmaSizeUnknown = UINT64_MAX;

// Unpacks the archive read from Source (at its position) into Target (at its position), both
// streamed. Raises vcl::Exception with "Incorrect stream size.", "Incorrect stream
// properties.", "Can't read stream size." (also for a size field of 2^63 or more, other than
// all bits set) or "Error in data stream.", or the stream's own failure. Progress, when
// OnProgress is held, goes to (Name, bytes decoded, Total) with Total set to the stated size
// (0 when not stated) once decoding starts. Decoding ends once the stated size is written, even
// where the data goes on; what follows is left unread.
void DecodeLzmaAlone(vcl::TStream& Source, vcl::TStream& Target, const std::string& Name,
                     const TWorkerProgressEvent& OnProgress, int64_t& Total);

class TDecompressThread final : public TCommonThread {
public:
  // OnProgress is optional. Starts the thread; touches no file. The target is complete once
  // the job has ended with FFailed false; after a failure it holds what had been written.
  TDecompressThread(const std::string& SourceName, const std::string& TargetName,
                    TWorkerProgressEvent OnProgress);
  ~TDecompressThread() override;

  const std::string FSourceName;
  const std::string FTargetName;
  // The stated unpacked size, once decoding has started.
  int64_t FTotal = 0;

protected:
  void DoWork() override;

private:
  const TWorkerProgressEvent FOnProgress;
};
