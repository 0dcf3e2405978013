// Processes: the list of running processes with the program file each was started from,
// starting a program without waiting for it, this program's own file, and the rules by which a
// command line splits into arguments.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace os {

struct ProcessEntry {
  uint32_t Pid = 0;
  bool HasPath = false; // false when the program file cannot be read (no access, ended, kernel)
  std::string ExePath;
};

// The running processes in the system's listing order; false when the list cannot be read.
bool ListProcesses(std::vector<ProcessEntry>& processes);

// The processes that run the program file at path, in the system's listing order: those
// started from it and, when it is a "#!" script, the processes of its interpreter that run it.
// Such a process holds the script's path where the system puts it: after the interpreter and
// the one argument that the "#!" line may give it, or, for a line that has env start the
// interpreter, after the interpreter's own words of that line. Symbolic links, "." and ".."
// are resolved on both sides (a relative script path against the interpreter's working
// folder); the paths are then compared byte for byte, so that another letter case is another
// file, as it is to the file system. A path that names no file finds none without reading
// the list. False when the list cannot be read.
bool FindProgramProcesses(const std::string& path, std::vector<uint32_t>& pids);

// The arguments of a command line, the program name first:
// - bytes 1 to 32 separate arguments; a NUL byte ends the line;
// - a double quote inside an argument starts a quoted stretch that runs to the next double
//   quote or the end of the line; separators inside it belong to the argument, and the quotes
//   themselves are dropped;
// - a pair of double quotes where an argument would begin is skipped like a separator.
// Arguments are never empty: past the end of the line there are none.
std::vector<std::string> SplitCommandLine(const std::string& line);

// Starts program (a path, never looked up in PATH; relative to our current folder even when a
// folder is given) with args as its argument vector, args[0] being the name it sees. It runs in
// folder (empty: ours) with our environment, default signal handling and only descriptors 0-2.
// Returns once the program runs or has failed to start (false, errno set: a missing or not
// executable file, a missing folder). Nothing waits for the program, and it is reaped when it
// ends, so it never lingers as a zombie.
bool StartProcess(const std::string& program, const std::vector<std::string>& args,
                  const std::string& folder, pid_t* pid = nullptr);

// The full path of this program's file; empty when the system does not say.
std::string OwnExePath();

} // namespace os
