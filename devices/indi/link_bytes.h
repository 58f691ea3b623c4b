#pragma once
// The bytes a client's server connection has received so far, from the kernel's own counter of
// its TCP socket (TCP_INFO). The INDI client library keeps its socket to itself: it is found
// among the process's sockets as the one to the server's address and port that connecting
// opened. Where it cannot be told apart (another socket to the same server opened at the same
// moment, no TCP_INFO), nothing is counted and callers judge by time alone. Thread-safe.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace Orvantel_INDI {

class Link_Bytes {
public:
    // Runs `connect` (which opens the connection to host:port) and then takes the socket it
    // opened as the one to count. Returns what `connect` returned.
    bool connect_counted(const std::string& host, int port, const std::function<bool()>& connect);
    // Bytes received on the counted socket; none when there is none or it was closed.
    std::optional<uint64_t> bytes_received() const;
    // Forgets the socket (the connection ended).
    void forget();

    struct Socket {
        int fd = -1;
        ino_t inode = 0;
        bool operator==(const Socket& o) const { return fd == o.fd && inode == o.inode; }
    };
    // Open TCP sockets of this process connected to host:port.
    static std::vector<Socket> sockets_to(const std::string& host, int port);

private:
    mutable std::mutex lock;
    std::optional<Socket> socket;
};

} // namespace Orvantel_INDI
