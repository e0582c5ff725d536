// A small HTTP/1.1 server on 127.0.0.1 (an ephemeral port) for the network tests. Every answer
// closes its connection. Paths:
//   /bytes/N           N bytes of LoopbackServer::Body(N), with Content-Length
//   /nolength/N        the same without Content-Length (the body ends when the connection closes)
//   /chunked/N         the same in chunks of 1,000 bytes
//   /slow/N/K/MS       Content-Length N, K bytes every MS milliseconds
//   /stall/N           Content-Length N, half the body, then nothing until the server stops
//   /truncated/N       Content-Length N, half the body, then the connection closes
//   /longer/N          Content-Length N and 100 bytes more than that
//   /redirect/PATH     302 to /PATH on this server
//   /redirect-other/PATH  302 to /PATH on "localhost" (another host name for this server)
//   POST /echo         the request's body back
//   a path given to AddBody  that body, with Content-Length
//   anything else      404
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class LoopbackServer {
public:
    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:PORT" followed by path (which starts with '/').
    std::string URL(std::string_view path) const;
    // The bytes the server's bodies are made of: the same for the same size.
    static std::string Body(size_t size);
    size_t Requests() const { return requests_.load(); }
    // Serves body at path (exactly, from the next request on).
    void AddBody(const std::string& path, std::string body);

private:
    void Accept();
    void Serve(int fd);
    // Sleeps up to ms, less when the server stops; false once it stops.
    bool Pause(int ms);

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<size_t> requests_{0};
    std::mutex lock_;
    std::condition_variable stop_;
    std::vector<std::thread> connections_;
    std::vector<std::pair<std::string, std::shared_ptr<const std::string>>> bodies_;  // under lock_
    std::thread acceptor_;
};

// An XML socket server on 127.0.0.1: each NUL-terminated message received is sent back with its NUL.
struct LoopbackXMLOptions {
    enum Mode {
        kWhole,  // each echo in one write
        kSplit,  // each echo in writes of 3 bytes, a few milliseconds apart
        kJoin,   // echoes held back and written two messages at a time
        kFlood,  // answers the first message with `floodBytes` bytes and no NUL
    } mode = kWhole;
    int closeAfter = 0;  // closes the connection after echoing this many messages (0: never)
    size_t floodBytes = 0;
};

class LoopbackXMLServer {
public:
    explicit LoopbackXMLServer(LoopbackXMLOptions options = {});
    ~LoopbackXMLServer();
    LoopbackXMLServer(const LoopbackXMLServer&) = delete;
    LoopbackXMLServer& operator=(const LoopbackXMLServer&) = delete;
    int port() const { return port_; }

private:
    void Accept();
    void Serve(int fd);
    LoopbackXMLOptions options_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex lock_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

// A port on 127.0.0.1 where nothing listens (bound, then let go).
int LoopbackClosedPort();
