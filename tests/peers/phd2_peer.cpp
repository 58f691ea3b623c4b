/*
 * Plays the server side of a line-based JSON protocol on a loopback port, with one background
 * thread that accepts clients, reads their bytes and replies. The test thread steers it through
 * the public methods, which change the scripted answers or send bytes directly. Both sides meet in
 * the members guarded by lock_, and the thread signals changed_ after a connection or a read so
 * that wait_for_requests can look again. start() must succeed before a client can connect.
 */
#include "phd2_peer.h"

#include <json/json.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace Orvantel::Testing {

std::string Phd2_Peer::version_event(const std::string& version, const std::string& subversion)
{
    return "{\"Event\":\"Version\",\"Timestamp\":1700000000.25,\"Host\":\"guidehost\",\"Inst\":1,\"PHDVersion\":\"" +
           version + "\",\"PHDSubver\":\"" + subversion + "\",\"OverlapSupport\":true,\"MsgVersion\":1}";
}

// members is pasted in as raw JSON without a leading comma: "\"Frame\":7" gives
// ...,"Inst":1,"Frame":7}, and an empty string adds nothing.
std::string Phd2_Peer::event(const std::string& name, const std::string& members)
{
    return "{\"Event\":\"" + name + "\",\"Timestamp\":1700000001.50,\"Host\":\"guidehost\",\"Inst\":1" +
           (members.empty() ? std::string() : "," + members) + "}";
}

Phd2_Peer::Phd2_Peer(std::vector<std::string> greeting) : greeting_(std::move(greeting)) {}

// The flag is set in a scope of its own because serve() needs lock_ to see it; joining with the
// lock held would hang. The sockets are closed only after the join, as the thread still polls
// them.
Phd2_Peer::~Phd2_Peer()
{
    {
        std::lock_guard g(lock_);
        stopping_ = true;
    }
    if (server_.joinable())
        server_.join();
    if (client_fd_ >= 0)
        ::close(client_fd_);
    if (listen_fd_ >= 0)
        ::close(listen_fd_);
}

bool Phd2_Peer::start()
{
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd_, 4) != 0 || ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("phd2 peer");
        return false;
    }
    port_ = ntohs(address.sin_port);
    // Started last, so port_ and listen_fd_ are settled before the thread runs and can be read
    // without lock_.
    server_ = std::thread(&Phd2_Peer::serve, this);
    return true;
}

// Needs lock_ held by the caller. Repeats after partial sends, drops the bytes when no client is
// connected, and on an error leaves the closing of the socket to serve().
void Phd2_Peer::send_locked(const std::string& bytes)
{
    size_t done = 0;
    while (client_fd_ >= 0 && done < bytes.size()) {
        const ssize_t n = ::send(client_fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += size_t(n);
    }
}

void Phd2_Peer::serve()
{
    for (;;) {
        // poll() skips a negative descriptor, so the second entry is inert without a client. The
        // wait runs without lock_, and its 20 ms limit lets the loop notice stopping_ or a changed
        // client_fd_.
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {-1, POLLIN, 0}};
        {
            std::lock_guard g(lock_);
            if (stopping_)
                return;
            fds[1].fd = client_fd_;
        }
        if (::poll(fds, 2, 20) <= 0)
            continue;
        std::lock_guard g(lock_);
        if (fds[0].revents & POLLIN) {
            const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                if (client_fd_ >= 0)
                    ::close(client_fd_);
                client_fd_ = fd;
                const int one = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                ++connections_;
                std::string hello;
                for (const auto& line : greeting_)
                    hello += line + "\r\n";
                send_locked(hello);
                changed_.notify_all();
                // fds[1] still describes the client from before the accept, so its result is not
                // used in this round.
                continue;
            }
        }
        // The descriptor is compared again because close_client() may have run while poll() waited
        // without the lock.
        if (fds[1].fd >= 0 && fds[1].fd == client_fd_ && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            char buffer[4096];
            const ssize_t n = ::recv(client_fd_, buffer, sizeof buffer, 0);
            if (n <= 0) {
                ::close(client_fd_);
                client_fd_ = -1;
            } else {
                received_.append(buffer, size_t(n));
                handle_requests();
            }
            changed_.notify_all();
        }
    }
}

// Takes complete lines from received_, with handled_ as the cursor. After "A\nB" the line "A\n" is
// taken and handled_ is 2; "B" waits for its newline.
void Phd2_Peer::handle_requests()
{
    for (;;) {
        const size_t end = received_.find('\n', handled_);
        if (end == std::string::npos)
            return;
        const std::string line = received_.substr(handled_, end + 1 - handled_);
        handled_ = end + 1;
        // Recorded before the checks below, so requests that are malformed or met with silence
        // count for wait_for_requests too.
        requests_.push_back(line);
        if (silent_)
            continue;
        Json::Value request;
        Json::CharReaderBuilder builder;
        const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        std::string errors;
        if (!reader->parse(line.data(), line.data() + line.size(), &request, &errors) || !request.isObject())
            continue;
        const std::string method = request["method"].asString();
        std::string reply;
        if (auto scripted = answers_.find(method); scripted != answers_.end()) {
            Json::StreamWriterBuilder writer;
            writer["indentation"] = "";
            const std::string id = Json::writeString(writer, request["id"]);
            for (std::string l : scripted->second) {
                // The id is inserted as JSON text: 7 stays 7, and a string keeps its quotes. The
                // search resumes behind the inserted id, so an id that itself contains "$ID" is
                // not expanded again.
                for (size_t at = l.find("$ID"); at != std::string::npos; at = l.find("$ID", at + id.size()))
                    l.replace(at, 3, id);
                reply += l + "\r\n";
            }
        } else {
            Json::Value answer;
            answer["jsonrpc"] = "2.0";
            answer["id"] = request["id"];
            if (method == "get_app_state")
                answer["result"] = app_state_;
            else
                answer["result"] = 0;
            Json::StreamWriterBuilder writer;
            writer["indentation"] = "";
            reply = Json::writeString(writer, answer) + "\r\n";
        }
        send_locked(reply);
    }
}

void Phd2_Peer::answer(const std::string& method, std::vector<std::string> lines)
{
    std::lock_guard g(lock_);
    answers_[method] = std::move(lines);
}

void Phd2_Peer::set_app_state(const std::string& state)
{
    std::lock_guard g(lock_);
    app_state_ = state;
}

void Phd2_Peer::send_lines(const std::vector<std::string>& lines)
{
    std::string bytes;
    for (const auto& line : lines)
        bytes += line + "\r\n";
    send_bytes(bytes);
}

void Phd2_Peer::send_bytes(const std::string& bytes)
{
    std::lock_guard g(lock_);
    send_locked(bytes);
}

// piece must be above 0, or the loop never advances. A 10-byte line becomes 12 bytes with CR LF
// and, with piece 5, goes out as 5, 5 and 2. lock_ is free during each gap, so a reply from
// serve() can land between pieces.
void Phd2_Peer::send_in_pieces(const std::vector<std::string>& lines, size_t piece, std::chrono::milliseconds gap)
{
    for (const auto& line : lines) {
        const std::string bytes = line + "\r\n";
        for (size_t at = 0; at < bytes.size(); at += piece) {
            send_bytes(bytes.substr(at, piece));
            std::this_thread::sleep_for(gap);
        }
    }
}

void Phd2_Peer::set_silent(bool silent)
{
    std::lock_guard g(lock_);
    silent_ = silent;
}

void Phd2_Peer::close_client()
{
    std::lock_guard g(lock_);
    if (client_fd_ >= 0) {
        ::shutdown(client_fd_, SHUT_RDWR);
        ::close(client_fd_);
        client_fd_ = -1;
    }
}

std::string Phd2_Peer::received() const
{
    std::lock_guard g(lock_);
    return received_;
}

std::vector<std::string> Phd2_Peer::requests() const
{
    std::lock_guard g(lock_);
    return requests_;
}

void Phd2_Peer::clear()
{
    std::lock_guard g(lock_);
    // An unfinished request line at the end is kept and completed by later bytes; handled_ returns
    // to 0 because that tail now starts the buffer.
    received_.erase(0, handled_);
    handled_ = 0;
    requests_.clear();
}

bool Phd2_Peer::wait_for_requests(size_t count, int ms) const
{
    std::unique_lock g(lock_);
    return changed_.wait_for(g, std::chrono::milliseconds(ms), [&] { return requests_.size() >= count; });
}

int Phd2_Peer::connections() const
{
    std::lock_guard g(lock_);
    return connections_;
}

} // namespace Orvantel::Testing
