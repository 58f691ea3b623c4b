#include "secret_store.h"

#include "settings_files.h"

#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/modes.h>
#include <cryptopp/osrng.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace Orvantel {

namespace {

constexpr size_t block = CryptoPP::AES::BLOCKSIZE;

std::string to_hex(const uint8_t* data, size_t size)
{
    std::string out;
    CryptoPP::HexEncoder encoder(new CryptoPP::StringSink(out), false);
    encoder.Put(data, size);
    encoder.MessageEnd();
    return out;
}

std::string from_hex(const std::string& text)
{
    if (text.size() % 2 != 0 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        throw std::runtime_error("The stored value is not hexadecimal text");
    std::string out;
    CryptoPP::StringSource(text, true, new CryptoPP::HexDecoder(new CryptoPP::StringSink(out)));
    return out;
}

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

Secret_Key load_or_create_secret_key()
{
    ensure_settings_folder();
    const std::string path = secret_key_path();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT) {
        Secret_Key key;
        CryptoPP::AutoSeededRandomPool rng;
        rng.GenerateBlock(key.data(), key.size());
        const std::string text = to_hex(key.data(), key.size()) + "\n";
        // O_EXCL: when two threads make the key at once, one wins and the other reads its key.
        const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (out >= 0) {
            const bool ok = ::write(out, text.data(), text.size()) == static_cast<ssize_t>(text.size());
            const bool closed = ::close(out) == 0;
            if (!ok || !closed) {
                ::unlink(path.c_str());
                throw std::runtime_error("Unable to write the key file " + path + ": " + errno_text());
            }
            return key;
        }
        if (errno != EEXIST)
            throw std::runtime_error("Unable to create the key file " + path + ": " + errno_text());
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    }
    if (fd < 0)
        throw std::runtime_error("Unable to open the key file " + path + ": " + errno_text());
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
        ::close(fd);
        throw std::runtime_error("The key file " + path + " must be a file of this user readable by nobody else");
    }
    char buffer[128];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (n <= 0)
        throw std::runtime_error("Unable to read the key file " + path);
    return parse_key(std::string(buffer, static_cast<size_t>(n)));
}

std::string encrypt_string(const std::string& plain, const Secret_Key& key)
{
    if (plain.empty())
        return {};
    uint8_t iv[block];
    CryptoPP::AutoSeededRandomPool rng;
    rng.GenerateBlock(iv, block);

    CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption cipher;
    cipher.SetKeyWithIV(key.data(), key.size(), iv, block);
    std::string sealed;
    CryptoPP::StringSource(plain, true,
                           new CryptoPP::StreamTransformationFilter(cipher, new CryptoPP::StringSink(sealed),
                                                                    CryptoPP::BlockPaddingSchemeDef::PKCS_PADDING));
    return to_hex(iv, block) + to_hex(reinterpret_cast<const uint8_t*>(sealed.data()), sealed.size());
}

std::string decrypt_string(const std::string& stored, const Secret_Key& key)
{
    if (stored.empty())
        return {};
    const std::string bytes = from_hex(stored);
    if (bytes.size() < 2 * block || bytes.size() % block != 0)
        throw std::runtime_error("The stored value has the wrong length for an encrypted password");
    CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption cipher;
    cipher.SetKeyWithIV(key.data(), key.size(), reinterpret_cast<const uint8_t*>(bytes.data()), block);
    std::string plain;
    try {
        CryptoPP::StringSource(reinterpret_cast<const uint8_t*>(bytes.data()) + block, bytes.size() - block, true,
                               new CryptoPP::StreamTransformationFilter(
                                   cipher, new CryptoPP::StringSink(plain),
                                   CryptoPP::BlockPaddingSchemeDef::PKCS_PADDING));
    } catch (const CryptoPP::Exception& e) {
        throw std::runtime_error(std::string("Unable to decrypt the stored password: ") + e.what());
    }
    return plain;
}

std::string encrypt_string(const std::string& plain)
{
    if (plain.empty())
        return {};
    return encrypt_string(plain, load_or_create_secret_key());
}

std::string decrypt_string(const std::string& stored)
{
    if (stored.empty())
        return {};
    return decrypt_string(stored, load_or_create_secret_key());
}

} // namespace Orvantel
