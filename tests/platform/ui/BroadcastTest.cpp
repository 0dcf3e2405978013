// Registered messages broadcast to the other updater processes of the same user, and never
// accepted from another user or delivered to a socket that is not ours.
#include "platform/ui/Broadcast.h"
#include "platform/ui/Queue.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace ui;

namespace {

struct BroadcastTest : ::testing::Test {
  static void SetUpTestSuite() {
    // Every case runs in a process of its own: a private runtime folder before the first use.
    std::string pattern = (std::filesystem::temp_directory_path() / "vesk-bcast-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    RuntimeDir() = pattern;
    setenv("XDG_RUNTIME_DIR", pattern.c_str(), 1);
  }
  // The peers are gone by now; their sockets and ours go with the folder.
  static void TearDownTestSuite() {
    std::error_code ignored;
    if (!RuntimeDir().empty()) std::filesystem::remove_all(RuntimeDir(), ignored);
  }
  static std::string& RuntimeDir() {
    static std::string dir;
    return dir;
  }
  // Starts a peer process for the message name; its output is read with Line.
  static void Spawn(const std::string& name, pid_t& peerPid, FILE*& peerOut) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const std::string peer = std::string(VESK_BINARY_DIR) + "/ui_broadcast_peer";
    char* argv[] = {const_cast<char*>(peer.c_str()), const_cast<char*>(name.c_str()), nullptr};
    ASSERT_EQ(posix_spawn(&peerPid, peer.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    peerOut = fdopen(fds[0], "r");
    ASSERT_EQ(Line(peerOut), "ready");
  }
  void SetUp() override {
    Spawn(kName, pid, out);
    socketPath = detail::BroadcastFolder() + "/msg-" + std::to_string(pid) + ".sock";
    message = RegisterWindowMessage(kName);
    ASSERT_GE(message, 0xC000u);
  }
  void TearDown() override {
    PostMessage(HWND_BROADCAST, message, 99, 0); // ends the peer
    int status = 0;
    waitpid(pid, &status, 0);
    if (out) fclose(out);
  }
  std::string Line() { return Line(out); }
  static std::string Line(FILE* from) {
    char buffer[128] = {};
    if (!fgets(buffer, sizeof buffer, from)) return "";
    std::string s = buffer;
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  static constexpr const char* kName = "FOCUS==test-uid";
  pid_t pid = 0;
  FILE* out = nullptr;
  std::string socketPath;
  UINT message = 0;
};

std::string Datagram(const std::string& name, uint64_t wParam, uint64_t lParam) {
  std::string d = "VESKMSG1";
  for (uint64_t v : {wParam, lParam})
    for (int i = 0; i < 8; ++i)
      d.push_back(static_cast<char>(v >> (8 * i)));
  return d + name;
}

} // namespace

TEST_F(BroadcastTest, RegisteredMessageReachesAnotherProcessAndOurOwnWindows) {
  // Names map to one number, whatever their letter case.
  EXPECT_EQ(RegisterWindowMessage("focus==TEST-uid"), message);
  EXPECT_NE(RegisterWindowMessage("CLOSE==test-uid"), message);
  EXPECT_EQ(RegisterWindowMessage(""), 0u);
  WNDCLASS wc;
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = "Own";
  RegisterClass(wc);
  HWND own = CreateWindowEx(0, "Own", "", WS_POPUP, 0, 0, 10, 10, nullptr, 0, nullptr);
  ASSERT_TRUE(PostMessage(HWND_BROADCAST, message, 5, 6));
  EXPECT_EQ(Line(), "got 5 6");
  MSG m;
  ASSERT_TRUE(PeekMessage(&m, nullptr, message, message, PM_REMOVE));
  EXPECT_EQ(m.hwnd, own);
  EXPECT_EQ(m.wParam, 5u);
  DestroyWindow(own);
}

TEST_F(BroadcastTest, LongNameReachesAnotherProcessToo) {
  // The names carry the installation identifier, which has no length limit of its own.
  const std::string name = "FOCUS==" + std::string(1000, 'u');
  pid_t longPid = 0;
  FILE* longOut = nullptr;
  Spawn(name, longPid, longOut);
  const UINT longMessage = RegisterWindowMessage(name);
  ASSERT_GE(longMessage, 0xC000u);
  EXPECT_TRUE(PostMessage(HWND_BROADCAST, longMessage, 99, 0));
  EXPECT_EQ(Line(longOut), "got 99 0");
  int status = 0;
  waitpid(longPid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  fclose(longOut);
}

TEST_F(BroadcastTest, AnotherUsersDatagramIsDropped) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Reaches the socket (connected while still privileged), then sends as another user.
    int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(2);
    if (setuid(65534) != 0) _exit(3);
    const std::string d = Datagram(kName, 7, 7);
    _exit(send(fd, d.data(), d.size(), 0) == static_cast<ssize_t>(d.size()) ? 0 : 4);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the foreign datagram was not sent";
  // A well-formed datagram of our own user with a name the peer never registered: dropped too.
  int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
  const std::string unknown = Datagram("CLOSE==other", 9, 9);
  ASSERT_EQ(sendto(fd, unknown.data(), unknown.size(), 0, reinterpret_cast<sockaddr*>(&addr),
                   sizeof addr),
            static_cast<ssize_t>(unknown.size()));
  close(fd);
  PostMessage(HWND_BROADCAST, message, 8, 0);
  EXPECT_EQ(Line(), "got 8 0"); // the first thing that arrives is ours
}

TEST_F(BroadcastTest, SocketOfAnotherOwnerGetsNothing) {
  const std::string path = detail::BroadcastFolder() + "/msg-999999.sock";
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
  PostMessage(HWND_BROADCAST, message, 1, 2);
  EXPECT_EQ(Line(), "got 1 2");
  char buffer[256];
  EXPECT_EQ(recv(fd, buffer, sizeof buffer, MSG_DONTWAIT), -1);
  EXPECT_EQ(errno, EAGAIN);
  close(fd);
  unlink(path.c_str());
  struct stat st;
  EXPECT_EQ(stat(detail::BroadcastFolder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}
