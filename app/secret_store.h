#pragma once
// Encryption of stored passwords (the SSH password of a server host in the equipment
// database). AES-128-CBC with PKCS #7 padding; the key is random per user, kept in
// "$HOME/.Orvantel/secret_key" (0600) and made at first use; every value gets a fresh random
// IV. A stored value is lower-case hex text of IV (16 bytes) followed by the cipher text, so
// a text column never cuts it at a NUL: 2 * (16 + 16 * (n / 16 + 1)) characters for a plain
// text of n bytes.
#include <array>
#include <cstdint>
#include <string>

namespace Orvantel {

using Secret_Key = std::array<uint8_t, 16>;

// Reads the user's key file, making it (0600, in the 0700 settings folder) when missing.
// Throws when the file is unreadable, malformed or readable by others.
Secret_Key load_or_create_secret_key();
std::string secret_key_path();

// Empty in, empty out, without running the cipher.
std::string encrypt_string(const std::string& plain);
std::string decrypt_string(const std::string& stored);
// The same with a given key (tests, key rotation).
std::string encrypt_string(const std::string& plain, const Secret_Key& key);
// Throws std::runtime_error for malformed text, a wrong length or bad padding (a wrong key).
std::string decrypt_string(const std::string& stored, const Secret_Key& key);

} // namespace Orvantel
