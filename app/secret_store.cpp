/*
 * Encrypts short texts with AES-GCM under a 16-byte key kept in the settings folder, and decrypts
 * them again. The overloads without a key argument get it from load_or_create_secret_key, which
 * reads the key file or makes it on first use; nothing is cached between calls. A stored value is
 * "gcm:" followed by the hexadecimal IV, ciphertext and tag, in that order. Empty text stays empty
 * in both directions and needs no key. A rejected key file or stored value ends in a
 * std::runtime_error.
 */
#include "secret_store.h"

#include "settings_files.h"

#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/gcm.h>
#include <cryptopp/hex.h>
#include <cryptopp/osrng.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace Orvantel {

namespace {

constexpr size_t iv_size = 12;    // the size GCM is made for
// Bytes of authentication tag at the end of the sealed data. Both filters must be given the same
// size, and changing it makes values already stored unreadable.
constexpr size_t tag_size = 16;
constexpr const char* value_tag = "gcm:";
// Must stay the length of value_tag: decrypt_string compares and cuts off exactly this many
// characters.
constexpr size_t value_tag_size = 4;

std::string to_hex(const uint8_t* data, size_t size)
{
    std::string out;
    // The encoder owns and deletes the sink, which only refers to out; false selects lower-case
    // digits.
    CryptoPP::HexEncoder encoder(new CryptoPP::StringSink(out), false);
    encoder.Put(data, size);
    encoder.MessageEnd();
    return out;
}

std::string from_hex(const std::string& text)
{
    // Checked first because HexDecoder skips characters that are not digits instead of failing:
    // "zz41" would quietly decode to the single byte 0x41.
    if (text.size() % 2 != 0 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        throw std::runtime_error("The stored value is not hexadecimal text");
    std::string out;
    CryptoPP::StringSource(text, true, new CryptoPP::HexDecoder(new CryptoPP::StringSink(out)));
    return out;
}

// Drops trailing white space only, because create_key_file ends the text with a newline: 33
// characters become 32 digits and then 16 bytes. Leading white space is refused by from_hex.
Secret_Key parse_key(const std::string& text)
{
    std::string trimmed = text;
    while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.back())))
        trimmed.pop_back();
    const std::string bytes = from_hex(trimmed);
    if (bytes.size() != 16)
        throw std::runtime_error("The key file does not hold a 16-byte key");
    Secret_Key key;
    std::memcpy(key.data(), bytes.data(), 16);
    return key;
}

} // namespace

std::string secret_key_path()
{
    return settings_folder() + "/secret_key";
}

namespace {

// Opens the key file for reading. Never follows a link and never waits on a FIFO planted at
// its place; only a regular file of this user that nobody else can read is accepted.
// Returns -1 with errno ENOENT when there is no key file yet.
int open_key_file(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            return -1;
        throw std::runtime_error("Unable to open the key file " + path + ": " + errno_text());
    }
    struct stat st {};
    // Examines the open descriptor, not the path, so the checks hold for the very file that is
    // read even if the name is replaced meanwhile. Mode 0600 passes, since 0600 & 077 is 0; 0640
    // leaves 040 and is refused.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
        ::close(fd);
        throw std::runtime_error("The key file " + path + " must be a file of this user readable by nobody else");
    }
    return fd;
}

// Takes over fd and closes it before anything can be judged wrong with the content. A read error
// after some bytes ends the loop like the end of the file; parse_key then refuses an incomplete
// key.
Secret_Key read_key_file(int fd, const std::string& path)
{
    char buffer[128];
    size_t length = 0;
    while (length < sizeof buffer) {
        const ssize_t n = ::read(fd, buffer + length, sizeof buffer - length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        length += static_cast<size_t>(n);
    }
    ::close(fd);
    if (length == 0)
        throw std::runtime_error("Unable to read the key file " + path);
    return parse_key(std::string(buffer, length));
}

// One write may take fewer bytes than asked, so the loop goes on from done. A result of 0 counts
// as failure, which keeps the loop from running forever.
bool write_all(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Makes a new key file: the key is written whole into a private temporary first and then
// linked to the key's name, so another process or thread sees either no key file or a
// complete one. Returns false when another maker won the link: its key is the key, and the
// caller reads it.
bool create_key_file(const std::string& path, Secret_Key& key)
{
    CryptoPP::AutoSeededRandomPool rng;
    rng.GenerateBlock(key.data(), key.size());
    const std::string text = to_hex(key.data(), key.size()) + "\n";

    uint8_t random[8];
    rng.GenerateBlock(random, sizeof random);
    // The random suffix keeps simultaneous makers apart, and the same folder keeps both names on
    // one file system, which a hard link requires.
    const std::string temporary = path + ".new." + to_hex(random, sizeof random);
    const int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0)
        throw std::runtime_error("Unable to create the key file " + path + ": " + errno_text());
    // The data is flushed before the link, so the final name is not given to a file whose content
    // is still waiting to be written.
    const bool written = write_all(out, text) && ::fsync(out) == 0;
    // Kept before close and unlink, which may overwrite errno.
    const int write_errno = errno;
    if (::close(out) != 0 || !written) {
        ::unlink(temporary.c_str());
        throw std::runtime_error("Unable to write the key file " + path + ": " +
                                 std::strerror(written ? errno : write_errno));
    }
    // link fails with EEXIST when the name is taken. A rename would replace the other maker's key,
    // and values already encrypted with that key could no longer be decrypted.
    const int linked = ::link(temporary.c_str(), path.c_str());
    const int link_errno = errno;
    ::unlink(temporary.c_str());
    if (linked == 0)
        return true;
    if (link_errno == EEXIST)
        return false;
    throw std::runtime_error("Unable to create the key file " + path + ": " + std::strerror(link_errno));
}

} // namespace

Secret_Key load_or_create_secret_key()
{
    ensure_settings_folder();
    const std::string path = secret_key_path();
    int fd = open_key_file(path);
    if (fd < 0) {
        Secret_Key key;
        if (create_key_file(path, key))
            return key;
        // Another maker won, so the key generated here is discarded and the one in the file is
        // used by both.
        fd = open_key_file(path);
        if (fd < 0)
            throw std::runtime_error("Unable to open the key file " + path + ": " + errno_text());
    }
    return read_key_file(fd, path);
}

std::string encrypt_string(const std::string& plain, const Secret_Key& key)
{
    if (plain.empty())
        return {};
    uint8_t iv[iv_size];
    CryptoPP::AutoSeededRandomPool rng;
    // A fresh IV for each call, because GCM loses its protection when an IV repeats under one key.
    // Encrypting the same text twice therefore gives different stored values.
    rng.GenerateBlock(iv, iv_size);

    CryptoPP::GCM<CryptoPP::AES>::Encryption cipher;
    cipher.SetKeyWithIV(key.data(), key.size(), iv, iv_size);
    std::string sealed;
    CryptoPP::StringSource(plain, true,
                           new CryptoPP::AuthenticatedEncryptionFilter(cipher, new CryptoPP::StringSink(sealed),
                                                                       false, tag_size));
    // For "abc" the result has 66 characters: 4 for the prefix, 24 for the IV and 38 for the 3
    // ciphertext and 16 tag bytes.
    return value_tag + to_hex(iv, iv_size) + to_hex(reinterpret_cast<const uint8_t*>(sealed.data()), sealed.size());
}

std::string decrypt_string(const std::string& stored, const Secret_Key& key)
{
    if (stored.empty())
        return {};
    if (stored.compare(0, value_tag_size, value_tag) != 0) {
        // Only selects the error message, as both cases throw. 64 or 96 lower-case digits count as
        // the earlier form; 66 do not, since 66 % 32 is 2.
        const bool earlier_form = stored.size() >= 64 && stored.size() % 32 == 0 &&
                                  stored.find_first_not_of("0123456789abcdef") == std::string::npos;
        if (earlier_form)
            throw std::runtime_error("The stored password was saved by an earlier version in a form that cannot be "
                                     "checked; please enter the password again");
        throw std::runtime_error("The stored value is not an encrypted password");
    }
    const std::string bytes = from_hex(stored.substr(value_tag_size));
    // The minimum is 12 + 16 + 1 = 29 bytes, since encrypt_string never seals an empty text. It
    // also keeps the IV pointer and the remaining size below within the data.
    if (bytes.size() < iv_size + tag_size + 1)
        throw std::runtime_error("The stored value has the wrong length for an encrypted password");
    CryptoPP::GCM<CryptoPP::AES>::Decryption cipher;
    cipher.SetKeyWithIV(key.data(), key.size(), reinterpret_cast<const uint8_t*>(bytes.data()), iv_size);
    std::string plain;
    try {
        // The tag stands at the end, so plain may already hold decrypted bytes when the check
        // fails; the exception then keeps them from being returned.
        CryptoPP::StringSource(reinterpret_cast<const uint8_t*>(bytes.data()) + iv_size, bytes.size() - iv_size, true,
                               new CryptoPP::AuthenticatedDecryptionFilter(
                                   cipher, new CryptoPP::StringSink(plain),
                                   CryptoPP::AuthenticatedDecryptionFilter::DEFAULT_FLAGS, tag_size));
    } catch (const CryptoPP::Exception&) {
        throw std::runtime_error("Unable to decrypt the stored password: it was altered or belongs to another key");
    }
    return plain;
}

std::string encrypt_string(const std::string& plain)
{
    // Tested before the key is loaded, so that an empty text does not create a key file.
    if (plain.empty())
        return {};
    return encrypt_string(plain, load_or_create_secret_key());
}

std::string decrypt_string(const std::string& stored)
{
    if (stored.empty())
        return {};
    // If the key file is gone, a new key is made here, and a value sealed with the old one fails
    // its tag check.
    return decrypt_string(stored, load_or_create_secret_key());
}

} // namespace Orvantel
