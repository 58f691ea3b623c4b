/*
 * Runs a real sshd for a test and takes down again what belongs to it. start() builds everything
 * in one temporary folder in a fixed order: keys, fingerprint, account files, configuration; then
 * it spawns the launcher with the server's command line and waits for an SSH banner. pid_ ties the
 * rest together: above 0 it means a server is held, and it is the root from which /proc is walked
 * to find the processes to end. Steps that fail return false and leave the reason in error_. The
 * destructor stops the server before it removes the folder.
 */
#include "sshd_peer.h"

#include "indi_server_peer.h"
#include "peer_process.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <crypt.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

namespace Orvantel::Testing {

namespace {

using Clock = std::chrono::steady_clock;

// The distribution includes both ends, hence the - 1: 16 characters give indexes 0 to 15.
// `alphabet` must not be empty, as the unsigned length would wrap.
std::string random_text(std::size_t length, const char* alphabet)
{
    std::random_device device;
    std::uniform_int_distribution<std::size_t> pick(0, std::strlen(alphabet) - 1);
    std::string text;
    for (std::size_t i = 0; i < length; ++i)
        text += alphabet[pick(device)];
    return text;
}

// A file that cannot be opened reads as empty text. running_processes() counts on this for
// processes that end while it looks at them.
std::string read_file(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// "type key" of an OpenSSH public key file.
std::string public_key(const std::string& path)
{
    std::istringstream in(read_file(path));
    std::string type, key;
    in >> type >> key;
    // Only the first two words are kept, so the key's comment is dropped; a missing file gives a
    // single space.
    return type + " " + key;
}

// One process as /proc shows it: its parent and its real uid.
struct Process {
    pid_t pid = 0, parent = 0;
    uid_t uid = 0;
};

// A snapshot that can be stale at once: processes come and go during the walk, and one that
// vanishes before both of its files are read is left out.
std::vector<Process> running_processes()
{
    std::vector<Process> all;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return all;
    while (dirent* entry = ::readdir(proc)) {
        Process p;
        // Names that are no number, such as "self", give 0 and are skipped.
        p.pid = std::atoi(entry->d_name);
        if (p.pid <= 0)
            continue;
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const std::string stat = read_file("/proc/" + std::string(entry->d_name) + "/stat");
        // The last ')' ends the name: "12 (a) b) S 1" leaves " S 1", so state is "S" and parent 1.
        // An empty stat has none and is skipped.
        const size_t name_end = stat.rfind(')');
        if (name_end == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(name_end + 1));
        std::string state;
        if (!(fields >> state >> p.parent))
            continue;
        std::istringstream status(read_file("/proc/" + std::string(entry->d_name) + "/status"));
        std::string line;
        bool have_uid = false;
        // The line reads "Uid:", then the real, effective, saved and file system uids; the first
        // number after the four characters is the real one.
        while (!have_uid && std::getline(status, line))
            if (line.rfind("Uid:", 0) == 0)
                have_uid = bool(std::istringstream(line.substr(4)) >> p.uid);
        if (have_uid)
            all.push_back(p);
    }
    ::closedir(proc);
    return all;
}

// Compares real uids alone. When /proc cannot be opened the list is empty and the answer is false.
bool uid_has_processes(uid_t uid)
{
    for (const Process& p : running_processes())
        if (p.uid == uid)
            return true;
    return false;
}

// The processes below `root`, not `root` itself; of `uid` alone when it is given.
std::vector<pid_t> descendants_of(pid_t root, const uid_t* uid = nullptr)
{
    const std::vector<Process> all = running_processes();
    std::vector<pid_t> below{root}, out;
    // `below` grows while it is walked, so this goes by index: push_back may move the elements.
    // With root 10, 11 a child of 10 and 12 a child of 11, it becomes 10, 11, 12 and `out` 11, 12.
    for (size_t at = 0; at < below.size(); ++at)
        for (const Process& p : all)
            if (p.parent == below[at] && p.pid != root) {
                // Followed whatever its uid: the account's processes can sit below processes of
                // root, so the uid decides only what goes into `out`, not where the walk goes.
                below.push_back(p.pid);
                if (!uid || p.uid == *uid)
                    out.push_back(p.pid);
            }
    return out;
}

// Ends `pids()`: SIGTERM, a few seconds for them to go, then SIGKILL to those left.
template <typename Pids>
void end_processes(Pids pids)
{
    // `pids` is called afresh at each step, so processes forked since the last look are found too
    // and ended ones are not signalled again.
    for (pid_t pid : pids())
        ::kill(pid, SIGTERM);
    // An upper limit: the wait ends as soon as the list is empty. The SIGKILL after it is sent
    // without waiting for the processes to go.
    const auto end = Clock::now() + std::chrono::seconds(3);
    while (!pids().empty() && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (pid_t pid : pids())
        ::kill(pid, SIGKILL);
}

} // namespace

bool enter_private_network(std::string* why)
{
    if (::unshare(CLONE_NEWNET) != 0) {
        if (why)
            *why = std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
        return false;
    }
    // The socket is only a handle for the interface ioctls; nothing is sent through it.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // The present flags are read first so that setting them below adds to them instead of clearing
    // the others.
    bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (up) {
        request.ifr_flags |= IFF_UP | IFF_RUNNING;
        up = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    // The reason is taken before close(), which may change errno.
    if (!up && why)
        *why = std::string("loopback: ") + std::strerror(errno);
    if (fd >= 0)
        ::close(fd);
    return up;
}

Sshd_Peer::Sshd_Peer(std::string sshd) : sshd_(std::move(sshd)) {}

Sshd_Peer::~Sshd_Peer()
{
    stop();
    // Only the folder mkdtemp made for this peer, still a folder of its own.
    struct stat st {};
    // lstat does not follow links, so a symbolic link in the folder's place is no directory here
    // and is left alone.
    if (!folder_.empty() && ::lstat(folder_.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

std::string Sshd_Peer::launcher_path() { return ORV_PEER_LAUNCHER; }

// Empty until start() has set the path and the server has written something.
std::string Sshd_Peer::log() const { return read_file(log_path_); }

std::string Sshd_Peer::known_hosts_line() const
{
    // known_hosts writes a host on a port other than 22 as "[host]:port". The port is chosen in
    // start(), so the line is of use only after it.
    return "[127.0.0.1]:" + std::to_string(port_) + " " + public_key(folder_ + "/host_ed25519.pub");
}

// The configuration names only host_ed25519, so a client given this line sees a key that differs
// from the server's.
std::string Sshd_Peer::other_key_line() const
{
    return "[127.0.0.1]:" + std::to_string(port_) + " " + public_key(folder_ + "/other_ed25519.pub");
}

namespace {

// The test account's uids: far above the ranges account tools give out (system and user
// accounts, subordinate ids for containers).
constexpr uid_t first_test_uid = 1500000000;
// The highest uid is 1500000000 + 400000000 - 1 = 1899999999, which still fits a signed 32-bit
// integer.
constexpr uid_t test_uid_count = 400000000;

bool write_file(const std::string& path, const std::string& text, mode_t mode)
{
    // Written in place: the server's namespace holds the file by its inode.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    // The mode given to open() counts only for a new file and is cut by the umask; fchmod sets it
    // exactly in both cases.
    bool ok = ::fchmod(fd, mode) == 0;
    // write() may take only part of the text, so it goes on from `done`; a result of 0 or less
    // ends the loop as a failure.
    for (std::size_t done = 0; ok && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        ok = n > 0;
        done += ok ? std::size_t(n) : 0;
    }
    // close() stands first so that it runs even when writing failed.
    return ::close(fd) == 0 && ok;
}

} // namespace

// Rewrites all three files from the present machine accounts and the peer's fields, so uid_,
// user_, home_ and password_hash_ must be set before. The first failure skips the files after it.
bool Sshd_Peer::write_accounts(const std::string& shell)
{
    // The machine's accounts stay readable to the server (its privilege separation account,
    // root), with the test account added; the shadow file holds the test account alone.
    const std::string machine_passwd = read_file("/etc/passwd"), machine_group = read_file("/etc/group");
    // Without a final newline in the machine's file, the test account would be glued to its last
    // entry.
    const auto ended = [](const std::string& text) { return text.empty() || text.back() == '\n' ? text : text + "\n"; };
    const std::string id = std::to_string(uid_);
    // The "x" sends the password lookup to the shadow file. An entry looks like
    // "orvt0a1b2c3d:x:1600000000:1600000000:orv test peer:" followed by home and shell; uid and
    // gid are the same number.
    return write_file(accounts_ + "/passwd",
                      ended(machine_passwd) + user_ + ":x:" + id + ":" + id + ":orv test peer:" + home_ + ":" + shell + "\n",
                      0644) &&
           write_file(accounts_ + "/group", ended(machine_group) + user_ + ":x:" + id + ":\n", 0644) &&
           write_file(accounts_ + "/shadow", user_ + ":" + password_hash_ + ":19000:0:99999:7:::\n", 0600);
}

bool Sshd_Peer::make_account()
{
    // Leaves out l, I, O, 0 and 1, which are easily confused, and has no character that a shell or
    // a colon-separated file would treat specially.
    password_ = random_text(20, "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789");
    const std::string salt = random_text(16, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789./");
    // crypt_r wants this structure zeroed, and the hash it returns points into it, so it is copied
    // to password_hash_ below. "$6$" selects SHA-512.
    crypt_data data{};
    const char* hash = ::crypt_r(password_.c_str(), ("$6$" + salt + "$").c_str(), &data);
    // A failure can also come back as a string starting with '*', not only as null.
    if (!hash || hash[0] != '$') {
        error_ = "crypt could not hash the test account's password";
        return false;
    }
    password_hash_ = hash;
    std::random_device device;
    std::uniform_int_distribution<uid_t> pick(first_test_uid, first_test_uid + test_uid_count - 1);
    // uid_ stays 0 until a free pair is found, which both ends the loop and tells success from 50
    // failed tries.
    for (int attempt = 0; attempt < 50 && uid_ == 0; ++attempt) {
        const uid_t uid = pick(device);
        const std::string name = "orvt" + random_text(8, "0123456789abcdef");
        // The number serves as gid too, so it must be free among groups as well; the process check
        // finds uids in use without an account.
        if (!::getpwuid(uid) && !::getgrgid(uid) && !::getpwnam(name.c_str()) && !uid_has_processes(uid)) {
            uid_ = uid;
            user_ = name;
        }
    }
    if (uid_ == 0) {
        error_ = "no free uid for the test account";
        return false;
    }
    accounts_ = folder_ + "/accounts";
    home_ = folder_ + "/home";
    // The home must belong to the account for its sessions to write there, while 0700 keeps the
    // account files' folder to its owner.
    if (::mkdir(accounts_.c_str(), 0700) != 0 || ::mkdir(home_.c_str(), 0755) != 0 ||
        ::chown(home_.c_str(), uid_, uid_) != 0) {
        error_ = "cannot make the test account's folders in " + folder_ + ": " + std::strerror(errno);
        uid_ = 0;
        return false;
    }
    account_made_ = true;
    if (!write_accounts("/bin/sh")) {
        error_ = "cannot write the test account files in " + accounts_ + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// False before the account exists. Since the files are rewritten in place, a running server sees
// the new shell.
bool Sshd_Peer::set_login_shell(const std::string& path)
{
    return account_made_ && write_accounts(path);
}

void Sshd_Peer::end_user_processes() const
{
    if (pid_ <= 0 || !account_made_)
        return;
    const uid_t uid = uid_;
    // Both conditions count: below pid_ and of this uid. A process with the same uid elsewhere on
    // the machine is not touched, nor is the server itself.
    end_processes([&] { return descendants_of(pid_, &uid); });
}

// Ready means that "SSH-" was read, not merely that connect() succeeded. One try may wait 2
// seconds for the banner, so the total can pass timeout_ms by about that much.
bool Sshd_Peer::wait_ready(int timeout_ms)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (Clock::now() < end) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port_));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            pollfd p{fd, POLLIN, 0};
            char banner[8] = {};
            const bool answered = ::poll(&p, 1, 2000) > 0 && ::read(fd, banner, 4) == 4 &&
                                  std::string(banner, 4) == "SSH-";
            ::close(fd);
            if (answered)
                return true;
        } else if (fd >= 0) {
            ::close(fd);
        }
        int status = 0;
        // Notices a server that died, so the caller gets its log at once instead of a time-out.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            ::kill(-pid_, SIGKILL);   // whatever it left in its group
            // The process is reaped and its number may be used again, so it must not be signalled
            // later; stop() then does nothing.
            pid_ = -1;
            error_ = "sshd ended before it answered: " + log() + read_file(folder_ + "/launcher.log");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The server may still be running here; start() calls stop() for that.
    error_ = "sshd did not answer within " + std::to_string(timeout_ms) + " ms: " + log();
    return false;
}

// While a server is held, a further call returns true and changes nothing.
bool Sshd_Peer::start(int timeout_ms)
{
    if (pid_ > 0)
        return true;
    if (::geteuid() != 0) {
        error_ = "a test sshd with its own user needs root";
        return false;
    }
    if (::access(sshd_.c_str(), X_OK) != 0) {
        error_ = sshd_ + " is missing (Debian package openssh-server)";
        return false;
    }
    if (folder_.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset. mkdtemp replaces the X's in this string itself, so
        // `pattern` then holds the real name.
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orv-sshd-peer.XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            error_ = std::string("mkdtemp: ") + std::strerror(errno);
            return false;
        }
        // Set only once the folder exists, so the destructor cannot remove one that this peer did
        // not make.
        folder_ = pattern;
        log_path_ = folder_ + "/sshd.log";
        // The account's sessions pass through to its home; nothing here is listed to them.
        ::chmod(folder_.c_str(), 0711);
    }
    // ssh-keygen run directly (no shell between: the folder's name may hold any character).
    const auto keygen = [&](std::vector<std::string> args, const std::string& out) {
        args.insert(args.begin(), "ssh-keygen");
        return run_peer_command({args, {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"}, out, "", true}) == 0;
    };
    for (const char* name : {"host_ed25519", "other_ed25519"}) {
        const std::string key = folder_ + "/" + name, out = folder_ + "/keygen.log";
        // The empty passphrase after -N lets sshd load the key with nobody there to type one.
        if (!keygen({"-q", "-t", "ed25519", "-N", "", "-C", std::string("orv-") + name, "-f", key}, out)) {
            error_ = "ssh-keygen could not make the host key " + key + ": " + read_file(out);
            return false;
        }
    }
    const std::string listing = folder_ + "/fingerprint";
    if (!keygen({"-lf", folder_ + "/host_ed25519.pub", "-E", "sha256"}, listing)) {
        error_ = "ssh-keygen could not list the host key: " + read_file(listing);
        return false;
    }
    // The listing reads like "256 SHA256:abc orv-host_ed25519 (ED25519)": the first word is the
    // key size, the second the fingerprint.
    std::istringstream listed(read_file(listing));
    std::string bits;
    listed >> bits >> fingerprint_;
    // sshd's privilege separation folder, /run/sshd, is made by the launcher in a /run of the
    // server's own namespace: nothing is made on the machine.
    if (!account_made_ && !make_account())
        return false;

    // Chosen before the configuration is written: sshd, wait_ready() and the known_hosts lines
    // must all use the same number.
    port_ = Indi_Server_Peer::free_port();
    const std::string config = folder_ + "/sshd_config";
    // The unnamed stream closes at the end of this statement, so the file is complete before sshd
    // is spawned. With UsePAM off, sshd checks the password against the shadow entry itself.
    std::ofstream(config) << "Port " << port_ << "\n"
                          << "ListenAddress 127.0.0.1\n"
                          << "HostKey " << folder_ << "/host_ed25519\n"
                          << "PidFile " << folder_ << "/sshd.pid\n"
                          << "UsePAM no\n"
                          << "PasswordAuthentication yes\n"
                          << "PermitEmptyPasswords no\n"
                          << "KbdInteractiveAuthentication no\n"
                          << "PubkeyAuthentication no\n"
                          << "AuthorizedKeysFile none\n"
                          << "PermitRootLogin no\n"
                          << "AllowUsers " << user_ << "\n"
                          << "StrictModes no\n"
                          << "UseDNS no\n"
                          << "PrintMotd no\n"
                          << "MaxSessions 50\n"
                          << "MaxStartups 50\n"
                          << "Subsystem sftp internal-sftp\n"
                          << "LogLevel DEBUG1\n";
    Peer_Command command;
    // -D keeps sshd from detaching into the background, and -E sends its log to the file that
    // log() reads.
    command.argv = {ORV_PEER_LAUNCHER, "--accounts", accounts_, sshd_, "-D", "-f", config, "-E", log_path_};
    command.env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LANG=C.UTF-8"};
    command.log_path = folder_ + "/launcher.log";
    pid_ = spawn_peer(command, error_);
    if (pid_ < 0)
        return false;
    // stop() ends a server that was only too slow and returns at once for one that has already
    // been reaped; error_ keeps the reason from wait_ready().
    if (!wait_ready(timeout_ms)) {
        stop();
        return false;
    }
    return true;
}

// May be called at any time, also twice. pid_ is cleared last because the searches below start
// from it. Each of the two rounds can take about 3 seconds before the server itself is signalled.
void Sshd_Peer::stop()
{
    if (pid_ <= 0)
        return;
    // The account's processes first (a session's own server process ends with them), then
    // whatever else still runs below the launcher, then the server itself.
    end_user_processes();
    end_processes([&] { return descendants_of(pid_); });
    ::kill(pid_, SIGTERM);
    reap_peer(pid_, 5000);
    pid_ = -1;
}

} // namespace Orvantel::Testing
