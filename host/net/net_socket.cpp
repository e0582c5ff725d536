/*
 * Runs non-blocking TCP client sockets, gated by the network policy. Opening starts a connection
 * and hands back a record that may still be connecting; poll, send and receive each call Advance
 * first, so any of them can notice that the connection was made or refused. Failed and closed are
 * final states. The record has no lock, so calls on one socket must not overlap.
 */
#include "host/net/net_socket.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "host/net/net_policy.h"

// The record behind a VYNetSocket handle; VYNetSocketOpen creates it and VYNetSocketClose frees
// it. status holds the reason once the state is failed or closed.
struct VYNetSocketRecord {
    int fd = -1;
    VYNetSocketState state = VYNetSocketState::kConnecting;
    VYStatus status = kErrNone;
};

namespace {

void Fail(VYNetSocketRecord* s, VYNetSocketState state, VYStatus status) {
    s->state = state;
    s->status = status;
}

// Moves a connecting socket on when its connection has been made or refused.
void Advance(VYNetSocketRecord* s) {
    if (s->state != VYNetSocketState::kConnecting) return;
    pollfd p{s->fd, POLLOUT, 0};
    // A zero timeout makes this a glance, not a wait. A refused connection also wakes poll, so the
    // real outcome has to be read from SO_ERROR below.
    if (poll(&p, 1, 0) <= 0) return;
    int error = 0;
    socklen_t len = sizeof error;
    if (getsockopt(s->fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
    if (error == 0) {
        s->state = VYNetSocketState::kConnected;
    } else {
        Fail(s, VYNetSocketState::kFailed, error == ECONNREFUSED ? kErrFileNotFound : kErrIO);
    }
}

}  // namespace

VYStatus VYNetSocketOpen(const char* host, int port, VYNetSocket* socket) {
    if (!socket) return kErrParam;
    *socket = nullptr;
    if (!host || !*host || port < 1 || port > 65535) return kErrParam;
    std::string name = host;
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    // Asked before the name lookup, so a refused host causes no DNS query.
    if (VYStatus err = VYNetworkPolicyCheckHost(name, port)) return err;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    // The lookup is synchronous, so opening by name can block even though the connection itself
    // does not.
    if (getaddrinfo(name.c_str(), service.c_str(), &hints, &found) != 0 || !found) return kErrIO;
    auto* s = new (std::nothrow) VYNetSocketRecord;
    if (!s) {
        freeaddrinfo(found);
        return kErrMemFull;
    }
    s->fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s->fd < 0) {
        freeaddrinfo(found);
        delete s;
        return kErrIO;
    }
    const int one = 1;
    // Sends small writes at once instead of holding them back to be merged.
    setsockopt(s->fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (connect(s->fd, found->ai_addr, found->ai_addrlen) == 0) {
        s->state = VYNetSocketState::kConnected;
    } else if (errno != EINPROGRESS) {
        // An immediate failure still returns kErrNone with a socket; the caller learns of it from
        // the state.
        Fail(s, VYNetSocketState::kFailed, errno == ECONNREFUSED ? kErrFileNotFound : kErrIO);
    }
    // Must follow connect, which reads the address out of this list.
    freeaddrinfo(found);
    *socket = s;
    return kErrNone;
}

VYNetSocketState VYNetSocketPoll(VYNetSocket s, VYStatus* status) {
    if (!s) {
        if (status) *status = kErrParam;
        return VYNetSocketState::kFailed;
    }
    Advance(s);
    if (status) *status = s->status;
    return s->state;
}

VYStatus VYNetSocketSend(VYNetSocket s, const void* data, size_t size, size_t* sent) {
    if (sent) *sent = 0;
    if (!s || !sent || (size > 0 && !data)) return kErrParam;
    Advance(s);
    // kErrNone with nothing sent means "try again later", here and when the send buffer is full. A
    // short count is also success; the caller sends the remainder.
    if (s->state == VYNetSocketState::kConnecting) return kErrNone;
    if (s->state != VYNetSocketState::kConnected) return kErrIO;
    if (size == 0) return kErrNone;
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that could
    // end the process.
    const ssize_t n = ::send(s->fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
        *sent = static_cast<size_t>(n);
        return kErrNone;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return kErrNone;
    Fail(s, VYNetSocketState::kClosed, kErrIO);
    return kErrIO;
}

VYStatus VYNetSocketReceive(VYNetSocket s, void* data, size_t size, size_t* received) {
    if (received) *received = 0;
    if (!s || !received || (size > 0 && !data)) return kErrParam;
    Advance(s);
    if (s->state == VYNetSocketState::kConnecting) return kErrNone;
    // Keeps reporting the orderly end on later calls, whereas a socket closed by an error gives
    // kErrIO.
    if (s->state == VYNetSocketState::kClosed && s->status == kErrEOF) return kErrEOF;
    if (s->state != VYNetSocketState::kConnected) return kErrIO;
    // Must come before recv: a zero-length read returns 0, which would be taken for the peer's
    // close below.
    if (size == 0) return kErrNone;
    const ssize_t n = ::recv(s->fd, data, size, MSG_DONTWAIT);
    if (n > 0) {
        *received = static_cast<size_t>(n);
        return kErrNone;
    }
    if (n == 0) {
        // After the peer's close the state is closed for sending as well, so later sends return
        // kErrIO.
        Fail(s, VYNetSocketState::kClosed, kErrEOF);
        return kErrEOF;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return kErrNone;
    Fail(s, VYNetSocketState::kClosed, kErrIO);
    return kErrIO;
}

void VYNetSocketClose(VYNetSocket s) {
    if (!s) return;
    if (s->fd >= 0) close(s->fd);
    delete s;
}
