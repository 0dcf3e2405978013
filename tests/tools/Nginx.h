// A real nginx for end-to-end tests: started by the test itself on a free 127.0.0.1 port, with
// its configuration, pid file, logs and temporary folders in a private temporary folder, serving
// the files of a document folder with nginx's own Last-Modified and Range handling.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace vesktest {

class NginxServer {
public:
  // Serves documentRoot; with an empty one, a fresh folder inside the server's own temporary
  // folder (see Root). Throws std::runtime_error when nginx cannot be started.
  explicit NginxServer(std::string documentRoot = {});
  // Stops nginx, waits for it and removes the temporary folder (not a given document root).
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  // True when the nginx program is installed where the fixture looks for it.
  static bool Available();

  uint16_t Port() const { return FPort; }
  const std::string& Root() const { return FRoot; }
  // "http://127.0.0.1:<port>/" followed by path (no leading slash needed).
  std::string Url(const std::string& path) const;
  // Writes a file under Root with the given contents and last-write time (seconds since 1970,
  // UTC; 0 leaves the time of writing). Returns its full path.
  std::string PutFile(const std::string& path, const std::string& contents, time_t mtime = 0);
  // The access log, one line per finished request: "<request line> <status> <body bytes sent>
  // <Range header or ->". Waits up to 5 s for at least minLines lines, since nginx writes a
  // line only once the response is done.
  std::string AccessLog(size_t minLines = 0) const;

private:
  bool StartOn(uint16_t port);
  void StopProcess();

  std::string FTemp;
  std::string FRoot;
  bool FOwnRoot = false;
  uint16_t FPort = 0;
  pid_t FPid = -1;
};

} // namespace vesktest
