// vesk-sign: makes signing keys, signs the updater's programs and checks signed files.
//
//   vesk-sign keygen SECRET-KEY-FILE [PUBLIC-KEY-FILE]
//   vesk-sign sign SECRET-KEY-FILE FILE [OUTPUT]
//   vesk-sign verify FILE [TRUST-FILE ...]
#include "platform/os/CodeSignature.h"
#include "tools/sign/Signing.h"

#include <cstdio>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

int Usage() {
  std::fputs("usage: vesk-sign keygen SECRET-KEY-FILE [PUBLIC-KEY-FILE]\n"
             "       vesk-sign sign SECRET-KEY-FILE FILE [OUTPUT]\n"
             "       vesk-sign verify FILE [TRUST-FILE ...]\n"
             "keygen writes a new secret key (mode 0600, never over an existing file) and prints\n"
             "its public key as a trust-file line; sign appends a signature to FILE (in place\n"
             "unless OUTPUT is given); verify checks FILE against the trust files given, else\n"
             "against the updater's own, and exits with 0 only for a trusted signature.\n",
             stderr);
  return 2;
}

// Returns 1 so that a command can print its message and end in one statement.
int Fail(const std::string& message) {
  std::fprintf(stderr, "vesk-sign: %s\n", message.c_str());
  return 1;
}

// The secret key file is written first. If the public key file then fails, the secret one stays,
// and its comment lines still give the public key.
int Keygen(const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2) return Usage();
  os::SecretKey key;
  if (!os::GenerateSecretKey(key)) return Fail("the crypto library cannot start");
  std::string error;
  if (!vesksign::WriteSecretKeyFile(args[0], key, error)) return Fail(error);
  const std::string line = vesksign::TrustLine(key.Public()) + "\n";
  if (args.size() == 2) {
    const int fd = open(args[1].c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // A short write counts as failure here, since the line is tiny and is not retried.
    if (fd < 0 || write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()) ||
        close(fd) != 0)
      return Fail("cannot write " + args[1] + ": " + std::strerror(errno));
  }
  std::fputs(line.c_str(), stdout);
  return 0;
}

int Sign(const std::vector<std::string>& args) {
  if (args.size() < 2 || args.size() > 3) return Usage();
  os::SecretKey key;
  std::string error;
  if (!vesksign::ReadSecretKeyFile(args[0], key, error)) return Fail(error);
  // With two arguments the output is the input file itself; SignFile allows this because it writes
  // to a temporary file first.
  const std::string& output = args.size() == 3 ? args[2] : args[1];
  if (!vesksign::SignFile(args[1], output, key, error)) return Fail(error);
  std::printf("signed %s by %s\n", output.c_str(), os::KeyToHex(key.Public()).c_str());
  return 0;
}

int Verify(const std::vector<std::string>& args) {
  if (args.empty()) return Usage();
  // Trust files on the command line replace the updater's own list rather than add to it: for
  // "prog a b" only a and b are used.
  const std::vector<std::string> trust =
      args.size() > 1 ? std::vector<std::string>(args.begin() + 1, args.end())
                      : os::TrustedKeyFiles();
  const os::SignatureCheck check = os::CheckCodeSignature(args[0], trust);
  std::printf("%s: %s\n", args[0].c_str(), os::SignatureCheckName(check));
  // Every result other than Trusted exits with 1, so a script can rely on the exit status without
  // reading the printed name.
  return check == os::SignatureCheck::Trusted ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  // For "vesk-sign sign key prog", args holds "key" and "prog". The argc check above keeps argv +
  // 2 from passing argv + argc; with a command alone the range is empty, and each command checks
  // its own count.
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "keygen") return Keygen(args);
  if (command == "sign") return Sign(args);
  if (command == "verify") return Verify(args);
  return Usage();
}
