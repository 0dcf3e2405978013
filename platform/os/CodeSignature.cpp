/*
 * Hashes a file's contents while reading them, checks the signature found at the end, then looks
 * the signer up in a trust file. ScanSignedFileWith hands contents to a sink, which feeds a
 * SignedMessage, and returns the trailer in its result; the signature lies behind the contents, so
 * Verify has to wait until the scan is over. Verify uses the key that the file itself carries, so
 * a match says nothing about who signed; only the lookup in the trust file decides that.
 */
#include "platform/os/CodeSignature.h"

#include "platform/os/File.h"
#include "platform/os/Paths.h"

#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os {

// Spelled out as characters because a string literal would add a terminating zero, a 17th byte
// that does not fit.
const std::array<unsigned char, kSignatureMagicBytes> kSignatureMagic = {
    'V', 'e', 's', 'k', 'U', 'p', 'd', 'a', 't', 'e', 'r', '-', 's', 'i', 'g', '1'};

namespace {

// Binds a signature to this use: a key that also signs other things cannot be tricked into
// signing something that passes as a program here.
constexpr char kContext[] = "VeskUpdater code signature\n";

// A trust file is a short list; anything larger is not one.
constexpr off_t kMaxTrustFileBytes = 1 << 20;

// sodium_init gives 1 when the library was already initialised, so only a negative result is a
// failure. The static keeps the first answer, even a failure, for the life of the process.
bool SodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The carriage return counts as a blank so that trust files with CRLF line ends parse.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

enum class TrustRead { Found, Missing, Bad };

// Reads one trust file whole: Missing only when there is no such file.
TrustRead ReadTrustFile(const std::string& path, std::string& text) {
  const std::string native = NativePath(path);
  if (native.empty()) return TrustRead::Bad;
  const int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  // ENOTDIR means that a parent in the path is no folder, so the file cannot exist either. Other
  // errors, such as EACCES, are Bad: a list that exists but cannot be read must not let the next
  // one decide.
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? TrustRead::Missing : TrustRead::Bad;
  struct stat st {};
  TrustRead result = TrustRead::Found;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxTrustFileBytes) {
    result = TrustRead::Bad;
  } else {
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) break;
      // The limit is tested again because the file may grow after fstat. The test for a negative n
      // comes first, before n is cast to an unsigned type.
      if (n < 0 || text.size() + static_cast<size_t>(n) > static_cast<size_t>(kMaxTrustFileBytes)) {
        result = TrustRead::Bad;
        break;
      }
      text.append(buffer, static_cast<size_t>(n));
    }
  }
  close(fd);
  return result;
}

} // namespace

SecretKey::~SecretKey() { sodium_memzero(Bytes.data(), Bytes.size()); }

PublicKey SecretKey::Public() const noexcept {
  PublicKey key{};
  crypto_sign_ed25519_sk_to_pk(key.data(), Bytes.data());
  return key;
}

bool GenerateSecretKey(SecretKey& key) {
  if (!SodiumReady()) return false;
  PublicKey ignored{};
  return crypto_sign_keypair(ignored.data(), key.Bytes.data()) == 0;
}

// Ready is true only while the message can still take bytes: it is false when the library failed
// to start and again after Verify or Sign.
struct SignedMessage::State {
  crypto_sign_state Sodium{};
  bool Ready = false;
};

SignedMessage::SignedMessage() : FState(std::make_unique<State>()) {
  FState->Ready = SodiumReady() && crypto_sign_init(&FState->Sodium) == 0;
  // The size less one leaves out the terminating zero. Signing and checking both start here, so
  // changing the context invalidates existing signatures.
  Update(kContext, sizeof kContext - 1);
}

SignedMessage::~SignedMessage() { sodium_memzero(&FState->Sodium, sizeof FState->Sodium); }

void SignedMessage::Update(const void* data, std::size_t size) {
  if (FState->Ready && size > 0)
    crypto_sign_update(&FState->Sodium, static_cast<const unsigned char*>(data), size);
}

bool SignedMessage::Verify(const Signature& signature, const PublicKey& signer) {
  if (!FState->Ready) return false;
  // Finalising uses up the hash state, so a second Verify or Sign returns false and later Updates
  // are ignored.
  FState->Ready = false;
  return crypto_sign_final_verify(&FState->Sodium, signature.data(), signer.data()) == 0;
}

bool SignedMessage::Sign(const SecretKey& key, Signature& signature) {
  if (!FState->Ready) return false;
  FState->Ready = false;
  return crypto_sign_final_create(&FState->Sodium, signature.data(), nullptr, key.Bytes.data()) ==
         0;
}

SignedFileScan ScanSignedFileWith(int fd, void (*sink)(void*, const unsigned char*, std::size_t),
                                  void* context) {
  SignedFileScan scan;
  // The last trailer-sized bytes stay at the front of the buffer until more arrive behind them:
  // only the end of the file tells whether they are contents or the trailer.
  std::vector<unsigned char> buffer(64 * 1024 + kSignatureTrailerBytes);
  std::size_t held = 0;
  for (;;) {
    const ssize_t n = read(fd, buffer.data() + held, buffer.size() - held);
    if (n < 0 && errno == EINTR) continue;
    // The sink may already have received part of the file; with Readable still false, the caller
    // must discard what it gathered.
    if (n < 0) return scan;
    if (n == 0) break;
    held += static_cast<std::size_t>(n);
    // With a trailer of 112 bytes, a first read of 1000 passes on 888 and keeps 112. At most 112
    // bytes are held before a read, so there is always room for 64 KiB and a result of 0 can only
    // mean the end of the file.
    if (held > kSignatureTrailerBytes) {
      const std::size_t out = held - kSignatureTrailerBytes;
      sink(context, buffer.data(), out);
      scan.ContentBytes += out;
      // The ranges overlap when fewer than 112 bytes went out, hence memmove and not memcpy.
      std::memmove(buffer.data(), buffer.data() + out, kSignatureTrailerBytes);
      held = kSignatureTrailerBytes;
    }
  }
  scan.Readable = true;
  const unsigned char* tail = buffer.data();
  if (held == kSignatureTrailerBytes &&
      std::equal(kSignatureMagic.begin(), kSignatureMagic.end(),
                 tail + kSignatureBytes + kSignerKeyBytes)) {
    scan.HasTrailer = true;
    std::copy_n(tail, kSignatureBytes, scan.Sig.begin());
    std::copy_n(tail + kSignatureBytes, kSignerKeyBytes, scan.Signer.begin());
  } else if (held > 0) {
    // Without the magic, the bytes held back were contents after all. This also covers files
    // shorter than a trailer.
    sink(context, tail, held);
    scan.ContentBytes += held;
  }
  return scan;
}

std::string HexEncode(const unsigned char* bytes, std::size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    hex += digits[bytes[i] >> 4];
    hex += digits[bytes[i] & 15];
  }
  return hex;
}

// On false, bytes may already be partly overwritten, since digits are checked pair by pair.
bool HexDecode(std::string_view hex, unsigned char* bytes, std::size_t size) {
  if (hex.size() != size * 2) return false;
  for (std::size_t i = 0; i < size; ++i) {
    const int hi = HexDigit(hex[2 * i]);
    const int lo = HexDigit(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    // For example, "3c" gives 3 << 4 | 12, which is 60.
    bytes[i] = static_cast<unsigned char>(hi << 4 | lo);
  }
  return true;
}

std::string KeyToHex(const PublicKey& key) { return HexEncode(key.data(), key.size()); }

std::optional<PublicKey> KeyFromHex(std::string_view hex) {
  PublicKey key{};
  if (!HexDecode(hex, key.data(), key.size())) return std::nullopt;
  return key;
}

std::optional<std::vector<PublicKey>> ParseTrustedKeys(std::string_view text) {
  std::vector<PublicKey> keys;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    // The last line may lack a newline: end is then text.size(), and the minimum keeps the removal
    // from running past the end.
    text.remove_prefix(std::min(end + 1, text.size()));
    while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
    while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    std::size_t keyEnd = 0;
    while (keyEnd < line.size() && !IsBlank(line[keyEnd])) ++keyEnd;
    std::string_view rest = line.substr(keyEnd);
    while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
    // A '#' directly after the digits, with no blank between, becomes part of the key word and
    // fails in KeyFromHex.
    if (!rest.empty() && rest.front() != '#') return std::nullopt;
    const std::optional<PublicKey> key = KeyFromHex(line.substr(0, keyEnd));
    if (!key) return std::nullopt;
    keys.push_back(*key);
  }
  return keys;
}

std::vector<std::string> TrustedKeyFiles() {
  std::vector<std::string> files;
  const std::string config = ConfigDir();
  if (!config.empty()) files.push_back(config + "/trusted-keys");
  files.push_back("/etc/VeskUpdater/trusted-keys");
  return files;
}

SignatureCheck CheckCodeSignature(const std::string& path) {
  return CheckCodeSignature(path, TrustedKeyFiles());
}

SignatureCheck CheckCodeSignature(const std::string& path,
                                  const std::vector<std::string>& trustFiles) {
  // Writers that go through the file layer are kept out while the file is read, and the file
  // is read once: the bytes hashed are the bytes whose signature is checked.
  File file = File::Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  if (!file.IsOpen()) return SignatureCheck::Unreadable;
  SignedMessage message;
  const SignedFileScan scan = ScanSignedFile(
      file.Handle(), [&](const unsigned char* p, std::size_t n) { message.Update(p, n); });
  file.Close();
  // This test must come first, because a scan that failed also has no trailer and would pass for
  // Unsigned.
  if (!scan.Readable) return SignatureCheck::Unreadable;
  if (!scan.HasTrailer) return SignatureCheck::Unsigned;
  if (!message.Verify(scan.Sig, scan.Signer)) return SignatureCheck::Invalid;

  for (const std::string& trustFile : trustFiles) {
    std::string text;
    switch (ReadTrustFile(trustFile, text)) {
    case TrustRead::Missing:
      // Goes on with the next trust file, whereas the break below leaves only the switch. The
      // first file found always ends the loop with a return.
      continue;
    case TrustRead::Bad:
      return SignatureCheck::BadTrustFile;
    case TrustRead::Found:
      break;
    }
    const std::optional<std::vector<PublicKey>> keys = ParseTrustedKeys(text);
    if (!keys) return SignatureCheck::BadTrustFile;
    if (keys->empty()) return SignatureCheck::NoTrustFile;
    const bool listed = std::any_of(keys->begin(), keys->end(), [&](const PublicKey& key) {
      return sodium_memcmp(key.data(), scan.Signer.data(), key.size()) == 0;
    });
    return listed ? SignatureCheck::Trusted : SignatureCheck::Untrusted;
  }
  // Reached only when every listed file is missing or the list is empty.
  return SignatureCheck::NoTrustFile;
}

const char* SignatureCheckName(SignatureCheck check) noexcept {
  switch (check) {
  case SignatureCheck::Trusted:
    return "trusted";
  case SignatureCheck::Unsigned:
    return "unsigned";
  case SignatureCheck::Invalid:
    return "invalid signature";
  case SignatureCheck::Untrusted:
    return "signer not trusted";
  case SignatureCheck::NoTrustFile:
    return "no trusted keys";
  case SignatureCheck::BadTrustFile:
    return "trust file malformed or unreadable";
  case SignatureCheck::Unreadable:
    return "unreadable";
  }
  return "unknown";
}

} // namespace os
