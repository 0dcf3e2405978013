/*
 * Runs a real nginx as a child process and gives tests its address, files and log. The constructor
 * makes a private folder, then tries ports from FreePort until StartOn has written a
 * configuration, forked nginx and seen the port accept a connection. Url, PutFile and AccessLog
 * then work from FPort, FRoot and FTemp. FPid is above zero only while there is a child to reap,
 * and StopProcess waits for that child before the destructor removes the folder.
 */
#include "tests/tools/Nginx.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vesktest {

namespace {

constexpr const char* kNginx = "/usr/sbin/nginx";

// A port that was free a moment ago; nginx may still lose it to someone else, so the caller
// retries with another one when nginx cannot bind.
uint16_t FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // The port stays 0, so bind lets the kernel choose one and getsockname reads back which it was.
  // On failure the result is 0, which the constructor skips.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

bool Accepts(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // A failed open shows here too, and flush brings out write errors that the stream's destructor
  // would swallow.
  if (!out.flush()) throw std::runtime_error("NginxServer: cannot write " + path);
}

// As root, nginx's workers would switch to "nobody" and could not read the private folders.
std::string UserLine() {
  if (::geteuid() != 0) return {};
  passwd* user = ::getpwuid(::geteuid());
  group* grp = ::getgrgid(::getegid());
  if (!user || !grp) return {};
  return std::string("user ") + user->pw_name + " " + grp->gr_name + ";\n";
}

} // namespace

bool NginxServer::Available() {
  return ::access(kNginx, X_OK) == 0;
}

NginxServer::NginxServer(std::string documentRoot) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vesk-nginx-XXXXXX";
  // mkdtemp fills in the six X in place, so it needs a writable, null-terminated copy.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!::mkdtemp(name.data()))
    throw std::runtime_error("NginxServer: cannot create a temporary folder");
  FTemp = name.data();
  if (documentRoot.empty()) {
    FRoot = FTemp + "/www";
    FOwnRoot = true;
    std::filesystem::create_directories(FRoot);
  } else {
    FRoot = std::move(documentRoot);
  }
  for (int attempt = 0; attempt < 8; ++attempt) {
    uint16_t port = FreePort();
    if (port != 0 && StartOn(port)) {
      FPort = port;
      return;
    }
  }
  std::string log;
  std::ifstream in(FTemp + "/nginx.out");
  std::getline(in, log, '\0');
  // The destructor does not run when the constructor throws, so the folder goes here, after the
  // output has been read from it.
  std::filesystem::remove_all(FTemp);
  throw std::runtime_error("NginxServer: nginx did not start: " + log);
}

// nginx is stopped first because its logs are in the folder. The error_code overload keeps a
// failed removal from throwing out of a destructor.
NginxServer::~NginxServer() {
  StopProcess();
  std::error_code ignored;
  std::filesystem::remove_all(FTemp, ignored);
}

bool NginxServer::StartOn(uint16_t port) {
  std::ostringstream conf;
  // With "daemon off" nginx stays the forked process itself, so FPid can be signalled and waited
  // for.
  conf << UserLine() << "worker_processes 1;\n"
       << "daemon off;\n"
       << "pid " << FTemp << "/nginx.pid;\n"
       << "error_log " << FTemp << "/error.log warn;\n"
       << "events { worker_connections 128; }\n"
       << "http {\n"
       << "  default_type application/octet-stream;\n"
       << "  log_format vesk '$request $status $body_bytes_sent $http_range';\n"
       << "  access_log " << FTemp << "/access.log vesk;\n"
       << "  client_body_temp_path " << FTemp << "/client_body;\n"
       << "  proxy_temp_path " << FTemp << "/proxy;\n"
       << "  fastcgi_temp_path " << FTemp << "/fastcgi;\n"
       << "  uwsgi_temp_path " << FTemp << "/uwsgi;\n"
       << "  scgi_temp_path " << FTemp << "/scgi;\n"
       << "  sendfile on;\n"
       << "  server {\n"
       << "    listen 127.0.0.1:" << port << ";\n"
       << "    root " << FRoot << ";\n"
       << "    location / { }\n"
       << "  }\n"
       << "}\n";
  const std::string confPath = FTemp + "/nginx.conf";
  WriteText(confPath, conf.str());
  ::unlink((FTemp + "/access.log").c_str());

  // Everything the child needs is prepared before fork: after it only async-signal-safe calls.
  const std::string prefix = FTemp + "/";
  // nginx opens an error log before it reads the configuration, hence -e with the same path.
  const std::string errorLog = FTemp + "/error.log";
  const std::string outPath = FTemp + "/nginx.out";
  std::vector<const char*> argv = {kNginx,           "-p", prefix.c_str(),   "-c",
                                   confPath.c_str(), "-e", errorLog.c_str(), nullptr};
  // Truncated on each attempt, so the constructor's exception quotes the last one. The copies that
  // dup2 makes on 1 and 2 do not inherit O_CLOEXEC and stay open across execv.
  int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) return false;
  const pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid == 0) {
    // nginx must not outlive a test that crashes.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Had the test died between fork and prctl, the death signal would never come; a changed
    // parent shows that.
    if (::getppid() != parent) ::_exit(127);
    ::dup2(out, 1);
    ::dup2(out, 2);
    int devnull = ::open("/dev/null", O_RDONLY);
    if (devnull >= 0) ::dup2(devnull, 0);
    ::execv(kNginx, const_cast<char* const*>(argv.data()));
    ::_exit(127);
  }
  ::close(out);
  if (pid < 0) return false;
  FPid = pid;

  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    int status;
    // WNOHANG gives 0 while nginx runs. Once it is reaped its pid may be reused, so FPid is
    // dropped at once.
    if (::waitpid(FPid, &status, WNOHANG) == FPid) {
      FPid = -1; // it gave up, most likely because the port was taken meanwhile
      return false;
    }
    if (Accepts(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  StopProcess();
  return false;
}

// The guard makes a second call do nothing and keeps -1 away from kill, which would signal every
// process it may.
void NginxServer::StopProcess() {
  if (FPid <= 0) return;
  ::kill(FPid, SIGTERM);
  int status;
  while (::waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
  }
  FPid = -1;
}

std::string NginxServer::Url(const std::string& path) const {
  std::string url = "http://127.0.0.1:" + std::to_string(FPort);
  if (path.empty() || path[0] != '/') url += "/";
  return url + path;
}

std::string NginxServer::PutFile(const std::string& path, const std::string& contents,
                                 time_t mtime) {
  // path must be relative: operator/ drops FRoot when its right side is absolute.
  std::filesystem::path full = std::filesystem::path(FRoot) / path;
  std::filesystem::create_directories(full.parent_path());
  WriteText(full.string(), contents);
  if (mtime != 0) {
    // Access time, then modification time. This follows the write, which would itself change them.
    timespec times[2] = {{mtime, 0}, {mtime, 0}};
    if (::utimensat(AT_FDCWD, full.c_str(), times, 0) != 0)
      throw std::runtime_error("NginxServer: cannot set the time of " + full.string());
  }
  return full.string();
}

std::string NginxServer::AccessLog(size_t minLines) const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    std::string log;
    std::ifstream in(FTemp + "/access.log");
    std::getline(in, log, '\0');
    // Counting newlines leaves out a line still being written. At the deadline the log is returned
    // even if it is too short, so the caller must check it.
    size_t lines = 0;
    for (char c : log)
      lines += c == '\n';
    if (lines >= minLines || std::chrono::steady_clock::now() >= until) return log;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

} // namespace vesktest
