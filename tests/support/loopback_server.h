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
    std::vector<std::pair<std::string, std::string>> bodies_;  // under lock_
    std::thread acceptor_;
};
