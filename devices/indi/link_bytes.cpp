#include "devices/indi/link_bytes.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <linux/tcp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Orvantel_INDI {

namespace {

// Every address host:port resolves to, as the kernel reports a peer.
std::vector<sockaddr_storage> addresses_of(const std::string& host, int port)
{
    std::vector<sockaddr_storage> out;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return out;
    for (addrinfo* a = found; a; a = a->ai_next) {
        sockaddr_storage s{};
        std::memcpy(&s, a->ai_addr, std::min<size_t>(a->ai_addrlen, sizeof s));
        out.push_back(s);
    }
    freeaddrinfo(found);
    return out;
}

bool same_peer(const sockaddr_storage& a, const sockaddr_storage& b)
{
    if (a.ss_family != b.ss_family)
        return false;
    if (a.ss_family == AF_INET) {
        const auto& x = reinterpret_cast<const sockaddr_in&>(a);
        const auto& y = reinterpret_cast<const sockaddr_in&>(b);
        return x.sin_port == y.sin_port && x.sin_addr.s_addr == y.sin_addr.s_addr;
    }
    if (a.ss_family == AF_INET6) {
        const auto& x = reinterpret_cast<const sockaddr_in6&>(a);
        const auto& y = reinterpret_cast<const sockaddr_in6&>(b);
        return x.sin6_port == y.sin6_port && std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof x.sin6_addr) == 0;
    }
    return false;
}

// The inode of the socket behind a descriptor of this process, from what /proc names it
// ("socket:[inode]"); none for any other file or a closed descriptor. The name is read by path:
// the descriptor itself is not touched, whichever thread opens or closes it meanwhile.
std::optional<ino_t> socket_inode(int fd)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    char target[64];
    const ssize_t n = readlink(path, target, sizeof target - 1);
    if (n <= 0)
        return std::nullopt;
    target[n] = '\0';
    unsigned long long inode = 0;
    if (std::sscanf(target, "socket:[%llu]", &inode) != 1)
        return std::nullopt;
    return ino_t(inode);
}

std::mutex& connect_lock()
{
    static std::mutex m;
    return m;
}

} // namespace

std::vector<Link_Bytes::Socket> Link_Bytes::sockets_to(const std::string& host, int port)
{
    std::vector<Socket> out;
    const std::vector<sockaddr_storage> wanted = addresses_of(host, port);
    if (wanted.empty())
        return out;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return out;
    const int own = dirfd(dir);
    while (dirent* e = readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(e->d_name, &end, 10);
        if (end == e->d_name || *end || fd == own)
            continue;
        const std::optional<ino_t> inode = socket_inode(int(fd));
        if (!inode)
            continue;
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        if (getpeername(int(fd), reinterpret_cast<sockaddr*>(&peer), &length) != 0)
            continue;
        if (std::any_of(wanted.begin(), wanted.end(), [&](const sockaddr_storage& w) { return same_peer(w, peer); }))
            out.push_back({int(fd), *inode});
    }
    closedir(dir);
    return out;
}

bool Link_Bytes::connect_counted(const std::string& host, int port, const std::function<bool()>& connect)
{
    forget();
    // Other counted connections wait meanwhile, so that each finds only its own new socket.
    std::lock_guard one_at_a_time(connect_lock());
    const std::vector<Socket> before = sockets_to(host, port);
    const bool connected = connect();
    if (!connected)
        return false;
    std::vector<Socket> fresh;
    for (const Socket& s : sockets_to(host, port))
        if (std::find(before.begin(), before.end(), s) == before.end())
            fresh.push_back(s);
    if (fresh.size() == 1) {
        std::lock_guard hold(lock);
        socket = fresh.front();
    }
    return true;
}

std::optional<uint64_t> Link_Bytes::bytes_received() const
{
    std::lock_guard hold(lock);
    if (!socket)
        return std::nullopt;
    // The descriptor may have been closed and its number given to another file since.
    if (socket_inode(socket->fd) != socket->inode)
        return std::nullopt;
    tcp_info info{};
    socklen_t length = sizeof info;
    if (getsockopt(socket->fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
        length < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
        return std::nullopt;
    return uint64_t(info.tcpi_bytes_received);
}

void Link_Bytes::forget()
{
    std::lock_guard hold(lock);
    socket.reset();
}

} // namespace Orvantel_INDI
