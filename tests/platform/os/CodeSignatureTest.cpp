// Code signatures: what a signed file must look like to be trusted, the trust files, the
// signing library and the vesk-sign program, and a signed program that still runs.
#include "platform/os/CodeSignature.h"
#include "tests/platform/os/OsTestSupport.h"
#include "tools/sign/Signing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <thread>

namespace {

using os::SignatureCheck;
using ostest::ReadFile;
using ostest::WriteFile;

// Some contents: long enough to cross the reader's 64 KiB pieces when asked to.
std::string Contents(std::size_t size) {
  // The product alone would repeat every 256 bytes. The i / 977 term moves the pattern on by one
  // every 977 bytes, so pieces that are lost, doubled or swapped show up in a comparison. Index 2
  // gives 262 & 0xFF = 6.
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
  return s;
}

// Toggles the lowest bit, so the byte is certain to differ from before. An index past the end
// leaves the text as it is, which also covers size() - 1 of an empty string.
std::string Flip(std::string s, std::size_t at) {
  if (at < s.size()) s[at] = static_cast<char>(s[at] ^ 1);
  return s;
}

// Each test gets its own directory, two new keys and a trust file that lists Key alone. A
// signature by OtherKey is therefore valid but untrusted, which keeps the two questions apart.
class CodeSignatureTest : public ::testing::Test {
protected:
  void SetUp() override {
    // A fatal failure in SetUp skips the test body, so no test runs without its directory or keys.
    ASSERT_TRUE(Dir.Ok());
    ASSERT_TRUE(os::GenerateSecretKey(Key));
    ASSERT_TRUE(os::GenerateSecretKey(OtherKey));
    Trust = Dir / "trusted-keys";
    WriteFile(Trust, "# operators\n" + vesksign::TrustLine(Key.Public()) + "\n");
  }

  // A file with contents, signed by key.
  std::string Signed(const std::string& name, const std::string& contents,
                     const os::SecretKey& key) {
    const std::string path = Dir / name;
    WriteFile(path, contents);
    std::string error;
    // EXPECT and not ASSERT: the fatal form returns without a value, which a function returning a
    // string cannot do. After a failed signing the test goes on with the path.
    EXPECT_TRUE(vesksign::SignFile(path, path, key, error)) << error;
    return path;
  }

  // Names the fixture's trust file explicitly, so the trust files of the machine running the tests
  // have no say.
  SignatureCheck Check(const std::string& path) { return os::CheckCodeSignature(path, {Trust}); }

  ostest::TempDir Dir;
  os::SecretKey Key;
  os::SecretKey OtherKey;
  std::string Trust;
};

TEST_F(CodeSignatureTest, SignedFileOfAnySizeIsTrustedAndCarriesItsContentsUnchanged) {
  // Sizes around the trailer's length and the reader's piece, where a held-back tail could
  // be lost or counted twice.
  const std::size_t T = os::kSignatureTrailerBytes;
  // The explicit size_t elements are needed because the list's type is deduced, and it must be the
  // same for each element. 300001 bytes span more than four 64 KiB pieces.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, T - 1, T, T + 1, std::size_t{65536},
                           65536 + T, 65536 + T + 1, std::size_t{300001}}) {
    SCOPED_TRACE(size);
    const std::string contents = Contents(size);
    const std::string path = Signed("f", contents, Key);
    const std::string bytes = ReadFile(path);
    // Must be fatal: on a shorter file the substr calls below could throw for a start past the
    // end.
    ASSERT_EQ(bytes.size(), size + T);
    EXPECT_EQ(bytes.substr(0, size), contents);
    // The trailer opens with the signature, and the signer's public key follows it directly. With
    // one content byte the key starts at 1 + kSignatureBytes.
    EXPECT_EQ(bytes.substr(size + os::kSignatureBytes, os::kSignerKeyBytes),
              std::string(reinterpret_cast<const char*>(Key.Public().data()), 32));
    EXPECT_EQ(Check(path), SignatureCheck::Trusted);
  }
}

TEST_F(CodeSignatureTest, AlteredSignedFilesAreNeverTrusted) {
  const std::string contents = Contents(70000);
  const std::string good = ReadFile(Signed("good", contents, Key));
  const std::size_t size = contents.size();
  const std::string other = ReadFile(Signed("other", contents, OtherKey));
  // Skips the contents and the 64 signature bytes to take the 32 key bytes. Both files have the
  // same contents, so the swap below changes the named signer and nothing else.
  const std::string otherSigner = other.substr(size + 64, 32);
  struct Case {
    const char* What;
    std::function<std::string(std::string)> Alter;
    SignatureCheck Expected;
  };
  // The end of the file decides between the two outcomes. While the closing magic is in place, any
  // mismatch is Invalid; once the end is cut, damaged or pushed back, the file counts as Unsigned.
  // The swapped signer gives Invalid and not Untrusted, although OtherKey is unlisted, because the
  // signature has to hold before the trust list matters.
  const std::vector<Case> cases = {
      {"a content byte flipped", [](std::string s) { return Flip(s, 12345); },
       SignatureCheck::Invalid},
      {"the last content byte flipped", [&](std::string s) { return Flip(s, size - 1); },
       SignatureCheck::Invalid},
      {"a signature byte flipped", [&](std::string s) { return Flip(s, size + 3); },
       SignatureCheck::Invalid},
      {"the signer swapped for another key",
       [&](std::string s) { return s.replace(size + 64, 32, otherSigner); },
       SignatureCheck::Invalid},
      {"content cut from the front", [](std::string s) { return s.substr(1); },
       SignatureCheck::Invalid},
      {"content appended before the trailer",
       [&](std::string s) { return s.insert(size, "x"); }, SignatureCheck::Invalid},
      {"the trailer alone", [&](std::string s) { return s.substr(size); },
       SignatureCheck::Invalid},
      {"cut by one byte at the end", [](std::string s) { s.pop_back(); return s; },
       SignatureCheck::Unsigned},
      {"cut inside the contents", [](std::string s) { return s.substr(0, 50000); },
       SignatureCheck::Unsigned},
      {"a byte appended after the trailer", [](std::string s) { return s + "\n"; },
       SignatureCheck::Unsigned},
      {"the magic damaged", [](std::string s) { return Flip(s, s.size() - 1); },
       SignatureCheck::Unsigned},
      {"empty", [](std::string) { return std::string(); }, SignatureCheck::Unsigned},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string path = Dir / "altered";
    // Alter takes its text by value, so good stays intact and each case starts from the same
    // signed file.
    WriteFile(path, c.Alter(good));
    EXPECT_EQ(Check(path), c.Expected);
  }
  EXPECT_EQ(Check(Dir / "no such file"), SignatureCheck::Unreadable);
  WriteFile(Dir / "plain", contents);
  EXPECT_EQ(Check(Dir / "plain"), SignatureCheck::Unsigned);
}

TEST_F(CodeSignatureTest, TrustFilesDecideWhichValidSignaturesAreTrusted) {
  const std::string path = Signed("prog", Contents(1000), Key);
  const std::string mine = os::KeyToHex(Key.Public());
  const std::string other = os::KeyToHex(OtherKey.Public());
  std::string upper = mine;
  // The cast to unsigned char keeps the argument in the range toupper accepts, whatever the sign
  // of plain char.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string secretLine;
  {
    std::string error;
    ASSERT_TRUE(vesksign::WriteSecretKeyFile(Dir / "secret", Key, error)) << error;
    secretLine = ReadFile(Dir / "secret");
  }
  struct Case {
    const char* What;
    std::string Text;
    SignatureCheck Expected;
  };
  // One malformed line spoils the whole file, even when the right key stands beside it. A file
  // that lists no key at all gives the same result as having no trust file. Keys are 64 digits, so
  // the short and long cases have 63 and 65; the non-hex case keeps 64, so that only the digit is
  // wrong.
  const std::vector<Case> cases = {
      {"listed among others", other + "\n" + mine + "\n", SignatureCheck::Trusted},
      {"blanks, comments, CRLF, capitals, no final line end",
       "  # keys\r\n\r\n\t" + upper + "\t# build server\r\n", SignatureCheck::Trusted},
      {"only another key", other + "\n", SignatureCheck::Untrusted},
      {"empty", "", SignatureCheck::NoTrustFile},
      {"only comments", "# nobody yet\n\n", SignatureCheck::NoTrustFile},
      {"a key one digit short", mine.substr(1) + "\n", SignatureCheck::BadTrustFile},
      {"a key one digit long", mine + "0\n", SignatureCheck::BadTrustFile},
      {"a stray word after a key", mine + " trusted\n", SignatureCheck::BadTrustFile},
      {"a bad line beside the key", mine + "\nnot a key\n", SignatureCheck::BadTrustFile},
      {"a non-hex digit", "g" + mine.substr(1) + "\n", SignatureCheck::BadTrustFile},
      {"a secret key pasted in", secretLine, SignatureCheck::BadTrustFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    WriteFile(Trust, c.Text);
    EXPECT_EQ(Check(path), c.Expected);
  }

  // The first trust file that exists decides, even against a later one that lists the key.
  WriteFile(Dir / "user", other + "\n");
  WriteFile(Dir / "system", mine + "\n");
  EXPECT_EQ(os::CheckCodeSignature(path, {Dir / "missing", Dir / "system"}),
            SignatureCheck::Trusted);
  EXPECT_EQ(os::CheckCodeSignature(path, {Dir / "user", Dir / "system"}),
            SignatureCheck::Untrusted);
  EXPECT_EQ(os::CheckCodeSignature(path, {Dir / "missing", Dir / "missing too"}),
            SignatureCheck::NoTrustFile);
  // An explicitly empty list means no trust file; it does not fall back to the default places that
  // the one-argument call uses.
  EXPECT_EQ(os::CheckCodeSignature(path, {}), SignatureCheck::NoTrustFile);
  ASSERT_EQ(mkdir((Dir / "folder").c_str(), 0700), 0);
  // A folder exists, so it decides as well: the lookup stops there with an error and does not go
  // on to the system file, which lists the key.
  EXPECT_EQ(os::CheckCodeSignature(path, {Dir / "folder", Dir / "system"}),
            SignatureCheck::BadTrustFile);
  // Signed by a key nobody listed.
  EXPECT_EQ(os::CheckCodeSignature(Signed("stranger", "x", OtherKey), {Dir / "system"}),
            SignatureCheck::Untrusted);
}

TEST_F(CodeSignatureTest, TrustFileIsLookedUpInTheUserConfigurationThenTheSystem) {
  // Points the user configuration at the test directory, so that the developer's own trust file
  // cannot affect the result.
  ostest::ScopedEnv config("XDG_CONFIG_HOME", Dir.Path());
  EXPECT_EQ(os::TrustedKeyFiles(),
            (std::vector<std::string>{Dir / "VeskUpdater/trusted-keys",
                                      "/etc/VeskUpdater/trusted-keys"}));
  const std::string path = Signed("prog", "contents", Key);
  ASSERT_EQ(mkdir((Dir / "VeskUpdater").c_str(), 0700), 0);
  WriteFile(Dir / "VeskUpdater/trusted-keys", os::KeyToHex(Key.Public()) + "\n");
  EXPECT_EQ(os::CheckCodeSignature(path), SignatureCheck::Trusted);
  // Same program, new list: the second check must read the file again and not reuse the earlier
  // answer.
  WriteFile(Dir / "VeskUpdater/trusted-keys", os::KeyToHex(OtherKey.Public()) + "\n");
  EXPECT_EQ(os::CheckCodeSignature(path), SignatureCheck::Untrusted);
}

TEST_F(CodeSignatureTest, ResigningReplacesTheTrailerInsteadOfSigningIt) {
  const std::string contents = Contents(5000);
  const std::string path = Signed("prog", contents, OtherKey);
  std::string error;
  ASSERT_TRUE(vesksign::SignFile(path, path, Key, error)) << error;
  const std::string bytes = ReadFile(path);
  // Exactly one trailer: signing the old one along with the contents would give 5000 bytes plus
  // two trailers.
  EXPECT_EQ(bytes.size(), contents.size() + os::kSignatureTrailerBytes);
  EXPECT_EQ(bytes.substr(0, contents.size()), contents);
  EXPECT_EQ(Check(path), SignatureCheck::Trusted);

  // Signing into another file keeps the source and its mode.
  ASSERT_EQ(chmod(path.c_str(), 0751), 0);
  ASSERT_TRUE(vesksign::SignFile(path, Dir / "copy", OtherKey, error)) << error;
  EXPECT_EQ(ReadFile(path), bytes);
  struct stat st {};
  ASSERT_EQ(stat((Dir / "copy").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0751u);
  EXPECT_EQ(Check(Dir / "copy"), SignatureCheck::Untrusted);
}

// The reader must find the trailer however the bytes arrive: a pipe hands them over in
// pieces of any size, which a file never does.
TEST_F(CodeSignatureTest, ScanFindsContentsAndTrailerWhateverPiecesTheBytesArriveIn) {
  const std::string contents = Contents(1000);
  const std::string bytes = ReadFile(Signed("prog", contents, Key));
  // With 1 and 7 the trailer is spread over many writes. With 999 the last content byte is written
  // together with the start of the trailer. Reads may still join several writes, since a pipe
  // keeps no boundaries.
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{112}, std::size_t{999}}) {
    SCOPED_TRACE(piece);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::thread writer([&] {
      for (std::size_t at = 0; at < bytes.size(); at += piece) {
        const std::size_t n = std::min(piece, bytes.size() - at);
        ASSERT_EQ(write(fds[1], bytes.data() + at, n), static_cast<ssize_t>(n));
        std::this_thread::yield();
      }
      // Closing the write end is what gives the scan its end of file; without it the scan would
      // wait for more bytes.
      close(fds[1]);
    });
    std::string seen;
    // The callback must receive content bytes only. Trailer bytes handed over by mistake would
    // make seen longer than contents.
    const os::SignedFileScan scan = os::ScanSignedFile(
        fds[0], [&](const unsigned char* p, std::size_t n) { seen.append(reinterpret_cast<const char*>(p), n); });
    // Joined before the read end closes, because writing to a pipe that has no reader raises
    // SIGPIPE.
    writer.join();
    close(fds[0]);
    EXPECT_TRUE(scan.Readable);
    EXPECT_TRUE(scan.HasTrailer);
    EXPECT_EQ(seen, contents);
    EXPECT_EQ(scan.ContentBytes, contents.size());
    EXPECT_TRUE(scan.Signer == Key.Public());
  }
}

// An empty line ends the loop, so output after a blank line would not be collected. Each line gets
// its line end back for the comparisons.
std::string Output(ostest::Child& child) {
  std::string all;
  for (std::string line; !(line = child.ReadLine()).empty();) all += line + "\n";
  return all;
}

// A real program, signed, still starts: the signing tool, signed, checks its own signature.
TEST_F(CodeSignatureTest, SignedProgramStillRunsAndVerifiesItself) {
  const std::string program = Dir / "vesk-sign-copy";
  std::string error;
  // Signs into a copy, so the built tool itself stays unsigned, as the second half of this test
  // needs.
  ASSERT_TRUE(vesksign::SignFile(VESK_SIGN_PATH, program, Key, error)) << error;
  ostest::Child child({program, "verify", program, Trust});
  EXPECT_EQ(Output(child), program + ": trusted\n");
  EXPECT_EQ(child.Wait(), 0);

  ostest::Child unsignedOne({VESK_SIGN_PATH, "verify", VESK_SIGN_PATH, Trust});
  EXPECT_EQ(Output(unsignedOne), std::string(VESK_SIGN_PATH) + ": unsigned\n");
  EXPECT_EQ(unsignedOne.Wait(), 1);
}

TEST_F(CodeSignatureTest, ToolMakesPrivateKeysSignsAndVerifies) {
  const std::string secret = Dir / "key";
  const std::string pub = Dir / "key.pub";
  // The child inherits the mask. With no bits masked, the mode checked below is the one the tool
  // asked for; a strict mask such as 077 could hide a key file created too open. The old mask is
  // put back before the first ASSERT, which might return early.
  const mode_t oldMask = umask(0);
  ostest::Child keygen({VESK_SIGN_PATH, "keygen", secret, pub});
  const std::string printed = Output(keygen);
  umask(oldMask);
  ASSERT_EQ(keygen.Wait(), 0);

  struct stat st {};
  ASSERT_EQ(stat(secret.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  os::SecretKey key;
  std::string error;
  ASSERT_TRUE(vesksign::ReadSecretKeyFile(secret, key, error)) << error;
  EXPECT_EQ(printed, vesksign::TrustLine(key.Public()) + "\n");
  EXPECT_EQ(ReadFile(pub), printed);
  // The secret half appears nowhere but in its file.
  const std::string secretText = ReadFile(secret);
  // 11 is the length of "secret-key " with its blank, and the 64 hex digits after it are the
  // secret part. The public file equals the printed text, so searching that text covers both.
  const std::string seedHex = secretText.substr(secretText.find("secret-key ") + 11, 64);
  EXPECT_EQ(printed.find(seedHex), std::string::npos);

  // An existing key is never replaced.
  ostest::Child again({VESK_SIGN_PATH, "keygen", secret});
  EXPECT_EQ(Output(again), "");
  EXPECT_EQ(again.Wait(), 1);
  EXPECT_EQ(ReadFile(secret), secretText);

  WriteFile(Dir / "game", Contents(3000));
  ostest::Child sign({VESK_SIGN_PATH, "sign", secret, Dir / "game"});
  Output(sign);
  EXPECT_EQ(sign.Wait(), 0);
  // The public file written by keygen serves directly as a trust file. The fixture's list, used
  // next, does not hold this new key, so the same signature is refused there.
  ostest::Child verify({VESK_SIGN_PATH, "verify", Dir / "game", pub});
  EXPECT_EQ(Output(verify), Dir / "game" + ": trusted\n");
  EXPECT_EQ(verify.Wait(), 0);
  ostest::Child refused({VESK_SIGN_PATH, "verify", Dir / "game", Trust});
  EXPECT_EQ(Output(refused), Dir / "game" + ": signer not trusted\n");
  EXPECT_EQ(refused.Wait(), 1);

  // A damaged key file signs nothing.
  std::string damaged = secretText;
  // Turns the character into 0, or into 1 if it was 0, so it is certain to change while the length
  // stays the same. The file must be refused for what it holds, not for its size.
  damaged[damaged.size() - 2] = damaged[damaged.size() - 2] == '0' ? '1' : '0';
  WriteFile(Dir / "damaged", damaged);
  const std::string before = ReadFile(Dir / "game");
  ostest::Child bad({VESK_SIGN_PATH, "sign", Dir / "damaged", Dir / "game"});
  Output(bad);
  EXPECT_EQ(bad.Wait(), 1);
  // A refused signing must leave the target byte for byte as it was, with its earlier signature.
  EXPECT_EQ(ReadFile(Dir / "game"), before);
}

} // namespace
