/*
 * Checks the encryption of stored passwords and the per-user key file behind it. Values are
 * encrypted and decrypted with a fixed key, then altered, cut short or exchanged with openssl and
 * Python to pin down the stored form. The calls without a key argument use the key file, which is
 * made when first needed. The tests of that file share its one path below HOME, so each removes
 * the key at its end and the next starts without one. Child processes are used where a call might
 * hang or has to race with others.
 */
#include "app/secret_store.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <vector>

using namespace Orvantel;

namespace {

// A repeatable key for each seed: seed 1 gives 1, 14, 27 and so on. Two different seeds differ in
// every byte.
Secret_Key key_of(uint8_t seed)
{
    Secret_Key key;
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<uint8_t>(seed + i * 13);
    return key;
}

// Two lower-case digits a byte, high half first, with leading zeros kept: 14 becomes "0e".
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

// Returns only the command's standard output, and nothing if it cannot be started. The exit status
// is dropped, so callers must check the text.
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

// The stored form: "gcm:" + hex of IV (12 bytes), cipher text and tag (16 bytes).
TEST(SecretStore, RoundTripAndStoredLengths)
{
    const Secret_Key key = key_of(1);
    // The lengths lie on both sides of the 16-byte AES block. GCM adds no padding, so the stored
    // length must follow n exactly.
    for (size_t n : {1u, 15u, 16u, 17u, 100u}) {
        std::string plain;
        // Gives bytes from 32 to 255; the fourth, 32 + 111 = 143, is the first above 127.
        for (size_t i = 0; i < n; ++i)
            plain += static_cast<char>(0x20 + (i * 37) % 224);   // bytes above 127 included
        const std::string stored = encrypt_string(plain, key);
        // For n = 1 this is 4 + 2 * 29 = 62 characters.
        EXPECT_EQ(stored.size(), 4 + 2 * (12 + n + 16)) << n;
        EXPECT_EQ(stored.rfind("gcm:", 0), 0u);
        EXPECT_EQ(stored.find_first_not_of("0123456789abcdef", 4), std::string::npos);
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
    // The 24 digits after the prefix are the 12 IV bytes. They are compared on their own because
    // GCM loses its protection when an IV is used twice with one key.
    EXPECT_NE(a.substr(4, 24), b.substr(4, 24));
}

TEST(SecretStore, MalformedValuesAreRefused)
{
    const std::string stored = encrypt_string("password1", key_of(3));
    // In order: a byte missing at the end, only 28 bytes (room for IV and tag but no cipher text),
    // the bare prefix, digits that are not hex, an odd number of digits, no prefix, and plain
    // text.
    for (const std::string& bad : {stored.substr(0, stored.size() - 2), stored.substr(0, 4 + 56), std::string("gcm:"),
                                   "gcm:zz" + stored.substr(6), stored + "0", stored.substr(4), std::string("hunter2")})
        EXPECT_THROW(decrypt_string(bad, key_of(3)), std::runtime_error) << bad;
}

// Without authentication about one wrong key in 250 decrypted to garbage with valid padding,
// and an altered cipher text decrypted to altered text.
TEST(SecretStore, EveryWrongKeyAndEveryAlteredValueIsRefused)
{
    const Secret_Key key = key_of(3);
    const std::string stored = encrypt_string("password1", key);
    // Counted rather than asserted in the loop, so a failure reports one number and not thousands
    // of lines.
    int accepted = 0;
    Secret_Key wrong;
    // The fixed seed makes each run try the same keys.
    std::mt19937 random(12345);
    // At one wrong key in 250, a form without authentication would let about 20 of these 5000
    // through, so the test would notice.
    for (int i = 0; i < 5000; ++i) {
        for (auto& b : wrong)
            b = static_cast<uint8_t>(random());
        try {
            decrypt_string(stored, wrong);
            ++accepted;
        } catch (const std::runtime_error&) {
        }
    }
    EXPECT_EQ(accepted, 0) << "wrong keys accepted";

    // Starts behind the prefix and changes one digit at a time through IV, cipher text and tag.
    for (size_t at = 4; at < stored.size(); ++at) {
        std::string altered = stored;
        // The digit changes in every case and stays valid hex, so the refusal has to come from the
        // tag and not from parsing.
        altered[at] = altered[at] == '0' ? '1' : '0';
        EXPECT_THROW(decrypt_string(altered, key), std::runtime_error) << "hex digit " << at;
    }
}

// A value of the earlier AES-CBC form is never decrypted unauthenticated: the user is asked
// to enter the password again.
TEST(SecretStore, ValueOfTheEarlierFormIsRefusedWithAClearText)
{
    const Secret_Key key = key_of(5);
    const std::string path = std::string(std::getenv("HOME")) + "/plain.bin";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // openssl reads it.
    std::ofstream(path, std::ios::binary) << "hunter2";
    const std::string iv = "000102030405060708090a0b0c0d0e0f";
    const std::string cbc =
        iv + run("openssl enc -aes-128-cbc -K " + hex(key) + " -iv " + iv + " -in '" + path + "' | od -An -v -tx1 | tr -d ' \\n'");
    // 16 IV bytes plus one padded block for the 7-byte text are 32 bytes, or 64 digits. A missing
    // openssl also stops the test here.
    ASSERT_EQ(cbc.size(), 64u);
    try {
        decrypt_string(cbc, key);
        ADD_FAILURE() << "decrypted a value without authentication";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("please enter the password again"), std::string::npos) << e.what();
    }
}

// Python's cryptography package reads our values and makes values we read: standard GCM.
TEST(SecretStore, ValuesAreStandardAesGcm)
{
    const Secret_Key key = key_of(6);
    const std::string plain = "hunter2 / \xC3\xA9t\xC3\xA9";
    const std::string stored = encrypt_string(plain, key);
    const std::string script = std::string(std::getenv("HOME")) + "/gcm.py";
    // The script cuts the four prefix characters and takes the first 12 bytes as IV. AESGCM
    // expects the tag at the end of the data, so this also fixes the order of the parts; None
    // means no associated data.
    std::ofstream(script) << "import sys\n"
                             "from cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
                             "key = bytes.fromhex(sys.argv[1])\n"
                             "if sys.argv[2] == 'open':\n"
                             "    raw = bytes.fromhex(sys.argv[3][4:])\n"
                             "    print(AESGCM(key).decrypt(raw[:12], raw[12:], None).hex(), end='')\n"
                             "else:\n"
                             "    iv = bytes(range(12))\n"
                             "    print('gcm:' + (iv + AESGCM(key).encrypt(iv, bytes.fromhex(sys.argv[3]), None)).hex(), end='')\n";
    const std::string python = std::string(ORV_SYSTEM_PYTHON) + " " + script + " " + hex(key);
    std::string plain_hex;
    // unsigned char matters: where char is signed, the byte 0xC3 would be negative and index
    // outside the digits.
    for (unsigned char c : plain) {
        plain_hex += "0123456789abcdef"[c >> 4];
        plain_hex += "0123456789abcdef"[c & 15];
    }
    EXPECT_EQ(run(python + " open " + stored), plain_hex);
    const std::string theirs = run(python + " seal " + plain_hex);
    // Python's errors do not reach the returned text, so a failed script shows up here as a
    // missing prefix.
    ASSERT_EQ(theirs.rfind("gcm:", 0), 0u) << theirs;
    EXPECT_EQ(decrypt_string(theirs, key), plain);
}

TEST(SecretStore, PerUserKeyFileIsMadeOnceAndPrivate)
{
    const std::string stored = encrypt_string("pw");
    struct stat st {};
    ASSERT_EQ(::stat(secret_key_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600);
    EXPECT_EQ(decrypt_string(stored), "pw");
    // The second load must read the stored key, not make a new one.
    EXPECT_EQ(load_or_create_secret_key(), load_or_create_secret_key());

    ::chmod(secret_key_path().c_str(), 0644);
    // A key file that others can read is refused although its content is good. The mode is put
    // back so that the next check tests the content alone.
    EXPECT_THROW(load_or_create_secret_key(), std::runtime_error);
    ::chmod(secret_key_path().c_str(), 0600);
    // Rewriting an existing file keeps its mode 0600, so only the content can be the cause of the
    // refusal.
    std::ofstream(secret_key_path()) << "not a key\n";
    EXPECT_THROW(decrypt_string(stored), std::runtime_error);
    ::unlink(secret_key_path().c_str());
}

// Whatever sits at the key's name instead of a file is refused at once: a FIFO used to hang
// the caller for ever, a link to another file must not be read.
TEST(SecretStore, OnlyARegularFileIsReadAsTheKey)
{
    const std::string path = secret_key_path();
    const std::string other = std::string(std::getenv("HOME")) + "/other_key";
    const Secret_Key made = load_or_create_secret_key();   // makes the folder
    ::rename(path.c_str(), other.c_str());
    struct Case {
        const char* label;
        // ASSERT macros return from the enclosing void function, here just the lambda; the test
        // itself goes on.
        std::function<void()> plant;
    } cases[] = {
        {"fifo", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"link", [&] { ASSERT_EQ(::symlink(other.c_str(), path.c_str()), 0); }},
        {"folder", [&] { ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); }},
    };
    // After each case rmdir clears the folder and unlink the FIFO or the link itself, never the
    // link's target. Whichever call does not apply simply fails.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        c.plant();
        // Opening a FIFO that has no writer can block for ever, so the call runs in a child that
        // alarm can end.
        const pid_t pid = fork();
        if (pid == 0) {
            alarm(5);   // a hang ends the child with SIGALRM
            try {
                load_or_create_secret_key();
            } catch (const std::runtime_error&) {
                // _exit leaves without running the test framework's exit code a second time in the
                // child. Status 0 means refused, 1 means the key was accepted.
                _exit(0);
            }
            _exit(1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << (WIFSIGNALED(status) ? "hung" : "accepted");
        ::rmdir(path.c_str());
        ::unlink(path.c_str());
    }
    ::rename(other.c_str(), path.c_str());
    // The moved key file is back in place and must be unchanged, although a link pointed at it.
    EXPECT_EQ(load_or_create_secret_key(), made);
    ::unlink(path.c_str());
}

// Several processes making the key at the same moment all end with the one key; none reads a
// key file that is still being written.
TEST(SecretStore, ProcessesMakingTheKeyAtOnceAgreeOnIt)
{
    // Makes the settings folder; the key is then removed, so every round starts with the folder
    // but no key.
    load_or_create_secret_key();
    ::unlink(secret_key_path().c_str());
    const std::string common = std::string(std::getenv("HOME")) + "/keys.txt";
    // Repeated because a race shows itself only in some runs.
    for (int round = 0; round < 60; ++round) {
        ::unlink(common.c_str());
        // A starting gate: the children block in read until every write end is closed. Each child
        // therefore closes its own copy first, and the parent's close after the loop releases them
        // together.
        int start[2];
        ASSERT_EQ(::pipe(start), 0);
        std::vector<pid_t> children;
        for (int c = 0; c < 6; ++c) {
            const pid_t pid = fork();
            if (pid == 0) {
                ::close(start[1]);
                char go;
                (void)!::read(start[0], &go, 1);   // all start when the pipe closes
                try {
                    const std::string line = hex(load_or_create_secret_key()) + "\n";
                    // O_APPEND puts each write at the current end of the file, so the children's
                    // lines do not overwrite one another.
                    const int fd = ::open(common.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
                    (void)!::write(fd, line.data(), line.size());
                    ::close(fd);
                    _exit(0);
                } catch (const std::exception&) {
                    _exit(1);
                }
            }
            children.push_back(pid);
        }
        ::close(start[0]);
        ::close(start[1]);
        int failed = 0;
        for (pid_t pid : children) {
            int status = 0;
            waitpid(pid, &status, 0);
            failed += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        ASSERT_EQ(failed, 0) << "round " << round;
        std::ifstream in(common);
        // A set folds equal lines into one, so a size of 1 means that the children agreed.
        std::set<std::string> keys;
        for (std::string line; std::getline(in, line);)
            keys.insert(line);
        ASSERT_EQ(keys.size(), 1u) << "round " << round;
        // The key left on disk must be the one the children returned, not a later replacement.
        EXPECT_EQ(*keys.begin(), hex(load_or_create_secret_key()));
        ::unlink(secret_key_path().c_str());
    }
    int leftovers = 0;
    // The key itself was unlinked after each round, so an entry whose name begins this way was
    // left behind by making one.
    for (const auto& entry : std::filesystem::directory_iterator(std::string(std::getenv("HOME")) + "/.Orvantel"))
        leftovers += entry.path().filename().string().find("secret_key.") == 0;
    EXPECT_EQ(leftovers, 0);
}
