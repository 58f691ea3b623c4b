#pragma once
// Encryption of stored passwords (the SSH password of a server host in the equipment
// database). AES-128 in GCM mode: a wrong key or an altered value is always refused, never
// decrypted to something else. The key is random per user, kept in
// "$HOME/.Orvantel/secret_key" (0600) and made at first use; every value gets a fresh random
// 12-byte IV. A stored value is "gcm:" followed by lower-case hex text of IV, cipher text and
// the 16-byte tag, so a text column never cuts it at a NUL: 4 + 2 * (12 + n + 16) characters
// for a plain text of n bytes. A value of the earlier unauthenticated form (bare hex of a CBC
// cipher text) is refused with a text asking for the password again.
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
// Throws std::runtime_error for malformed text, a value of the earlier form, a wrong key or
// an altered value.
std::string decrypt_string(const std::string& stored, const Secret_Key& key);

} // namespace Orvantel
