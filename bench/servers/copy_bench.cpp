// A 4 MB driver catalogue copied over SFTP through a link of 250 ms each way and 200 kB/s
// towards the program, as a remote observatory's link is: the copy's rate against the link's.
// Goal: at least half the link's rate (the reads on their way cover the round trip).
#include "servers/remote_shell.h"
#include "servers/ssh_connection.h"
#include "slow_link.h"
#include "sshd_peer.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

using namespace Orvantel_Servers;

// At link_rate one copy of this size takes at least 20 seconds, long enough for the half-second
// round trip to weigh little on a copy that keeps its reads in flight.
constexpr std::size_t catalogue_bytes = 4000000;
constexpr int64_t link_rate = 200000;

// Members are destroyed in reverse order, so the connection goes before the link and the link
// before the peer it forwards to.
struct Host {
    Orvantel::Testing::Sshd_Peer peer;
    std::unique_ptr<Orvantel::Testing::Slow_Link> link;
    SSH_Connection connection;
    std::string error;
    std::string remote_path;
    std::string local_path;

    std::string home;   // private: the known hosts written here are the bench's own

    // Returns false with error set at the first step that fails; the destructor then clears up
    // whatever was reached.
    bool start()
    {
        // mkdtemp writes the chosen name over the X's in place, so the path has to sit in a
        // writable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "orv-copy-bench.XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            error = "no private home";
            return false;
        }
        // Set only once the folder exists, since the destructor deletes whatever home names.
        home = pattern;
        ::setenv("HOME", home.c_str(), 1);
        if (!peer.start()) {
            error = peer.error();
            return false;
        }
        remote_path = peer.home() + "/drivers_big.xml";
        {
            // The inner scope closes the stream, so the whole file is on disk before it is served.
            std::ofstream out(remote_path, std::ios::binary);
            std::ifstream random("/dev/urandom", std::ios::binary);
            std::string block(65536, '\0');
            // 61 full blocks make 3,997,696 bytes; the 62nd is cut to the remaining 2,304.
            for (std::size_t written = 0; written < catalogue_bytes; written += block.size()) {
                random.read(block.data(), std::streamsize(block.size()));
                out.write(block.data(), std::streamsize(std::min(block.size(), catalogue_bytes - written)));
            }
        }
        std::filesystem::permissions(remote_path, std::filesystem::perms(0644));
        link = std::make_unique<Orvantel::Testing::Slow_Link>(
            peer.port(), Orvantel::Testing::Link_Shape{std::chrono::milliseconds(250), 0, link_rate});
        if (link->port() == 0) {
            error = link->error();
            return false;
        }
        // The peer's host key, as the login dialog keeps it once accepted.
        const std::string known = peer.known_hosts_line();
        std::filesystem::create_directories(home + "/.ssh");
        // The client dials the link, not the peer, so the entry carries the link's port in the
        // bracketed form; from the peer's line only the part after the host name is kept.
        std::ofstream(home + "/.ssh/known_hosts")
            << "[127.0.0.1]:" << link->port() << known.substr(known.find(' ')) << "\n";
        local_path = home + "/drivers_big.xml";
        std::atomic<bool> cancel{false};
        std::lock_guard<std::mutex> hold(connection.use_lock);
        Ssh_Target target{"127.0.0.1", link->port(), peer.user()};
        Step_Result r = open_ssh_session(connection, target, Ssh_Limits{}, cancel);
        // Each later step runs only while r.ok holds, so r.error keeps the first failure.
        if (r.ok && check_host_key(connection).state != Host_Key_State::known)
            r = {false, false, "the host key is not known"};
        if (r.ok)
            r = authenticate_password(connection, peer.password(), cancel);
        if (!r.ok) {
            error = r.error;
            return false;
        }
        connection.connected = true;
        return true;
    }
    // Takes use_lock itself, so no caller may still hold it when a Host goes out of scope.
    ~Host()
    {
        std::lock_guard<std::mutex> hold(connection.use_lock);
        close_ssh_session(connection);
        if (!home.empty())
            std::filesystem::remove_all(home);
    }
};

void BM_CatalogueCopyOverSlowLink(benchmark::State& state)
{
    Host host;
    if (!host.start()) {
        state.SkipWithError(("no host: " + host.error).c_str());
        return;
    }
    std::atomic<bool> cancel{false};
    double seconds = 0;
    int copies = 0;
    for (auto _ : state) {
        std::string error;
        std::lock_guard<std::mutex> hold(host.connection.use_lock);
        // Started after the lock is taken, so waiting for it is not counted.
        const auto start = std::chrono::steady_clock::now();
        if (!sftp_download(host.connection, host.remote_path, host.local_path, {}, cancel, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++copies;
    }
    // Two copies in 50 seconds give 160,000 bytes per second, an of_link_rate of 0.8; the goal is
    // 0.5.
    const double rate = copies * double(catalogue_bytes) / seconds;
    state.counters["bytes_per_second"] = rate;
    state.counters["of_link_rate"] = rate / double(link_rate);
}
BENCHMARK(BM_CatalogueCopyOverSlowLink)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
