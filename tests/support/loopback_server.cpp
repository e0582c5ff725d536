/*
 * Two loopback servers share one pattern: an acceptor thread polls the listening socket and starts
 * one thread per connection, which serves it and closes its descriptor. The HTTP server reads one
 * request, picks an answer by its path and drains the peer before closing; the XML server echoes
 * NUL-terminated messages until a limit, a deadline or the peer ends it. Waits are short polls, so
 * a raised stopping flag is noticed soon. Connection threads are kept until the destructor joins
 * them, after the acceptor, so none outlives its server.
 */
#include "tests/support/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

// send may take only part of the data, so the loop moves on by what was taken. MSG_NOSIGNAL makes
// a write to a closed connection return an error instead of raising SIGPIPE, which would end the
// test process. False means the peer is gone and the caller should stop.
bool SendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool SendAll(int fd, const std::string& s) {
    return SendAll(fd, s.data(), s.size());
}

// Each header line in extra must bring its own CRLF, since the last CRLF added here is the blank
// line that ends the head.
std::string Head(int code, const char* reason, const std::string& extra) {
    return "HTTP/1.1 " + std::to_string(code) + " " + reason + "\r\nConnection: close\r\n" + extra + "\r\n";
}

// Reads leading digits and stops at the first other character: "12ab" gives 12, and "" or "x"
// gives 0.
size_t Number(std::string_view text) {
    size_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        n = n * 10 + static_cast<size_t>(c - '0');
    }
    return n;
}

// The path's parts after the route name: "/slow/10/2/5" gives {"10", "2", "5"}.
std::vector<std::string_view> Parts(std::string_view path) {
    // The views point into path, so its string must outlive them. Starting at 1 skips the leading
    // slash; "/" gives no parts, "/a/" gives just "a", and "/a//b" gives an empty middle part.
    std::vector<std::string_view> out;
    size_t start = 1;
    while (start < path.size()) {
        const size_t slash = std::min(path.find('/', start), path.size());
        out.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return out;
}

}  // namespace

LoopbackServer::LoopbackServer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::runtime_error("loopback server: no socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname below reads back which one, so tests
    // running side by side don't collide.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener_, 64) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        close(listener_);
        throw std::runtime_error("loopback server: cannot listen");
    }
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
}

LoopbackServer::~LoopbackServer() {
    {
        // The flag is raised under the lock so that a thread in Pause can't test it, miss the
        // notification and then sleep its full time.
        const std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    stop_.notify_all();
    // The acceptor is joined before the list is taken, so no connection can be added after the
    // swap.
    acceptor_.join();
    std::vector<std::thread> threads;
    {
        const std::lock_guard<std::mutex> hold(lock_);
        threads.swap(connections_);
    }
    // Joined without holding the lock, because Serve takes it to look up bodies and to pause;
    // holding it here would deadlock.
    for (std::thread& t : threads) t.join();
    close(listener_);
}

std::string LoopbackServer::URL(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::string LoopbackServer::Body(size_t size) {
    std::string body(size, '\0');
    uint32_t x = 0x9E3779B9u;  // the same bytes for every size: a shorter body is a prefix
    for (size_t i = 0; i < size; ++i) {
        // A linear congruential step that wraps modulo 2^32. The top byte is used because the low
        // bits of such a generator repeat after short periods.
        x = x * 1664525u + 1013904223u;
        body[i] = static_cast<char>(x >> 24);
    }
    return body;
}

void LoopbackServer::AddBody(const std::string& path, std::string body) {
    const std::lock_guard<std::mutex> hold(lock_);
    // Serve keeps the last match, so adding a path again replaces its body for later requests. The
    // shared pointer lets a body be sent without the lock held.
    bodies_.emplace_back(path, std::make_shared<const std::string>(std::move(body)));
}

bool LoopbackServer::Pause(int ms) {
    std::unique_lock<std::mutex> hold(lock_);
    // The predicate covers spurious wakeups and returns at once if the server is already stopping.
    stop_.wait_for(hold, std::chrono::milliseconds(ms), [this] { return stopping_.load(); });
    return !stopping_;
}

void LoopbackServer::Accept() {
    while (!stopping_) {
        pollfd p{listener_, POLLIN, 0};
        // The 50 ms limit bounds how long a stop can go unnoticed; a blocking accept might never
        // return.
        if (poll(&p, 1, 50) <= 0) continue;
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        const std::lock_guard<std::mutex> hold(lock_);
        connections_.emplace_back([this, fd] {
            Serve(fd);
            close(fd);
        });
    }
}

void LoopbackServer::Serve(int fd) {
    // The request: its head (at most 64 KB), then a body of its Content-Length.
    std::string request;
    size_t headEnd = std::string::npos;
    char buf[16384];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The size is tested before each read, so the text can pass 64 KB by up to one buffer. The
    // loop also ends the connection after 20 seconds without a complete head.
    while (headEnd == std::string::npos && request.size() < 65536) {
        if (stopping_ || std::chrono::steady_clock::now() > deadline) return;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return;
        request.append(buf, static_cast<size_t>(n));
        headEnd = request.find("\r\n\r\n");
    }
    if (headEnd == std::string::npos) return;
    // Counted once the head is complete and before it is parsed, so requests answered with 404 or
    // dropped for a malformed first line count too.
    requests_++;
    const std::string head = request.substr(0, headEnd);
    // "GET /bytes/10 HTTP/1.1" splits at its two spaces into "GET" and "/bytes/10", giving the
    // route "bytes" and n = 10.
    const size_t sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
    if (sp1 == std::string::npos || sp2 == std::string::npos) return;
    const std::string method = head.substr(0, sp1);
    const std::string path = head.substr(sp1 + 1, sp2 - sp1 - 1);
    const std::vector<std::string_view> parts = Parts(path);
    const std::string_view route = parts.empty() ? std::string_view() : parts[0];
    const size_t n = parts.size() > 1 ? Number(parts[1]) : 0;

    if (method == "POST" && route == "echo") {
        std::string lower = head;
        // Header names are case-insensitive, so the search runs on a lowercased copy. The 15 below
        // is the length of "content-length:".
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const size_t at = lower.find("content-length:");
        const size_t length = at == std::string::npos ? 0 : Number(lower.substr(lower.find_first_not_of(' ', at + 15)));
        // The body starts 4 bytes after headEnd, past the blank line; some or all of it may have
        // arrived with the head.
        std::string body = request.substr(headEnd + 4);
        while (body.size() < length && !stopping_ && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            const ssize_t got = recv(fd, buf, sizeof buf, 0);
            if (got <= 0) return;
            body.append(buf, static_cast<size_t>(got));
        }
        SendAll(fd, Head(200, "OK", "Content-Length: " + std::to_string(body.size()) + "\r\n") + body);
        return;
    }
    const std::string length = "Content-Length: " + std::to_string(n) + "\r\n";
    std::shared_ptr<const std::string> fixed;
    {
        // Fixed bodies are looked up before the routes, so one added at "/bytes/5" is served in
        // place of the generated bytes. The pointer is copied under the lock and the sending
        // happens outside it.
        const std::lock_guard<std::mutex> hold(lock_);
        for (const auto& [where, body] : bodies_)
            if (where == path) fixed = body;
    }
    if (fixed) {
        if (SendAll(fd, Head(200, "OK", "Content-Length: " + std::to_string(fixed->size()) + "\r\n")))
            SendAll(fd, *fixed);
    } else if (route == "bytes") {
        SendAll(fd, Head(200, "OK", length));
        SendAll(fd, Body(n));
    } else if (route == "nolength") {
        SendAll(fd, Head(200, "OK", ""));
        SendAll(fd, Body(n));
    } else if (route == "chunked") {
        SendAll(fd, Head(200, "OK", "Transfer-Encoding: chunked\r\n"));
        const std::string body = Body(n);
        // For n = 2500 the chunks are 1000, 1000 and 500 bytes, with the sizes in hex: 3e8, 3e8
        // and 1f4. The zero-size chunk after the loop ends the body, and is all that is sent for n
        // = 0.
        for (size_t at = 0; at < body.size(); at += 1000) {
            const size_t piece = std::min<size_t>(1000, body.size() - at);
            char size[32];
            std::snprintf(size, sizeof size, "%zx\r\n", piece);
            if (!SendAll(fd, size) || !SendAll(fd, body.data() + at, piece) || !SendAll(fd, "\r\n", 2)) return;
        }
        SendAll(fd, "0\r\n\r\n", 5);
    } else if (route == "slow" && parts.size() >= 4) {
        // A step of 0 would never advance the loop, so it is raised to 1. "/slow/10/4/5" sends 4,
        // 4 and 2 bytes with two pauses, none after the last piece.
        const size_t step = std::max<size_t>(1, Number(parts[2]));
        const int ms = static_cast<int>(Number(parts[3]));
        SendAll(fd, Head(200, "OK", length));
        const std::string body = Body(n);
        for (size_t at = 0; at < body.size(); at += step) {
            if (!SendAll(fd, body.data() + at, std::min(step, body.size() - at))) return;
            if (at + step < body.size() && !Pause(ms)) return;
        }
    } else if (route == "stall") {
        SendAll(fd, Head(200, "OK", length));
        SendAll(fd, Body(n).substr(0, n / 2));
        // Holds the connection open for at most 20 seconds, less if the server stops.
        Pause(20000);
    } else if (route == "truncated") {
        SendAll(fd, Head(200, "OK", length));
        SendAll(fd, Body(n).substr(0, n / 2));
    } else if (route == "longer") {
        SendAll(fd, Head(200, "OK", length));
        SendAll(fd, Body(n + 100));
    } else if (route == "redirect" || route == "redirect-other") {
        // Cuts the slash and the route name but keeps the next slash: "/redirect/bytes/5" loses 9
        // characters and leaves "/bytes/5".
        const std::string rest = path.substr(route.size() + 1);
        const std::string where =
            route == "redirect" ? rest : "http://localhost:" + std::to_string(port_) + rest;
        SendAll(fd, Head(302, "Found", "Location: " + where + "\r\nContent-Length: 5\r\n") + "moved");
    } else {
        SendAll(fd, Head(404, "Not Found", "Content-Length: 9\r\n") + "not found");
    }
    // Let the peer read everything before the close.
    shutdown(fd, SHUT_WR);
    // Closing a socket with unread input can reset the connection and cost the peer data it has
    // not read yet. So only the sending side is shut, which also marks the end of a body without a
    // length, and input is discarded until the peer closes or 2 seconds pass.
    const auto drain = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!stopping_ && std::chrono::steady_clock::now() < drain) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        if (recv(fd, buf, sizeof buf, 0) <= 0) break;
    }
}

namespace {

// The caller owns the returned descriptor. On failure the socket is closed, port is left as it was
// and an exception is thrown.
int ListenOnLoopback(int* port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("loopback server: no socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 64) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        close(fd);
        throw std::runtime_error("loopback server: cannot listen");
    }
    *port = ntohs(addr.sin_port);
    return fd;
}

}  // namespace

int LoopbackClosedPort() {
    int port = 0;
    close(ListenOnLoopback(&port));
    return port;
}

LoopbackXMLServer::LoopbackXMLServer(LoopbackXMLOptions options) : options_(options) {
    listener_ = ListenOnLoopback(&port_);
    acceptor_ = std::thread([this] { Accept(); });
}

LoopbackXMLServer::~LoopbackXMLServer() {
    // A plain atomic store is enough here, as no thread waits on a condition variable; the polls
    // see it within their timeouts.
    stopping_ = true;
    acceptor_.join();
    std::vector<std::thread> threads;
    {
        const std::lock_guard<std::mutex> hold(lock_);
        threads.swap(connections_);
    }
    for (std::thread& t : threads) t.join();
    close(listener_);
}

void LoopbackXMLServer::Accept() {
    while (!stopping_) {
        pollfd p{listener_, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        const std::lock_guard<std::mutex> hold(lock_);
        connections_.emplace_back([this, fd] {
            Serve(fd);
            close(fd);
        });
    }
}

void LoopbackXMLServer::Serve(int fd) {
    std::string pending, held;
    int echoed = 0;
    char buf[65536];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!stopping_ && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return;
        pending.append(buf, static_cast<size_t>(n));
        // One read may hold several messages or part of one. "a", NUL, "b", NUL, "c" yields two
        // messages, and "c" stays in pending for the next read.
        for (size_t end; (end = pending.find('\0')) != std::string::npos;) {
            const std::string message = pending.substr(0, end + 1);
            pending.erase(0, end + 1);
            ++echoed;
            switch (options_.mode) {
                case LoopbackXMLOptions::kWhole:
                    if (!SendAll(fd, message)) return;
                    break;
                case LoopbackXMLOptions::kSplit:
                    // Five letters and their NUL go out as 3 and 3 bytes; the sleep makes it
                    // likely that the peer reads them apart.
                    for (size_t at = 0; at < message.size(); at += 3) {
                        if (!SendAll(fd, message.data() + at, std::min<size_t>(3, message.size() - at))) return;
                        std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    }
                    break;
                case LoopbackXMLOptions::kJoin:
                    held += message;
                    // An odd message waits in held until the next one completes the pair.
                    if (echoed % 2 == 0) {
                        if (!SendAll(fd, held)) return;
                        held.clear();
                    }
                    break;
                case LoopbackXMLOptions::kFlood: {
                    const std::string block(65536, 'a');
                    // The last block is cut to fit: 70000 bytes go out as 65536 and 4464.
                    for (size_t sent = 0; sent < options_.floodBytes && !stopping_; sent += block.size())
                        if (!SendAll(fd, block.data(), std::min(block.size(), options_.floodBytes - sent))) return;
                    break;
                }
            }
            if (options_.closeAfter && echoed >= options_.closeAfter) {
                // In kJoin mode an odd last message is still held, so it is sent before the close:
                // with closeAfter 3, a pair goes out and then the single one.
                if (!held.empty()) SendAll(fd, held);
                shutdown(fd, SHUT_WR);
                return;
            }
        }
    }
}
