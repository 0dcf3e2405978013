/*
 * Stores a signing key as text, reads it back, and copies a file while signing it. A key file
 * passes through ReadSmallFile into ParseSecretKey, which takes the key only if its two halves
 * belong together. SignFile feeds each piece of its input both to the signature and to a temporary
 * file, adds the trailer and then renames the result over the output. Failures are passed up as
 * false with a message, often made from errno, so such a message must be built before another
 * system call can change errno.
 */
#include "tools/sign/Signing.h"

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace vesksign {

namespace {

constexpr std::string_view kSecretPrefix = "secret-key ";

std::string SystemError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// write may take fewer bytes than asked: if it takes 600 of 1000, the next round offers the other
// 400. An interrupted call is repeated, and a result of 0 counts as failure so that the loop
// cannot spin forever.
bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads a small text file whole; the text is wiped by the caller when it holds a secret.
bool ReadSmallFile(const std::string& path, std::string& text, std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    error = SystemError("cannot open", path);
    return false;
  }
  char buffer[1024];
  bool ok = true;
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) break;
    // The size is tested before the new piece is added, so with full reads a text can reach 65536
    // + 1024 = 66560 bytes before another piece is refused.
    if (n < 0 || text.size() > 64 * 1024) {
      error = n < 0 ? SystemError("cannot read", path) : path + ": not a secret key file";
      ok = false;
      break;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  // Wiped after success and failure alike, as it may hold key text. Unlike a plain memset, this
  // call is not dropped by the optimizer.
  sodium_memzero(buffer, sizeof buffer);
  close(fd);
  return ok;
}

// Decodes straight into key and compares the halves afterwards, so key may be filled even when the
// answer is false.
bool ParseSecretKey(std::string_view text, os::SecretKey& key) {
  bool found = false;
  while (!text.empty()) {
    // A last line without a newline ends at the end of the text: for "ab", end is 2 and min(3, 2)
    // removes both characters, which ends the loop.
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    // A second key line or any unknown line rejects the whole file instead of being skipped.
    if (found || line.substr(0, kSecretPrefix.size()) != kSecretPrefix) return false;
    line.remove_prefix(kSecretPrefix.size());
    if (!os::HexDecode(line, key.Bytes.data(), key.Bytes.size())) return false;
    found = true;
  }
  if (!found) return false;
  // The public half must be the one the seed makes, or signatures would name the wrong signer.
  unsigned char seed[crypto_sign_SEEDBYTES];
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  os::SecretKey derived;
  crypto_sign_ed25519_sk_to_seed(seed, key.Bytes.data());
  const bool ok = crypto_sign_seed_keypair(pk, derived.Bytes.data(), seed) == 0 &&
                  sodium_memcmp(derived.Bytes.data(), key.Bytes.data(), key.Bytes.size()) == 0;
  sodium_memzero(seed, sizeof seed);
  return ok;
}

} // namespace

std::string TrustLine(const os::PublicKey& key) {
  return os::KeyToHex(key) + "  # VeskUpdater signer";
}

bool WriteSecretKeyFile(const std::string& path, const os::SecretKey& key, std::string& error) {
  // O_EXCL makes the call fail if the path exists, so the unlink calls below can only remove a
  // file made here.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = SystemError("cannot create", path);
    return false;
  }
  std::string hex = os::HexEncode(key.Bytes.data(), key.Bytes.size());
  std::string text = "# VeskUpdater signing key: keep it secret. Its public key is\n# " +
                     os::KeyToHex(key.Public()) + "\n" + std::string(kSecretPrefix) + hex + "\n";
  sodium_memzero(hex.data(), hex.size());
  // The mode given to open is narrowed by the umask only; make sure of it anyway.
  const bool ok = fchmod(fd, 0600) == 0 && WriteAll(fd, text.data(), text.size()) && fsync(fd) == 0;
  if (!ok) error = SystemError("cannot write", path);
  sodium_memzero(text.data(), text.size());
  // close runs in every case, but its error is reported only if nothing failed earlier, which
  // keeps the first message.
  if (close(fd) != 0 && ok) {
    error = SystemError("cannot write", path);
    unlink(path.c_str());
    return false;
  }
  if (!ok) unlink(path.c_str());
  return ok;
}

bool ReadSecretKeyFile(const std::string& path, os::SecretKey& key, std::string& error) {
  std::string text;
  bool ok = ReadSmallFile(path, text, error);
  if (ok && !ParseSecretKey(text, key)) {
    error = path + ": not a secret key file";
    ok = false;
  }
  sodium_memzero(text.data(), text.size());
  return ok;
}

bool SignFile(const std::string& input, const std::string& output, const os::SecretKey& key,
              std::string& error) {
  const int in = open(input.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (in < 0) {
    error = SystemError("cannot open", input);
    return false;
  }
  struct stat st {};
  if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = input + ": not a regular file";
    close(in);
    return false;
  }
  // The temporary file lies in the output's folder because rename cannot cross file systems.
  // mkostemp replaces the X's in temp itself, so temp then holds the real name.
  std::string temp = output + ".XXXXXX";
  const int out = mkostemp(temp.data(), O_CLOEXEC);
  if (out < 0) {
    error = SystemError("cannot create a file beside", output);
    close(in);
    return false;
  }
  // The bytes signed are the bytes written: both come from the one read of each piece.
  os::SignedMessage message;
  bool written = true;
  const os::SignedFileScan scan =
      os::ScanSignedFile(in, [&](const unsigned char* p, std::size_t n) {
        message.Update(p, n);
        // After one failed write, written stays false and no further piece is written, though the
        // scan goes on.
        written = written && WriteAll(out, p, n);
      });
  close(in);
  os::Signature signature{};
  const os::PublicKey signer = key.Public();
  // The chain fixes the trailer's order: signature, public key, then the magic as the last bytes.
  // fchmod replaces mkostemp's 0600 with the input's permission bits; the mask drops set-user-ID,
  // so 04755 becomes 0755. fsync comes before the rename, so the new name does not appear ahead of
  // its data.
  bool ok = scan.Readable && written && message.Sign(key, signature) &&
            WriteAll(out, signature.data(), signature.size()) &&
            WriteAll(out, signer.data(), signer.size()) &&
            WriteAll(out, os::kSignatureMagic.data(), os::kSignatureMagic.size()) &&
            fchmod(out, st.st_mode & 0777) == 0 && fsync(out) == 0;
  if (!ok) error = scan.Readable ? SystemError("cannot write", temp) : SystemError("cannot read", input);
  if (close(out) != 0 && ok) {
    error = SystemError("cannot write", temp);
    ok = false;
  }
  if (ok && rename(temp.c_str(), output.c_str()) != 0) {
    error = SystemError("cannot replace", output);
    ok = false;
  }
  if (!ok) unlink(temp.c_str());
  return ok;
}

} // namespace vesksign
