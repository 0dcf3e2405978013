// The updater's process and file helpers: the single-instance lock, whether a program file is
// running, a file's size, packed date and last-write time, and starting a program without
// waiting for it. Failures show only in the result (-1, -1.0, 0, false); no routine raises an
// exception of its own, and outputs are written only on success.
#pragma once

#include "platform/os/File.h"
#include "platform/os/Mutex.h"
#include "platform/vcl/SysUtils.h"

#include <cstdint>
#include <string>

// Takes the mutex Name for this process. True when another holder of Name exists; Mutex is
// then left as it was. Otherwise false, with Mutex holding the new mutex, or the null handle
// when it could not be had. An empty Name never reports another instance.
bool IsAlreadyRunning(os::NamedMutex& Mutex, const std::string& Name);

// The id of the running process that runs the program FileName (a full path): started from
// it, through a symbolic link too, or, for a "#!" script, its interpreter running it. Letter
// case counts, as it does for file names. The last one listed when several are; 0 for none.
uint32_t FindProcessByFileName(const std::string& FileName);

// Size of a file that is not a folder, found without opening it; -1 otherwise.
int64_t GetFileSize64(const std::string& FileName);

// Packed local date and time of the last write (2-second resolution); -1 for a missing file, a
// file that another process holds open for writing or without sharing reads, and dates outside
// 1980-2107.
int32_t GetFileDate(const std::string& FileName);

// The packed date (as GetFileDate gives it) of a file's looked-up status; -1 when undated.
int32_t PackedFileDate(const os::FileStatus& Status);

// GetFileSize64 and GetFileDate of a file together, from one look at it: false, with both
// left as they were, for a missing file or a folder.
bool GetFileSizeAndDate(const std::string& FileName, int64_t& Size, int32_t& Date);

// Starts Exe with the command line "Exe" or "Exe" Params, split into arguments by the updater's
// own rules, in the folder Dir (empty: the current one). Does not wait. False when the program
// cannot be started.
bool RunProgram(const std::string& Exe, const std::string& Params, const std::string& Dir);

// Local date-time of the last write in whole seconds; -1.0 when the file cannot be opened as
// GetFileDate opens it.
vcl::TDateTime GetFileModifiedTime(const std::string& FileName);

// Sets the last write to the local DateTime, its milliseconds dropped. False when the file
// cannot be opened for writing (missing, read-only, held by another process without sharing
// writes or open for writing there), when the date is before 1601, or when the file system
// cannot hold that date.
bool SetFileModifiedTime(const std::string& FileName, vcl::TDateTime DateTime);
