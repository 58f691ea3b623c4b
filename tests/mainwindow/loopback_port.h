#pragma once
// A listening port on 127.0.0.1 for the tests of hosts that never answer. Silent: it takes
// connections and never says a word (an SSH login waits for its greeting). Held: its queue is
// full, so a connect waits unanswered, as to a host that does not reply.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace frame_test {

class Loopback_Port {
public:
    explicit Loopback_Port(bool held)
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, held ? 0 : 4) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port = ntohs(address.sin_port);
        if (held) {
            filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (filler < 0 || ::connect(filler, reinterpret_cast<sockaddr*>(&address), length) != 0)
                port = 0;
        }
    }
    ~Loopback_Port()
    {
        if (filler >= 0)
            ::close(filler);
        if (fd >= 0)
            ::close(fd);
    }
    Loopback_Port(const Loopback_Port&) = delete;
    Loopback_Port& operator=(const Loopback_Port&) = delete;
    int port = 0;

private:
    int fd = -1;
    int filler = -1;
};

} // namespace frame_test
