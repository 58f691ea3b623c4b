// BLOBs delivered by URL: one HTTP GET to the server the BLOB came from.
#include "sdk/indigo/detail/indigo_internal.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace indigo_detail {

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t max_header_bytes = 64 * 1024;

bool starts_with_nocase(const std::string& s, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    if (s.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i])
            return false;
    return true;
}

// The path of a BLOB URL. Its host and port are not used: the request goes to the
// connection's own address and port whatever the server calls itself, so a server reached
// through a tunnel or a port forward (which names its own port) is fetched from the same way,
// and a URL cannot send the request anywhere else. The authority must still be well-formed.
bool request_path(const std::string& url, std::string& path, std::string& why)
{
    if (!url.empty() && url[0] == '/') {
        path = url;
    } else if (starts_with_nocase(url, "http://")) {
        const std::string rest = url.substr(7);
        const size_t slash = rest.find('/');
        const std::string authority = rest.substr(0, slash);
        path = slash == std::string::npos ? "/" : rest.substr(slash);
        if (authority.empty() || authority.find('@') != std::string::npos) {
            why = "the URL names no plain host";
            return false;
        }
        // Host, or [IPv6], then an optional port.
        std::string port_text;
        bool has_port = false;
        if (authority[0] == '[') {
            const size_t close = authority.find(']');
            if (close == std::string::npos || (close + 1 < authority.size() && authority[close + 1] != ':')) {
                why = "the URL's host is malformed";
                return false;
            }
            has_port = close + 1 < authority.size();
            if (has_port)
                port_text = authority.substr(close + 2);
        } else if (const size_t colon = authority.rfind(':'); colon != std::string::npos) {
            has_port = true;
            port_text = authority.substr(colon + 1);
        }
        if (has_port && (port_text.empty() || port_text.size() > 5 ||
                         port_text.find_first_not_of("0123456789") != std::string::npos)) {
            why = "the URL's port is malformed";
            return false;
        }
    } else {
        why = "the URL is not http";
        return false;
    }
    const size_t fragment = path.find('#');
    if (fragment != std::string::npos)
        path.resize(fragment);
    for (const char c : path)
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
            why = "the URL's path holds blanks or control characters";
            return false;
        }
    return true;
}

class Transfer {
public:
    Transfer(int socket_fd, const Blob_Limits& limits)
        : fd(socket_fd), silence_ms(limits.silence_ms),
          deadline(Clock::now() + std::chrono::milliseconds(limits.total_ms))
    {
    }
    ~Transfer() { ::close(fd); }

    bool send_all(const std::string& text)
    {
        size_t done = 0;
        while (done < text.size()) {
            if (!wait(POLLOUT))
                return false;
            const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (n <= 0) {
                why = std::strerror(errno);
                return false;
            }
            done += size_t(n);
        }
        return true;
    }

    // Up to n bytes; 0 at the end of the stream, -1 on a failure or a time limit.
    ssize_t receive(void* to, size_t n)
    {
        for (;;) {
            if (!wait(POLLIN))
                return -1;
            const ssize_t r = ::recv(fd, to, n, MSG_DONTWAIT);
            if (r < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (r < 0)
                why = std::strerror(errno);
            if (r > 0 && progress)
                *progress = indigo_detail::steady_ms();
            return r;
        }
    }

    std::string why;
    std::atomic<long long>* progress = nullptr;   // stamped with each byte that comes

private:
    bool wait(short events)
    {
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                why = "the transfer took too long";
                return false;
            }
            pollfd p{fd, events, 0};
            const int r = ::poll(&p, 1, int(std::min<long long>(left, silence_ms)));
            if (r < 0 && errno == EINTR)
                continue;
            if (r == 0) {
                why = Clock::now() >= deadline ? "the transfer took too long"
                                               : "the server sent nothing for " + std::to_string(silence_ms) + " ms";
                return false;
            }
            if (r < 0) {
                why = std::strerror(errno);
                return false;
            }
            return true;
        }
    }

    const int fd;
    const int silence_ms;
    const Clock::time_point deadline;
};

// Status and headers of the response; `body` receives whatever came after them.
bool read_head(Transfer& t, long long& content_length, std::string& body, std::string& why)
{
    std::string head;
    char buffer[16 * 1024];
    size_t end = std::string::npos;
    while ((end = head.find("\r\n\r\n")) == std::string::npos) {
        if (head.size() > max_header_bytes) {
            why = "the response's header is too long";
            return false;
        }
        const ssize_t n = t.receive(buffer, sizeof buffer);
        if (n <= 0) {
            why = n == 0 ? "the server closed the connection before its header ended" : t.why;
            return false;
        }
        head.append(buffer, size_t(n));
    }
    body = head.substr(end + 4);
    head.resize(end);
    if (head.compare(0, 5, "HTTP/") != 0 || head.find(' ') == std::string::npos) {
        why = "the answer is no HTTP";
        return false;
    }
    const int status = std::atoi(head.c_str() + head.find(' ') + 1);
    if (status != 200) {
        why = "the server answered " + std::to_string(status);
        return false;
    }
    content_length = -1;
    size_t line = head.find("\r\n");
    while (line != std::string::npos) {
        const size_t next = head.find("\r\n", line + 2);
        const std::string h = head.substr(line + 2, next == std::string::npos ? std::string::npos : next - line - 2);
        if (starts_with_nocase(h, "content-length:")) {
            char* stop = nullptr;
            const char* digits = h.c_str() + 15;
            const long long n = std::strtoll(digits, &stop, 10);
            if (stop == digits || n < 0) {
                why = "the response's length is malformed";
                return false;
            }
            content_length = n;
        } else if (starts_with_nocase(h, "transfer-encoding:") && h.find("chunked") != std::string::npos) {
            why = "chunked responses are not taken";
            return false;
        }
        line = next;
    }
    return true;
}

// The fetch's socket, known to cancel() while the transfer runs; unknown again before it closes.
class Socket_Registration {
public:
    Socket_Registration(indigo_blob_fetch& f, int fd) : fetch(f)
    {
        std::lock_guard g(fetch.lock);
        fetch.fd = fd;
    }
    ~Socket_Registration()
    {
        std::lock_guard g(fetch.lock);
        fetch.fd = -1;
    }
    Socket_Registration(const Socket_Registration&) = delete;
    Socket_Registration& operator=(const Socket_Registration&) = delete;

private:
    indigo_blob_fetch& fetch;
};

bool transfer(indigo_blob_fetch& f, Blob_Buffer& data, std::string& why)
{
    const Fetch_Plan& plan = f.plan;
    std::string path;
    if (!request_path(plan.url, path, why))
        return false;
    const Blob_Limits limits = blob_limits();
    const int fd = connect_address(plan.address, limits.silence_ms, why);
    if (fd < 0)
        return false;
    Transfer t(fd, limits);
    t.progress = &f.last_byte_ms;
    const Socket_Registration registered(f, fd);
    if (f.is_cancelled()) {
        why = "cancelled";
        return false;
    }
    if (!t.send_all("GET " + path + " HTTP/1.1\r\nHost: " + plan.host + ":" + std::to_string(plan.port) +
                    "\r\nConnection: close\r\n\r\n")) {
        why = t.why;
        return false;
    }
    long long length = -1;
    std::string first;
    if (!read_head(t, length, first, why))
        return false;
    size_t cap = plan.max_bytes;
    if (length > 0 && size_t(length) > cap && f.sizer) {
        // More than expected: the image's own header may account for it (another sample size,
        // more planes than the caller assumed).
        const size_t head = std::min<size_t>(size_t(length), 2880);
        char buffer[2880];
        while (first.size() < head) {
            const ssize_t n = t.receive(buffer, head - first.size());
            if (n <= 0) {
                why = n == 0 ? "the server closed the connection after " + std::to_string(first.size()) + " bytes"
                             : t.why;
                return false;
            }
            first.append(buffer, size_t(n));
        }
        const long own = f.sizer(first.data(), first.size(), f.sizer_context);
        if (own > 0 && size_t(own) < limits.max_bytes - INDIGO_BLOB_HEADER_ALLOWANCE)
            cap = std::max(cap, size_t(own) + INDIGO_BLOB_HEADER_ALLOWANCE);
    }
    if (length > 0 && size_t(length) > cap) {
        why = "the server offers " + std::to_string(length) + " bytes, more than the " + std::to_string(cap) +
              " expected";
        return false;
    }
    const std::string too_much = "more data than the " + std::to_string(cap) + " bytes expected";
    data = Blob_Buffer(cap);
    if (length >= 0 && !data.reserve_more(size_t(length ? length : 1))) {
        why = "out of memory";
        return false;
    }
    const size_t wanted = length >= 0 ? size_t(length) : cap;
    size_t take = std::min(first.size(), wanted);
    if (take > 0) {
        if (!data.reserve_more(take)) {
            why = too_much;
            return false;
        }
        std::memcpy(data.end(), first.data(), take);
        data.grow(take);
    }
    while (data.size() < wanted) {
        const size_t chunk = std::min<size_t>(wanted - data.size(), 1u << 20);
        if (!data.reserve_more(chunk)) {
            why = too_much;
            return false;
        }
        const ssize_t n = t.receive(data.end(), chunk);
        if (n < 0) {
            why = t.why;
            return false;
        }
        if (n == 0) {
            if (length >= 0) {
                why = "the server closed the connection after " + std::to_string(data.size()) + " of " +
                      std::to_string(length) + " bytes";
                return false;
            }
            break;
        }
        data.grow(size_t(n));
        if (length < 0 && data.size() >= cap) {
            // Without a length the stream must end here; one byte more is too much.
            char probe;
            if (t.receive(&probe, 1) != 0) {
                why = too_much;
                return false;
            }
        }
    }
    return true;
}

} // namespace

// The fetch is known to its connection while it runs, so that closing the connection ends it.
bool run_fetch(indigo_blob_fetch& f, Blob_Buffer& data, std::string& why)
{
    if (!attach_fetch(f)) {
        why = "the connection is closed";
        return false;
    }
    const bool ok = transfer(f, data, why);
    detach_fetch(f);
    if (!ok && f.is_cancelled())
        why = "cancelled";
    if (!ok)
        log("BLOB " + f.plan.url + " from " + f.plan.connection + " not fetched: " + why);
    return ok;
}

} // namespace indigo_detail

using namespace indigo_detail;

void indigo_blob_fetch::cancel()
{
    std::lock_guard g(lock);
    cancelled = true;
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

bool indigo_blob_fetch::is_cancelled()
{
    std::lock_guard g(lock);
    return cancelled;
}

bool indigo_populate_http_blob_item(indigo_item* item)
{
    if (!item)
        return false;
    indigo_blob_fetch f;
    {
        std::lock_guard g(bus().lock);
        if (!plan_fetch(item, f.plan))
            return false;
    }
    Blob_Buffer data;
    std::string why;
    if (!run_fetch(f, data, why))
        return false;
    const long size = long(data.size());
    return finish_fetch(f.plan, data.release(), size);
}

indigo_blob_fetch* indigo_plan_blob_fetch(const indigo_item* item, long expected_size)
{
    if (!item)
        return nullptr;
    auto f = std::make_unique<indigo_blob_fetch>();
    std::lock_guard g(bus().lock);
    if (!plan_fetch(item, f->plan, expected_size))
        return nullptr;
    return f.release();
}

bool indigo_run_blob_fetch(indigo_blob_fetch* fetch, void** data, long* size, char* why)
{
    if (!fetch || !data || !size)
        return false;
    Blob_Buffer buffer;
    std::string reason;
    if (!run_fetch(*fetch, buffer, reason)) {
        if (why)
            copy_field(why, INDIGO_VALUE_SIZE, reason);
        return false;
    }
    *size = long(buffer.size());
    *data = buffer.release();
    return true;
}

void indigo_set_blob_fetch_sizer(indigo_blob_fetch* fetch, indigo_blob_sizer sizer, void* context)
{
    if (!fetch)
        return;
    fetch->sizer = sizer;
    fetch->sizer_context = context;
}

long long indigo_blob_fetch_last_byte(indigo_blob_fetch* fetch)
{
    return fetch ? fetch->last_byte_ms.load() : 0;
}

void indigo_cancel_blob_fetch(indigo_blob_fetch* fetch)
{
    if (fetch)
        fetch->cancel();
}

void indigo_free_blob_fetch(indigo_blob_fetch* fetch) { delete fetch; }
