#include "astrometry_service_peer.h"

#include "peer_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace Orvantel::Testing {

namespace {

std::string read_text(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int run_python(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

Astrometry_Service_Peer::Astrometry_Service_Peer(Options options) : options_(std::move(options)) {}

Astrometry_Service_Peer::~Astrometry_Service_Peer()
{
    stop();
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

std::string Astrometry_Service_Peer::address() const
{
    return std::string(options_.tls ? "https://" : "http://") + "127.0.0.1";
}

std::vector<std::string> Astrometry_Service_Peer::requests() const
{
    std::vector<std::string> lines;
    std::istringstream in(read_text(folder_ + "/requests.jsonl"));
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

std::string Astrometry_Service_Peer::output() const
{
    return read_text(folder_ + "/service.log");
}

bool Astrometry_Service_Peer::start(int timeout_ms)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orv-astrometry-peer.XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        error_ = std::string("mkdtemp: ") + std::strerror(errno);
        return false;
    }
    folder_ = pattern;
    const std::string python = ORV_PEER_PYTHON;
    const std::string scripts = ORV_PEER_SCRIPT_DIR;
    std::vector<std::string> args = {python, scripts + "/astrometry_service.py", "--port-file", folder_ + "/port",
                                     "--workdir", folder_, "--record", folder_ + "/requests.jsonl",
                                     "--api-key", options_.api_key,
                                     "--fixed-ra", std::to_string(options_.fixed_ra),
                                     "--fixed-dec", std::to_string(options_.fixed_dec)};
    if (options_.tls) {
        if (run_python({python, scripts + "/test_certificates.py", folder_ + "/certs"}) != 0) {
            error_ = "test_certificates.py failed";
            return false;
        }
        const std::string base = folder_ + "/certs/" + options_.certificate;
        args.insert(args.end(), {"--cert", base + ".pem", "--key", base + ".key"});
    }
    if (!options_.script_json.empty()) {
        std::ofstream(folder_ + "/script.json") << options_.script_json;
        args.insert(args.end(), {"--script", folder_ + "/script.json"});
    }
    if (options_.solve) {
        args.push_back("--solve");
        if (options_.scale_low > 0)
            args.insert(args.end(), {"--scale-low", std::to_string(options_.scale_low), "--scale-high",
                                     std::to_string(options_.scale_high)});
    }
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string log = folder_ + "/service.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own process group, so that the solve-field runs it started go with it.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    const int rc = posix_spawn(&pid_, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        pid_ = -1;
        error_ = std::string("cannot start the service: ") + std::strerror(rc);
        return false;
    }
    // It ends with the test, however the test ends.
    if (!guard_group(pid_)) {
        stop();
        error_ = "cannot start the service: no guard to end it with the test";
        return false;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
        const std::string port = read_text(folder_ + "/port");
        if (!port.empty()) {
            port_ = std::atoi(port.c_str());
            return true;
        }
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            ::kill(-pid_, SIGKILL);
            release_group(pid_);
            pid_ = -1;
            error_ = "the service ended at start-up: " + output();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    error_ = "the service did not start: " + output();
    return false;
}

void Astrometry_Service_Peer::stop()
{
    if (pid_ <= 0)
        return;
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    release_group(pid_);
    pid_ = -1;
}

} // namespace Orvantel::Testing
