#include "app/secret_store.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

using namespace Orvantel;

namespace {

Secret_Key key_of(uint8_t seed)
{
    Secret_Key key;
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<uint8_t>(seed + i * 13);
    return key;
}

std::string hex(const Secret_Key& key)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (uint8_t b : key) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string run(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[1024];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        pclose(p);
    }
    return out;
}

} // namespace

TEST(SecretStore, RoundTripAndStoredLengths)
{
    const Secret_Key key = key_of(1);
    for (size_t n : {1u, 15u, 16u, 17u, 100u}) {
        std::string plain;
        for (size_t i = 0; i < n; ++i)
            plain += static_cast<char>(0x20 + (i * 37) % 224);   // bytes above 127 included
        const std::string stored = encrypt_string(plain, key);
        EXPECT_EQ(stored.size(), 2 * (16 + 16 * (n / 16 + 1))) << n;
        EXPECT_EQ(stored.find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_EQ(decrypt_string(stored, key), plain) << n;
    }
    EXPECT_EQ(encrypt_string("", key), "");
    EXPECT_EQ(decrypt_string("", key), "");
}

TEST(SecretStore, EveryValueGetsItsOwnIv)
{
    const Secret_Key key = key_of(2);
    const std::string a = encrypt_string("same password", key);
    const std::string b = encrypt_string("same password", key);
    EXPECT_NE(a, b);
    EXPECT_NE(a.substr(0, 32), b.substr(0, 32));
}

TEST(SecretStore, WrongKeyShortValueAndGarbageAreRefused)
{
    const std::string stored = encrypt_string("password1", key_of(3));
    EXPECT_THROW(decrypt_string(stored, key_of(4)), std::runtime_error);
    EXPECT_THROW(decrypt_string(stored.substr(0, stored.size() - 2), key_of(3)), std::runtime_error);
    EXPECT_THROW(decrypt_string(stored.substr(0, 32), key_of(3)), std::runtime_error);
    EXPECT_THROW(decrypt_string("zz" + stored.substr(2), key_of(3)), std::runtime_error);
    EXPECT_THROW(decrypt_string(stored + "0", key_of(3)), std::runtime_error);
}

TEST(SecretStore, CipherTextMatchesOpenssl)
{
    const Secret_Key key = key_of(5);
    const std::string plain = "hunter2 / \xC3\xA9t\xC3\xA9";
    const std::string stored = encrypt_string(plain, key);
    const std::string iv = stored.substr(0, 32);
    const std::string path = std::string(std::getenv("HOME")) + "/plain.bin";
    std::ofstream(path, std::ios::binary) << plain;
    const std::string expected =
        run("openssl enc -aes-128-cbc -K " + hex(key) + " -iv " + iv + " -in '" + path + "' | od -An -v -tx1 | tr -d ' \\n'");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(stored.substr(32), expected);
}

TEST(SecretStore, PerUserKeyFileIsMadeOnceAndPrivate)
{
    const std::string stored = encrypt_string("pw");
    struct stat st {};
    ASSERT_EQ(::stat(secret_key_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600);
    EXPECT_EQ(decrypt_string(stored), "pw");
    EXPECT_EQ(load_or_create_secret_key(), load_or_create_secret_key());

    ::chmod(secret_key_path().c_str(), 0644);
    EXPECT_THROW(load_or_create_secret_key(), std::runtime_error);
    ::chmod(secret_key_path().c_str(), 0600);
    std::ofstream(secret_key_path()) << "not a key\n";
    EXPECT_THROW(decrypt_string(stored), std::runtime_error);
}
