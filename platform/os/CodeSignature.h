// Code signatures of executable files: an Ed25519 signature over a file's contents, appended
// to the file as a fixed trailer, and the check that a file was signed by a trusted signer.
//
// A signed file is its contents followed by the trailer
//     signature (64 bytes) | signer's public key (32 bytes) | magic "VeskUpdater-sig1" (16 bytes)
// The signature is Ed25519ph (RFC 8032: Ed25519 over the SHA-512 of the message), so a file is
// hashed while it is read, once, and never held whole in memory. The signed message is the
// context text "VeskUpdater code signature\n" followed by the contents. Program loaders ignore
// bytes after an ELF image, so a signed program still runs.
//
// Trusted signers are listed in a trust file: one public key a line as 64 hex digits, which a
// blank and a '#' comment may follow; blank lines and lines starting with '#' are ignored; any
// other line makes the whole file malformed. The trust file is the first of
// $XDG_CONFIG_HOME/VeskUpdater/trusted-keys (~/.config when the variable is unset) and
// /etc/VeskUpdater/trusted-keys that exists; when it is malformed or lists no key nothing is
// trusted (the other file is not consulted then).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace os {

enum class SignatureCheck {
  Trusted,      // a valid signature by a signer the trust file lists: the only result that may run
  Unsigned,     // no trailer at the end of the file (also a file cut short or grown afterwards)
  Invalid,      // a trailer whose signature does not match the contents (tampered)
  Untrusted,    // a valid signature by a signer the trust file does not list
  NoTrustFile,  // no trust file exists, or the one found lists no key
  BadTrustFile, // the trust file cannot be read or holds a line that is neither key nor comment
  Unreadable,   // the file itself is missing or cannot be read
};

// The check of path against the trust file found as described above. The file is read once,
// with writers through the file layer kept out meanwhile (a file still held open for writing
// there is Unreadable); what is started afterwards should be the file as checked, so check a
// copy that only the caller can write to.
SignatureCheck CheckCodeSignature(const std::string& path);
// The same against the first existing file of trustFiles (tests and the signing tool).
SignatureCheck CheckCodeSignature(const std::string& path,
                                  const std::vector<std::string>& trustFiles);
// Where the trust file is looked for, in order.
std::vector<std::string> TrustedKeyFiles();
// A short English name of a result ("trusted", "unsigned", ...), for messages.
const char* SignatureCheckName(SignatureCheck check) noexcept;

// ---- The format, shared with the signing tool ----

constexpr std::size_t kSignatureBytes = 64;
constexpr std::size_t kSignerKeyBytes = 32;
constexpr std::size_t kSignatureMagicBytes = 16;
constexpr std::size_t kSignatureTrailerBytes =
    kSignatureBytes + kSignerKeyBytes + kSignatureMagicBytes;
extern const std::array<unsigned char, kSignatureMagicBytes> kSignatureMagic;

using PublicKey = std::array<unsigned char, kSignerKeyBytes>;
using Signature = std::array<unsigned char, kSignatureBytes>;

// An Ed25519 secret key (libsodium's 64-byte form: seed, then public key); wiped when it goes.
struct SecretKey {
  std::array<unsigned char, 64> Bytes{};
  SecretKey() = default;
  SecretKey(const SecretKey&) = delete;
  SecretKey& operator=(const SecretKey&) = delete;
  ~SecretKey();
  PublicKey Public() const noexcept;
};

// A new key pair from the system's random source. False when the crypto library cannot start.
bool GenerateSecretKey(SecretKey& key);

// The message that a signature covers, hashed as its pieces arrive. Starts with the context.
class SignedMessage {
public:
  SignedMessage();
  ~SignedMessage();
  SignedMessage(const SignedMessage&) = delete;
  SignedMessage& operator=(const SignedMessage&) = delete;
  void Update(const void* data, std::size_t size);
  // Either ends the message; call one of them once. False when the signature does not match,
  // or when the crypto library cannot start.
  bool Verify(const Signature& signature, const PublicKey& signer);
  bool Sign(const SecretKey& key, Signature& signature);

private:
  struct State;
  std::unique_ptr<State> FState;
};

// What one pass over a file found: its contents went to the sink as they were read; the
// trailer, when the file ends with one, is not part of them.
struct SignedFileScan {
  bool Readable = false;
  bool HasTrailer = false;
  Signature Sig{};
  PublicKey Signer{};
  uint64_t ContentBytes = 0;
};
// Reads the open file descriptor fd from its position to the end, once, holding back the last
// trailer-sized bytes until the end shows whether they are a trailer.
template <typename Sink> SignedFileScan ScanSignedFile(int fd, Sink&& sink);
SignedFileScan ScanSignedFileWith(int fd, void (*sink)(void*, const unsigned char*, std::size_t),
                                  void* context);

// A trust file's keys: nullopt when its text is malformed.
std::optional<std::vector<PublicKey>> ParseTrustedKeys(std::string_view text);
// 64 hex digits of a key, lower case; and back (nullopt unless exactly 64 hex digits).
std::string KeyToHex(const PublicKey& key);
std::optional<PublicKey> KeyFromHex(std::string_view hex);
// The same for any bytes: lower-case hex; and size bytes from exactly 2 * size hex digits.
std::string HexEncode(const unsigned char* bytes, std::size_t size);
bool HexDecode(std::string_view hex, unsigned char* bytes, std::size_t size);

template <typename Sink> SignedFileScan ScanSignedFile(int fd, Sink&& sink) {
  return ScanSignedFileWith(
      fd,
      [](void* c, const unsigned char* p, std::size_t n) {
        (*static_cast<std::remove_reference_t<Sink>*>(c))(p, n);
      },
      &sink);
}

} // namespace os
