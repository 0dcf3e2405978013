// Signing files for the updater's code-signature check: secret key files and the signing of a
// file in one pass. Used by the vesk-sign program and by tests that need signed programs.
//
// A secret key file is text: '#' comment lines and one line "secret-key " followed by the 128
// hex digits of the Ed25519 secret key (seed, then public key). It is created with mode 0600
// and never replaced. Its line cannot pass for a trust file's key line, so a secret key pasted
// into a trust file makes that file malformed instead of quietly doing nothing.
#pragma once

#include "platform/os/CodeSignature.h"

#include <string>

namespace vesksign {

// Each returns false with a message for the user in error.
bool WriteSecretKeyFile(const std::string& path, const os::SecretKey& key, std::string& error);
bool ReadSecretKeyFile(const std::string& path, os::SecretKey& key, std::string& error);

// Writes input's contents followed by a trailer signed with key to output (which may be input
// itself), through a temporary file renamed into place, so output is whole or untouched. The
// mode of input is kept. A trailer that input already ends with is replaced, not signed over.
bool SignFile(const std::string& input, const std::string& output, const os::SecretKey& key,
              std::string& error);

// The line that lists key in a trust file.
std::string TrustLine(const os::PublicKey& key);

} // namespace vesksign
