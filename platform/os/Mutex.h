// The named mutex: a name that one process of the user holds and that every other process of
// the user can see taken. It stays taken until its handle is closed or the process ends.
#pragma once

#include <string>

namespace os {

class NamedMutex {
public:
  enum Outcome { Created, AlreadyExists, Failed };

  NamedMutex() = default; // the null handle
  NamedMutex(NamedMutex&& other) noexcept;
  NamedMutex& operator=(NamedMutex&& other) noexcept;
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;
  ~NamedMutex();

  // Takes the name (bytes, case counts, used unchanged) for this process, owned from the start.
  // Created: handle holds it. AlreadyExists: another handle, in this process or another,
  // holds it. Failed (errno set): an empty name, or no runtime folder. handle is written only
  // on Created.
  static Outcome Create(const std::string& name, NamedMutex& handle);

  bool IsNull() const noexcept { return FFd < 0; }
  bool Owned() const noexcept { return FOwned; }
  // Gives up ownership; false when not owned. The name stays taken until the handle closes.
  bool Release() noexcept;
  // Closes the handle, which frees the name.
  void Close() noexcept;

private:
  int FFd = -1;
  bool FOwned = false;
};

} // namespace os
