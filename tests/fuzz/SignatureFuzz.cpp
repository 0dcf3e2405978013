// Code signatures on any file and any trust file. A file signed here is trusted, and no change
// to it (a byte flipped, bytes cut or added anywhere) is; the one-pass reader splits any file
// into its contents and trailer exactly; and a trust file decides as its parsed keys say.
#include "platform/os/CodeSignature.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tools/sign/Signing.h"

#include <sodium.h>

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

struct TKeys {
  os::SecretKey Signer;
  std::string TrustFile;
  TKeys() {
    FUZZ_CHECK(sodium_init() >= 0, "libsodium starts");
    unsigned char Seed[crypto_sign_SEEDBYTES];
    std::memset(Seed, 7, sizeof Seed);
    os::PublicKey Public{};
    crypto_sign_seed_keypair(Public.data(), Signer.Bytes.data(), Seed);
    TrustFile = vfuzz::ScratchDir() + "/trusted-keys";
    std::ofstream(TrustFile, std::ios::binary | std::ios::trunc)
        << vesksign::TrustLine(Public) << "\n";
  }
};

const TKeys& Keys() {
  static const TKeys K;
  return K;
}

void Put(const std::string& Path, const std::string& Bytes) {
  std::ofstream(Path, std::ios::binary | std::ios::trunc) << Bytes;
}

std::string Get(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

// The reader's split of Bytes, checked against the bytes themselves.
void CheckScan(const std::string& Path, const std::string& Bytes) {
  const int Fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  FUZZ_CHECK(Fd >= 0, "the file opens");
  std::string Seen;
  const os::SignedFileScan Scan = os::ScanSignedFile(
      Fd, [&](const unsigned char* P, size_t N) { Seen.append(reinterpret_cast<const char*>(P), N); });
  close(Fd);
  const size_t T = os::kSignatureTrailerBytes;
  const bool EndsWithMagic =
      Bytes.size() >= T &&
      std::memcmp(Bytes.data() + Bytes.size() - os::kSignatureMagicBytes, os::kSignatureMagic.data(),
                  os::kSignatureMagicBytes) == 0;
  FUZZ_CHECK(Scan.Readable, "the file reads");
  FUZZ_CHECK(Scan.HasTrailer == EndsWithMagic, "a trailer is found exactly where the magic ends it");
  FUZZ_CHECK(Seen == Bytes.substr(0, Bytes.size() - (EndsWithMagic ? T : 0)),
             "the contents are every byte before the trailer");
  FUZZ_CHECK(Scan.ContentBytes == Seen.size(), "the count is what was handed over");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  const TKeys& K = Keys();
  const std::string Rest(reinterpret_cast<const char*>(Data) + 1, Size - 1);
  const std::string File = vfuzz::ScratchDir() + "/file";
  switch (Data[0] % 3) {
  case 0: {
    // Any file: split exactly, and trusted only when it is what signing it again makes.
    Put(File, Rest);
    CheckScan(File, Rest);
    if (os::CheckCodeSignature(File, {K.TrustFile}) == os::SignatureCheck::Trusted) {
      std::string Error;
      FUZZ_CHECK(vesksign::SignFile(File, File + ".again", K.Signer, Error), "signing works");
      FUZZ_CHECK(Get(File + ".again") == Rest, "only a file that the key signed is trusted");
    }
    break;
  }
  case 1: {
    // Contents signed here, then changed as the first bytes say.
    if (Rest.size() < 4) return 0;
    const std::string Contents = Rest.substr(4);
    Put(File, Contents);
    std::string Error;
    FUZZ_CHECK(vesksign::SignFile(File, File, K.Signer, Error), "signing works");
    FUZZ_CHECK(os::CheckCodeSignature(File, {K.TrustFile}) == os::SignatureCheck::Trusted,
               "a file signed by a trusted key is trusted");
    const std::string Signed = Get(File);
    std::string Changed = Signed;
    const size_t At = (static_cast<unsigned char>(Rest[1]) << 8 | static_cast<unsigned char>(Rest[2])) %
                      (Signed.size() + 1);
    const unsigned char How = static_cast<unsigned char>(Rest[0]);
    switch (How % 4) {
    case 0:
      if (At < Changed.size()) Changed[At] = static_cast<char>(Changed[At] ^ (Rest[3] | 1));
      break;
    case 1:
      Changed.erase(At, 1 + How / 4);
      break;
    case 2:
      Changed.insert(At, std::string(1 + How / 4, Rest[3]));
      break;
    default:
      Changed.resize(At);
      break;
    }
    if (Changed == Signed) return 0;
    Put(File, Changed);
    CheckScan(File, Changed);
    FUZZ_CHECK(os::CheckCodeSignature(File, {K.TrustFile}) != os::SignatureCheck::Trusted,
               "a changed signed file is not trusted");
    break;
  }
  default: {
    // Any trust file, against a file signed by the one key the fuzzer signs with. (A file
    // above 1 MiB is no trust file, whatever it holds.)
    if (Rest.size() > (1 << 20)) return 0;
    Put(File, "program");
    std::string Error;
    FUZZ_CHECK(vesksign::SignFile(File, File, K.Signer, Error), "signing works");
    const std::string Trust = vfuzz::ScratchDir() + "/fuzzed-keys";
    Put(Trust, Rest);
    const auto Parsed = os::ParseTrustedKeys(Rest);
    const os::SignatureCheck Check = os::CheckCodeSignature(File, {Trust});
    if (!Parsed) {
      FUZZ_CHECK(Check == os::SignatureCheck::BadTrustFile, "a malformed trust file trusts nobody");
      break;
    }
    bool Listed = false;
    for (const os::PublicKey& Key : *Parsed)
      Listed = Listed || Key == K.Signer.Public();
    const os::SignatureCheck Expected = Parsed->empty() ? os::SignatureCheck::NoTrustFile
                                        : Listed        ? os::SignatureCheck::Trusted
                                                        : os::SignatureCheck::Untrusted;
    FUZZ_CHECK(Check == Expected, "a trust file decides as its keys say");
    // Its keys, written one a line, parse to the same keys.
    std::string Lines;
    for (const os::PublicKey& Key : *Parsed)
      Lines += os::KeyToHex(Key) + "\n";
    FUZZ_CHECK(os::ParseTrustedKeys(Lines) == Parsed, "keys written out parse the same");
    break;
  }
  }
  return 0;
}
